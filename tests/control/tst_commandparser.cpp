// Free text to direct Lightroom commands, and key names to keys.
#include "control/KeyboardKey.h"
#include "control/LightroomCommandParser.h"
#include "tests/control/ControlTestSupport.h"

#include <QTest>

using namespace korvane;

class TestCommandParser : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void parse_data();
    void parse();
    void launchRule_data();
    void launchRule();
    void keyboardKey_data();
    void keyboardKey();
    void frontmostTestReadsNameThenBundleIdentifier();
};

void TestCommandParser::parse_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("lightroomInFront");
    QTest::addColumn<QString>("command");

    const auto row = [](const char *name, const QString &text, bool front, const QString &command) {
        QTest::newRow(name) << text << front << command;
    };
    // Slider, inspect and launch need no Lightroom context.
    row("slider first", "increase exposure by 0.5", false, "slider:exposure 0.5 relative");
    row("open while another app is in front", "Open Lightroom Classic", false, "open:Lightroom Classic");
    row("open a non-Lightroom app", "open Photoshop", false, "none");
    row("inspect alone, Lightroom in front", "inspect", true, "inspect");
    row("inspect alone, other app in front", "inspect", false, "none");
    row("inspect ui without Lightroom words", "inspect ui", false, "none");
    row("inspect ui with lr", "inspect ui in lr now", false, "inspect");
    row("inspect lightroom", "please inspect Lightroom", false, "inspect");

    // The Lightroom context gate.
    row("rating without context", "rate 3 stars", false, "none");
    row("rating with Lightroom in front", "rate 3 stars", true, "rating:3");
    row("click without context", "click Export", false, "none");
    row("click with Lightroom in front", "click Export", true, "click:Export");

    row("status", "Lightroom status", false, "status");
    row("what photo", "what photo is selected in lightroom", false, "status");
    row("current photo needs settings", "current photo in lightroom", false, "none");
    row("current photo settings", "current photo settings in lightroom", false, "status");

    row("import keeps trailing Lightroom words", "import photos from ~/Pictures/Trip in lightroom", false,
        "import:~/Pictures/Trip in lightroom");
    row("import from folder, quoted", "Import folder from folder \"/Volumes/Card A\".", true,
        "import:/Volumes/Card A");

    row("preset in quotes", "apply preset 'Warm Film'", true, "preset:Warm Film");
    row("preset called, quotes kept", "apply preset called 'Warm Film' in lightroom", false, "preset:'Warm Film'");
    row("prefix and suffix preset", "use the Matte preset", true, "preset:Matte");
    row("prefix and suffix needs the end", "use the Matte preset in lightroom", false, "none");
    row("bare prefix and suffix", "use preset", true, "none");

    row("unflag before reject", "unflag the rejected photo in lightroom", false, "cull:unflag");
    row("keeper is a pick", "mark as keeper in lightroom", false, "cull:pick");

    row("0 is tested first", "rate it 10 stars in lightroom", false, "rating:0");
    row("rating in words", "give it four stars in lightroom", false, "rating:4");
    row("rating without a number", "lightroom rating", false, "none");

    row("next needs photo or go", "next in lightroom", false, "none");
    row("next alone, Lightroom in front", "next", true, "navigate:next");
    row("go previous", "go previous in lightroom", false, "navigate:prev");

    row("click on the", "click on the Export button in Lightroom", false, "click:the Export");
    row("click the", "click the Export button", true, "click:Export");
    // Quotes go only when they enclose the value before the Lightroom words are removed.
    row("tap after a word", "please tap 'Auto Tone' in lightroom classic", false, "click:'Auto Tone'");
    // A capital I with a dot lower-cases to two code points with full case mapping; positions
    // found in the lower-cased text must still fit the text as written.
    row("positions survive special lower-casing", QStringLiteral("\u0130\u0130 click Export"), true, "click:Export");

    row("press escape", "press escape", true, "key:Escape|code:53|flags:0x0");
    row("key rule keeps Lightroom words", "press escape in lightroom", false,
        "key:Escape In Lightroom|code:none|flags:0x0");
    row("press with punctuation only", "press .", true, "none");
    row("hit with modifiers", "hit cmd shift z", true, "key:Command-Shift-Z|code:6|flags:0x120000");

    row("type into field", "type hello world into the search field in lightroom", false,
        "type:hello world|field:search");
    row("write on a field", "write Notes on the caption", true, "type:Notes|field:caption");
    row("empty quotes", "type ''", true, "none");
    row("plain type strips quotes", "type \"Hello There\"", true, "type:Hello There");
    row("nothing matches", "make it pop in lightroom", false, "none");
}

void TestCommandParser::parse()
{
    QFETCH(QString, text);
    QFETCH(bool, lightroomInFront);
    QFETCH(QString, command);

    test::LightroomDesktop desk;
    lightroomInFront ? desk.lightroomInFront() : desk.finderInFront();
    const LightroomCommandParser parser(&desk.workspace);
    QCOMPARE(test::describe(parser.parse(text)), command);
}

void TestCommandParser::launchRule_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("wish");
    QTest::newRow("launch") << "  launch Lightroom \n" << "Lightroom";
    QTest::newRow("start keeps case") << "start Adobe LIGHTROOM cc" << "Adobe LIGHTROOM cc";
    QTest::newRow("verb needs a blank") << "openlightroom" << "";
    QTest::newRow("not Lightroom") << "open Photoshop" << "";
}

void TestCommandParser::launchRule()
{
    QFETCH(QString, text);
    QFETCH(QString, wish);
    QCOMPARE(LightroomLaunchCommandParser::parse(text).value_or(QString()), wish);
}

void TestCommandParser::keyboardKey_data()
{
    QTest::addColumn<QString>("words");
    QTest::addColumn<QString>("key"); // display name, code, flags; "none" when no key

    QTest::newRow("fixed modifier order") << "Shift Cmd Z" << "Command-Shift-Z 6 0x120000";
    QTest::newRow("modifiers anywhere") << "s shift cmd" << "Command-Shift-S 1 0x120000";
    QTest::newRow("all four") << "ctrl alt shift command delete" << "Command-Shift-Option-Control-Delete 51 0x1e0000";
    QTest::newRow("escape key") << "escape key" << "Escape 53 0x0";
    QTest::newRow("esc") << "esc" << "Esc 53 0x0";
    QTest::newRow("enter is return") << "Enter" << "Enter 36 0x0";
    QTest::newRow("digit") << "4" << "4 21 0x0";
    QTest::newRow("backslash") << "\\" << "\\ 42 0x0";
    QTest::newRow("function key has no code") << "F5" << "F5 none 0x0";
    QTest::newRow("space bar has no code") << "space bar" << "Space Bar none 0x0";
    QTest::newRow("page down") << "page down" << "Page Down none 0x0";
    QTest::newRow("key removed inside words") << "monkey" << "Mon none 0x0";
    QTest::newRow("modifier alone") << "command" << "none";
    QTest::newRow("key alone") << "key" << "none";
    QTest::newRow("shift alone") << "shift" << "none";
}

void TestCommandParser::keyboardKey()
{
    QFETCH(QString, words);
    QFETCH(QString, key);
    const auto parsed = KeyboardKey::parse(words);
    const QString got = !parsed ? QStringLiteral("none")
                                : QStringLiteral("%1 %2 0x%3")
                                      .arg(parsed->displayName,
                                           parsed->keyCode ? QString::number(*parsed->keyCode) : QStringLiteral("none"))
                                      .arg(parsed->modifiers, 0, 16);
    QCOMPARE(got, key);
}

void TestCommandParser::frontmostTestReadsNameThenBundleIdentifier()
{
    SimulatedDesktop desktop;
    SimulatedWorkspace workspace(desktop);
    QVERIFY(!isLightroomFrontmost(workspace)); // nothing in front
    desktop.addRunning({7, std::nullopt, QStringLiteral("com.adobe.LightroomCC")}, true);
    QVERIFY(isLightroomFrontmost(workspace));
    desktop.addRunning({8, QStringLiteral("Preview"), QStringLiteral("com.apple.Preview")}, true);
    QVERIFY(!isLightroomFrontmost(workspace));
    desktop.addRunning({9, QStringLiteral("LIGHTROOM"), std::nullopt}, true);
    QVERIFY(isLightroomFrontmost(workspace));
}

QTEST_GUILESS_MAIN(TestCommandParser)
#include "tst_commandparser.moc"
