// Finding and opening Lightroom: by bundle identifier through the workspace, then in fixture
// application folders with their bundles' information property lists.
#include "control/LightroomApplicationResolver.h"
#include "control/MacComputerUseService.h"
#include "platform/simulated/SimulatedDesktop.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace korvane;

namespace {

const QString kClassicId = QStringLiteral("com.adobe.lightroomclassiccc7");
const QString kLightroomId = QStringLiteral("com.adobe.lightroomCC");

// A bundle folder; `plistEntries` is the inside of the information dictionary, or null for a
// bundle without one.
QString makeBundle(const QString &folder, const QString &name, const char *plistEntries = nullptr)
{
    const QString path = QDir(folder).filePath(name);
    QDir().mkpath(path + QStringLiteral("/Contents"));
    if (plistEntries) {
        QFile plist(path + QStringLiteral("/Contents/Info.plist"));
        plist.open(QIODevice::WriteOnly);
        plist.write(QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>")
                    + plistEntries + "</dict></plist>\n");
    }
    return path;
}

struct Rig {
    QTemporaryDir applications;
    QTemporaryDir home;
    SimulatedDesktop desktop;
    SimulatedWorkspace workspace{desktop};
    QString classic = makeBundle(applications.path(), QStringLiteral("Adobe Lightroom Classic.app"),
                                 "<key>CFBundleDisplayName</key><string>Lightroom Classic</string>"
                                 "<key>CFBundleName</key><string>LrC</string>");
    QString lightroom = makeBundle(home.path(), QStringLiteral("Adobe Lightroom.app"),
                                   "<key>CFBundleDisplayName</key><integer>1</integer>"
                                   "<key>CFBundleName</key><string>Adobe Lightroom</string>");

    LightroomApplicationResolver resolver() const
    {
        return LightroomApplicationResolver(&workspace, {applications.path(), home.path()});
    }
    void registerIdentifiers(bool withClassic, bool withLightroom)
    {
        if (withClassic)
            desktop.install({classic, kClassicId, QStringLiteral("Lightroom Classic")});
        if (withLightroom)
            desktop.install({lightroom, kLightroomId, QStringLiteral("Adobe Lightroom")});
    }
};

} // namespace

class TestResolver : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void resolve_data();
    void resolve();
    void folderSearchOrderAndExtension();
    void displayNameFallsBackToTheFileName();
    void openReportsTheOutcome();
};

void TestResolver::resolve_data()
{
    QTest::addColumn<bool>("classicById");
    QTest::addColumn<bool>("lightroomById");
    QTest::addColumn<bool>("inFolders");
    QTest::addColumn<QString>("wish");
    QTest::addColumn<QString>("resolved"); // display name, empty for none

    QTest::newRow("plain wish takes the first identifier") << true << true << false << "lightroom" << "Lightroom Classic";
    QTest::newRow("adobe lightroom is plain too") << true << true << false << "Adobe Lightroom" << "Lightroom Classic";
    QTest::newRow("classic wish") << true << true << false << "lightroom classic" << "Lightroom Classic";
    QTest::newRow("non-classic wish passes over Classic") << true << true << false << "lightroom cc" << "Adobe Lightroom";
    QTest::newRow("any wish resolves among Lightroom apps") << true << true << false << "photoshop" << "Adobe Lightroom";
    QTest::newRow("classic wish with only Lightroom") << false << true << false << "lightroom classic" << "";
    QTest::newRow("classic wish found in the folders") << false << false << true << "Lightroom CLASSIC" << "Lightroom Classic";
    QTest::newRow("folders accept Classic for a plain wish") << false << false << true << "lightroom cc" << "Lightroom Classic";
    QTest::newRow("nothing installed") << false << false << false << "lightroom" << "";
}

void TestResolver::resolve()
{
    QFETCH(bool, classicById);
    QFETCH(bool, lightroomById);
    QFETCH(bool, inFolders);
    QFETCH(QString, wish);
    QFETCH(QString, resolved);

    Rig rig;
    rig.registerIdentifiers(classicById, lightroomById);
    // Without the folder search the bundles are reachable through their identifiers only.
    QTemporaryDir empty;
    const LightroomApplicationResolver resolver =
        inFolders ? rig.resolver() : LightroomApplicationResolver(&rig.workspace, {empty.path()});
    const auto app = resolver.resolve(wish);
    QCOMPARE(app ? app->displayName : QString(), resolved);
}

void TestResolver::folderSearchOrderAndExtension()
{
    Rig rig;
    makeBundle(rig.applications.path(), QStringLiteral("Lightroom Old.APP"), "<key>CFBundleName</key><string>Lightroom Old</string>");
    makeBundle(rig.applications.path(), QStringLiteral(".Lightroom Hidden.app"), "<key>CFBundleName</key><string>Hidden Lightroom</string>");
    makeBundle(rig.applications.path(), QStringLiteral("Photoshop.app"), "<key>CFBundleName</key><string>Lightroom Helper</string>");
    const QList<ResolvedLightroomApplication> found = rig.resolver().installedLightroomApplications();
    // The first folder's bundles come before the second's; wrong extensions, hidden bundles and
    // file names without "lightroom" are left out.
    QCOMPARE(found, (QList<ResolvedLightroomApplication>{{QStringLiteral("Lightroom Classic"), rig.classic},
                                                          {QStringLiteral("Adobe Lightroom"), rig.lightroom}}));
    QCOMPARE(rig.resolver().resolve(QStringLiteral("lightroom"))->path, rig.classic);

    // A folder that cannot be listed adds nothing.
    const LightroomApplicationResolver missing(&rig.workspace, {QStringLiteral("/nonexistent/Applications"), rig.home.path()});
    QCOMPARE(missing.resolve(QStringLiteral("lightroom"))->path, rig.lightroom);
}

void TestResolver::displayNameFallsBackToTheFileName()
{
    QTemporaryDir dir;
    QCOMPARE(LightroomApplicationResolver::displayName(makeBundle(dir.path(), QStringLiteral("Lightroom 6.app"))),
             QStringLiteral("Lightroom 6"));
    QCOMPARE(LightroomApplicationResolver::displayName(makeBundle(dir.path(), QStringLiteral("Broken.app"), "<key>")),
             QStringLiteral("Broken"));
    QCOMPARE(LightroomApplicationResolver::displayName(QStringLiteral("/nonexistent/Lightroom.v2.app")),
             QStringLiteral("Lightroom.v2"));
}

void TestResolver::openReportsTheOutcome()
{
    Rig rig;
    rig.registerIdentifiers(true, false);
    MacComputerUseService service({.workspace = &rig.workspace,
                                   .accessibility = nullptr,
                                   .events = nullptr,
                                   .lightroom = nullptr,
                                   .applicationFolders = {rig.applications.path()}});

    QCOMPARE(KORVANE_AWAIT(service.openLightroomApp(QStringLiteral("Lightroom Classic"))).summary,
             QStringLiteral("Opened Lightroom Classic."));
    QCOMPARE(rig.desktop.log(), QStringList{QStringLiteral("open ") + rig.classic});
    QVERIFY(service.isFrontmostAppLightroom()); // the simulated desktop launched it

    rig.desktop.setOpenError(QStringLiteral("The application is damaged"));
    const ComputerUseResult failed = KORVANE_AWAIT(service.openLightroomApp(QStringLiteral("lightroom")));
    QCOMPARE(failed.summary, QStringLiteral("Could not open Lightroom Classic: The application is damaged"));
    QVERIFY(!failed.artifact);

    // Only Lightroom Classic is installed, and a wish without "classic" passes over it by identifier.
    MacComputerUseService withoutFolders({.workspace = &rig.workspace,
                                          .accessibility = nullptr,
                                          .events = nullptr,
                                          .lightroom = nullptr,
                                          .applicationFolders = {QStringLiteral("/nonexistent")}});
    QCOMPARE(KORVANE_AWAIT(withoutFolders.openLightroomApp(QStringLiteral("lightroom cc"))).summary,
             QStringLiteral("Could not find Adobe Lightroom or Lightroom Classic."));
}

QTEST_GUILESS_MAIN(TestResolver)
#include "tst_resolver.moc"
