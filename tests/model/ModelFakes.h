#pragma once

// Stand-ins for the services the application model works through. Each records what it was
// asked and answers with what the test scripted; a gated fake holds its answer until the test
// opens the gate, so a test can look at the model while a road waits.

#include "async/Awaitables.h"
#include "async/Clock.h"
#include "core/model/AppModel.h"
#include "core/model/ComputerUseOperations.h"
#include "core/model/LightroomOperations.h"
#include "core/model/WindowActivation.h"
#include "platform/AppleScriptRunner.h"
#include "platform/simulated/SimulatedFolderChooser.h"
#include "voice/RealtimeVoice.h"
#include "voice/SpeechFeedback.h"
#include "voice/WakeWordListener.h"

#include <QObject>
#include <QStringList>

#include <memory>

namespace korvane::test {

inline Artifact note(const QString &title)
{
    return Artifact::make(ArtifactKind::Note, title, ArtifactStatus::Ready, QStringLiteral("body"));
}

// The messages' texts, oldest first.
inline QStringList contents(const QList<ConversationMessage> &messages)
{
    QStringList result;
    for (const ConversationMessage &message : messages)
        result.append(message.content);
    return result;
}

class Gate : public QObject {
    Q_OBJECT
public:
    bool closed = false;
    void open()
    {
        closed = false;
        Q_EMIT opened();
    }
    // Waits, without a bound, until the gate is open.
    Task<void> pass()
    {
        if (closed)
            co_await signalOrTimeout(this, m_clock, this, &Gate::opened, std::nullopt);
    }
Q_SIGNALS:
    void opened();

private:
    VirtualClock m_clock; // never advanced: the wait has no timeout
};

class FakeAssistantProvider final : public AssistantProvider {
public:
    Gate gate;
    QList<AssistantRequest> requests;
    AssistantResponse response;

    AssistantProviderKind kind() const override { return AssistantProviderKind::OpenAI; }
    Task<AssistantResponse> respond(AssistantRequest request) override
    {
        requests.append(request);
        co_await gate.pass();
        co_return response;
    }
};

class FakeComputerUse final : public ComputerUseOperations {
public:
    Gate gate;
    QStringList commandWords{QStringLiteral("next photo")};
    QStringList executed;
    QList<AssistantAction> actions;
    ComputerUseResult result{QStringLiteral("Moved to the next photo."), std::nullopt};

    bool canExecute(const QString &text) const override { return commandWords.contains(text.toLower()); }
    Task<ComputerUseResult> execute(QString text) override
    {
        executed.append(text);
        co_await gate.pass();
        co_return result;
    }
    Task<ComputerUseResult> executeAction(AssistantAction action) override
    {
        actions.append(action);
        co_await gate.pass();
        co_return result;
    }
};

class FakeLightroom final : public LightroomOperations {
public:
    Gate gate;
    bool pingAnswers = true;
    QString reply = QStringLiteral("Lightroom Classic: Imported 2 photos from folder");
    // One line per call: the operation, its arguments and the target paths.
    QStringList calls;
    QList<std::optional<QStringList>> targets;

    Task<bool> ping(bool autoStart) override
    {
        calls.append(QStringLiteral("ping %1").arg(autoStart));
        co_await gate.pass();
        co_return pingAnswers;
    }
    Task<QString> importFolder(QString path) override { return answer(QStringLiteral("import ") + path, {}); }
    Task<QString> applyPreset(QString name, std::optional<QStringList> paths) override
    {
        return answer(QStringLiteral("preset ") + name, paths);
    }
    Task<QString> cullPhoto(QString type, std::optional<QStringList> paths) override
    {
        return answer(QStringLiteral("cull ") + type, paths);
    }
    Task<QString> setRating(int value, std::optional<QStringList> paths) override
    {
        return answer(QStringLiteral("rating %1").arg(value), paths);
    }
    Task<QString> adjustSlider(QString slider, double value, bool relative, std::optional<QStringList> paths) override
    {
        return answer(QStringLiteral("slider %1 %2 %3").arg(slider).arg(value).arg(relative), paths);
    }
    Task<QString> adjustSliders(QString adjustments, std::optional<QStringList> paths) override
    {
        return answer(QStringLiteral("sliders ") + adjustments, paths);
    }

private:
    Task<QString> answer(QString call, std::optional<QStringList> paths)
    {
        calls.append(call);
        targets.append(paths);
        co_await gate.pass();
        co_return reply;
    }
};

class FakeRealtimeVoice final : public RealtimeVoice {
public:
    bool active = false;
    // Whether start() and stop() connect and disconnect at once, as a session that answers
    // immediately would.
    bool startConnects = false;
    int starts = 0, stops = 0, finishes = 0;
    QList<bool> voiceModes;
    QStringList logLines;

    bool isActive() const override { return active; }
    Task<void> start(bool) override
    {
        ++starts;
        if (startConnects)
            active = true;
        co_return;
    }
    Task<void> stop() override
    {
        ++stops;
        if (startConnects)
            active = false;
        co_return;
    }
    Task<void> setVoiceMode(bool enabled) override
    {
        voiceModes.append(enabled);
        co_return;
    }
    void finishLocalFeedbackAndScheduleIdleDisconnect() override { ++finishes; }
    void writeLog(const QString &line) override { logLines.append(line); }
};

class FakeWakeWordListener final : public WakeWordListener {
public:
    int starts = 0, stops = 0;
    // Runs at each start, for a test that must see the moment listening resumes.
    std::function<void()> onStart;
    void start() override
    {
        ++starts;
        if (onStart)
            onStart();
    }
    void stop() override { ++stops; }
};

class FakeSpeechFeedback final : public SpeechFeedback {
public:
    QStringList spoken;
    std::function<void()> pending;
    void speak(const QString &text, std::function<void()> completion) override
    {
        spoken.append(text);
        pending = std::move(completion);
    }
    void finishSpeaking()
    {
        if (auto completion = std::exchange(pending, nullptr))
            completion();
    }
};

class FakeWindowActivation final : public WindowActivation {
public:
    int activations = 0;
    void activateAppWindows() override { ++activations; }
};

// Records each script and answers as this system's runner does: AppleScript is not available.
class FakeScriptRunner final : public AppleScriptRunner {
public:
    QStringList scripts;
    AppleScriptResult run(const QString &source) override
    {
        scripts.append(source);
        return AppleScriptResult::failure(QStringLiteral("AppleScript is not available on this system."));
    }
};

// A model wired to fakes, the fakes kept reachable for the test.
struct FakeServices {
    FakeAssistantProvider assistant;
    FakeComputerUse computerUse;
    FakeRealtimeVoice voice;
    FakeLightroom lightroom;
    SimulatedFolderChooser folderChooser;
    FakeWindowActivation windows;
    FakeScriptRunner scripts;
    VirtualClock clock;
    FakeWakeWordListener *wake = nullptr;
    FakeSpeechFeedback *speech = nullptr;

    AppModel::Services services()
    {
        auto wakeListener = std::make_unique<FakeWakeWordListener>();
        auto speechService = std::make_unique<FakeSpeechFeedback>();
        wake = wakeListener.get();
        speech = speechService.get();
        return {&assistant, &computerUse, &voice, &lightroom, &folderChooser, std::move(wakeListener),
                std::move(speechService), &windows, &scripts, &clock};
    }
};

} // namespace korvane::test
