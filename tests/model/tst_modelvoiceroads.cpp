// The model's voice roads end to end: direct commands reach the real plug-in in
// korvane-pluginhost through the real bridge, and results are read aloud by the real speech
// service through a private sound server whose speakers the test records.

#include "LightroomRoads.h"

#include "core/model/AppModel.h"
#include "tests/support/SoundAnalysis.h"
#include "tests/support/SoundServer.h"
#include "tests/support/TestSupport.h"
#include "voice/SpeechFeedbackService.h"

#include <QTest>

using namespace korvane;
using namespace korvane::test;

namespace {

constexpr int kSpeakerRate = 24000;

const QByteArray kCatalog = R"({"photos": [{"localIdentifier": 1, "path": "/photos/a.jpg"},
                                           {"localIdentifier": 2, "path": "/photos/b.jpg"}],
                                "activePhoto": 1, "selectedPhotos": [1, 2]})";

qint64 activePhoto(PluginHostProcess &host)
{
    const std::optional<QJsonObject> catalog = host.catalog();
    return catalog ? catalog->value(QStringLiteral("activePhoto")).toInteger() : -1;
}

} // namespace

class ModelVoiceRoadsTest : public QObject {
    Q_OBJECT

    SoundServer m_sound;
    LightroomRoads m_roads;
    FakeServices m_fakes;
    std::unique_ptr<AppModel> m_model;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(m_sound.start(), qPrintable(m_sound.error()));
        QVERIFY(m_roads.start(freeListenPort(), kCatalog));
        AppModel::Services services = m_roads.services(m_fakes);
        services.speechFeedbackService = std::make_unique<SpeechFeedbackService>();
        m_fakes.speech = nullptr;
        m_model = std::make_unique<AppModel>(std::move(services));
    }
    void cleanupTestCase()
    {
        m_model.reset();
        if (m_roads.host)
            m_roads.host->stop();
        m_sound.stop();
    }

    // "Hey Korva, next photo in Lightroom": the plug-in moves on, the answer is heard through the speakers,
    // and only once it has been heard does the wake listener get the microphone back.
    void wakeCommandMovesThePhotoAndIsHeardBeforeListeningResumes()
    {
        const int wakeStarts = m_fakes.wake->starts;
        m_sound.startRecordingSpeakers(kSpeakerRate);
        qsizetype heardWhenListening = -1;
        m_fakes.wake->onStart = [&] { heardWhenListening = m_sound.recordedSpeakers().size() / 2; };

        m_fakes.wake->onWake(QStringLiteral("next photo in Lightroom"));
        QTRY_VERIFY_WITH_TIMEOUT(m_fakes.wake->starts > wakeStarts, 20000);
        QTest::qWait(300);
        const std::vector<double> heard = samplesOf(m_sound.recordedSpeakers());
        m_sound.stopRecordingSpeakers();

        QCOMPARE(activePhoto(*m_roads.host), 2);
        const QList<ConversationMessage> messages = m_model->messages();
        QCOMPARE(messages.size(), 2);
        QCOMPARE(messages.first().content, QStringLiteral("next photo in Lightroom"));
        QVERIFY2(messages.last().content.startsWith(QStringLiteral("Lightroom Classic:")),
                 qPrintable(messages.last().content));
        QVERIFY(!m_model->isResponding());
        // The summary sounded for a while, and it had ended when the listener was started again.
        const qsizetype onset = onsetOf(heard, 0.05), end = endOf(heard, 0.02);
        QVERIFY(onset >= 0);
        QVERIFY(end - onset > kSpeakerRate / 2);
        QVERIFY2(end - heardWhenListening < kSpeakerRate / 5,
                 qPrintable(QStringLiteral("speech ended %1 samples after listening resumed").arg(end - heardWhenListening)));
    }
};

QTEST_GUILESS_MAIN(ModelVoiceRoadsTest)
#include "tst_modelvoiceroads.moc"
