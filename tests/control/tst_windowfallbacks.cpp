// The Lightroom service's fallbacks when its plug-in does not answer: develop sliders set through
// Accessibility and Lightroom's shortcuts pressed with synthetic keys, checked by the exact
// requests they leave in the simulated desktop's log.
#include "async/Clock.h"
#include "control/LightroomWindowFallbacks.h"
#include "lightroom/LightroomService.h"
#include "tests/control/ControlTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QTemporaryDir>
#include <QTest>

using namespace korvane;
using namespace std::chrono_literals;
using Element = SimulatedDesktop::Element;

namespace {

QString id(const AccessibilityElement &e)
{
    return QStringLiteral("#%1").arg(e.id());
}

struct Rig : test::LightroomDesktop {
    VirtualClock clock;
    LightroomWindowFallbacks fallbacks{{.workspace = &workspace, .accessibility = &accessibility, .events = &events, .clock = &clock}};
    AccessibilityElement panel;

    Rig() { panel = add(add(root(), QStringLiteral("AXWindow"), QStringLiteral("Develop")), QStringLiteral("AXGroup")); }

    AccessibilityElement slider(const AccessibilityElement &parent, std::optional<QString> description,
                                std::optional<AccessibilityValue> value,
                                SimulatedDesktop::Writes writes = SimulatedDesktop::Writes::Accept)
    {
        Element e;
        e.role = QStringLiteral("AXSlider");
        e.description = std::move(description);
        e.value = std::move(value);
        e.writes = writes;
        return desktop.addElement(parent, e);
    }
    // A group holding a label (a static text whose value is the text) and, optionally, a slider.
    AccessibilityElement labelled(const QString &label, bool withSlider)
    {
        const AccessibilityElement group = add(panel, QStringLiteral("AXGroup"));
        Element text;
        text.role = QStringLiteral("AXStaticText");
        text.value = label;
        desktop.addElement(group, text);
        return withSlider ? slider(group, std::nullopt, 0.0) : AccessibilityElement();
    }

    QString activate() const { return QStringLiteral("activate %1 options=0").arg(lightroom); }
    QStringList pressed(int code) const
    {
        return {QStringLiteral("key-down code=%1 flags=0x0").arg(code), QStringLiteral("key-up code=%1 flags=0x0").arg(code)};
    }
    QString batch(const QString &adjustments) { return KORVANE_AWAIT(fallbacks.adjustSlidersThroughAccessibility(adjustments)); }
};

constexpr int kDevelopKey = 2, kLoupeKey = 14;

} // namespace

class TestWindowFallbacks : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void batchSetsEachSlider();
    void batchCounts_data();
    void batchCounts();
    void relativeChangeOnAnUnreadableValue();
    void labelSearchTakesTheFirstLabelWithASlider();
    void valueThatDoesNotTakeIsNotAdjusted();
    void slidersNeedLightroomInFront();
    void slidersWithoutTrustAdjustNothing();
    void shortcutKeys_data();
    void shortcutKeys();
    void keyFallbacksRefuse();
    void keyFallbacksWithoutTrust();
    void keysStopWhenLightroomIsNotInFront();
    void serviceUsesThemWhenThePluginIsAway();
};

void TestWindowFallbacks::batchSetsEachSlider()
{
    Rig rig;
    const AccessibilityElement exposure = rig.slider(rig.panel, QStringLiteral("Exposure"), 0.2);
    rig.labelled(QStringLiteral("Tone"), false);
    const AccessibilityElement contrast = rig.labelled(QStringLiteral("Contrast"), true);
    rig.desktop.setElementAttribute(contrast, QStringLiteral("AXValue"), 5.0);

    QCOMPARE(rig.batch(QStringLiteral("exposure:0.5:0;contrast:10:1")),
             QStringLiteral("UI Accessibility Fallback: Adjusted 2 of 2 sliders."));
    const QStringList expected = QStringList{rig.activate()} + rig.pressed(kDevelopKey)
                               + QStringList{QStringLiteral("ax-set %1 AXValue=0.5").arg(id(exposure)), rig.activate()}
                               + rig.pressed(kDevelopKey) + QStringList{QStringLiteral("ax-set %1 AXValue=15").arg(id(contrast))};
    QCOMPARE(rig.desktop.log(), expected);
    QCOMPARE(rig.clock.totalBlockedMs(), 1000); // 0.2 s after activating and 0.3 s after "d", per item
}

void TestWindowFallbacks::batchCounts_data()
{
    QTest::addColumn<QString>("adjustments");
    QTest::addColumn<QString>("sentence");
    const QString adjusted = QStringLiteral("UI Accessibility Fallback: Adjusted %1 of %2 sliders.");
    const QString unparsed = QStringLiteral("Lightroom Classic plugin is not connected and no adjustments could be parsed.");
    QTest::newRow("missing slider") << "exposure:0.5:0;contrast:10:1;clarity:5:1" << adjusted.arg(2).arg(3);
    QTest::newRow("unreadable value counts") << "exposure:abc:0" << adjusted.arg(0).arg(1);
    QTest::newRow("value with a blank") << "exposure: 1:0" << adjusted.arg(0).arg(1);
    QTest::newRow("value that is not finite") << "exposure:nan:0" << adjusted.arg(0).arg(1);
    QTest::newRow("name is not trimmed") << " exposure:1:0" << adjusted.arg(0).arg(1);
    QTest::newRow("blank name sets nothing") << " :1:0" << adjusted.arg(0).arg(1);
    QTest::newRow("empty pieces are skipped") << ";exposure:1:0;;a:b" << adjusted.arg(1).arg(1);
    QTest::newRow("empty batch") << "" << unparsed;
    QTest::newRow("no piece of three fields") << "exposure:1;contrast:1:0:1" << unparsed;
}

void TestWindowFallbacks::batchCounts()
{
    QFETCH(QString, adjustments);
    QFETCH(QString, sentence);
    Rig rig;
    rig.slider(rig.panel, QStringLiteral("Exposure"), 0.0);
    rig.slider(rig.panel, QStringLiteral("Contrast"), 0.0);
    QCOMPARE(rig.batch(adjustments), sentence);
}

void TestWindowFallbacks::relativeChangeOnAnUnreadableValue()
{
    Rig rig;
    const AccessibilityElement exposure = rig.slider(rig.panel, QStringLiteral("Exposure 2012"), QStringLiteral("n/a"));
    QVERIFY(rig.fallbacks.adjustSliderAccessibility(QStringLiteral("EXPOSURE"), 0.5, true));
    QCOMPARE(rig.desktop.log().last(), QStringLiteral("ax-set %1 AXValue=0.5").arg(id(exposure)));
}

void TestWindowFallbacks::labelSearchTakesTheFirstLabelWithASlider()
{
    Rig rig;
    rig.labelled(QStringLiteral("Overexposure"), true); // holds the name, but not followed by a blank
    rig.labelled(QStringLiteral("Exposure"), false);    // a label without a slider beside it
    const AccessibilityElement wanted = rig.labelled(QStringLiteral("Exposure Compensation"), true);
    rig.labelled(QStringLiteral("Exposure 1.20"), true);
    QCOMPARE(rig.fallbacks.findSliderByTextLabel(rig.root(), QStringLiteral("Exposure")), wanted);
    QCOMPARE(rig.fallbacks.findSliderDirectly(rig.root(), QStringLiteral("Exposure")), std::nullopt);

    const AccessibilityElement byHelp = rig.slider(rig.panel, std::nullopt, 0.0);
    rig.desktop.setElementAttribute(byHelp, QStringLiteral("AXHelp"), QStringLiteral("Adjust the exposure"));
    QCOMPARE(rig.fallbacks.findSliderDirectly(rig.root(), QStringLiteral("Exposure")), byHelp);
}

void TestWindowFallbacks::valueThatDoesNotTakeIsNotAdjusted()
{
    Rig rig;
    const AccessibilityElement stuck = rig.slider(rig.panel, QStringLiteral("Exposure"), 0.0, SimulatedDesktop::Writes::Ignore);
    const AccessibilityElement locked = rig.slider(rig.panel, QStringLiteral("Contrast"), 0.0, SimulatedDesktop::Writes::Refuse);
    const AccessibilityElement clarity = rig.slider(rig.panel, QStringLiteral("Clarity"), 0.0);
    QCOMPARE(rig.batch(QStringLiteral("exposure:0.5:0;contrast:10:0;clarity:5:1")),
             QStringLiteral("UI Accessibility Fallback: Adjusted 1 of 3 sliders."));
    const QStringList log = rig.desktop.log();
    QVERIFY(log.contains(QStringLiteral("ax-set %1 AXValue=0.5").arg(id(stuck))));
    QVERIFY(log.contains(QStringLiteral("ax-set %1 AXValue=10 refused").arg(id(locked))));
    QCOMPARE(rig.desktop.elementAttribute(clarity, QStringLiteral("AXValue")), AccessibilityValue(5.0));
}

void TestWindowFallbacks::slidersNeedLightroomInFront()
{
    Rig rig;
    rig.slider(rig.panel, QStringLiteral("Exposure"), 0.0);
    rig.desktop.setActivationIgnored(true);
    QCOMPARE(rig.batch(QStringLiteral("exposure:1:0")), QStringLiteral("UI Accessibility Fallback: Adjusted 0 of 1 sliders."));
    QCOMPARE(rig.desktop.log(), QStringList{rig.activate()}); // no "d" into the Finder
    rig.desktop.clearLog();
    rig.desktop.quit(rig.lightroom);
    QCOMPARE(rig.batch(QStringLiteral("exposure:1:0")), QStringLiteral("UI Accessibility Fallback: Adjusted 0 of 1 sliders."));
    QVERIFY(rig.desktop.log().isEmpty());
}

void TestWindowFallbacks::slidersWithoutTrustAdjustNothing()
{
    Rig rig;
    const AccessibilityElement exposure = rig.slider(rig.panel, QStringLiteral("Exposure"), 0.0);
    rig.desktop.setAccessibilityTrusted(false);
    QCOMPARE(rig.batch(QStringLiteral("exposure:1:0")), QStringLiteral("UI Accessibility Fallback: Adjusted 0 of 1 sliders."));
    // The Develop key asks for the permission; the window's attributes cannot be read or written.
    QCOMPARE(rig.desktop.log(), (QStringList{rig.activate(), QStringLiteral("accessibility-prompt")}));
    QCOMPARE(rig.desktop.elementAttribute(exposure, QStringLiteral("AXValue")), AccessibilityValue(0.0));
}

void TestWindowFallbacks::shortcutKeys_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("argument");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("sentence");
    QTest::newRow("pick, any case") << "flag" << "Pick" << 35 << "Flag simulated: Pressed P.";
    QTest::newRow("reject") << "flag" << "REJECT" << 7 << "Flag simulated: Pressed X.";
    QTest::newRow("unflag") << "flag" << "unflag" << 32 << "Flag simulated: Pressed U.";
    QTest::newRow("rating 4") << "rating" << "4" << 21 << "Rating simulated: Pressed 4.";
    QTest::newRow("rating 0") << "rating" << "0" << 29 << "Rating simulated: Pressed 0.";
    QTest::newRow("next") << "navigate" << "next" << 124 << "Navigation simulated: Pressed Right.";
    QTest::newRow("Next, lower-cased first") << "navigate" << "Next" << 124 << "Navigation simulated: Pressed Right.";
    QTest::newRow("prev") << "navigate" << "prev" << 123 << "Navigation simulated: Pressed Left.";
    QTest::newRow("rating without a key") << "rating" << "10" << -1 << "Rating simulation failed: Could not press 10.";
}

void TestWindowFallbacks::shortcutKeys()
{
    QFETCH(QString, kind);
    QFETCH(QString, argument);
    QFETCH(int, code);
    QFETCH(QString, sentence);
    Rig rig;
    Task<QString> task = kind == QLatin1String("flag")     ? rig.fallbacks.pressFlagKey(argument)
                       : kind == QLatin1String("rating")   ? rig.fallbacks.pressRatingKey(argument.toInt())
                                                           : rig.fallbacks.pressNavigationKey(argument);
    // Loupe view first; the shortcut follows 0.2 s later, without blocking.
    QCOMPARE(rig.desktop.log(), QStringList{rig.activate()} + rig.pressed(kLoupeKey));
    QVERIFY(task.isRunning());
    rig.clock.advance(200ms);
    QCOMPARE(KORVANE_AWAIT(task), sentence);
    const QStringList expected = QStringList{rig.activate()} + rig.pressed(kLoupeKey) + (code < 0 ? QStringList() : rig.pressed(code));
    QCOMPARE(rig.desktop.log(), expected);
    QCOMPARE(rig.clock.totalBlockedMs(), 200);
}

void TestWindowFallbacks::keyFallbacksRefuse()
{
    Rig rig;
    QCOMPARE(KORVANE_AWAIT(rig.fallbacks.pressFlagKey(QStringLiteral("maybe"))), QStringLiteral("Unsupported flag type: maybe"));
    QVERIFY(rig.desktop.log().isEmpty()); // not even activated

    rig.desktop.quit(rig.lightroom);
    QCOMPARE(KORVANE_AWAIT(rig.fallbacks.pressRatingKey(3)),
             QStringLiteral("Rating simulation failed: Lightroom is not running, so no keys were pressed."));
    QVERIFY(rig.desktop.log().isEmpty());
}

void TestWindowFallbacks::keyFallbacksWithoutTrust()
{
    Rig rig;
    rig.desktop.setAccessibilityTrusted(false);
    const auto finish = [&rig](Task<QString> task) {
        rig.clock.advance(200ms);
        return KORVANE_AWAIT(task);
    };
    QCOMPARE(finish(rig.fallbacks.pressFlagKey(QStringLiteral("pick"))),
             QStringLiteral("Accessibility Permissions required for flag hotkey simulation."));
    QCOMPARE(finish(rig.fallbacks.pressRatingKey(2)), QStringLiteral("Accessibility Permissions required for rating simulation."));
    QCOMPARE(finish(rig.fallbacks.pressNavigationKey(QStringLiteral("next"))),
             QStringLiteral("Accessibility Permissions required for navigation simulation."));
    QCOMPARE(rig.desktop.log().count(QStringLiteral("accessibility-prompt")), 6);
    QVERIFY(rig.desktop.postedEvents().isEmpty());
}

void TestWindowFallbacks::keysStopWhenLightroomIsNotInFront()
{
    Rig rig;
    rig.desktop.setActivationIgnored(true);
    QCOMPARE(KORVANE_AWAIT(rig.fallbacks.pressFlagKey(QStringLiteral("pick"))),
             QStringLiteral("Flag simulation failed: Lightroom did not come to the front, so no keys were pressed."));
    QCOMPARE(rig.desktop.log(), QStringList{rig.activate()});

    rig.desktop.setActivationIgnored(false);
    rig.desktop.clearLog();
    Task<QString> task = rig.fallbacks.pressNavigationKey(QStringLiteral("next"));
    rig.finderInFront(); // the user switches away during the pause
    rig.clock.advance(200ms);
    QCOMPARE(KORVANE_AWAIT(task),
             QStringLiteral("Navigation simulation failed: Lightroom is no longer in front, so the shortcut was not pressed."));
    QCOMPARE(rig.desktop.log(), QStringList{rig.activate()} + rig.pressed(kLoupeKey));
}

void TestWindowFallbacks::serviceUsesThemWhenThePluginIsAway()
{
    Rig rig;
    QTemporaryDir replies, home;
    SimulatedAppleScriptRunner runner(rig.desktop);
    LightroomService service({.port = test::freeListenPort(),
                              .replyFolder = replies.path(),
                              .homeFolder = home.path(),
                              .scriptRunner = &runner,
                              .workspace = &rig.workspace,
                              .clock = &rig.clock,
                              .fallbacks = std::make_shared<LightroomWindowFallbacks>(LightroomWindowFallbacksOptions{
                                  .workspace = &rig.workspace, .accessibility = &rig.accessibility, .events = &rig.events,
                                  .clock = &rig.clock})});
    Task<QString> task = service.setRating(4);
    // Both pings fail at once on the closed port; virtual time carries the task past the pause
    // before the second ping and the pause after the Loupe key.
    for (int step = 0; step < 100 && task.isRunning(); ++step) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        rig.clock.advance(100ms);
    }
    QCOMPARE(KORVANE_AWAIT(task), QStringLiteral("Rating simulated: Pressed 4."));
    QVERIFY(rig.desktop.log().endsWith(rig.pressed(21).last()));
}

QTEST_GUILESS_MAIN(TestWindowFallbacks)
#include "tst_windowfallbacks.moc"
