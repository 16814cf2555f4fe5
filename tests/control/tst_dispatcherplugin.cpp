// The action dispatcher against the real plug-in: the Lightroom service installs it into a
// temporary home, korvane-pluginhost runs it on port 54321, and each action is checked by its
// summary and by what it did to the host's catalog.
#include "async/Clock.h"
#include "control/MacComputerUseService.h"
#include "lightroom/LightroomService.h"
#include "platform/simulated/SimulatedDesktop.h"
#include "tests/support/PluginHostProcess.h"
#include "tests/support/TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

using namespace korvane;
using korvane::test::PluginHostProcess;

namespace {

// Three photos of one shoot, the first active, and one preset.
const QByteArray kCatalog = R"({"activePhoto": 1, "selectedPhotos": [1, 2, 3],
  "photos": [{"localIdentifier": 1, "path": "/shoot/one.dng", "developSettings": {"Exposure2012": 1}},
             {"localIdentifier": 2, "path": "/shoot/two.jpg"}, {"localIdentifier": 3, "path": "/shoot/three.jpg"}],
  "developPresetFolders": [{"name": "User Presets", "presets": [{"name": "Warm Look", "settings": {"Temperature": 6500}}]}]})";

} // namespace

class TestDispatcherPlugin : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void actionsChangeTheCatalog();

private:
    QTemporaryDir m_home;
    VirtualClock m_clock;
    SimulatedDesktop m_desktop;
    SimulatedWorkspace m_workspace{m_desktop};
    SimulatedAppleScriptRunner m_runner{m_desktop};
    std::unique_ptr<LightroomService> m_lightroom;
    std::unique_ptr<MacComputerUseService> m_service;
    std::unique_ptr<PluginHostProcess> m_host;
};

void TestDispatcherPlugin::initTestCase()
{
    m_desktop.launch(QStringLiteral("Adobe Lightroom Classic"), QStringLiteral("com.adobe.LightroomClassicCC7"), true);
    m_lightroom = std::make_unique<LightroomService>(LightroomServiceOptions{
        .homeFolder = m_home.path(), .scriptRunner = &m_runner, .workspace = &m_workspace, .clock = &m_clock});
    QVERIFY(m_lightroom->installPlugin());
    m_service = std::make_unique<MacComputerUseService>(ComputerUseServiceOptions{
        .workspace = &m_workspace, .accessibility = nullptr, .events = nullptr, .lightroom = m_lightroom.get(),
        .applicationFolders = {m_home.path()}});
    m_host = std::make_unique<PluginHostProcess>(PluginHostProcess::Options{
        .catalogJson = kCatalog, .home = m_home.path(), .installPlugin = false, .token = {}, .extraArguments = {}});
    QVERIFY2(m_host->start(), qPrintable(m_host->errorOutput()));
    QVERIFY(KORVANE_AWAIT(m_lightroom->ping(false)));
}

void TestDispatcherPlugin::cleanupTestCase()
{
    if (m_host)
        QVERIFY(m_host->stop());
}

void TestDispatcherPlugin::actionsChangeTheCatalog()
{
    const QString one = QStringLiteral("/shoot/one.dng"), two = QStringLiteral("/shoot/two.jpg"),
                  three = QStringLiteral("/shoot/three.jpg");
    struct Case {
        const char *name;
        std::function<void(ComputerUseAction &)> fill;
        QString summary;
        std::function<bool(const QJsonObject &)> effect;
    };
    const QList<Case> cases{
        {"lr_adjust_slider",
         [](ComputerUseAction &a) {
             a.targetName = QStringLiteral("Exposure");
             a.text = QStringLiteral("-0.3");
         },
         QStringLiteral("Lightroom Classic: Adjusted Exposure on 1 photo to 0.7"),
         [&](const QJsonObject &c) { return qFuzzyCompare(PluginHostProcess::photoField(c, one, "developSettings", "Exposure2012").toDouble(), 0.7); }},
        {"lr_set_rating",
         [&](ComputerUseAction &a) {
             a.value = 4.9;
             a.targetPaths = QStringList{two};
         },
         QStringLiteral("Lightroom Classic: Set rating to 4 on 1 photo"),
         [&](const QJsonObject &c) { return PluginHostProcess::photoField(c, two, "rating").toInt() == 4; }},
        {"lr_set_rating", [](ComputerUseAction &a) { a.targetPaths = QStringList{}; },
         QStringLiteral("Select one or more imported photos in the artifact area first."),
         [&](const QJsonObject &c) { return PluginHostProcess::photoField(c, one, "rating").toInt() == 0; }},
        {"lr_cull_photo",
         [&](ComputerUseAction &a) {
             a.targetName = QStringLiteral("Pick");
             a.targetPaths = QStringList{three};
         },
         QStringLiteral("Lightroom Classic: Set pickStatus to 1 on 1 photo"),
         [&](const QJsonObject &c) { return PluginHostProcess::photoField(c, three, "pickStatus").toInt() == 1; }},
        {"lr_apply_preset",
         [&](ComputerUseAction &a) {
             a.text = QStringLiteral("warm look");
             a.targetPaths = QStringList{three};
         },
         QStringLiteral("Lightroom Classic: Applied preset Warm Look to 1 photo"),
         [&](const QJsonObject &c) { return PluginHostProcess::photoField(c, three, "developSettings", "Temperature").toInt() == 6500; }},
        {"lr_adjust_sliders",
         [&](ComputerUseAction &a) {
             a.text = QStringLiteral("contrast:10:1;shadows:-20:0");
             a.targetPaths = QStringList{two};
         },
         QStringLiteral("Lightroom Classic: Adjusted 2 sliders on 1 photo"),
         [&](const QJsonObject &c) {
             return PluginHostProcess::photoField(c, two, "developSettings", "Contrast2012").toInt() == 10
                    && PluginHostProcess::photoField(c, two, "developSettings", "Shadows2012").toInt() == -20;
         }},
        {"lr_navigate", [](ComputerUseAction &) {}, QStringLiteral("Lightroom Classic: Moved to photo 2"),
         [](const QJsonObject &c) { return c.value(QStringLiteral("activePhoto")).toInt() == 2; }},
        {"lr_get_status", [](ComputerUseAction &) {},
         QStringLiteral("Lightroom Classic: two.jpg selected. Exposure 0.00 EV, rating 4."),
         [](const QJsonObject &) { return true; }},
    };
    for (const Case &c : cases) {
        ComputerUseAction action;
        action.type = QString::fromLatin1(c.name);
        c.fill(action);
        const ComputerUseResult result = KORVANE_AWAIT(m_service->executeAction(action));
        QCOMPARE(result.summary, c.summary);
        QVERIFY(!result.artifact);
        const std::optional<QJsonObject> catalog = m_host->catalog();
        QVERIFY(catalog);
        QVERIFY2(c.effect(*catalog),
                 qPrintable(QString::fromLatin1(c.name) + ": " + QJsonDocument(*catalog).toJson(QJsonDocument::Compact)));
    }
}

QTEST_GUILESS_MAIN(TestDispatcherPlugin)
#include "tst_dispatcherplugin.moc"
