#pragma once

#include "async/Task.h"
#include "core/records/ComputerUseResult.h"
#include "core/records/Enumerations.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace korvane {

// What the voice tool asks the model before it runs an action: the call's action type and the
// texts that may speak of the tray photos. `transcript` is the assistant's transcript so far for
// the current response, not the user's words.
struct RealtimeImportedPhotoTargetRequest {
    QString action;
    std::optional<QString> text;
    std::optional<QString> targetName;
    std::optional<QString> prompt;
    std::optional<QString> presetName;
    std::optional<QString> transcript;
};

// One report of the spoken answer's running transcript. The session hands on each piece as it
// arrives and never the whole text again, so a long answer costs in proportion to its length:
// with `appended` the text continues what was reported before; without it, it is the whole
// transcript so far (the first piece after the transcript was emptied, or a "done" event's text).
struct RealtimeTranscriptUpdate {
    QString text;
    bool appended = false;
};

// The realtime voice session as the application model sees it: the callbacks the model installs
// once, when it is built, and the few operations it calls. The session delivers every callback
// on the main thread; the photo-target question is awaited by the session's tool executor.
class RealtimeVoice {
public:
    virtual ~RealtimeVoice() = default;

    // Which tray photos a tool call targets: nothing lets the action work on Lightroom's own
    // current photos, a list restricts it to those files, an empty list means "ask the user to
    // select photos".
    std::function<Task<std::optional<QStringList>>(RealtimeImportedPhotoTargetRequest)>
        importedPhotoTargetPathsProvider;
    std::function<void(RealtimeVoiceState)> onStateChange;
    std::function<void(RealtimeTranscriptUpdate)> onAssistantTranscript;
    std::function<void(QString action, std::optional<QString> detail)> onComputerUseStart;
    std::function<void(ComputerUseResult)> onComputerUseResult;
    std::function<void()> onResponseDone;
    std::function<void()> onWakePhraseDetected;
    std::function<void(QString)> onError;

    // A session is connected and configured.
    virtual bool isActive() const = 0;
    virtual Task<void> start(bool isVoice) = 0;
    virtual Task<void> stop() = 0;
    virtual Task<void> setVoiceMode(bool enabled) = 0;
    // After the model has applied a tool result: the session listens again and re-arms its idle
    // disconnect. Does nothing without an active session.
    virtual void finishLocalFeedbackAndScheduleIdleDisconnect() = 0;
    // One line to the debug log.
    virtual void writeLog(const QString &line) = 0;
};

} // namespace korvane
