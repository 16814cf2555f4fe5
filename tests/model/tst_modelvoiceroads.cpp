// The model's voice roads end to end, hands-free. The model works through the real services: the
// wake-phrase listener with the on-device recogniser and the realtime session (against a loopback
// Realtime server), both hearing a private sound server's virtual microphone, into which the test
// plays speech; spoken feedback through that server's speakers, which the test records; and the
// Lightroom bridge to the real plug-in in korvane-pluginhost, on a port of its own. Only the
// window and the text assistant are stand-ins.
//
// The cases build on each other, in order: a wake-phrase command; one voice session that the
// microphone button opens, a tool call runs in and a spoken "stop" ends; and a session that the
// wake phrase alone opens and the button ends.

#include "LightroomRoads.h"

#include "core/model/AppModel.h"
#include "platform/audio/AudioDevices.h"
#include "tests/support/RealtimeServer.h"
#include "tests/support/SoundAnalysis.h"
#include "tests/support/SoundServer.h"
#include "tests/support/SpokenAudio.h"
#include "tests/support/TestSupport.h"
#include "voice/OpenAIRealtimeVoiceService.h"
#include "voice/SpeechFeedbackService.h"
#include "voice/WakeWordVoiceService.h"

#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace korvane;
using namespace korvane::test;
using namespace std::chrono_literals;

namespace {

constexpr int kSpeakerRate = 24000;

const QByteArray kCatalog = R"({"photos": [{"localIdentifier": 1, "path": "/photos/a.jpg"},
                                           {"localIdentifier": 2, "path": "/photos/b.jpg"}],
                                "activePhoto": 1, "selectedPhotos": [1, 2]})";

QJsonObject serverEvent(const QString &type, QJsonObject members = {})
{
    members.insert(QStringLiteral("type"), type);
    return members;
}

// Runs the event loop until `done` holds, for at most `bound` of real time.
template <typename Condition>
bool waitUntil(Condition done, std::chrono::milliseconds bound = 10s)
{
    QDeadlineTimer deadline(bound);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
    return done();
}

} // namespace

class ModelVoiceRoadsTest : public QObject {
    Q_OBJECT

    TemporaryHome m_home; // the session's debug log goes there
    SoundServer m_sound;
    LightroomRoads m_roads;
    RealtimeServer m_realtime;
    std::unique_ptr<AudioCapture> m_capture;
    std::unique_ptr<AudioPlayer> m_player;
    std::unique_ptr<OpenAIRealtimeVoiceService> m_voice;
    FakeServices m_fakes;
    std::unique_ptr<AppModel> m_model;
    QTemporaryDir m_files;

    qint64 activePhoto() const
    {
        const std::optional<QJsonObject> catalog = m_roads.host->catalog();
        return catalog ? catalog->value(QStringLiteral("activePhoto")).toInteger() : -1;
    }
    int clientEvents(const QString &type) const { return int(m_realtime.eventsOfType(type).size()); }
    bool listening() const { return m_model->isWakeWordListening(); }

    // Says `text` into the microphone, between stretches of the hiss a real microphone has, after
    // `before` when given.
    void say(const QString &text, const QString &before = {})
    {
        static int utterance = 0;
        QByteArray speech = spokenAudio(text, QStringLiteral("en-us"), 150);
        addNoiseFloor(speech, 5);
        QByteArray pcm = noiseFloor(1.0, 4);
        if (!before.isEmpty()) {
            QByteArray first = spokenAudio(before, QStringLiteral("en-us"), 150);
            addNoiseFloor(first, 7);
            pcm += first + noiseFloor(1.5, 8);
        }
        const QString wav = m_files.filePath(QStringLiteral("said-%1.wav").arg(++utterance));
        writeWav(wav, pcm + speech + noiseFloor(1.5, 6));
        m_sound.playIntoMicrophone(wav);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(m_sound.start(), qPrintable(m_sound.error()));
        QVERIFY(m_roads.start(freeListenPort(), kCatalog));
        QVERIFY(m_realtime.listen());
        m_capture = platform::makeAudioCapture();
        m_player = platform::makeAudioPlayer();
        m_voice = std::make_unique<OpenAIRealtimeVoiceService>(RealtimeVoiceServiceOptions{
            .capture = m_capture.get(),
            .player = m_player.get(),
            .permissions = &platform::permissionStore(),
            .computerUse = m_roads.computerUseService.get(),
            .clock = &m_roads.clock,
            .apiKeyLookup = [] {
                return OpenAIEndpoint::ApiKey{QStringLiteral("KORVANE_OPENAI_API_KEY"),
                                              QStringLiteral("sk-test-model-voice-roads")};
            },
            .baseUrl = m_realtime.baseUrl(),
        });

        AppModel::Services services = m_roads.services(m_fakes);
        services.realtimeVoiceService = m_voice.get();
        services.speechFeedbackService = std::make_unique<SpeechFeedbackService>();
        services.wakeWordVoiceService = WakeWordVoiceService::makeDefault();
        m_fakes.speech = nullptr;
        m_fakes.wake = nullptr;
        m_model = std::make_unique<AppModel>(std::move(services));
        // Building the model started the listener.
        QVERIFY(waitUntil([&] { return listening(); }));
    }
    void cleanupTestCase()
    {
        m_model.reset();
        m_voice.reset();
        VirtualClock::settle();
        if (m_roads.host)
            m_roads.host->stop();
        m_sound.stop();
    }

    // "Hey Korva, next photo in Lightroom": the plug-in moves on, the answer is heard through the
    // speakers, and only once it has been heard does the wake listener listen again.
    void wakeCommandMovesThePhotoAndIsHeardBeforeListeningResumes()
    {
        m_sound.startRecordingSpeakers(kSpeakerRate);
        qsizetype heardWhenListening = -1;
        const QMetaObject::Connection resumed = connect(m_model.get(), &AppModel::isWakeWordListeningChanged, this, [&] {
            if (listening())
                heardWhenListening = m_sound.recordedSpeakers().size() / 2;
        });

        // Other speech first: the wake listener learns the voice over the first stretch it hears,
        // and does not trust a command said in it.
        say(QStringLiteral("hey korva next photo in lightroom"), QStringLiteral("hello there, how are you today?"));
        QVERIFY(waitUntil([&] { return heardWhenListening >= 0; }, 30s));
        disconnect(resumed);
        QTest::qWait(300);
        const std::vector<double> heard = samplesOf(m_sound.recordedSpeakers());
        m_sound.stopRecordingSpeakers();

        QCOMPARE(activePhoto(), 2);
        const QList<ConversationMessage> messages = m_model->messages();
        QCOMPARE(messages.size(), 2);
        QCOMPARE(messages.first().content, QStringLiteral("next photo in lightroom"));
        QCOMPARE(messages.first().mode, std::optional(InputMode::Voice));
        QVERIFY2(messages.last().content.startsWith(QStringLiteral("Lightroom Classic:")),
                 qPrintable(messages.last().content));
        QVERIFY(!m_model->isResponding());
        QCOMPARE(m_realtime.upgrades().size(), 0);
        // The window was brought forward, and is once more a moment later.
        QCOMPARE(m_fakes.windows.activations, 1);
        m_fakes.clock.advance(150ms);
        QCOMPARE(m_fakes.windows.activations, 2);
        // The summary sounded for a while, and it had ended when the listener was started again.
        const qsizetype onset = onsetOf(heard, 0.05), end = endOf(heard, 0.02);
        QVERIFY(onset >= 0);
        QVERIFY(end - onset > kSpeakerRate / 2);
        QVERIFY2(end - heardWhenListening < kSpeakerRate / 5,
                 qPrintable(QStringLiteral("speech went on %1 samples after listening resumed")
                                .arg(end - heardWhenListening)));
    }

    // The microphone button opens a session that takes the microphone from the wake listener and
    // streams what the virtual microphone hears to the server.
    void microphoneButtonConnectsAndRecords()
    {
        m_model->startComputerUseVoiceMode();
        QVERIFY(waitUntil([&] { return m_model->realtimeVoiceState() == RealtimeVoiceState::Recording; }));
        QVERIFY(m_voice->isActive());
        QCOMPARE(m_realtime.upgrades().size(), 1);
        QCOMPARE(m_model->inputMode(), InputMode::Voice);
        QVERIFY(!listening());

        say(QStringLiteral("give this photo three stars"));
        // Silence streams too; the spoken request shows up as loud samples in the appended audio.
        const auto heardSpeech = [&] {
            for (const QJsonObject &event : m_realtime.eventsOfType(QStringLiteral("input_audio_buffer.append"))) {
                const QByteArray pcm = QByteArray::fromBase64(event.value(QStringLiteral("audio")).toString().toLatin1());
                if (peakOf(samplesOf(pcm)) > 0.1)
                    return true;
            }
            return false;
        };
        QVERIFY(waitUntil(heardSpeech, 20s));
    }

    // The voice model asks for a rating: the plug-in's catalog changes, the spoken answer is the
    // turn's message, and the model hands the microphone back to the session.
    void toolCallChangesTheCatalogAndIsApplied()
    {
        m_realtime.clearEvents();
        const qsizetype messages = m_model->messages().size();
        m_realtime.send(serverEvent(QStringLiteral("response.output_audio_transcript.done"),
                                    {{QStringLiteral("transcript"), QStringLiteral("Rating it three stars.")}}));
        m_realtime.send(serverEvent(QStringLiteral("response.function_call_arguments.done"),
                                    {{QStringLiteral("name"), QStringLiteral("computer_use")},
                                     {QStringLiteral("call_id"), QStringLiteral("call_1")},
                                     {QStringLiteral("arguments"), QStringLiteral(R"({"action": "lr_set_rating", "value": 3})")}}));
        // One clear follows the tool's output; the second is the model's, as it applied the result.
        QVERIFY(waitUntil([&] { return clientEvents(QStringLiteral("input_audio_buffer.clear")) == 2; }));

        const QList<QJsonObject> outputs = m_realtime.eventsOfType(QStringLiteral("conversation.item.create"));
        QCOMPARE(outputs.size(), 1);
        const QString summary = outputs.first().value(QStringLiteral("item")).toObject().value(QStringLiteral("output")).toString();
        QVERIFY2(summary.startsWith(QStringLiteral("Lightroom Classic: Set rating to 3")), qPrintable(summary));
        const std::optional<QJsonObject> catalog = m_roads.host->catalog();
        QVERIFY(catalog);
        QCOMPARE(PluginHostProcess::photoField(*catalog, QStringLiteral("/photos/b.jpg"), "rating").toInt(), 3);

        QCOMPARE(m_model->messages().size(), messages + 1);
        QCOMPARE(m_model->messages().last().content, QStringLiteral("Rating it three stars."));
        QCOMPARE(m_model->messages().last().mode, std::optional(InputMode::Voice));
        QCOMPARE(m_model->realtimeVoiceState(), RealtimeVoiceState::Recording);
    }

    // "Hey Korva, stop." in the user's words: the window comes forward, the session ends and the
    // wake listener takes the microphone back.
    void spokenStopEndsTheSessionAndListeningResumes()
    {
        const int activations = m_fakes.windows.activations;
        m_realtime.send(serverEvent(QStringLiteral("conversation.item.input_audio_transcription.completed"),
                                    {{QStringLiteral("transcript"), QStringLiteral("Hey Korva, stop.")}}));
        QVERIFY(waitUntil([&] { return m_model->realtimeVoiceState() == RealtimeVoiceState::Idle; }));
        QVERIFY(!m_voice->isActive());
        QVERIFY(waitUntil([&] { return m_realtime.clientCloseCode().has_value(); }));
        QCOMPARE(*m_realtime.clientCloseCode(), QWebSocketProtocol::CloseCodeGoingAway);
        QCOMPARE(m_fakes.windows.activations, activations + 1);
        m_fakes.clock.advance(150ms);
        QCOMPARE(m_fakes.windows.activations, activations + 2);
        QVERIFY(!m_model->isResponding());
        QVERIFY(waitUntil([&] { return listening(); }));
    }

    // "Hey Korva" and nothing after it: the window comes forward and a session opens; the words
    // said then belong to the session. The button ends it and listening resumes.
    void wakePhraseAloneOpensASessionAndTheButtonEndsIt()
    {
        const qsizetype messages = m_model->messages().size();
        const int activations = m_fakes.windows.activations;
        say(QStringLiteral("hey korva"));
        QVERIFY(waitUntil([&] { return m_model->realtimeVoiceState() == RealtimeVoiceState::Recording; }, 30s));
        QCOMPARE(m_realtime.upgrades().size(), 2);
        QCOMPARE(m_fakes.windows.activations, activations + 1);
        QCOMPARE(m_model->messages().size(), messages);
        QVERIFY(!listening());

        m_model->startComputerUseVoiceMode();
        QVERIFY(waitUntil([&] { return m_model->realtimeVoiceState() == RealtimeVoiceState::Idle; }));
        QVERIFY(!m_voice->isActive());
        QVERIFY(waitUntil([&] { return listening(); }));
    }
};

QTEST_GUILESS_MAIN(ModelVoiceRoadsTest)
#include "tst_modelvoiceroads.moc"
