#include "app/kit/PlainText.h"

#include <QTextDocument>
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
    return Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal);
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
