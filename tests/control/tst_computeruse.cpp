// The computer-use service's text entry and window operations, and the action dispatcher, with
// the Lightroom service talking to a fake plug-in listener and the window on the simulated
// desktop.
#include "async/Clock.h"
#include "control/MacComputerUseService.h"
#include "core/records/AssistantProvider.h"
#include "lightroom/LightroomService.h"
#include "tests/control/ControlTestSupport.h"
#include "tests/lightroom/FakePluginListener.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QTest>

using namespace korvane;

namespace {

const QString kUnsupported = QStringLiteral("Korvane only supports Lightroom and Lightroom Classic actions.");
const QString kSelectPhotos = QStringLiteral("Select one or more imported photos in the artifact area first.");
const QString kDone = QStringLiteral("Lightroom Classic: done");
const QString kEnable = QStringLiteral("Enable Korvane in System Settings > Privacy & Security > Accessibility, then try again.");

struct Rig : test::LightroomDesktop {
    QTemporaryDir replies;
    QTemporaryDir home;
    QTemporaryDir emptyFolder;
    VirtualClock clock;
    SimulatedAppleScriptRunner runner{desktop};
    test::FakePluginListener listener{replies.path()};
    LightroomService lightroomService{{.port = listener.port(),
                                       .replyFolder = replies.path(),
                                       .homeFolder = home.path(),
                                       .scriptRunner = &runner,
                                       .workspace = &workspace,
                                       .clock = &clock}};
    MacComputerUseService service{{.workspace = &workspace,
                                   .accessibility = &accessibility,
                                   .events = &events,
                                   .lightroom = &lightroomService,
                                   .applicationFolders = {emptyFolder.path()}}};
    AccessibilityElement window;

    Rig()
    {
        lightroomInFront();
        window = add(root(), QStringLiteral("AXWindow"), QStringLiteral("Library"));
        // Every command is answered; a ping with "pong".
        listener.setResponder([this](const test::FakePluginListener::Received &command) {
            const bool ping = command.action() == QLatin1String("ping");
            listener.reply(command.requestId(), {{"request_id", command.requestId()},
                                                 {"status", "success"},
                                                 {"message", ping ? "pong" : "done"}});
        });
        QVERIFY(KORVANE_AWAIT(lightroomService.ping(false)));
    }

    // The commands sent after the connecting ping.
    QList<QJsonObject> commands() const
    {
        QList<QJsonObject> sent;
        for (const auto &received : listener.received()) {
            if (received.action() != QLatin1String("ping"))
                sent.append(received.command);
        }
        return sent;
    }

    ComputerUseResult run(Task<ComputerUseResult> task)
    {
        ComputerUseResult result = KORVANE_AWAIT(task);
        if (result.artifact)
            qFatal("a computer-use result carries an artifact");
        return result;
    }
};

// The keys of `expected` as they were sent; the request id and token are left out.
QJsonObject sentPart(const QJsonObject &sent, const QJsonObject &expected)
{
    QJsonObject part;
    for (auto it = expected.begin(); it != expected.end(); ++it)
        part.insert(it.key(), sent.value(it.key()));
    return part;
}

struct ActionCase {
    const char *name;
    ComputerUseAction action;
    QString summary;
    QJsonObject sent; // the command's keys; empty: nothing is sent
};

ComputerUseAction act(const char *type)
{
    ComputerUseAction action;
    action.type = QString::fromUtf8(type);
    return action;
}

template <typename F>
ComputerUseAction act(const char *type, F &&fill)
{
    ComputerUseAction action = act(type);
    fill(action);
    return action;
}

QList<ActionCase> actionCases(const QString &existingFolder)
{
    using A = ComputerUseAction;
    const QStringList none;
    return {
        {"type is trimmed and lower-cased", act(" LR_Set_Rating\n", [](A &a) { a.value = 4.9; }), kDone,
         {{"action", "rating"}, {"value", 4}}},
        {"hyphens are another type", act("lr-set-rating", [](A &a) { a.value = 3; }), kUnsupported, {}},
        {"a shorter name is another type", act("set_rating", [](A &a) { a.value = 3; }), kUnsupported, {}},
        {"rating from text", act("lr_set_rating", [](A &a) { a.text = "3"; }), kDone, {{"action", "rating"}, {"value", 3}}},
        {"rating from a word is 0", act("lr_set_rating", [](A &a) { a.text = "three"; }), kDone, {{"value", 0}}},
        {"rating text with a leading blank is 0", act("lr_set_rating", [](A &a) { a.text = " 3"; }), kDone, {{"value", 0}}},
        {"rating text with a trailing blank is 0", act("lr_set_rating", [](A &a) { a.text = "3 "; }), kDone, {{"value", 0}}},
        {"rating text nan is no number", act("lr_set_rating", [](A &a) { a.text = "nan"; }), kDone, {{"value", 0}}},
        {"rating text inf is no number", act("lr_set_rating", [](A &a) { a.text = "inf"; }), kDone, {{"value", 0}}},
        {"rating truncates toward zero", act("lr_set_rating", [](A &a) { a.value = -0.5; }), kDone, {{"value", 0}}},
        {"rating with target photos", act("lr_set_rating", [](A &a) { a.value = 2; a.targetPaths = QStringList{"/p/a.jpg"}; }),
         kDone, {{"value", 2}, {"target_paths", QJsonArray{"/p/a.jpg"}}}},
        {"huge rating reaches the service's range check", act("lr_set_rating", [](A &a) { a.value = 1e300; }),
         "Star ratings run from 0 to 5, so 2147483647 was not set.", {}},

        {"slider value from text, relative by default", act("lr_adjust_slider", [](A &a) { a.text = "+0.3"; }), kDone,
         {{"action", "adjust_slider"}, {"slider", ""}, {"value", 0.3}, {"relative", true}}},
        {"slider name from the target", act("lr_adjust_slider", [](A &a) { a.targetName = "Contrast"; a.value = 10; a.relative = false; }),
         kDone, {{"slider", "Contrast"}, {"value", 10}, {"relative", false}}},
        {"slider before target", act("lr_adjust_slider", [](A &a) { a.slider = "Exposure"; a.targetName = "Contrast"; }), kDone,
         {{"slider", "Exposure"}, {"value", 0}}},
        {"batch", act("lr_adjust_sliders", [](A &a) { a.text = "exposure:0.5:0;contrast:10:1"; }), kDone,
         {{"action", "adjust_sliders"}, {"adjustments", "exposure:0.5:0;contrast:10:1"}}},
        {"batch without text", act("lr_adjust_sliders"), kDone, {{"adjustments", ""}}},
        {"preset from text before target", act("lr_apply_preset", [](A &a) { a.text = "Warm"; a.targetName = "Cold"; }), kDone,
         {{"action", "apply_preset"}, {"preset_name", "Warm"}}},
        {"empty preset name is taken and refused", act("lr_apply_preset", [](A &a) { a.presetName = ""; a.text = "Warm"; }),
         "No Lightroom preset name was provided.", {}},
        {"import from text", act("lr_import_folder", [&](A &a) { a.text = existingFolder; }), kDone,
         {{"action", "import_folder"}, {"folder_path", existingFolder}}},
        {"import of a relative path sends the folder that was checked",
         act("lr_import_folder", [&](A &a) { a.folderPath = QDir::current().relativeFilePath(existingFolder) + "/./"; }),
         kDone, {{"folder_path", existingFolder}}},
        {"cull defaults to pick", act("lr_cull_photo"), kDone, {{"action", "cull"}, {"type", "pick"}}},
        {"cull from the target", act("lr_cull_photo", [](A &a) { a.targetName = "reject"; }), kDone, {{"type", "reject"}}},
        {"navigation defaults to next", act("lr_navigate"), kDone, {{"action", "next"}}},
        {"navigation from text", act("lr_navigate", [](A &a) { a.text = "prev"; }), kDone, {{"action", "prev"}}},
        {"status", act("lr_get_status"), kDone, {{"action", "get_status"}}},

        {"empty targets: slider", act("lr_adjust_slider", [&](A &a) { a.targetPaths = none; }), kSelectPhotos, {}},
        {"empty targets: batch", act("lr_adjust_sliders", [&](A &a) { a.targetPaths = none; }), kSelectPhotos, {}},
        {"empty targets: preset", act("lr_apply_preset", [&](A &a) { a.targetPaths = none; }), kSelectPhotos, {}},
        {"empty targets: cull", act("lr_cull_photo", [&](A &a) { a.targetPaths = none; }), kSelectPhotos, {}},
        {"empty targets: rating", act("lr_set_rating", [&](A &a) { a.targetPaths = none; }), kSelectPhotos, {}},
        {"empty targets ignored: navigation", act("lr_navigate", [&](A &a) { a.targetPaths = none; }), kDone, {{"action", "next"}}},
        {"empty targets ignored: status", act("lr_get_status", [&](A &a) { a.targetPaths = none; }), kDone,
         {{"action", "get_status"}}},
        {"empty targets ignored: import", act("lr_import_folder", [&](A &a) { a.folderPath = existingFolder; a.targetPaths = none; }),
         kDone, {{"folder_path", existingFolder}}},

        {"key absent", act("press_key"), "Invalid or missing key: ", {}},
        {"modifier words only", act("press_key", [](A &a) { a.key = "shift"; }), "Invalid or missing key: shift", {}},
        {"key pressed", act("press_key", [](A &a) { a.key = "enter"; }), "Pressed Enter.", {}},
        {"no application name", act("open_app", [](A &a) { a.appName = ""; }), "No application name provided.", {}},
        {"a blank name goes to the resolver", act("open_app", [](A &a) { a.appName = " "; }),
         "Could not find Adobe Lightroom or Lightroom Classic.", {}},
        {"no text to type", act("type", [](A &a) { a.targetName = "Search"; }), "No text provided to type.", {}},
        {"empty text goes to the plain typing", act("type", [](A &a) { a.text = ""; }), "No text provided.", {}},
        {"a named field is typed into", act("type", [](A &a) { a.text = "sunset"; a.targetName = "Search"; }),
         "Could not find Search field on screen.", {}},
        {"an empty field name types into the focus", act("type", [](A &a) { a.text = "sunset"; a.targetName = ""; }),
         "Typed text.", {}},
        {"no element to click", act("click", [](A &a) { a.targetName = ""; a.text = "Export"; }),
         "No Lightroom element name provided to click.", {}},
        {"click", act("click", [](A &a) { a.targetName = "Export"; }), "Clicked Export.", {}},
        {"inspect", act("inspect_ui"), "Interactive Lightroom elements in the active window:\n\n* [AXButton] \"Export\"\n", {}},
        {"unknown type", act("open_photoshop"), kUnsupported, {}},
    };
}

} // namespace

class TestComputerUse : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void dispatcher_data();
    void dispatcher();
    void textRoadNeverClicksOrOpens();
    void executeRefusesEmptyAndUnknownText();
    void lightroomCommandsReturnTheServiceText();
    void windowOperationsNeedLightroomInFront();
    void windowOperationsWithoutTrust();
    void inspectListingFormat();
};

void TestComputerUse::dispatcher_data()
{
    QTest::addColumn<int>("index");
    const QList<ActionCase> cases = actionCases(QStringLiteral("/"));
    for (qsizetype i = 0; i < cases.size(); ++i)
        QTest::newRow(cases[i].name) << int(i);
}

void TestComputerUse::dispatcher()
{
    QFETCH(int, index);
    Rig rig;
    rig.button(rig.window, QStringLiteral("Export"));
    const ActionCase c = actionCases(rig.home.path()).at(index);

    QCOMPARE(rig.run(rig.service.executeAction(c.action)).summary, c.summary);
    const QList<QJsonObject> sent = rig.commands();
    if (c.sent.isEmpty()) {
        QVERIFY(sent.isEmpty());
    } else {
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sentPart(sent.first(), c.sent), c.sent);
        if (!c.sent.contains(QStringLiteral("target_paths")))
            QVERIFY(!sent.first().contains(QStringLiteral("target_paths")));
    }
}

void TestComputerUse::textRoadNeverClicksOrOpens()
{
    Rig rig;
    rig.button(rig.window, QStringLiteral("Export"));
    AssistantAction reply;
    reply.text = QStringLiteral("Export");
    reply.presetName = QStringLiteral("Adobe Lightroom");
    const auto road = [&](const char *type) {
        reply.type = QString::fromUtf8(type);
        return rig.run(rig.service.executeAction(ComputerUseAction::fromAssistantAction(reply))).summary;
    };
    QCOMPARE(road("click"), QStringLiteral("No Lightroom element name provided to click."));
    QCOMPARE(road("open_app"), QStringLiteral("No application name provided."));
    QCOMPARE(road("press_key"), QStringLiteral("Invalid or missing key: "));
    QCOMPARE(road("type"), QStringLiteral("Typed text.")); // into whatever has the focus
    QCOMPARE(rig.desktop.log().size(), 12);               // six letters, down and up; nothing pressed
}

void TestComputerUse::executeRefusesEmptyAndUnknownText()
{
    Rig rig;
    QCOMPARE(rig.run(rig.service.execute(QStringLiteral(" \n\t "))).summary, QStringLiteral("No command provided."));
    QCOMPARE(rig.run(rig.service.execute(QStringLiteral("hello"))).summary,
             QStringLiteral("Korvane only supports Adobe Lightroom and Lightroom Classic commands."));
    QVERIFY(!rig.service.canExecute(QStringLiteral("hello")));
    QVERIFY(rig.service.canExecute(QStringLiteral("rate 3 stars")));
    rig.finderInFront();
    QVERIFY(!rig.service.canExecute(QStringLiteral("rate 3 stars")));
    QVERIFY(rig.commands().isEmpty());
}

void TestComputerUse::lightroomCommandsReturnTheServiceText()
{
    Rig rig;
    rig.listener.setResponder([&rig](const test::FakePluginListener::Received &command) {
        rig.listener.reply(command.requestId(),
                           {{"request_id", command.requestId()}, {"status", "error"}, {"message", "No active photo"}});
    });
    QCOMPARE(rig.run(rig.service.execute(QStringLiteral("rate this 3 stars in Lightroom"))).summary,
             QStringLiteral("Lightroom Classic: No active photo"));
    QCOMPARE(rig.run(rig.service.execute(lightroom_command::AdjustSliders{QStringLiteral("tint:5:1")})).summary,
             QStringLiteral("Lightroom Classic: No active photo"));
    const QList<QJsonObject> sent = rig.commands();
    QCOMPARE(sent.size(), 2);
    QCOMPARE(sentPart(sent[0], {{"action", ""}, {"value", 0}}), (QJsonObject{{"action", "rating"}, {"value", 3}}));
    QVERIFY(!sent[0].contains(QStringLiteral("target_paths")));
    QCOMPARE(sent[1].value(QStringLiteral("adjustments")).toString(), QStringLiteral("tint:5:1"));
}

void TestComputerUse::windowOperationsNeedLightroomInFront()
{
    Rig rig;
    rig.button(rig.window, QStringLiteral("Export"));
    // Parsed while Lightroom was in front, run after another application came forward.
    const auto click = LightroomCommandParser(&rig.workspace).parse(QStringLiteral("click Export"));
    QVERIFY(click);
    rig.finderInFront();
    const QString before = QStringLiteral("Bring Adobe Lightroom or Lightroom Classic to the front before %1.");
    QCOMPARE(rig.run(rig.service.execute(*click)).summary, before.arg("clicking"));
    QCOMPARE(rig.run(rig.service.typeText(QStringLiteral("x"))).summary, before.arg("typing"));
    QCOMPARE(rig.run(rig.service.typeText(QStringLiteral("x"), QStringLiteral("Search"))).summary, before.arg("typing"));
    QCOMPARE(rig.run(rig.service.pressKey(*KeyboardKey::parse(QStringLiteral("p")))).summary, before.arg("pressing keys"));
    QCOMPARE(rig.run(rig.service.inspectUI()).summary, before.arg("inspecting UI"));
    rig.desktop.setAccessibilityTrusted(false);
    QCOMPARE(rig.run(rig.service.clickElement(QStringLiteral("Export"))).summary, before.arg("clicking"));
    QVERIFY(rig.desktop.log().isEmpty()); // no trust prompt, no event
}

void TestComputerUse::windowOperationsWithoutTrust()
{
    Rig rig;
    rig.button(rig.window, QStringLiteral("Export"));
    rig.desktop.setAccessibilityTrusted(false);
    QCOMPARE(rig.run(rig.service.clickElement(QStringLiteral("Export"))).summary, kEnable);
    QCOMPARE(rig.run(rig.service.typeText(QStringLiteral("x"))).summary, kEnable);
    QCOMPARE(rig.run(rig.service.typeText(QStringLiteral("x"), QStringLiteral("Search"))).summary, kEnable);
    QCOMPARE(rig.run(rig.service.pressKey(*KeyboardKey::parse(QStringLiteral("p")))).summary, kEnable);
    QCOMPARE(rig.run(rig.service.inspectUI()).summary,
             QStringLiteral("No Lightroom UI elements found. Ensure Lightroom is focused and fully loaded."));
    QCOMPARE(rig.desktop.log(), QStringList(5, QStringLiteral("accessibility-prompt")));
}

void TestComputerUse::inspectListingFormat()
{
    Rig rig;
    SimulatedDesktop::Element e;
    e.role = QStringLiteral("AXButton");
    e.title = QStringLiteral("Export");
    e.description = QStringLiteral("Export photos");
    rig.desktop.addElement(rig.window, e);
    e.title = QStringLiteral("Quick Develop");
    e.description = QString("");
    rig.desktop.addElement(rig.window, e);
    e.role = QStringLiteral("AXTextField");
    e.title = QStringLiteral("Caption");
    e.description = std::nullopt;
    e.value = QStringLiteral("Sunset \"over\" sea");
    rig.desktop.addElement(rig.window, e);

    QCOMPARE(rig.run(rig.service.execute(QStringLiteral("inspect lightroom"))).summary,
             QStringLiteral("Interactive Lightroom elements in the active window:\n\n"
                            "* [AXButton] \"Export\" (Export photos)\n"
                            "* [AXButton] \"Quick Develop\"\n"
                            "* [AXTextField] \"Caption\" = \"Sunset \"over\" sea\"\n"));
}

QTEST_GUILESS_MAIN(TestComputerUse)
#include "tst_computeruse.moc"
