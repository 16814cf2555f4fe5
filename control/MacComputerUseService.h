#pragma once

#include "async/Task.h"
#include "control/LightroomApplicationResolver.h"
#include "control/LightroomCommandParser.h"
#include "control/UIAutomationService.h"
#include "core/records/ComputerUseResult.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace korvane {

class AccessibilityClient;
class EventPoster;
class LightroomService;
class Workspace;
struct AssistantAction;

// What MacComputerUseService works with. Each field left at its default takes what the
// application runs with.
struct ComputerUseServiceOptions {
    Workspace *workspace = nullptr;                 // null: the platform's workspace
    AccessibilityClient *accessibility = nullptr;   // null: the platform's Accessibility interface
    EventPoster *events = nullptr;                  // null: the platform's event poster
    LightroomService *lightroom = nullptr;          // null: LightroomService::shared(), when first needed
    QStringList applicationFolders{};               // where Lightroom bundles are looked for; empty: the defaults
};

// One structured action, as the text assistant's reply or the voice model's tool call names it.
// Every argument but the type is optional, and absent is distinct from an empty text.
struct ComputerUseAction {
    QString type;
    std::optional<QString> appName;    // application to open
    std::optional<QString> targetName; // element in Lightroom's window; also a fallback carrier of the text
    std::optional<QString> text;       // text to type, flag type, direction, slider batch; fallback for names and numbers
    std::optional<QString> key;        // key to press, in words
    std::optional<QString> slider;
    std::optional<double> value;       // slider value or star rating
    std::optional<bool> relative;
    std::optional<QString> presetName;
    std::optional<QString> folderPath;
    std::optional<QStringList> targetPaths; // the imported photos the action applies to

    // The text road: a reply names no application, element, key or target photos, so those stay
    // absent whatever else the reply holds.
    static ComputerUseAction fromAssistantAction(const AssistantAction &action);
};

// Carries out one direct command for Lightroom or Lightroom's window and reports the outcome as
// a ComputerUseResult whose summary explains it (never with an artifact). Lightroom work goes to
// the Lightroom service, window work to the Accessibility layer, opening the application to the
// resolver. Nothing throws; every problem is a summary.
//
// Window operations refuse to run unless Lightroom is the frontmost application, so keys and
// clicks never reach another program and no Accessibility prompt appears for them.
//
// Holds no state of its own; main thread.
class MacComputerUseService {
public:
    explicit MacComputerUseService(ComputerUseServiceOptions options = {});

    // Parses a typed or spoken text into one command and runs it.
    Task<ComputerUseResult> execute(QString text);
    // Whether execute() would find a command in the text; runs nothing.
    bool canExecute(const QString &text) const;
    Task<ComputerUseResult> execute(LightroomComputerUseCommand command);

    // One structured action (a type such as "lr_set_rating" and its arguments) mapped to exactly
    // one operation; no free text is parsed.
    Task<ComputerUseResult> executeAction(ComputerUseAction action);

    Task<ComputerUseResult> inspectUI();
    Task<ComputerUseResult> clickElement(QString name);
    Task<ComputerUseResult> typeText(QString text);
    Task<ComputerUseResult> typeText(QString text, QString field);
    Task<ComputerUseResult> pressKey(KeyboardKey key);
    Task<ComputerUseResult> openLightroomApp(QString wish);

    bool isFrontmostAppLightroom() const;

private:
    LightroomService &lightroom() const;

    // The action table's operations, one per action type.
    Task<ComputerUseResult> openAppAction(const ComputerUseAction &action);
    Task<ComputerUseResult> inspectAction(const ComputerUseAction &action);
    Task<ComputerUseResult> clickAction(const ComputerUseAction &action);
    Task<ComputerUseResult> typeAction(const ComputerUseAction &action);
    Task<ComputerUseResult> pressKeyAction(const ComputerUseAction &action);
    Task<ComputerUseResult> adjustSliderAction(const ComputerUseAction &action);
    Task<ComputerUseResult> adjustSlidersAction(const ComputerUseAction &action);
    Task<ComputerUseResult> applyPresetAction(const ComputerUseAction &action);
    Task<ComputerUseResult> importFolderAction(const ComputerUseAction &action);
    Task<ComputerUseResult> cullPhotoAction(const ComputerUseAction &action);
    Task<ComputerUseResult> setRatingAction(const ComputerUseAction &action);
    Task<ComputerUseResult> navigateAction(const ComputerUseAction &action);
    Task<ComputerUseResult> getStatusAction(const ComputerUseAction &action);

    Workspace *m_workspace;
    LightroomService *m_lightroom;
    UIAutomationService m_automation;
    LightroomCommandParser m_parser;
    LightroomApplicationResolver m_resolver;
};

} // namespace korvane
