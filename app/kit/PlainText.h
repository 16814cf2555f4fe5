#pragma once

#include <QString>

class QWidget;

namespace korvane::kit {

// Hover help shown exactly as written: the tooltip is handed to Qt as escaped rich text, so text
// from the model, the plug-in or a file name can never be read as markup. The unescaped text
// stays on the widget for anyone who asks (tests, accessibility).
void setHelp(QWidget *widget, const QString &text);
QString help(const QWidget *widget);

// The tooltip markup that shows `text` verbatim.
QString plainToolTip(const QString &text);

} // namespace korvane::kit
