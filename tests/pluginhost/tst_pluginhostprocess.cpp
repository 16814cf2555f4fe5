// korvane-pluginhost as a program: what it prints, its control commands, its catalog file, and how
// it ends on bad input. Drives it through the PluginHostProcess helper that other areas use.
#include "tests/support/PluginHostProcess.h"
#include "tests/support/TestSupport.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTest>

using korvane::test::PluginHostProcess;

using korvane::test::writeFile;

namespace {

const QByteArray kCatalog = R"({"photos": [{"localIdentifier": 7, "path": "/shoot/seven.jpg"},
                                          {"localIdentifier": 8, "path": "/shoot/eight.jpg"}],
                              "activePhoto": 8})";

} // namespace

class TestPluginHostProcess : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void runsThePluginFromTheModulesFolder();
    void makesACatalogFromAFolderOfPhotos();
    void badInputEndsWithAMessage_data();
    void badInputEndsWithAMessage();
    void floodOfShortLinesCostsLittle();
};

void TestPluginHostProcess::runsThePluginFromTheModulesFolder()
{
    // This test keeps the plug-in's own port. Another program on this machine may hold it for a
    // while; wait for it a little, and skip rather than fail when it stays taken.
    QDeadlineTimer deadline(30000);
    while (true) {
        QTcpServer probe;
        if (probe.listen(QHostAddress::LocalHost, 54321))
            break;
        if (deadline.hasExpired())
            QSKIP("port 54321 is held by another program");
        QThread::msleep(200);
    }
    PluginHostProcess host(PluginHostProcess::Options{kCatalog, {}, true, {}, {}});
    QVERIFY2(host.start(), qPrintable(host.errorOutput()));
    const QStringList startup = host.output();
    QVERIFY(startup.contains(QStringLiteral("catalog: %1 (2 photos)").arg(host.catalogPath())));
    QVERIFY(startup.contains(QStringLiteral("plug-in: Korvane Assistant Bridge (com.korvane.Korvane) from %1").arg(host.pluginFolder())));
    QVERIFY(startup.contains(QStringLiteral("menu item: Korvane Status (Library > Plug-in Extras)")));
    QVERIFY(startup.contains(QStringLiteral("menu item: Korvane Status (File > Plug-in Extras)")));
    QVERIFY(startup.contains(QStringLiteral("listening: 127.0.0.1:54321 (Korvane Assistant Bridge)")));

    const auto pong = host.command({{QStringLiteral("action"), QStringLiteral("ping")}});
    QVERIFY(pong);
    QCOMPARE(pong->value(QStringLiteral("message")).toString(), QStringLiteral("pong"));

    host.sendControl(QStringLiteral("select /shoot/seven.jpg"));
    QVERIFY(host.waitForLine(QStringLiteral("ok: select")));
    const auto adjusted = host.command({{QStringLiteral("action"), QStringLiteral("adjust_slider")},
                                        {QStringLiteral("slider"), QStringLiteral("contrast")},
                                        {QStringLiteral("value"), 12}});
    QVERIFY(adjusted);
    QCOMPARE(adjusted->value(QStringLiteral("message")).toString(), QStringLiteral("Adjusted Contrast2012 on 1 photo to 12"));

    // The catalog file and the "catalog" command agree on what the plug-in changed.
    const auto catalog = host.catalog();
    QVERIFY(catalog);
    QCOMPARE(catalog->value(QStringLiteral("module")).toString(), QStringLiteral("develop"));
    const QJsonObject seven = catalog->value(QStringLiteral("photos")).toArray().at(0).toObject();
    QCOMPARE(seven.value(QStringLiteral("developSettings")).toObject().value(QStringLiteral("Contrast2012")).toDouble(), 12.0);
    QFile file(host.catalogPath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(QJsonDocument::fromJson(file.readAll()).object(), *catalog);

    host.sendControl(QStringLiteral("menu Korvane Status"));
    QVERIFY(host.waitForLine(QStringLiteral("ok: menu Korvane Status")));
    // The menu item reports once it has heard from the listener, a moment later.
    QVERIFY(host.waitForLine(QStringLiteral("dialog: ")));
    QCOMPARE(host.dialogs().size(), 1);
    QCOMPARE(host.dialogs().first().value(QStringLiteral("info")).toString(),
             QStringLiteral("The background assistant connection is active and running."));

    host.sendControl(QStringLiteral("menu Nothing Like It"));
    QVERIFY(host.waitForLine(QStringLiteral("error: no menu item titled Nothing Like It")));
    QVERIFY(host.stop());
}

void TestPluginHostProcess::makesACatalogFromAFolderOfPhotos()
{
    QTemporaryDir photos;
    for (const char *name : {"b.JPG", "a.dng", "notes.txt"})
        writeFile(QDir(photos.path()).filePath(QLatin1String(name)), "");
    const quint16 port = korvane::test::freeListenPort();
    PluginHostProcess host(PluginHostProcess::Options{{}, {}, true, {}, {QStringLiteral("--photos"), photos.path()}, port});
    QVERIFY2(host.start(), qPrintable(host.errorOutput()));
    const auto catalog = host.catalog();
    QVERIFY(catalog);
    QVERIFY(host.output().contains(QStringLiteral("listening: 127.0.0.1:%1 (Korvane Assistant Bridge)").arg(port)));
    const QJsonArray list = catalog->value(QStringLiteral("photos")).toArray();
    QCOMPARE(list.size(), 2);
    QCOMPARE(list.at(0).toObject().value(QStringLiteral("path")).toString(), QDir(photos.path()).filePath(QStringLiteral("a.dng")));
    QCOMPARE(catalog->value(QStringLiteral("activePhoto")), list.at(0).toObject().value(QStringLiteral("localIdentifier")));
    const auto status = host.command({{QStringLiteral("action"), QStringLiteral("get_status")}});
    QVERIFY(status);
    QCOMPARE(status->value(QStringLiteral("filename")).toString(), QStringLiteral("a.dng"));
    QVERIFY(host.stop());
}

void TestPluginHostProcess::badInputEndsWithAMessage_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");
    QTest::newRow("broken catalog") << "catalog" << 2 << "bad catalog";
    QTest::newRow("catalog of the wrong shape") << "catalog-shape" << 2 << "photos[0]: \"path\" must be a non-empty string";
    QTest::newRow("missing plug-in folder") << "missing-plugin" << 2 << "no plug-in folder";
    QTest::newRow("nothing installed") << "nothing-installed" << 2 << "no .lrplugin folder";
    QTest::newRow("manifest raises") << "manifest-raises" << 3 << "Info.lua";
    QTest::newRow("init script raises") << "init-raises" << 3 << "boom in init";
}

void TestPluginHostProcess::badInputEndsWithAMessage()
{
    QFETCH(QString, setup);
    QFETCH(int, exitCode);
    QFETCH(QString, message);

    QTemporaryDir home;
    const QString plugin = PluginHostProcess::pluginFolder(home.path());
    QStringList arguments;
    if (setup != QLatin1String("nothing-installed"))
        QVERIFY(PluginHostProcess::copyPluginFiles(plugin));
    if (setup == QLatin1String("catalog")) {
        writeFile(QDir(home.path()).filePath(QStringLiteral("catalog.json")), "{\"photos\": [");
        arguments << QStringLiteral("--catalog") << QDir(home.path()).filePath(QStringLiteral("catalog.json"));
    } else if (setup == QLatin1String("catalog-shape")) {
        writeFile(QDir(home.path()).filePath(QStringLiteral("catalog.json")), "{\"photos\": [{\"path\": 3}]}");
        arguments << QStringLiteral("--catalog") << QDir(home.path()).filePath(QStringLiteral("catalog.json"));
    } else if (setup == QLatin1String("missing-plugin")) {
        arguments << QStringLiteral("--plugin") << QDir(home.path()).filePath(QStringLiteral("Gone.lrplugin"));
    } else if (setup == QLatin1String("manifest-raises")) {
        writeFile(QDir(plugin).filePath(QStringLiteral("Info.lua")), "error('no manifest today')");
    } else if (setup == QLatin1String("init-raises")) {
        writeFile(QDir(plugin).filePath(QStringLiteral("LightroomSocketServer.lua")), "error('boom in init')");
    }

    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home.path());
    process.setProcessEnvironment(environment);
    process.start(PluginHostProcess::executable(), arguments);
    QVERIFY(process.waitForFinished(10000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), exitCode);
    const QString errors = QString::fromUtf8(process.readAllStandardError());
    QVERIFY2(errors.contains(message), qPrintable(errors));
}

void TestPluginHostProcess::floodOfShortLinesCostsLittle()
{
    // Bounds are generous here; bench_pluginhost gives the figures.
    PluginHostProcess host(PluginHostProcess::Options{kCatalog, {}, true, {}, {}, korvane::test::freeListenPort()});
    QVERIFY2(host.start(), qPrintable(host.errorOutput()));
    const QJsonObject ping{{QStringLiteral("action"), QStringLiteral("ping")}};
    QVERIFY(host.command(ping));
    const qint64 pid = host.process().processId();
    const qint64 residentBefore = korvane::test::processMemoryKiB(pid, "VmRSS");
    const qint64 peakBefore = korvane::test::processMemoryKiB(pid, "VmHWM");
    QVERIFY(residentBefore > 0 && peakBefore > 0);

    // A million empty lines on one connection, then the connection closes.
    QTcpSocket flood;
    flood.connectToHost(QStringLiteral("127.0.0.1"), host.port());
    QVERIFY(flood.waitForConnected(5000));
    flood.write(QByteArray(1000000, '\n'));
    QDeadlineTimer writing(20000);
    while (flood.bytesToWrite() > 0 && flood.state() == QAbstractSocket::ConnectedState && !writing.hasExpired())
        flood.waitForBytesWritten(100);
    flood.disconnectFromHost();

    QElapsedTimer timer;
    timer.start();
    const auto pong = host.command(ping, std::chrono::seconds(20));
    const qint64 delay = timer.elapsed();
    QVERIFY(pong);
    QCOMPARE(pong->value(QStringLiteral("message")).toString(), QStringLiteral("pong"));
    QVERIFY2(delay < 5000, qPrintable(QStringLiteral("the ping waited %1 ms").arg(delay)));
    const qint64 residentGrowth = korvane::test::processMemoryKiB(pid, "VmRSS") - residentBefore;
    const qint64 peakGrowth = korvane::test::processMemoryKiB(pid, "VmHWM") - peakBefore;
    QVERIFY2(residentGrowth < 32 * 1024 && peakGrowth < 32 * 1024,
             qPrintable(QStringLiteral("the host grew by %1 KiB (peak by %2 KiB)").arg(residentGrowth).arg(peakGrowth)));

    // The plug-in's log says so in one line, not a million.
    const auto logText = [&]() {
        QFile log(QDir(host.pluginFolder()).filePath(QStringLiteral("lua_debug.log")));
        return log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
    };
    QTRY_COMPARE(logText().count("line(s) on this connection, the first: an empty line"), 1);
    QVERIFY2(logText().size() < 4096, logText().constData());
    QVERIFY(host.stop());
}

QTEST_GUILESS_MAIN(TestPluginHostProcess)
#include "tst_pluginhostprocess.moc"
