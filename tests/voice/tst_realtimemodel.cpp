// The application model driving the real realtime session against the loopback server: the
// microphone button opens and closes the session, the spoken answer's transcript grows one
// assistant message, and a tool call's result reaches the model.
#include "core/model/AppModel.h"
#include "tests/model/ModelFakes.h"
#include "tests/voice/RealtimeRig.h"

using namespace korvane;
using test::serverEvent;

namespace {

// The model built on fakes, with the real session of a rig as its voice service.
struct ModelOnRig {
    test::RealtimeRig rig;
    test::FakeServices fakes;
    std::unique_ptr<AppModel> model;

    ModelOnRig()
    {
        AppModel::Services services = fakes.services();
        services.realtimeVoiceService = rig.service.get();
        model = std::make_unique<AppModel>(std::move(services));
    }
};

} // namespace

class TestRealtimeModel : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void microphoneButtonTranscriptAndTool();
    void longAnswerCostsItsLength();
};

void TestRealtimeModel::microphoneButtonTranscriptAndTool()
{
    ModelOnRig setup;
    test::RealtimeRig &rig = setup.rig;
    test::FakeServices &fakes = setup.fakes;
    AppModel &model = *setup.model;
    const int wakeStartsBefore = fakes.wake->starts;

    model.startComputerUseVoiceMode();
    QTRY_COMPARE(model.realtimeVoiceState(), RealtimeVoiceState::Recording);
    QVERIFY(rig.service->isActive());

    const auto assistantMessages = [&model]() {
        QStringList contents;
        for (const ConversationMessage &message : model.messages()) {
            if (message.role == ConversationRole::Assistant)
                contents.append(message.content);
        }
        return contents;
    };
    rig.serverSends(serverEvent(QStringLiteral("response.output_audio_transcript.delta"), {{QStringLiteral("delta"), QStringLiteral("Setting")}}));
    rig.serverSends(serverEvent(QStringLiteral("response.output_audio_transcript.delta"), {{QStringLiteral("delta"), QStringLiteral(" exposure")}}));
    QTRY_COMPARE(assistantMessages(), QStringList{QStringLiteral("Setting exposure")});
    rig.serverSends(serverEvent(QStringLiteral("response.output_audio_transcript.done"),
                                {{QStringLiteral("transcript"), QStringLiteral("Setting exposure now.")}}));
    QTRY_COMPARE(assistantMessages(), QStringList{QStringLiteral("Setting exposure now.")});

    // A tool call during the session: its result reaches the model, and the session listens
    // again once the model has applied it.
    rig.serverSends(serverEvent(QStringLiteral("response.function_call_arguments.done"),
                                {{QStringLiteral("name"), QStringLiteral("computer_use")},
                                 {QStringLiteral("call_id"), QStringLiteral("call_9")},
                                 {QStringLiteral("arguments"), QStringLiteral(R"({"action":"nonsense"})")}}));
    // The model's finishLocalFeedbackAndScheduleIdleDisconnect() sends the last buffer clear.
    QVERIFY(rig.waitForEvents(6));
    QCOMPARE(rig.eventTypes().mid(2), (QStringList{"conversation.item.create", "input_audio_buffer.clear",
                                                   "response.create", "input_audio_buffer.clear"}));
    QCOMPARE(assistantMessages(), QStringList{QStringLiteral("Setting exposure now.")});

    // The button again closes the session; the model goes back to listening for the wake phrase.
    model.startComputerUseVoiceMode();
    QTRY_COMPARE(model.realtimeVoiceState(), RealtimeVoiceState::Idle);
    QVERIFY(!rig.service->isActive());
    QTRY_VERIFY(rig.server.clientCloseCode().has_value());
    QVERIFY(fakes.wake->starts > wakeStartsBefore);
}

// An answer of 25,000 transcript pieces grows one message, within memory in proportion to its
// length: about 10 MB here, where handing on a copy of the whole per piece took 250 MB and more.
void TestRealtimeModel::longAnswerCostsItsLength()
{
    ModelOnRig setup;
    test::RealtimeRig &rig = setup.rig;
    AppModel &model = *setup.model;
    model.startComputerUseVoiceMode();
    QTRY_COMPARE(model.realtimeVoiceState(), RealtimeVoiceState::Recording);

    constexpr int kPieces = 25'000;
    const QString piece = QStringLiteral("word ");
    const qint64 growth = test::peakMemoryGrowthKiB([&] {
        for (int i = 0; i < kPieces; ++i)
            rig.server.send(serverEvent(QStringLiteral("response.output_audio_transcript.delta"), {{QStringLiteral("delta"), piece}}));
        rig.roundTrip();
        QTRY_COMPARE(model.messages().size(), 1);
        QTRY_COMPARE(model.messages().first().content.size(), kPieces * piece.size() - 1);
    });
    if (growth >= 0) // where the peak can be measured
        QVERIFY2(growth < 64 * 1024, qPrintable(QStringLiteral("peak grew by %1 KiB").arg(growth)));
    QCOMPARE(model.messages().first().content, piece.repeated(kPieces).trimmed());
}

QTEST_GUILESS_MAIN(TestRealtimeModel)
#include "tst_realtimemodel.moc"
