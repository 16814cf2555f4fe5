#pragma once

#include <QString>

class QWidget;

namespace korvane::kit {

// Hover help shown exactly as written and on one line: the tooltip is handed to Qt as escaped
// rich text that does not wrap, so text from the model, the plug-in or a file name can never be
// read as markup. The unescaped text stays on the widget for anyone who asks (tests,
// accessibility).
void setHelp(QWidget *widget, const QString &text);
QString help(const QWidget *widget);

// The tooltip markup that shows `text` verbatim, breaking lines only at its own line feeds.
QString plainToolTip(const QString &text);

} // namespace korvane::kit
