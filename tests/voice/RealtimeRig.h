#pragma once

// A realtime voice session wired to a loopback Realtime server, a recorded microphone, speakers
// that remember, a virtual clock and the computer-use service on a simulated desktop. The
// callbacks are recorded in the order the session delivered them.

#include "async/Clock.h"
#include "control/MacComputerUseService.h"
#include "core/records/DebugLog.h"
#include "core/records/Enumerations.h"
#include "lightroom/LightroomService.h"
#include "platform/simulated/SimulatedDesktop.h"
#include "tests/support/RealtimeAudioFakes.h"
#include "tests/support/RealtimeServer.h"
#include "tests/support/TestSupport.h"
#include "voice/OpenAIRealtimeVoiceService.h"

#include <QFile>
#include <QJsonObject>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace korvane::test {

inline const QString kTestKey = QStringLiteral("sk-test-realtime-0123456789");

inline QString stateName(RealtimeVoiceState state)
{
    return rawValue(state);
}

struct RealtimeRig {
    TemporaryHome home;
    VirtualClock clock;
    RealtimeServer server;
    FileAudioCapture capture{kRealtimeAudioFormat, sineTone(24000 * 2, 24000)};
    RecordingAudioPlayer player;
    ScriptedPermissionStore permissions;
    SimulatedDesktop desktop;
    SimulatedWorkspace workspace{desktop};
    SimulatedAppleScriptRunner runner{desktop};
    QTemporaryDir lightroomHome;
    std::unique_ptr<LightroomService> lightroom;
    std::unique_ptr<MacComputerUseService> computerUse;
    std::optional<QString> apiKey = kTestKey;
    std::unique_ptr<OpenAIRealtimeVoiceService> service;

    // What the callbacks saw, in order.
    QStringList states;
    QStringList errors;
    QStringList transcripts;
    QStringList results;
    QStringList toolStarts;
    QList<RealtimeImportedPhotoTargetRequest> targetRequests;
    int responsesDone = 0;
    int wakePhrases = 0;
    // The log of every callback, one line each, to check their order across kinds.
    QStringList callbacks;

    explicit RealtimeRig(std::optional<QUrl> baseUrl = std::nullopt, LightroomServiceOptions lightroomOptions = {})
    {
        QVERIFY(server.listen());
        lightroomOptions.homeFolder = lightroomHome.path();
        lightroomOptions.scriptRunner = &runner;
        lightroomOptions.workspace = &workspace;
        if (!lightroomOptions.clock)
            lightroomOptions.clock = &clock;
        lightroom = std::make_unique<LightroomService>(lightroomOptions);
        computerUse = std::make_unique<MacComputerUseService>(
            ComputerUseServiceOptions{.workspace = &workspace, .lightroom = lightroom.get(), .applicationFolders = {lightroomHome.path()}});
        service = std::make_unique<OpenAIRealtimeVoiceService>(RealtimeVoiceServiceOptions{
            .capture = &capture,
            .player = &player,
            .permissions = &permissions,
            .computerUse = computerUse.get(),
            .clock = &clock,
            .apiKeyLookup = [this]() {
                return OpenAIEndpoint::ApiKey{QStringLiteral("KORVANE_OPENAI_API_KEY"), apiKey};
            },
            .baseUrl = baseUrl ? *baseUrl : server.baseUrl(),
        });
        service->onStateChange = [this](RealtimeVoiceState state) {
            states.append(stateName(state));
            callbacks.append(QStringLiteral("state:") + stateName(state));
        };
        service->onError = [this](QString message) {
            errors.append(message);
            callbacks.append(QStringLiteral("error:") + message);
        };
        // A piece that continues the transcript is recorded with a leading "+".
        service->onAssistantTranscript = [this](RealtimeTranscriptUpdate update) {
            const QString text = (update.appended ? QStringLiteral("+") : QString()) + update.text;
            transcripts.append(text);
            callbacks.append(QStringLiteral("transcript:") + text);
        };
        service->onComputerUseResult = [this](ComputerUseResult result) {
            results.append(result.summary);
            callbacks.append(QStringLiteral("result:") + result.summary);
        };
        service->onComputerUseStart = [this](QString action, std::optional<QString> detail) {
            toolStarts.append(action + QLatin1Char('|') + detail.value_or(QStringLiteral("-")));
        };
        service->onResponseDone = [this]() {
            ++responsesDone;
            callbacks.append(QStringLiteral("responseDone"));
        };
        service->onWakePhraseDetected = [this]() {
            ++wakePhrases;
            callbacks.append(QStringLiteral("wake"));
        };
    }

    ~RealtimeRig()
    {
        service.reset();
        // Lets coroutines that were waiting on the session end before the frames go.
        VirtualClock::settle();
    }

    // Starts a session and waits until start() has returned.
    bool startSession(bool isVoice = true)
    {
        Task<void> started = service->start(isVoice);
        if (!waitFor(started))
            return false;
        VirtualClock::settle();
        return true;
    }

    // Waits (real time, bounded) until the server has `count` client events.
    bool waitForEvents(int count)
    {
        QDeadlineTimer deadline(5000);
        while (server.events().size() < count && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
        VirtualClock::settle();
        return server.events().size() >= count;
    }

    // Sends one server event and lets the session handle it.
    void serverSends(const QJsonObject &event)
    {
        server.send(event);
        roundTrip();
    }

    // Lets everything in flight arrive: the session answers a marker event with a log line, so
    // once that line is there every earlier message has been handled.
    void roundTrip()
    {
        static int marker = 0;
        const QString type = QStringLiteral("test.marker.%1").arg(++marker);
        server.send(QJsonObject{{QStringLiteral("type"), type}});
        QDeadlineTimer deadline(5000);
        while (!log().contains(type) && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
        VirtualClock::settle();
    }

    // The debug log, its earlier part included should it have grown past its limit.
    QString log() const
    {
        QByteArray bytes;
        for (const QString &path : {DebugLog::previousFilePath(), DebugLog::filePath()}) {
            QFile file(path);
            if (file.open(QIODevice::ReadOnly))
                bytes += file.readAll();
        }
        return QString::fromUtf8(bytes);
    }

    QStringList eventTypes() const { return server.eventTypes(); }
};

inline QJsonObject serverEvent(const QString &type, const QJsonObject &members = {})
{
    QJsonObject object = members;
    object.insert(QStringLiteral("type"), type);
    return object;
}

} // namespace korvane::test
