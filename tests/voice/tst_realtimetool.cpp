// The voice model's computer_use calls end to end: the loopback Realtime server asks for an
// action, the session runs it through the action dispatcher against the real plug-in in
// korvane-pluginhost (on a port of its own), and the result goes back to the server.
#include "tests/support/PluginHostProcess.h"
#include "tests/voice/RealtimeRig.h"

#include <QJsonArray>
#include <QJsonDocument>

using namespace korvane;
using test::PluginHostProcess;
using test::serverEvent;

namespace {

const QByteArray kCatalog = R"({"activePhoto": 1, "selectedPhotos": [1, 2],
  "photos": [{"localIdentifier": 1, "path": "/shoot/one.dng", "developSettings": {"Exposure2012": 1}},
             {"localIdentifier": 2, "path": "/shoot/two.jpg"}]})";

} // namespace

class TestRealtimeTool : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void toolCallsRunRealActions();
};

void TestRealtimeTool::toolCallsRunRealActions()
{
    const quint16 port = test::freeListenPort();
    test::RealtimeRig rig(std::nullopt, LightroomServiceOptions{.port = port});
    rig.desktop.launch(QStringLiteral("Adobe Lightroom Classic"), QStringLiteral("com.adobe.LightroomClassicCC7"), true);
    QVERIFY(rig.lightroom->installPlugin());
    test::PluginHostProcess host(test::PluginHostProcess::Options{
        .catalogJson = kCatalog, .home = rig.lightroomHome.path(), .installPlugin = false, .token = {},
        .extraArguments = {}, .listenPort = port});
    QVERIFY2(host.start(), qPrintable(host.errorOutput()));

    QStringList targets{QStringLiteral("/shoot/two.jpg")};
    rig.service->importedPhotoTargetPathsProvider = [&](RealtimeImportedPhotoTargetRequest request)
        -> Task<std::optional<QStringList>> {
        rig.targetRequests.append(request);
        co_return targets;
    };
    QVERIFY(rig.startSession(true));
    QVERIFY(rig.waitForEvents(2));

    struct Case {
        const char *arguments;
        QString summary;
        std::function<bool(const QJsonObject &)> effect;
    };
    const QList<Case> cases{
        {R"({"action": "lr_set_rating", "value": 3})", QStringLiteral("Lightroom Classic: Set rating to 3 on 1 photo"),
         [](const QJsonObject &c) { return PluginHostProcess::photoField(c, QStringLiteral("/shoot/two.jpg"), "rating").toInt() == 3; }},
        // A number sent as a string counts as absent, so the text carries the value; a Boolean
        // sent as a string counts as absent too, so the change is relative.
        {R"({"action": "lr_adjust_slider", "slider": "Exposure", "value": "0.3", "text": "0.5", "relative": "false"})",
         QStringLiteral("Lightroom Classic: Adjusted Exposure on 1 photo to 0.5"),
         [](const QJsonObject &c) {
             return qFuzzyCompare(PluginHostProcess::photoField(c, QStringLiteral("/shoot/two.jpg"), "developSettings", "Exposure2012").toDouble(), 0.5);
         }},
        // The action as the model sent it reaches the provider and the start callback; the
        // dispatcher still knows it.
        {R"({"action": " LR_NAVIGATE ", "text": "next"})", QStringLiteral("Lightroom Classic: Moved to photo 2"),
         [](const QJsonObject &c) { return c.value(QStringLiteral("activePhoto")).toInt() == 2; }},
    };
    for (const Case &c : cases) {
        rig.server.clearEvents();
        rig.results.clear();
        rig.serverSends(serverEvent(QStringLiteral("response.function_call_arguments.done"),
                                    {{QStringLiteral("name"), QStringLiteral("computer_use")},
                                     {QStringLiteral("call_id"), QStringLiteral("call_7")},
                                     {QStringLiteral("arguments"), QString::fromUtf8(c.arguments)}}));
        QVERIFY(rig.waitForEvents(3));
        QCOMPARE(rig.eventTypes(), (QStringList{"conversation.item.create", "input_audio_buffer.clear", "response.create"}));
        const QJsonObject item = rig.server.events().first().value(QStringLiteral("item")).toObject();
        QCOMPARE(item.value(QStringLiteral("call_id")).toString(), QStringLiteral("call_7"));
        QCOMPARE(item.value(QStringLiteral("output")).toString(), c.summary);
        QCOMPARE(rig.results, QStringList{c.summary});
        const std::optional<QJsonObject> catalog = host.catalog();
        QVERIFY(catalog);
        QVERIFY2(c.effect(*catalog), qPrintable(QJsonDocument(*catalog).toJson(QJsonDocument::Compact)));
    }
    QCOMPARE(rig.targetRequests.last().action, QStringLiteral(" LR_NAVIGATE "));
    QCOMPARE(rig.toolStarts.last(), QStringLiteral(" LR_NAVIGATE |-"));
    QVERIFY(rig.errors.isEmpty());
    QVERIFY(rig.log().contains(
        QStringLiteral("Tool execution result: summary = \"Lightroom Classic: Moved to photo 2\", artifact body length = 0")));
    QVERIFY(host.stop());
}

QTEST_GUILESS_MAIN(TestRealtimeTool)
#include "tst_realtimetool.moc"
