#include "control/MacComputerUseService.h"

#include "control/TextMatching.h"
#include "core/records/AssistantProvider.h"
#include "lightroom/LightroomService.h"
#include "platform/Platform.h"
#include "platform/Workspace.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace korvane {

using namespace lightroom_command;

namespace {

Task<ComputerUseResult> summary(QString text)
{
    co_return ComputerUseResult{std::move(text), std::nullopt};
}

// A Lightroom operation's sentence is the summary, unchanged.
Task<ComputerUseResult> summaryOf(Task<QString> operation)
{
    QString text = co_await operation;
    co_return ComputerUseResult{std::move(text), std::nullopt};
}

// A window operation's message is the summary; a missing Accessibility permission says how to
// grant it.
Task<ComputerUseResult> summaryOf(const UIAutomationResult &result)
{
    if (result.kind == UIAutomationResult::Kind::AccessibilityNotTrusted)
        return summary(QStringLiteral("Enable Korvane in System Settings > Privacy & Security > Accessibility, then try again."));
    return summary(result.message);
}

QString notFrontmost(const char *doing)
{
    return QStringLiteral("Bring Adobe Lightroom or Lightroom Classic to the front before %1.").arg(QLatin1String(doing));
}

bool presentAndNonEmpty(const std::optional<QString> &argument)
{
    return argument && !argument->isEmpty();
}

// The first argument that is present, an empty text included; else the default.
QString firstPresent(std::initializer_list<const std::optional<QString> *> arguments, const QString &fallback = {})
{
    for (const auto *argument : arguments) {
        if (*argument)
            return **argument;
    }
    return fallback;
}

double actionNumber(const ComputerUseAction &action)
{
    if (action.value)
        return *action.value;
    if (action.text)
        return text::readNumber(*action.text).value_or(0);
    return 0;
}

// Truncated toward zero. Numbers beyond what a rating can hold are clamped, so they reach the
// Lightroom service as the out-of-range ratings they are, which it refuses.
int actionRating(const ComputerUseAction &action)
{
    const double number = std::trunc(actionNumber(action));
    if (std::isnan(number))
        return 0;
    constexpr double kLowest = std::numeric_limits<int>::min();
    constexpr double kHighest = std::numeric_limits<int>::max();
    return int(std::clamp(number, kLowest, kHighest));
}

} // namespace

ComputerUseAction ComputerUseAction::fromAssistantAction(const AssistantAction &action)
{
    ComputerUseAction result;
    result.type = action.type;
    result.text = action.text;
    result.slider = action.slider;
    result.value = action.value;
    result.relative = action.relative;
    result.presetName = action.presetName;
    result.folderPath = action.folderPath;
    return result;
}

MacComputerUseService::MacComputerUseService(ComputerUseServiceOptions options)
    : m_workspace(options.workspace ? options.workspace : &platform::workspace()),
      m_lightroom(options.lightroom),
      m_automation(m_workspace, options.accessibility, options.events),
      m_parser(m_workspace),
      m_resolver(m_workspace, options.applicationFolders)
{
}

LightroomService &MacComputerUseService::lightroom() const
{
    return m_lightroom ? *m_lightroom : LightroomService::shared();
}

bool MacComputerUseService::isFrontmostAppLightroom() const
{
    return isLightroomFrontmost(*m_workspace);
}

bool MacComputerUseService::canExecute(const QString &text) const
{
    return m_parser.parse(text).has_value();
}

Task<ComputerUseResult> MacComputerUseService::execute(QString text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return summary(QStringLiteral("No command provided."));
    auto command = m_parser.parse(trimmed);
    if (!command)
        return summary(QStringLiteral("Korvane only supports Adobe Lightroom and Lightroom Classic commands."));
    return execute(std::move(*command));
}

Task<ComputerUseResult> MacComputerUseService::execute(LightroomComputerUseCommand command)
{
    struct Run {
        MacComputerUseService &service;
        Task<ComputerUseResult> operator()(const OpenLightroom &c) { return service.openLightroomApp(c.name); }
        Task<ComputerUseResult> operator()(const ClickElement &c) { return service.clickElement(c.name); }
        Task<ComputerUseResult> operator()(const TypeText &c) { return service.typeText(c.text); }
        Task<ComputerUseResult> operator()(const TypeTextIntoField &c) { return service.typeText(c.text, c.field); }
        Task<ComputerUseResult> operator()(const PressKey &c) { return service.pressKey(c.key); }
        Task<ComputerUseResult> operator()(const AdjustSlider &c)
        {
            return summaryOf(service.lightroom().adjustSlider(c.sliderName, c.value, c.relative));
        }
        Task<ComputerUseResult> operator()(const AdjustSliders &c)
        {
            return summaryOf(service.lightroom().adjustSliders(c.adjustments));
        }
        Task<ComputerUseResult> operator()(const ApplyPreset &c) { return summaryOf(service.lightroom().applyPreset(c.name)); }
        Task<ComputerUseResult> operator()(const ImportFolder &c) { return summaryOf(service.lightroom().importFolder(c.path)); }
        Task<ComputerUseResult> operator()(const CullPhoto &c) { return summaryOf(service.lightroom().cullPhoto(c.type)); }
        Task<ComputerUseResult> operator()(const SetRating &c) { return summaryOf(service.lightroom().setRating(c.value)); }
        Task<ComputerUseResult> operator()(const Navigate &c) { return summaryOf(service.lightroom().navigate(c.direction)); }
        Task<ComputerUseResult> operator()(const InspectUI &) { return service.inspectUI(); }
        Task<ComputerUseResult> operator()(const GetStatus &) { return summaryOf(service.lightroom().getStatus()); }
    };
    return std::visit(Run{*this}, command);
}

Task<ComputerUseResult> MacComputerUseService::inspectUI()
{
    if (!isFrontmostAppLightroom())
        return summary(notFrontmost("inspecting UI"));
    const QList<UIElementDescription> elements = m_automation.getVisibleElements();
    if (elements.isEmpty())
        return summary(QStringLiteral("No Lightroom UI elements found. Ensure Lightroom is focused and fully loaded."));
    QString text = QStringLiteral("Interactive Lightroom elements in the active window:\n\n");
    for (const UIElementDescription &element : elements) {
        text += QStringLiteral("* [%1] \"%2\"").arg(element.role, element.name);
        if (element.description && !element.description->isEmpty())
            text += QStringLiteral(" (%1)").arg(*element.description);
        if (element.value && !element.value->isEmpty())
            text += QStringLiteral(" = \"%1\"").arg(*element.value);
        text += QLatin1Char('\n');
    }
    return summary(text);
}

Task<ComputerUseResult> MacComputerUseService::clickElement(QString name)
{
    if (!isFrontmostAppLightroom())
        return summary(notFrontmost("clicking"));
    return summaryOf(m_automation.clickVisibleElement(name));
}

Task<ComputerUseResult> MacComputerUseService::typeText(QString text)
{
    if (!isFrontmostAppLightroom())
        return summary(notFrontmost("typing"));
    return summaryOf(m_automation.typeText(text));
}

Task<ComputerUseResult> MacComputerUseService::typeText(QString text, QString field)
{
    if (!isFrontmostAppLightroom())
        return summary(notFrontmost("typing"));
    return summaryOf(m_automation.typeText(text, field));
}

Task<ComputerUseResult> MacComputerUseService::pressKey(KeyboardKey key)
{
    if (!isFrontmostAppLightroom())
        return summary(notFrontmost("pressing keys"));
    return summaryOf(m_automation.pressKey(key));
}

Task<ComputerUseResult> MacComputerUseService::openLightroomApp(QString wish)
{
    const auto app = m_resolver.resolve(wish);
    if (!app)
        co_return ComputerUseResult{QStringLiteral("Could not find Adobe Lightroom or Lightroom Classic."), std::nullopt};
    // Nothing of this object is touched after the wait: the caller may be gone by then.
    const QString name = app->displayName;
    const std::optional<QString> error = co_await m_workspace->openApplication(app->path);
    if (error)
        co_return ComputerUseResult{QStringLiteral("Could not open %1: %2").arg(name, *error), std::nullopt};
    co_return ComputerUseResult{QStringLiteral("Opened %1.").arg(name), std::nullopt};
}

Task<ComputerUseResult> MacComputerUseService::executeAction(ComputerUseAction action)
{
    using Operation = Task<ComputerUseResult> (MacComputerUseService::*)(const ComputerUseAction &);
    struct Row {
        const char *type;
        bool needsPhotos; // an empty list of target photos is refused before anything runs
        Operation operation;
    };
    static constexpr Row kActions[] = {
        {"open_app", false, &MacComputerUseService::openAppAction},
        {"inspect_ui", false, &MacComputerUseService::inspectAction},
        {"click", false, &MacComputerUseService::clickAction},
        {"type", false, &MacComputerUseService::typeAction},
        {"press_key", false, &MacComputerUseService::pressKeyAction},
        {"lr_adjust_slider", true, &MacComputerUseService::adjustSliderAction},
        {"lr_adjust_sliders", true, &MacComputerUseService::adjustSlidersAction},
        {"lr_apply_preset", true, &MacComputerUseService::applyPresetAction},
        {"lr_import_folder", false, &MacComputerUseService::importFolderAction},
        {"lr_cull_photo", true, &MacComputerUseService::cullPhotoAction},
        {"lr_set_rating", true, &MacComputerUseService::setRatingAction},
        {"lr_navigate", false, &MacComputerUseService::navigateAction},
        {"lr_get_status", false, &MacComputerUseService::getStatusAction},
    };

    const QString type = text::lower(action.type.trimmed());
    for (const Row &row : kActions) {
        if (type != QLatin1String(row.type))
            continue;
        if (row.needsPhotos && action.targetPaths && action.targetPaths->isEmpty())
            return summary(QStringLiteral("Select one or more imported photos in the artifact area first."));
        return (this->*row.operation)(action);
    }
    return summary(QStringLiteral("Korvane only supports Lightroom and Lightroom Classic actions."));
}

Task<ComputerUseResult> MacComputerUseService::openAppAction(const ComputerUseAction &action)
{
    if (!presentAndNonEmpty(action.appName))
        return summary(QStringLiteral("No application name provided."));
    return openLightroomApp(*action.appName);
}

Task<ComputerUseResult> MacComputerUseService::inspectAction(const ComputerUseAction &)
{
    return inspectUI();
}

Task<ComputerUseResult> MacComputerUseService::clickAction(const ComputerUseAction &action)
{
    if (!presentAndNonEmpty(action.targetName))
        return summary(QStringLiteral("No Lightroom element name provided to click."));
    return clickElement(*action.targetName);
}

Task<ComputerUseResult> MacComputerUseService::typeAction(const ComputerUseAction &action)
{
    if (!action.text)
        return summary(QStringLiteral("No text provided to type."));
    if (presentAndNonEmpty(action.targetName))
        return typeText(*action.text, *action.targetName);
    return typeText(*action.text);
}

Task<ComputerUseResult> MacComputerUseService::pressKeyAction(const ComputerUseAction &action)
{
    const auto key = action.key ? KeyboardKey::parse(*action.key) : std::nullopt;
    if (!key)
        return summary(QStringLiteral("Invalid or missing key: ") + action.key.value_or(QString()));
    return pressKey(*key);
}

Task<ComputerUseResult> MacComputerUseService::adjustSliderAction(const ComputerUseAction &action)
{
    return summaryOf(lightroom().adjustSlider(firstPresent({&action.slider, &action.targetName}), actionNumber(action),
                                              action.relative.value_or(true), action.targetPaths));
}

Task<ComputerUseResult> MacComputerUseService::adjustSlidersAction(const ComputerUseAction &action)
{
    return summaryOf(lightroom().adjustSliders(action.text.value_or(QString()), action.targetPaths));
}

Task<ComputerUseResult> MacComputerUseService::applyPresetAction(const ComputerUseAction &action)
{
    return summaryOf(lightroom().applyPreset(firstPresent({&action.presetName, &action.text, &action.targetName}),
                                             action.targetPaths));
}

Task<ComputerUseResult> MacComputerUseService::importFolderAction(const ComputerUseAction &action)
{
    return summaryOf(lightroom().importFolder(firstPresent({&action.folderPath, &action.text, &action.targetName})));
}

Task<ComputerUseResult> MacComputerUseService::cullPhotoAction(const ComputerUseAction &action)
{
    return summaryOf(lightroom().cullPhoto(firstPresent({&action.text, &action.targetName}, QStringLiteral("pick")),
                                           action.targetPaths));
}

Task<ComputerUseResult> MacComputerUseService::setRatingAction(const ComputerUseAction &action)
{
    return summaryOf(lightroom().setRating(actionRating(action), action.targetPaths));
}

Task<ComputerUseResult> MacComputerUseService::navigateAction(const ComputerUseAction &action)
{
    return summaryOf(lightroom().navigate(firstPresent({&action.text, &action.targetName}, QStringLiteral("next"))));
}

Task<ComputerUseResult> MacComputerUseService::getStatusAction(const ComputerUseAction &)
{
    return summaryOf(lightroom().getStatus());
}

} // namespace korvane
