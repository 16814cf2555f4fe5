// How long the plug-in takes per command: from the moment the command has been handed to the
// loopback connection to the moment its reply file is in place, for "ping" and for
// "adjust_slider" on a photo found by path in a catalog of 10,000 photos. The real plug-in runs
// in the plug-in host in this process (real clock, catalog file written back after each write);
// a second thread plays the application and watches for the reply file. The listener is moved to
// a free port so that the figures do not depend on what else uses the plug-in's port.
//
// Usage: bench_pluginhost [--commands N] [--photos N] [--no-catalog-file]
#include "async/Clock.h"
#include "pluginhost/HostCatalog.h"
#include "pluginhost/PluginHost.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUuid>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <sys/stat.h>
#include <thread>
#include <vector>

using namespace korvane;
using namespace korvane::pluginhost;
using Clock_ = std::chrono::steady_clock;

namespace {

constexpr int kWarmUp = 20;
const QByteArray kToken = "bench-token";

struct Figures {
    double median = 0;
    double p99 = 0;
    int failures = 0;
};

quint16 g_port = 0;

bool sendLine(const QByteArray &line)
{
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), g_port);
    if (!socket.waitForConnected(2000))
        return false;
    socket.write(line);
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(2000))
            return false;
    }
    socket.disconnectFromHost();
    return true;
}

// Sends `count` commands one after another, as the application does, and times each.
Figures measure(QJsonObject command, int count)
{
    std::vector<double> millis;
    Figures figures;
    for (int i = 0; i < kWarmUp + count; ++i) {
        const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        command.insert(QStringLiteral("request_id"), id);
        const QByteArray path = QFile::encodeName(QStringLiteral("/tmp/korvane-lightroom-%1.json").arg(id));
        const QByteArray line = QJsonDocument(command).toJson(QJsonDocument::Compact) + '\n';
        if (!sendLine(line)) {
            ++figures.failures;
            continue;
        }
        const auto sent = Clock_::now();
        const auto giveUp = sent + std::chrono::seconds(8);
        struct stat status {};
        bool answered = false;
        while (Clock_::now() < giveUp) {
            if (::stat(path.constData(), &status) == 0) {
                answered = true;
                break;
            }
        }
        const auto done = Clock_::now();
        ::unlink(path.constData());
        if (!answered) {
            ++figures.failures;
            continue;
        }
        if (i >= kWarmUp)
            millis.push_back(std::chrono::duration<double, std::milli>(done - sent).count());
    }
    if (millis.empty())
        return figures;
    std::sort(millis.begin(), millis.end());
    figures.median = millis[millis.size() / 2];
    figures.p99 = millis[std::min(millis.size() - 1, size_t(double(millis.size()) * 0.99))];
    return figures;
}

QByteArray catalogOf(int photos)
{
    QJsonArray list;
    for (int i = 1; i <= photos; ++i) {
        list.append(QJsonObject{{QStringLiteral("localIdentifier"), i},
                                {QStringLiteral("path"), QStringLiteral("/shoot/%1/IMG_%2.CR3").arg(i / 500).arg(i, 5, 10, QLatin1Char('0'))},
                                {QStringLiteral("developSettings"), QJsonObject{{QStringLiteral("Exposure2012"), 0}, {QStringLiteral("Contrast2012"), 0}}}});
    }
    return QJsonDocument(QJsonObject{{QStringLiteral("photos"), list}, {QStringLiteral("activePhoto"), 1}}).toJson(QJsonDocument::Compact);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    int commands = 1000;
    int photos = 10000;
    bool catalogFile = true;
    const QStringList arguments = app.arguments();
    for (int i = 1; i < arguments.size(); ++i) {
        if (arguments[i] == QLatin1String("--commands") && i + 1 < arguments.size())
            commands = arguments[++i].toInt();
        else if (arguments[i] == QLatin1String("--photos") && i + 1 < arguments.size())
            photos = arguments[++i].toInt();
        else if (arguments[i] == QLatin1String("--no-catalog-file"))
            catalogFile = false;
        else {
            std::fprintf(stderr, "usage: bench_pluginhost [--commands N] [--photos N] [--no-catalog-file]\n");
            return 2;
        }
    }

    QTemporaryDir dir;
    const QString plugin = QDir(dir.path()).filePath(QStringLiteral("Korvane.lrplugin"));
    QDir().mkpath(plugin);
    for (const char *name : {"Info.lua", "LightroomSocketServer.lua", "MenuAction.lua"})
        QFile::copy(QStringLiteral(KORVANE_PLUGIN_SOURCE_DIR "/") + QLatin1String(name), QDir(plugin).filePath(QLatin1String(name)));
    QFile token(QDir(plugin).filePath(QStringLiteral("bridge_token")));
    token.open(QIODevice::WriteOnly);
    token.write(kToken);
    token.close();

    QString error;
    auto catalog = HostCatalog::fromJson(catalogOf(photos), &error);
    if (!catalog) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    if (catalogFile)
        catalog->setFilePath(QDir(dir.path()).filePath(QStringLiteral("catalog.json")));
    bool listening = false;
    PluginHost host(
        Clock::system(), std::move(*catalog),
        [&](const QString &line) { listening = listening || line.startsWith(QLatin1String("listening:")); },
        [](const QString &line) { std::fprintf(stderr, "%s\n", qPrintable(line)); });
    // Any free port will do; the cost does not depend on it, and the plug-in's own port may be
    // taken on a shared machine.
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        g_port = probe.serverPort();
    }
    host.setListenPort(g_port);
    if (!host.loadPlugin(plugin, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    while (!listening)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);

    const QString target = QStringLiteral("/shoot/%1/IMG_%2.CR3").arg(photos / 2 / 500).arg(photos / 2, 5, 10, QLatin1Char('0'));
    Figures ping, slider;
    std::thread application([&]() {
        ping = measure({{QStringLiteral("token"), QString::fromUtf8(kToken)}, {QStringLiteral("action"), QStringLiteral("ping")}}, commands);
        slider = measure({{QStringLiteral("token"), QString::fromUtf8(kToken)},
                          {QStringLiteral("action"), QStringLiteral("adjust_slider")},
                          {QStringLiteral("slider"), QStringLiteral("exposure")},
                          {QStringLiteral("value"), 0.1},
                          {QStringLiteral("relative"), true},
                          {QStringLiteral("target_paths"), QJsonArray{target}}},
                         commands);
        QMetaObject::invokeMethod(&app, []() { QCoreApplication::quit(); }, Qt::QueuedConnection);
    });
    app.exec();
    application.join();

    std::printf("plug-in cost per command, %d commands each, catalog of %d photos%s\n", commands, photos,
                catalogFile ? " (catalog file written back)" : " (no catalog file)");
    std::printf("  ping:          median %.3f ms, p99 %.3f ms, failures %d\n", ping.median, ping.p99, ping.failures);
    std::printf("  adjust_slider: median %.3f ms, p99 %.3f ms, failures %d\n", slider.median, slider.p99, slider.failures);
    return ping.failures + slider.failures == 0 ? 0 : 1;
}
