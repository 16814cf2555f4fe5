// The Lightroom service against the real plug-in: the service installs it into a temporary home,
// korvane-pluginhost runs the installed files on port 54321, and each operation is checked by its
// sentence and by what it did to the host's catalog.

#include "async/Clock.h"
#include "lightroom/LightroomService.h"
#include "platform/simulated/SimulatedDesktop.h"
#include "tests/support/PluginHostProcess.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

using namespace korvane;
using korvane::test::PluginHostProcess;

namespace {

const QByteArray kCatalog = R"({
  "photos": [
    {"localIdentifier": 1, "path": "/shoot/one.dng", "developSettings": {"Exposure2012": 1}},
    {"localIdentifier": 2, "path": "/shoot/two.jpg"},
    {"localIdentifier": 3, "path": "/shoot/three.jpg"}
  ],
  "activePhoto": 1,
  "selectedPhotos": [1, 2, 3],
  "developPresetFolders": [
    {"name": "User Presets", "presets": [{"name": "Warm Look", "settings": {"Temperature": 6500}}]}
  ]
})";

QJsonObject photo(const QJsonObject &catalog, const QString &path)
{
    for (const QJsonValue value : catalog.value(QStringLiteral("photos")).toArray()) {
        if (value.toObject().value(QStringLiteral("path")).toString() == path)
            return value.toObject();
    }
    return {};
}

double setting(const QJsonObject &catalog, const QString &path, const QString &key)
{
    return photo(catalog, path).value(QStringLiteral("developSettings")).toObject().value(key).toDouble();
}

} // namespace

class TestLightroomPlugin : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void pingAndStatus();
    void operationsChangeTheCatalog();
    void commandWithoutTheTokenChangesNothing();

private:
    QTemporaryDir m_home;
    QTemporaryDir m_imports;
    VirtualClock m_clock;
    SimulatedDesktop m_desktop;
    SimulatedWorkspace m_workspace{m_desktop};
    SimulatedAppleScriptRunner m_runner{m_desktop};
    qint64 m_lightroom = 0;
    std::unique_ptr<LightroomService> m_service;
    std::unique_ptr<PluginHostProcess> m_host;
};

void TestLightroomPlugin::initTestCase()
{
    m_lightroom = m_desktop.launch(QStringLiteral("Adobe Lightroom Classic"), QStringLiteral("com.adobe.LightroomClassicCC7"),
                                   false);
    m_service = std::make_unique<LightroomService>(LightroomServiceOptions{
        .homeFolder = m_home.path(), .scriptRunner = &m_runner, .workspace = &m_workspace, .clock = &m_clock});
    QVERIFY(m_service->installPlugin());

    // The host finds the plug-in where the service put it, with the token the service made.
    m_host = std::make_unique<PluginHostProcess>(
        PluginHostProcess::Options{.catalogJson = kCatalog, .home = m_home.path(), .installPlugin = false,
                                   .token = {}, .extraArguments = {}});
    QVERIFY2(m_host->start(), qPrintable(m_host->errorOutput()));
}

void TestLightroomPlugin::cleanupTestCase()
{
    if (m_host)
        QVERIFY(m_host->stop());
}

void TestLightroomPlugin::pingAndStatus()
{
    QVERIFY(KORVANE_AWAIT(m_service->ping(false)));
    QVERIFY(m_service->isPluginConnected());
    m_desktop.clearLog();
    QCOMPARE(KORVANE_AWAIT(m_service->getStatus()),
             QStringLiteral("Lightroom Classic: one.dng selected. Exposure 1.00 EV, rating 0."));
    QVERIFY(m_desktop.log().isEmpty()); // a status report brings nothing forward
}

void TestLightroomPlugin::operationsChangeTheCatalog()
{
    QFile(m_imports.filePath(QStringLiteral("a.JPG"))).open(QIODevice::WriteOnly);
    QFile(m_imports.filePath(QStringLiteral("b.txt"))).open(QIODevice::WriteOnly);
    QFile(m_imports.filePath(QStringLiteral(".hidden.jpg"))).open(QIODevice::WriteOnly);
    const QString imported = m_imports.filePath(QStringLiteral("a.JPG"));
    const QString one = QStringLiteral("/shoot/one.dng"), two = QStringLiteral("/shoot/two.jpg"),
                  three = QStringLiteral("/shoot/three.jpg");

    struct Case {
        const char *name;
        std::function<Task<QString>()> run;
        QString sentence;
        std::function<bool(const QJsonObject &)> effect;
    };
    LightroomService &s = *m_service;
    const QList<Case> cases{
        {"relative slider on the active photo", [&] { return s.adjustSlider(QStringLiteral("exposure"), -0.3, true); },
         QStringLiteral("Lightroom Classic: Adjusted Exposure on 1 photo to 0.7"),
         [&](const QJsonObject &c) { return qFuzzyCompare(setting(c, one, QStringLiteral("Exposure2012")), 0.7); }},
        {"absolute slider on a target", [&] { return s.adjustSlider(QStringLiteral("Shadows"), 25, false, QStringList{two}); },
         QStringLiteral("Lightroom Classic: Adjusted Shadows on 1 photo to 25"),
         [&](const QJsonObject &c) { return setting(c, two, QStringLiteral("Shadows2012")) == 25; }},
        {"batch", [&] { return s.adjustSliders(QStringLiteral("exposure:0.5:0;contrast:10:1"), QStringList{two, three}); },
         QStringLiteral("Lightroom Classic: Adjusted 2 sliders on 2 photos"),
         [&](const QJsonObject &c) {
             return setting(c, three, QStringLiteral("Exposure2012")) == 0.5
                    && setting(c, three, QStringLiteral("Contrast2012")) == 10;
         }},
        {"preset", [&] { return s.applyPreset(QStringLiteral("  warm look "), QStringList{three}); },
         QStringLiteral("Lightroom Classic: Applied preset Warm Look to 1 photo"),
         [&](const QJsonObject &c) { return setting(c, three, QStringLiteral("Temperature")) == 6500; }},
        {"flag", [&] { return s.cullPhoto(QStringLiteral("Pick"), QStringList{one}); },
         QStringLiteral("Lightroom Classic: Set pickStatus to 1 on 1 photo"),
         [&](const QJsonObject &c) { return photo(c, one).value(QStringLiteral("pickStatus")).toInt() == 1; }},
        {"rating with a missing target",
         [&] { return s.setRating(4, QStringList{one, QStringLiteral("/shoot/missing.jpg")}); },
         QStringLiteral("Lightroom Classic: Set rating to 4 on 1 photo (1 missing)"),
         [&](const QJsonObject &c) { return photo(c, one).value(QStringLiteral("rating")).toInt() == 4; }},
        {"next photo", [&] { return s.navigate(QStringLiteral("next")); },
         QStringLiteral("Lightroom Classic: Moved to photo 2"),
         [&](const QJsonObject &c) { return c.value(QStringLiteral("activePhoto")).toInt() == 2; }},
        {"import", [&] { return s.importFolder(m_imports.path()); },
         QStringLiteral("Lightroom Classic: Imported 1 photos from folder"),
         [&](const QJsonObject &c) {
             return !photo(c, imported).isEmpty() && c.value(QStringLiteral("photos")).toArray().size() == 4;
         }},
        {"error reply", [&] { return s.applyPreset(QStringLiteral("Nonexistent")); },
         QStringLiteral("Lightroom Classic: Preset not found: Nonexistent"), [](const QJsonObject &) { return true; }},
    };
    for (const Case &c : cases) {
        m_desktop.clearLog();
        QCOMPARE(KORVANE_AWAIT(c.run()), c.sentence);
        const std::optional<QJsonObject> catalog = m_host->catalog();
        QVERIFY(catalog);
        QVERIFY2(c.effect(*catalog), qPrintable(QString::fromLatin1(c.name) + ": "
                                                 + QJsonDocument(*catalog).toJson(QJsonDocument::Compact)));
        // Lightroom comes forward after each success, and only then.
        const bool succeeded = !c.sentence.contains(QStringLiteral("not found"));
        QCOMPARE(m_desktop.log().contains(QStringLiteral("activate %1 options=0").arg(m_lightroom)), succeeded);
    }
    QCOMPARE(KORVANE_AWAIT(m_service->getStatus()),
             QStringLiteral("Lightroom Classic: two.jpg selected. Exposure 0.50 EV, rating 0."));
}

void TestLightroomPlugin::commandWithoutTheTokenChangesNothing()
{
    const std::optional<QJsonObject> before = m_host->catalog();
    QVERIFY(before);
    const QString logPath = QDir(m_service->pluginFolderPath()).filePath(QStringLiteral("lua_debug.log"));
    const auto rejections = [&] {
        QFile log(logPath);
        return log.open(QIODevice::ReadOnly) ? log.readAll().count("the first: no valid token") : qsizetype(0);
    };
    const qsizetype rejectedBefore = rejections();

    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    const QString replyPath = QStringLiteral("/tmp/korvane-lightroom-%1.json").arg(id);
    QFile::remove(replyPath);
    for (const QByteArray &token : {QByteArray(), QByteArray(R"(,"token":"0000")")}) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, kPluginPort);
        QVERIFY(socket.waitForConnected(5000));
        socket.write(R"({"request_id":")" + id.toLatin1() + R"(","action":"rating","value":1)" + token
                     + R"(,"target_paths":["/shoot/one.dng"]})" + "\n");
        QVERIFY(socket.waitForBytesWritten(5000));
        socket.disconnectFromHost();
    }
    QTRY_COMPARE_WITH_TIMEOUT(rejections(), rejectedBefore + 2, 5000);
    QCOMPARE(*m_host->catalog(), *before);
    // The plug-in's log, which holds every command received, never shows the real token.
    QFile token(QDir(m_service->pluginFolderPath()).filePath(QStringLiteral("bridge_token")));
    QFile log(logPath);
    QVERIFY(token.open(QIODevice::ReadOnly) && log.open(QIODevice::ReadOnly));
    QVERIFY(!log.readAll().contains(token.readAll()));
    QVERIFY(!QFile::exists(replyPath));
}

QTEST_GUILESS_MAIN(TestLightroomPlugin)
#include "tst_lightroomplugin.moc"
