#include "app/kit/PlainText.h"

#include <QVariant>
#include <QWidget>

namespace korvane::kit {

namespace {
constexpr char kHelpProperty[] = "korvaneHelpText";
}

QString plainToolTip(const QString &text)
{
    if (text.isEmpty())
        return {};
    // Escaped rich text, so nothing in it is read as markup, and kept from wrapping: Qt word-wraps
    // a rich-text tooltip after a few words, which breaks a control's name across two lines. Only
    // the text's own line breaks start a new line.
    QString escaped = text.toHtmlEscaped();
    escaped.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    return QStringLiteral("<p style=\"white-space:nowrap\">") + escaped + QStringLiteral("</p>");
}

void setHelp(QWidget *widget, const QString &text)
{
    widget->setProperty(kHelpProperty, text);
    widget->setToolTip(plainToolTip(text));
    widget->setAccessibleDescription(text);
}

QString help(const QWidget *widget)
{
    return widget->property(kHelpProperty).toString();
}

} // namespace korvane::kit
