// The realtime session with the real sound devices on a private sound server: speech played into
// the virtual microphone reaches the loopback Realtime server as the same sound at 24 kHz, and
// the server's audio comes out of the speakers.
#include "async/Clock.h"
#include "control/MacComputerUseService.h"
#include "core/records/DebugLog.h"
#include "platform/audio/AudioConverter.h"
#include "platform/audio/AudioDevices.h"
#include "platform/simulated/SimulatedDesktop.h"
#include "tests/support/RealtimeServer.h"
#include "tests/support/SoundAnalysis.h"
#include "tests/support/SoundServer.h"
#include "tests/support/TestSupport.h"
#include "voice/OpenAIRealtimeVoiceService.h"

#include <QFile>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

using namespace korvane;
using namespace korvane::test;

namespace {

// A voice session on the real devices against a loopback Realtime server.
struct DeviceSession {
    RealtimeServer server;
    SimulatedDesktop desktop;
    SimulatedWorkspace workspace{desktop};
    MacComputerUseService computerUse{{.workspace = &workspace}};
    std::unique_ptr<AudioCapture> capture = platform::makeAudioCapture();
    std::unique_ptr<AudioPlayer> player = platform::makeAudioPlayer();
    VirtualClock clock; // the sound is real time; none of the session's delays comes into play
    std::unique_ptr<OpenAIRealtimeVoiceService> service;
    RealtimeVoiceState state = RealtimeVoiceState::Idle;

    DeviceSession()
    {
        QVERIFY(server.listen());
        service = std::make_unique<OpenAIRealtimeVoiceService>(RealtimeVoiceServiceOptions{
            .capture = capture.get(),
            .player = player.get(),
            .permissions = &platform::permissionStore(),
            .computerUse = &computerUse,
            .clock = &clock,
            .apiKeyLookup = [] { return OpenAIEndpoint::ApiKey{QStringLiteral("KORVANE_OPENAI_API_KEY"), QStringLiteral("sk-devices")}; },
            .baseUrl = server.baseUrl(),
        });
        service->onStateChange = [this](RealtimeVoiceState s) { state = s; };
    }

    // Sends one event and waits until the session has handled it: the session logs every event's
    // type, so a marker sent behind it shows when it is through.
    void sendAndWait(const QJsonObject &event)
    {
        static int marker = 0;
        const QString type = QStringLiteral("test.marker.%1").arg(++marker);
        server.send(event);
        server.send(QJsonObject{{QStringLiteral("type"), type}});
        QDeadlineTimer deadline(10000);
        while (!log().contains(type.toUtf8()) && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    }

    static QByteArray log()
    {
        QFile file(DebugLog::filePath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

} // namespace

class TestRealtimeDevices : public QObject {
    Q_OBJECT

    TemporaryHome m_home;
    SoundServer m_sound;

private Q_SLOTS:
    void initTestCase() { QVERIFY2(m_sound.start(), qPrintable(m_sound.error())); }
    void cleanupTestCase() { m_sound.stop(); }
    void speechGoesOutAndAnswersPlay();
    void answerFloodStaysBounded();
    void soundServerLossFailsTheSession();
};

void TestRealtimeDevices::speechGoesOutAndAnswersPlay()
{
    QTemporaryDir dir;
    const QString wav = dir.filePath(QStringLiteral("speech.wav"));
    QVERIFY(writeSpokenWav(QStringLiteral("Set the exposure a little brighter."), wav));
    const QByteArray spoken = wavSamples(wav); // 22050 Hz

    DeviceSession session;
    RealtimeServer &server = session.server;
    const auto &capture = session.capture;
    OpenAIRealtimeVoiceService &service = *session.service;
    RealtimeVoiceState &state = session.state;
    QVERIFY(waitFor(service.start(true)));
    QTRY_COMPARE(state, RealtimeVoiceState::Recording);

    m_sound.playIntoMicrophone(wav);
    QVERIFY(m_sound.waitMicrophonePlayed());
    QTest::qWait(300);
    QByteArray sent;
    for (const QJsonObject &append : server.eventsOfType(QStringLiteral("input_audio_buffer.append")))
        sent += QByteArray::fromBase64(append.value(QStringLiteral("audio")).toString().toLatin1());
    // The same words, at 24 kHz: about as long as spoken (plus the silence around), and alike.
    const std::vector<double> heard = samplesOf(sent);
    const double spokenSeconds = double(spoken.size() / 2) / 22050;
    QVERIFY2(double(heard.size()) / 24000 > spokenSeconds, qPrintable(QString::number(double(heard.size()) / 24000)));
    auto resampler = AudioConverter::create(AudioFormat{22050, 1, AudioFormat::SampleType::Int16}, 24000);
    const std::vector<double> original = samplesOf(resampler->convert(spoken) + resampler->flush());
    const qsizetype heardOnset = onsetOf(heard, 0.05), originalOnset = onsetOf(original, 0.05);
    QVERIFY(heardOnset >= 0 && originalOnset >= 0);
    const std::vector<double> heardWords(heard.begin() + heardOnset, heard.end());
    const std::vector<double> originalWords(original.begin() + originalOnset, original.end());
    QVERIFY(bestCorrelation(heardWords, originalWords, 480) > 0.8);

    // The answer's audio plays on the speakers.
    m_sound.startRecordingSpeakers(24000);
    server.send(QJsonObject{{QStringLiteral("type"), QStringLiteral("response.output_audio.delta")},
                            {QStringLiteral("delta"), QString::fromLatin1(toneOf(1000, 1.0, 24000).toBase64())}});
    QTRY_COMPARE(state, RealtimeVoiceState::Speaking);
    std::vector<double> played;
    QDeadlineTimer deadline(5000);
    do {
        QTest::qWait(50);
        played = samplesOf(m_sound.recordedSpeakers());
    } while ((onsetOf(played, 0.1) < 0 || played.size() < size_t(onsetOf(played, 0.1)) + 12000) && !deadline.hasExpired());
    const qsizetype onset = onsetOf(played, 0.1);
    QVERIFY(onset >= 0);
    QVERIFY(toneLevel(played, 24000, 1000, onset, 6000) > 0.2);

    QVERIFY(waitFor(service.stop()));
    QVERIFY(!capture->isRunning());
    m_sound.stopRecordingSpeakers();
    VirtualClock::settle(); // the receive loop sees its socket closed and ends
}

// A server that sends answer audio far faster than it plays: the player holds 30 s of it and
// drops the rest with one log line per response, memory stays flat, and stopping frees the queue.
void TestRealtimeDevices::answerFloodStaysBounded()
{
    DeviceSession session;
    QVERIFY(waitFor(session.service->start(true)));
    QTRY_COMPARE(session.state, RealtimeVoiceState::Recording);

    const QJsonObject delta{{QStringLiteral("type"), QStringLiteral("response.output_audio.delta")},
                            {QStringLiteral("delta"), QString::fromLatin1(QByteArray(1024 * 1024, '\x01').toBase64())}};
    constexpr int kDeltas = 96; // 96 MiB, 35 minutes of sound
    const auto droppedLines = [] { return DeviceSession::log().count("Dropped answer audio"); };
    const qint64 growth = peakMemoryGrowthKiB([&] {
        for (int i = 0; i < kDeltas; ++i)
            session.sendAndWait(delta);
    });
    // About 18 MB here; without a bound the queue took 146 MB.
    if (growth >= 0)
        QVERIFY2(growth < 48 * 1024, qPrintable(QStringLiteral("peak grew by %1 KiB").arg(growth)));
    QCOMPARE(session.state, RealtimeVoiceState::Speaking);
    QCOMPARE(droppedLines(), 1);

    // The next response gets its own line.
    session.sendAndWait(QJsonObject{{QStringLiteral("type"), QStringLiteral("response.created")}});
    session.sendAndWait(delta);
    session.sendAndWait(delta);
    QCOMPARE(droppedLines(), 2);

    QVERIFY(session.player->isPlaying());
    QVERIFY(waitFor(session.service->stop()));
    QVERIFY(!session.player->isPlaying());
    VirtualClock::settle();
}

// The sound server goes away under a recording session: it fails with the sentence about the
// sound server at once (not at the idle timeout) and lets go of the microphone and the socket.
void TestRealtimeDevices::soundServerLossFailsTheSession()
{
    DeviceSession session;
    RealtimeServer &server = session.server;
    OpenAIRealtimeVoiceService &service = *session.service;
    const std::unique_ptr<AudioCapture> &capture = session.capture;
    QList<RealtimeVoiceState> states;
    QStringList errors;
    service.onStateChange = [&](RealtimeVoiceState s) { states.append(s); };
    service.onError = [&](const QString &message) { errors.append(message); };
    QVERIFY(waitFor(service.start(true)));
    QTRY_COMPARE(states.value(states.size() - 1), RealtimeVoiceState::Recording);
    states.clear();

    m_sound.stopKeepingAddress();
    QTRY_COMPARE(states, (QList<RealtimeVoiceState>{RealtimeVoiceState::Failed, RealtimeVoiceState::Idle}));
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors[0].startsWith(QStringLiteral("No sound server is running")), qPrintable(errors[0]));
    QVERIFY(!service.isActive());
    QVERIFY(!service.isMicrophoneActive());
    QVERIFY(!capture->isRunning());
    QTRY_VERIFY(!server.hasClient());
    VirtualClock::settle();

    // The next session opens its microphone afresh once the server is back.
    QVERIFY2(m_sound.start(), qPrintable(m_sound.error()));
    QVERIFY(waitFor(service.start(true)));
    QTRY_COMPARE(states.value(states.size() - 1), RealtimeVoiceState::Recording);
    QVERIFY(capture->isRunning());
    QVERIFY(waitFor(service.stop()));
    VirtualClock::settle();
}

QTEST_GUILESS_MAIN(TestRealtimeDevices)
#include "tst_realtimedevices.moc"
