#pragma once

#include "control/LightroomCommandParser.h"
#include "platform/simulated/SimulatedDesktop.h"

#include <QString>

namespace korvane::test {

// One line per command, so a table of texts to commands compares as text.
inline QString describe(const std::optional<LightroomComputerUseCommand> &command)
{
    using namespace lightroom_command;
    if (!command)
        return QStringLiteral("none");
    struct Describe {
        QString operator()(const OpenLightroom &c) const { return QStringLiteral("open:") + c.name; }
        QString operator()(const ClickElement &c) const { return QStringLiteral("click:") + c.name; }
        QString operator()(const TypeText &c) const { return QStringLiteral("type:") + c.text; }
        QString operator()(const TypeTextIntoField &c) const
        {
            return QStringLiteral("type:%1|field:%2").arg(c.text, c.field);
        }
        QString operator()(const PressKey &c) const
        {
            return QStringLiteral("key:%1|code:%2|flags:0x%3")
                .arg(c.key.displayName, c.key.keyCode ? QString::number(*c.key.keyCode) : QStringLiteral("none"))
                .arg(c.key.modifiers, 0, 16);
        }
        QString operator()(const AdjustSlider &c) const
        {
            return QStringLiteral("slider:%1 %2 %3")
                .arg(c.sliderName)
                .arg(c.value)
                .arg(c.relative ? QStringLiteral("relative") : QStringLiteral("absolute"));
        }
        QString operator()(const AdjustSliders &c) const { return QStringLiteral("sliders:") + c.adjustments; }
        QString operator()(const ApplyPreset &c) const { return QStringLiteral("preset:") + c.name; }
        QString operator()(const ImportFolder &c) const { return QStringLiteral("import:") + c.path; }
        QString operator()(const CullPhoto &c) const { return QStringLiteral("cull:") + c.type; }
        QString operator()(const SetRating &c) const { return QStringLiteral("rating:%1").arg(c.value); }
        QString operator()(const Navigate &c) const { return QStringLiteral("navigate:") + c.direction; }
        QString operator()(const InspectUI &) const { return QStringLiteral("inspect"); }
        QString operator()(const GetStatus &) const { return QStringLiteral("status"); }
    };
    return std::visit(Describe{}, *command);
}

// A desktop with Lightroom Classic and the Finder running; which of them is in front is the
// test's choice.
struct LightroomDesktop {
    SimulatedDesktop desktop;
    SimulatedWorkspace workspace{desktop};
    SimulatedAccessibilityClient accessibility{desktop};
    SimulatedEventPoster events{desktop};
    qint64 finder = desktop.launch(QStringLiteral("Finder"), QStringLiteral("com.apple.finder"), true);
    qint64 lightroom = desktop.launch(QStringLiteral("Adobe Lightroom Classic"),
                                      QStringLiteral("com.adobe.LightroomClassicCC7"), false);

    void lightroomInFront() { desktop.setFrontmost(lightroom); }
    void finderInFront() { desktop.setFrontmost(finder); }
    AccessibilityElement root() { return desktop.applicationElement(lightroom); }

    AccessibilityElement button(const AccessibilityElement &parent, const QString &title)
    {
        return add(parent, QStringLiteral("AXButton"), title, true);
    }

    AccessibilityElement add(const AccessibilityElement &parent, const QString &role, const QString &title = {},
                             bool pressable = false)
    {
        SimulatedDesktop::Element element;
        element.role = role;
        if (!title.isNull())
            element.title = title;
        if (pressable)
            element.actions = {QStringLiteral("AXPress")};
        return desktop.addElement(parent, element);
    }
};

} // namespace korvane::test
