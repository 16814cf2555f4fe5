// A scripted voice conversation against the loopback Realtime server, which runs on a thread of
// its own: the time from start() to recording, the handling time of server events (audio deltas
// and transcript deltas, from the server's send to the session's callback or player), one
// computer_use round trip, and the share of a core the session uses while it streams 30 s of
// microphone audio (48 kHz stereo, converted to 24 kHz mono, sent as it is captured).
//
//   bench_voice [seconds of streamed audio]     (default 30)

#include "control/MacComputerUseService.h"
#include "lightroom/LightroomService.h"
#include "platform/audio/AudioPlayer.h"
#include "platform/simulated/SimulatedDesktop.h"
#include "tests/support/RealtimeAudioFakes.h"
#include "tests/support/RealtimeServer.h"
#include "tests/support/TestSupport.h"
#include "voice/OpenAIRealtimeVoiceService.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <vector>

using namespace korvane;

namespace {

qint64 nowNs()
{
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return timer.nsecsElapsed();
}

double cpuSeconds(clockid_t clock)
{
    timespec ts{};
    clock_gettime(clock, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

struct Figures {
    double median = 0, p99 = 0;
};

Figures figures(std::vector<double> samples)
{
    if (samples.empty())
        return {};
    std::sort(samples.begin(), samples.end());
    const auto at = [&](double q) { return samples[std::min(samples.size() - 1, size_t(q * double(samples.size())))]; };
    return {at(0.5), at(0.99)};
}

// Runs the event loop until `done` holds, looking every `everyMs`; the loop sleeps in between,
// so the wait itself costs next to no CPU.
bool waitUntil(const std::function<bool()> &done, int boundMs = 20000, int everyMs = 1)
{
    QDeadlineTimer deadline(boundMs);
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done() || deadline.hasExpired())
            loop.quit();
    });
    check.start(everyMs);
    if (!done())
        loop.exec();
    return done();
}

// Speakers that note when each block arrived.
class TimedPlayer final : public AudioPlayer {
public:
    std::vector<qint64> arrivals;
    void start(const AudioFormat &) override { m_running = true; }
    bool isRunning() const override { return m_running; }
    bool enqueue(const QByteArray &) override
    {
        arrivals.push_back(nowNs());
        return true;
    }
    void stop() override { m_running = false; }
    bool isPlaying() const override { return false; }

private:
    bool m_running = false;
};

// The loopback server on its own thread; every call hops there and waits.
class ServerThread {
public:
    ServerThread()
    {
        m_thread.start();
        m_server = new test::RealtimeServer;
        m_server->moveToThread(&m_thread);
        run([this] { m_server->listen(); });
    }
    ~ServerThread()
    {
        run([this] { delete m_server; });
        m_thread.quit();
        m_thread.wait();
    }
    void run(const std::function<void()> &fn)
    {
        QMetaObject::invokeMethod(m_server, fn, Qt::BlockingQueuedConnection);
    }
    QUrl baseUrl()
    {
        QUrl url;
        run([&] { url = m_server->baseUrl(); });
        return url;
    }
    void send(const QJsonObject &event)
    {
        QMetaObject::invokeMethod(m_server, [this, event] { m_server->send(event); }, Qt::QueuedConnection);
    }
    int eventCount(const QString &type)
    {
        int n = 0;
        run([&] { n = int(m_server->eventsOfType(type).size()); });
        return n;
    }
    qint64 bytesOf(const QString &type)
    {
        qint64 n = 0;
        run([&] {
            for (const QJsonObject &e : m_server->eventsOfType(type))
                n += e.value(QStringLiteral("audio")).toString().size();
        });
        return n;
    }
    double cpuSeconds()
    {
        double s = 0;
        run([&] { s = ::cpuSeconds(CLOCK_THREAD_CPUTIME_ID); });
        return s;
    }
    void clear()
    {
        run([this] { m_server->clearEvents(); });
    }
    test::RealtimeServer *server() { return m_server; }

private:
    QThread m_thread;
    test::RealtimeServer *m_server = nullptr;
};

QJsonObject serverEvent(const QString &type, const QJsonObject &members = {})
{
    QJsonObject object = members;
    object.insert(QStringLiteral("type"), type);
    return object;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int streamSeconds = argc > 1 ? std::max(1, atoi(argv[1])) : 30;
    test::TemporaryHome home; // the debug log goes to a throw-away folder

    ServerThread server;
    SimulatedDesktop desktop;
    SimulatedWorkspace workspace{desktop};
    SimulatedAppleScriptRunner runner{desktop};
    QTemporaryDir lightroomHome;
    LightroomService lightroom({.homeFolder = lightroomHome.path(), .scriptRunner = &runner, .workspace = &workspace});
    MacComputerUseService computerUse({.workspace = &workspace, .lightroom = &lightroom, .applicationFolders = {lightroomHome.path()}});
    // A 48 kHz stereo microphone, as sound servers offer it, paced in real time.
    const AudioFormat hardware{48000, 2, AudioFormat::SampleType::Int16};
    test::FileAudioCapture capture(hardware, test::sineTone(48000 * streamSeconds, 48000, 2), true);
    TimedPlayer player;
    test::ScriptedPermissionStore permissions;
    OpenAIRealtimeVoiceService service(RealtimeVoiceServiceOptions{
        .capture = &capture,
        .player = &player,
        .permissions = &permissions,
        .computerUse = &computerUse,
        .apiKeyLookup = [] { return OpenAIEndpoint::ApiKey{QStringLiteral("KORVANE_OPENAI_API_KEY"), QStringLiteral("sk-bench")}; },
        .baseUrl = server.baseUrl(),
    });
    RealtimeVoiceState state = RealtimeVoiceState::Idle;
    std::vector<qint64> transcriptArrivals;
    service.onStateChange = [&](RealtimeVoiceState s) { state = s; };
    service.onAssistantTranscript = [&](RealtimeTranscriptUpdate) { transcriptArrivals.push_back(nowNs()); };
    QStringList results;
    service.onComputerUseResult = [&](ComputerUseResult r) { results.append(r.summary); };

    // 1. start() to recording, over 20 voice sessions.
    std::vector<double> startMs;
    for (int i = 0; i < 20; ++i) {
        const qint64 t0 = nowNs();
        (void)service.start(true);
        if (!waitUntil([&] { return state == RealtimeVoiceState::Recording; })) {
            std::fprintf(stderr, "session %d did not reach recording\n", i);
            return 1;
        }
        startMs.push_back(double(nowNs() - t0) / 1e6);
        capture.stop(); // keep the paced microphone for the streaming part
        (void)service.stop();
        waitUntil([&] { return state == RealtimeVoiceState::Idle; });
    }

    // 2. Event handling: audio deltas and transcript deltas, one at a time.
    (void)service.start(true);
    waitUntil([&] { return state == RealtimeVoiceState::Recording; });
    capture.stop();
    const QString delta = QString::fromLatin1(QByteArray(4800, '\x10').toBase64()); // 0.1 s of audio
    std::vector<double> audioMs, transcriptMs;
    for (int i = 0; i < 20; ++i) {
        const size_t before = player.arrivals.size();
        const qint64 t0 = nowNs();
        server.send(serverEvent(QStringLiteral("response.output_audio.delta"), {{QStringLiteral("delta"), delta}}));
        waitUntil([&] { return player.arrivals.size() > before; });
        audioMs.push_back(double(player.arrivals.back() - t0) / 1e6);
    }
    for (int i = 0; i < 200; ++i) {
        const size_t before = transcriptArrivals.size();
        const qint64 t0 = nowNs();
        server.send(serverEvent(QStringLiteral("response.output_audio_transcript.delta"), {{QStringLiteral("delta"), QStringLiteral(" word")}}));
        waitUntil([&] { return transcriptArrivals.size() > before; });
        transcriptMs.push_back(double(transcriptArrivals.back() - t0) / 1e6);
    }
    server.send(serverEvent(QStringLiteral("response.done")));

    // 3. One tool call: from the server's call to its "response.create".
    server.clear();
    const qint64 toolStart = nowNs();
    server.send(serverEvent(QStringLiteral("response.function_call_arguments.done"),
                            {{QStringLiteral("name"), QStringLiteral("computer_use")},
                             {QStringLiteral("call_id"), QStringLiteral("call_1")},
                             {QStringLiteral("arguments"), QStringLiteral(R"({"action":"nonsense"})")}}));
    waitUntil([&] { return server.eventCount(QStringLiteral("response.create")) > 0; });
    const double toolMs = double(nowNs() - toolStart) / 1e6;
    (void)service.stop();
    waitUntil([&] { return state == RealtimeVoiceState::Idle; });

    // 4. Streaming: a fresh session records the paced microphone to its end.
    server.clear();
    (void)service.start(true);
    waitUntil([&] { return state == RealtimeVoiceState::Recording; });
    const double processCpu0 = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID), serverCpu0 = server.cpuSeconds();
    const qint64 wall0 = nowNs();
    waitUntil([&] { return capture.finished(); }, (streamSeconds + 10) * 1000, 20);
    waitUntil([] { return false; }, 200, 20); // the last blocks reach the server
    const double wall = double(nowNs() - wall0) / 1e9;
    const double processCpu = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - processCpu0;
    const double serverCpu = server.cpuSeconds() - serverCpu0;
    const int appends = server.eventCount(QStringLiteral("input_audio_buffer.append"));
    const qint64 base64Bytes = server.bytesOf(QStringLiteral("input_audio_buffer.append"));
    (void)service.stop();
    waitUntil([&] { return state == RealtimeVoiceState::Idle; });

    const Figures start = figures(startMs), audio = figures(audioMs), words = figures(transcriptMs);
    std::printf("start(voice) to recording, 20 sessions: median %.2f ms, p99 %.2f ms\n", start.median, start.p99);
    std::printf("audio delta (4800 B) send to player, 20 events: median %.3f ms, p99 %.3f ms\n", audio.median, audio.p99);
    std::printf("transcript delta send to callback, 200 events: median %.3f ms, p99 %.3f ms\n", words.median, words.p99);
    std::printf("computer_use call to response.create (dispatcher answers at once): %.2f ms\n", toolMs);
    std::printf("streaming %d s of 48 kHz stereo: %d appends, %.1f s of 24 kHz mono sent, over %.1f s\n", streamSeconds,
                appends, double(base64Bytes) * 3 / 4 / 48000, wall);
    std::printf("  CPU: session (capture thread, audio queue, main thread) %.2f %% of one core; "
                "loopback server %.2f %%\n",
                100.0 * (processCpu - serverCpu) / wall, 100.0 * serverCpu / wall);
    return results.isEmpty() ? 1 : 0;
}
