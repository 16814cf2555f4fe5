#pragma once

#include "async/Task.h"
#include "core/records/Artifact.h"
#include "core/records/ConversationMessage.h"
#include "core/records/Enumerations.h"

#include <QList>
#include <QString>

#include <optional>

namespace korvane {

// An action that a text reply asks for, read field by field from the reply's "action" object.
struct AssistantAction {
    QString type;                      // "type"
    std::optional<QString> scriptCode; // "script_code": carried, never used
    std::optional<QString> slider;     // "slider"
    std::optional<double> value;       // "value"
    std::optional<bool> relative;      // "relative"
    std::optional<QString> text;       // "text"
    std::optional<QString> presetName; // "preset_name"
    std::optional<QString> folderPath; // "folder_path"
};

// What the model hands to the text back end for one prompt.
struct AssistantRequest {
    QString prompt; // already trimmed
    QList<Artifact> artifacts;
};

// One reply of the text back end: the assistant's message, at most one artifact, maybe an action.
struct AssistantResponse {
    ConversationMessage message;
    QList<Artifact> artifacts;
    std::optional<AssistantAction> action;
};

// The text back end. respond() never fails: every failure comes back as a reply whose message
// explains it.
class AssistantProvider {
public:
    virtual ~AssistantProvider() = default;
    virtual AssistantProviderKind kind() const = 0;
    virtual Task<AssistantResponse> respond(AssistantRequest request) = 0;
};

} // namespace korvane
