// Listing, matching, pressing, focusing and typing in the frontmost application's window, and the
// synthetic events behind them, against the simulated desktop.
#include "control/UIAutomationService.h"
#include "tests/control/ControlTestSupport.h"

#include <QTemporaryFile>
#include <QTest>

using namespace korvane;
using Element = SimulatedDesktop::Element;
using Kind = UIAutomationResult::Kind;

namespace {

QString id(const AccessibilityElement &e)
{
    return QStringLiteral("#%1").arg(e.id());
}

struct Rig : test::LightroomDesktop {
    UIAutomationService automation{&workspace, &accessibility, &events};
    AccessibilityElement window;

    Rig()
    {
        lightroomInFront();
        window = add(root(), QStringLiteral("AXWindow"), QStringLiteral("Library"));
    }

    AccessibilityElement button(const AccessibilityElement &parent, const QString &title,
                                std::optional<QPointF> position = std::nullopt)
    {
        Element e;
        e.role = QStringLiteral("AXButton");
        e.title = title;
        e.actions = {QStringLiteral("AXPress")};
        if (position) {
            e.position = *position;
            e.size = QSizeF(20, 10);
        }
        return desktop.addElement(parent, e);
    }
};

} // namespace

class TestUIAutomation : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void clickPicksTheBestMatch_data();
    void clickPicksTheBestMatch();
    void clickFallsBackToTheCentreOrFails();
    void clickRefusalsComeBeforeTheTrustPrompt();
    void untrustedOperationsPromptAndRefuse();
    void noFrontmostApplication();
    void fieldSearchTakesOnlyTextInputs();
    void typingPostsOneEventPairPerScalar();
    void typingIntoAFieldKeepsTheTextAsPassed();
    void pressKeyPostsCodeAndFlags();
    void listingNamesValuesAndOrder();
    void listingStopsAfterItsStepLimit();
    void elementDescriptionJson();
    void sceneSeedsAWindow();
    void documentedExampleSceneLoads();
    void badScenesChangeNothing_data();
    void badScenesChangeNothing();
};

void TestUIAutomation::clickPicksTheBestMatch_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("pressed"); // which element of the fixture, or empty for none

    QTest::newRow("equal beats starts-with") << "export" << "export";
    QTest::newRow("starts-with") << "Export Set" << "exportSettings";
    QTest::newRow("nearer the root wins a tie") << "import" << "importNear";
    QTest::newRow("short text inside the target does not match") << "ok now" << "";
    QTest::newRow("short text equal to the target matches") << "  OK " << "ok";
    QTest::newRow("button beats a label with the same text") << "develop" << "developButton";
    QTest::newRow("target containing a long text") << "the grid view please" << "grid";
}

void TestUIAutomation::clickPicksTheBestMatch()
{
    QFETCH(QString, target);
    QFETCH(QString, pressed);

    Rig rig;
    QHash<QString, AccessibilityElement> named;
    named[QStringLiteral("exportSettings")] = rig.button(rig.window, QStringLiteral("Export Settings"));
    named[QStringLiteral("export")] = rig.button(rig.window, QStringLiteral("Export"));
    const AccessibilityElement panel = rig.add(rig.window, QStringLiteral("AXGroup"));
    named[QStringLiteral("importFar")] = rig.button(panel, QStringLiteral("Import"));
    named[QStringLiteral("importNear")] = rig.button(rig.window, QStringLiteral("Import"));
    named[QStringLiteral("ok")] = rig.button(rig.window, QStringLiteral("OK"));
    rig.add(rig.window, QStringLiteral("AXStaticText"), QStringLiteral("Develop"));
    named[QStringLiteral("developButton")] = rig.button(panel, QStringLiteral("Develop"));
    named[QStringLiteral("grid")] = rig.button(panel, QStringLiteral("Grid"));

    const UIAutomationResult result = rig.automation.clickVisibleElement(target);
    if (pressed.isEmpty()) {
        QCOMPARE(result, UIAutomationResult::failure(QStringLiteral("Could not find %1 on screen.").arg(target.trimmed())));
        QVERIFY(rig.desktop.log().isEmpty());
    } else {
        QCOMPARE(result, UIAutomationResult::success(QStringLiteral("Clicked %1.").arg(target.trimmed())));
        QCOMPARE(rig.desktop.log(), QStringList{QStringLiteral("ax-press ") + id(named.value(pressed))});
    }
}

void TestUIAutomation::clickFallsBackToTheCentreOrFails()
{
    Rig rig;
    Element stuck;
    stuck.role = QStringLiteral("AXButton");
    stuck.title = QStringLiteral("Sync");
    stuck.actions = {QStringLiteral("AXPress")};
    stuck.pressFails = true;
    const AccessibilityElement nowhere = rig.desktop.addElement(rig.window, stuck);
    QCOMPARE(rig.automation.clickVisibleElement(QStringLiteral("sync")),
             UIAutomationResult::failure(QStringLiteral("Could not click sync.")));
    QCOMPARE(rig.desktop.log(), QStringList{QStringLiteral("ax-press %1 failed").arg(id(nowhere))});

    rig.desktop.setElementAttribute(nowhere, QStringLiteral("AXPosition"), QPointF(100, 40));
    rig.desktop.setElementAttribute(nowhere, QStringLiteral("AXSize"), QSizeF(30, 10));
    rig.desktop.clearLog();
    QCOMPARE(rig.automation.clickVisibleElement(QStringLiteral("Sync")),
             UIAutomationResult::success(QStringLiteral("Clicked Sync.")));
    QCOMPARE(rig.desktop.log(), (QStringList{QStringLiteral("ax-press %1 failed").arg(id(nowhere)),
                                             QStringLiteral("mouse-down left 115,45"),
                                             QStringLiteral("mouse-up left 115,45")}));
}

void TestUIAutomation::clickRefusalsComeBeforeTheTrustPrompt()
{
    Rig rig;
    rig.button(rig.window, QStringLiteral("Export"));
    rig.desktop.setAccessibilityTrusted(false);
    QCOMPARE(rig.automation.clickVisibleElement(QStringLiteral(" \n ")),
             UIAutomationResult::failure(QStringLiteral("No click target provided.")));
    QCOMPARE(rig.automation.focusField(QStringLiteral("   ")),
             UIAutomationResult::failure(QStringLiteral("No field target provided.")));
    QCOMPARE(rig.automation.typeText(QStringLiteral("\t")), UIAutomationResult::failure(QStringLiteral("No text provided.")));
    // Punctuation alone leaves nothing to match, and would otherwise press the first control.
    const UIAutomationResult punctuation = rig.automation.clickVisibleElement(QStringLiteral("...!"));
    QCOMPARE(punctuation.kind, Kind::Failure);
    QVERIFY(punctuation.message.startsWith(QStringLiteral("No click target provided")));
    QVERIFY(rig.desktop.log().isEmpty()); // no prompt, no press
}

void TestUIAutomation::untrustedOperationsPromptAndRefuse()
{
    Rig rig;
    rig.button(rig.window, QStringLiteral("Export"));
    rig.desktop.setAccessibilityTrusted(false);
    QCOMPARE(rig.automation.clickVisibleElement(QStringLiteral("Export")), UIAutomationResult::accessibilityNotTrusted());
    QCOMPARE(rig.automation.typeText(QStringLiteral("x"), QStringLiteral("Search")), UIAutomationResult::accessibilityNotTrusted());
    QCOMPARE(rig.automation.typeText(QStringLiteral("x")), UIAutomationResult::accessibilityNotTrusted());
    QCOMPARE(rig.automation.pressKey(*KeyboardKey::parse(QStringLiteral("p"))), UIAutomationResult::accessibilityNotTrusted());
    QVERIFY(rig.automation.getVisibleElements().isEmpty());
    QCOMPARE(rig.desktop.log(), QStringList(5, QStringLiteral("accessibility-prompt")));
}

void TestUIAutomation::noFrontmostApplication()
{
    Rig rig;
    rig.desktop.setFrontmost(std::nullopt);
    QCOMPARE(rig.automation.clickVisibleElement(QStringLiteral("Export")),
             UIAutomationResult::failure(QStringLiteral("No frontmost app is available.")));
    QCOMPARE(rig.automation.focusField(QStringLiteral("Search")),
             UIAutomationResult::failure(QStringLiteral("No frontmost app is available.")));
    QVERIFY(rig.automation.getVisibleElements().isEmpty());
}

void TestUIAutomation::fieldSearchTakesOnlyTextInputs()
{
    Rig rig;
    rig.button(rig.window, QStringLiteral("Search"));
    rig.add(rig.window, QStringLiteral("AXStaticText"), QStringLiteral("Search"));
    Element field;
    field.role = QStringLiteral("AXTextField");
    field.placeholder = QStringLiteral("Search catalog");
    field.position = QPointF(10, 10);
    field.size = QSizeF(100, 20);
    const AccessibilityElement input = rig.desktop.addElement(rig.window, field);

    QCOMPARE(rig.automation.focusField(QStringLiteral("search")), UIAutomationResult::success(QStringLiteral("Focused search.")));
    QCOMPARE(rig.desktop.log(), (QStringList{QStringLiteral("ax-set %1 AXFocused=true").arg(id(input)),
                                             QStringLiteral("mouse-down left 60,20"), QStringLiteral("mouse-up left 60,20")}));
    QCOMPARE(rig.automation.focusField(QStringLiteral("Keywords")),
             UIAutomationResult::failure(QStringLiteral("Could not find Keywords field on screen.")));
}

void TestUIAutomation::typingPostsOneEventPairPerScalar()
{
    Rig rig;
    // A letter with a combining accent is two scalars; an emoji outside the basic plane is one
    // scalar of two UTF-16 units. The text is trimmed first.
    QCOMPARE(rig.automation.typeText(QStringLiteral(" e\u0301\U0001F600\n")), UIAutomationResult::success(QStringLiteral("Typed text.")));
    QCOMPARE(rig.desktop.log(), (QStringList{
                                    QStringLiteral("key-down code=0 flags=0x0 text=U+0065"),
                                    QStringLiteral("key-up code=0 flags=0x0 text=U+0065"),
                                    QStringLiteral("key-down code=0 flags=0x0 text=U+0301"),
                                    QStringLiteral("key-up code=0 flags=0x0 text=U+0301"),
                                    QStringLiteral("key-down code=0 flags=0x0 text=U+D83D U+DE00"),
                                    QStringLiteral("key-up code=0 flags=0x0 text=U+D83D U+DE00"),
                                }));
}

void TestUIAutomation::typingIntoAFieldKeepsTheTextAsPassed()
{
    Rig rig;
    Element field;
    field.role = QStringLiteral("AXComboBox");
    field.title = QStringLiteral("Keyword");
    rig.desktop.addElement(rig.window, field);
    QCOMPARE(rig.automation.typeText(QStringLiteral(" a"), QStringLiteral(" Keyword ")),
             UIAutomationResult::success(QStringLiteral("Typed text into  Keyword .")));
    const QStringList log = rig.desktop.log();
    QCOMPARE(log.size(), 5); // focus, then two scalars: the blank is typed too
    QCOMPARE(log.at(1), QStringLiteral("key-down code=0 flags=0x0 text=U+0020"));
}

void TestUIAutomation::pressKeyPostsCodeAndFlags()
{
    Rig rig;
    QCOMPARE(rig.automation.pressKey(*KeyboardKey::parse(QStringLiteral("cmd shift s"))),
             UIAutomationResult::success(QStringLiteral("Pressed Command-Shift-S.")));
    QCOMPARE(rig.desktop.log(), (QStringList{QStringLiteral("key-down code=1 flags=0x120000"),
                                             QStringLiteral("key-up code=1 flags=0x120000")}));
    rig.desktop.clearLog();
    QCOMPARE(rig.automation.pressKey(*KeyboardKey::parse(QStringLiteral("F5"))),
             UIAutomationResult::failure(QStringLiteral("Could not press F5.")));
    QVERIFY(rig.desktop.log().isEmpty());
}

void TestUIAutomation::listingNamesValuesAndOrder()
{
    Rig rig;
    Element zoom;
    zoom.role = QStringLiteral("AXButton");
    zoom.title = QString(""); // empty title: the description names it
    zoom.description = QStringLiteral("Zoom");
    Element nameless;
    nameless.role = QStringLiteral("AXGroup");
    Element slider;
    slider.role = QStringLiteral("AXSlider");
    slider.description = QStringLiteral("Exposure");
    slider.value = 0.5;
    slider.actions = {QStringLiteral("AXIncrement")};
    Element search;
    search.role = QStringLiteral("AXTextField");
    search.identifier = QStringLiteral("searchField");
    search.value = QStringLiteral("sunset");
    Element decoration;
    decoration.role = QStringLiteral("AXImage");
    decoration.title = QStringLiteral("Logo");

    const AccessibilityElement group = rig.desktop.addElement(rig.window, nameless);
    const AccessibilityElement searchField = rig.desktop.addElement(group, search);
    rig.desktop.addElement(rig.window, zoom);
    rig.desktop.addElement(rig.window, decoration);
    Element withSlider;
    withSlider.role = QStringLiteral("AXGroup");
    withSlider.title = QStringLiteral("Basic");
    const AccessibilityElement basic = rig.desktop.addElement(rig.window, withSlider);
    rig.desktop.addElement(basic, slider);
    // A child reached through two attributes is listed once.
    rig.desktop.setElementAttribute(group, QStringLiteral("AXRows"), QList<AccessibilityElement>{searchField});

    const QList<UIElementDescription> expected{
        {QStringLiteral("AXButton"), {}, QStringLiteral("Zoom"), QStringLiteral("Zoom"), std::nullopt},
        {QStringLiteral("AXGroup"), {}, QStringLiteral("Basic"), std::nullopt, std::nullopt},
        {QStringLiteral("AXTextField"), {}, QStringLiteral("searchField"), std::nullopt, QStringLiteral("sunset")},
    };
    // The slider has no press action and no listable role; a numeric value is no value text.
    QCOMPARE(rig.automation.getVisibleElements(), expected);
}

void TestUIAutomation::listingStopsAfterItsStepLimit()
{
    Rig rig;
    // The application and its window take two steps; 1600 buttons follow in the queue.
    for (int i = 0; i < 1600; ++i)
        rig.button(rig.window, QStringLiteral("Photo %1").arg(i));
    const QList<UIElementDescription> listed = rig.automation.getVisibleElements();
    QCOMPARE(listed.size(), UIAutomationService::kListingStepLimit - 2);
    QCOMPARE(listed.first().name, QStringLiteral("Photo 0"));
    QCOMPARE(listed.last().name, QStringLiteral("Photo 1497"));
}

void TestUIAutomation::elementDescriptionJson()
{
    const UIElementDescription full{QStringLiteral("AXButton"), QStringLiteral("AXCloseButton"), QStringLiteral("Close"),
                                    QStringLiteral("Close window"), QStringLiteral("x")};
    QCOMPARE(UIElementDescription::fromJson(full.toJson()), full);
    const UIElementDescription bare{QStringLiteral("AXRow"), {}, QStringLiteral("Row"), std::nullopt, std::nullopt};
    QCOMPARE(bare.toJson().keys(), (QStringList{"name", "role", "subrole"}));
    QCOMPARE(UIElementDescription::fromJson(bare.toJson()), bare);
    QVERIFY(!UIElementDescription::fromJson(QJsonObject{{"role", "AXRow"}, {"name", 3}}));
}

void TestUIAutomation::sceneSeedsAWindow()
{
    SimulatedDesktop desktop;
    SimulatedWorkspace workspace(desktop);
    SimulatedAccessibilityClient accessibility(desktop);
    SimulatedEventPoster events(desktop);
    QTemporaryFile file;
    QVERIFY(file.open());
    file.write(R"({
      "accessibilityTrusted": true,
      "applications": [
        {"name": "Finder", "bundleIdentifier": "com.apple.finder"},
        {"name": "Adobe Lightroom Classic", "bundleIdentifier": "com.adobe.LightroomClassicCC7", "frontmost": true,
         "windows": [{"role": "AXWindow", "title": "Library", "children": [
           {"role": "AXButton", "title": "Import", "actions": ["AXPress"]},
           {"role": "AXTextField", "identifier": "search", "position": [0, 0], "size": [10, 4]},
           {"role": "AXSlider", "description": "Exposure", "value": 0.25, "writes": "ignore"}
         ]}]}
      ],
      "installed": [{"path": "/Applications/Adobe Lightroom Classic.app",
                     "bundleIdentifier": "com.adobe.lightroomclassiccc7", "name": "Adobe Lightroom Classic"}]
    })");
    file.close();
    QCOMPARE(desktop.loadSceneFile(file.fileName()), std::nullopt);

    QCOMPARE(workspace.runningApplications().size(), 2);
    QCOMPARE(workspace.frontmostApplication()->localizedName, QStringLiteral("Adobe Lightroom Classic"));
    QCOMPARE(workspace.applicationPath(QStringLiteral("com.adobe.lightroomclassiccc7")),
             QStringLiteral("/Applications/Adobe Lightroom Classic.app"));
    UIAutomationService automation(&workspace, &accessibility, &events);
    QCOMPARE(automation.getVisibleElements().size(), 2); // the button and the field
    QCOMPARE(automation.clickVisibleElement(QStringLiteral("import")).kind, Kind::Success);
    QCOMPARE(automation.typeText(QStringLiteral("ok"), QStringLiteral("search")).kind, Kind::Success);
}

void TestUIAutomation::documentedExampleSceneLoads()
{
    test::LightroomDesktop desk;
    QCOMPARE(desk.desktop.loadSceneFile(QStringLiteral(KORVANE_SOURCE_DIR "/docs/examples/lightroom-scene.json")), std::nullopt);
    UIAutomationService automation(&desk.workspace, &desk.accessibility, &desk.events);
    QCOMPARE(automation.getVisibleElements().size(), 4); // labels and sliders carry no name of their own
    QCOMPARE(automation.clickVisibleElement(QStringLiteral("export")), UIAutomationResult::success(QStringLiteral("Clicked export.")));
}

void TestUIAutomation::badScenesChangeNothing_data()
{
    QTest::addColumn<QByteArray>("scene");
    QTest::addColumn<QString>("error");
    QTest::newRow("not JSON") << QByteArray("{") << "the scene is not JSON";
    QTest::newRow("not an object") << QByteArray("[]") << "the scene must be a JSON object";
    QTest::newRow("element without role")
        << QByteArray(R"({"applications": [{"name": "Lr", "windows": [{"title": "x"}]}]})")
        << "applications > 0 > windows > 0: an element needs a \"role\"";
    QTest::newRow("bad position")
        << QByteArray(R"({"applications": [{"name": "Lr", "windows": [{"role": "AXWindow", "position": [1]}]}]})")
        << "applications > 0 > windows > 0: \"position\" must be an array of two numbers";
    QTest::newRow("bad writes")
        << QByteArray(R"({"applications": [{"name": "Lr", "windows": [{"role": "AXWindow", "writes": "maybe"}]}]})")
        << "applications > 0 > windows > 0: \"writes\" must be accept, refuse or ignore";
    QTest::newRow("application without name") << QByteArray(R"({"applications": [{}]})")
                                              << "applications > 0: an application needs a \"name\"";
    QByteArray deep = R"({"applications": [{"name": "Lr", "windows": [)";
    for (int i = 0; i < 100; ++i)
        deep += R"({"role": "AXGroup", "children": [)";
    for (int i = 0; i < 100; ++i)
        deep += "]}";
    deep += "]}]}";
    QTest::newRow("too deep") << deep << "nest deeper than 64 levels";
}

void TestUIAutomation::badScenesChangeNothing()
{
    QFETCH(QByteArray, scene);
    QFETCH(QString, error);
    test::LightroomDesktop desk;
    const auto problem = desk.desktop.loadScene(scene);
    QVERIFY(problem);
    QVERIFY2(problem->contains(error), qPrintable(*problem));
    QCOMPARE(desk.workspace.runningApplications().size(), 2);
}

QTEST_GUILESS_MAIN(TestUIAutomation)
#include "tst_uiautomation.moc"
