// How long the plug-in takes per command: from the moment the command has been handed to the
// loopback connection to the moment its reply file is in place, for "ping" and for
// "adjust_slider" on a photo found by path in a catalog of 10,000 photos. The real plug-in runs
// in the plug-in host in this process (real clock, catalog file written back after each write);
// a second thread plays the application and watches for the reply file. The listener is moved to
// a free port so that the figures do not depend on what else uses the plug-in's port.
//
// Two more cases play a hostile local program without the token: a flood of short lines on one
// connection (the growth of this process's memory, resident and peak, and how long a ping sent
// right after the flood waits for its reply), and a client that connects and sends nothing (how
// long a ping waits behind it).
//
// Usage: bench_pluginhost [--commands N] [--photos N] [--no-catalog-file] [--flood-lines N]
#include "async/Clock.h"
#include "pluginhost/HostCatalog.h"
#include "pluginhost/PluginHost.h"
#include "tests/support/PluginHostProcess.h"
#include "tests/support/TestSupport.h"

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

#include <QRegularExpression>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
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
    return test::sendOverLoopback(g_port, line, std::chrono::seconds(2));
}

// Sends one command and times it from the send to its reply file; negative when it failed.
double timeOne(QJsonObject command, std::chrono::seconds bound = std::chrono::seconds(8))
{
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    command.insert(QStringLiteral("request_id"), id);
    command.insert(QStringLiteral("expires_at"), test::commandExpiry());
    const QByteArray path = QFile::encodeName(QStringLiteral("/tmp/korvane-lightroom-%1.json").arg(id));
    const QByteArray line = QJsonDocument(command).toJson(QJsonDocument::Compact) + '\n';
    if (!sendLine(line))
        return -1;
    const auto sent = Clock_::now();
    const auto giveUp = sent + bound;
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
    return answered ? std::chrono::duration<double, std::milli>(done - sent).count() : -1;
}

// Sends `count` commands one after another, as the application does, and times each.
Figures measure(QJsonObject command, int count)
{
    std::vector<double> millis;
    Figures figures;
    for (int i = 0; i < kWarmUp + count; ++i) {
        const double ms = timeOne(command);
        if (ms < 0) {
            ++figures.failures;
            continue;
        }
        if (i >= kWarmUp)
            millis.push_back(ms);
    }
    if (millis.empty())
        return figures;
    std::sort(millis.begin(), millis.end());
    figures.median = millis[millis.size() / 2];
    figures.p99 = millis[std::min(millis.size() - 1, size_t(double(millis.size()) * 0.99))];
    return figures;
}

struct FloodFigures {
    qint64 residentGrowthKiB = 0;
    qint64 peakGrowthKiB = 0;
    double pingMs = -1;
    QString refused = QStringLiteral("no"); // lines the plug-in saw and refused, from its log
};

// `lines` empty lines on one connection, written with plain system calls from a buffer made
// beforehand, so that the growth measured is the host's; then a ping, timed from its send.
FloodFigures flood(int lines, const QJsonObject &ping, const QString &logPath)
{
    const std::vector<char> bytes(size_t(lines), '\n');
    FloodFigures figures;
    const qint64 resident = test::processMemoryKiB(::getpid(), "VmRSS");
    const qint64 peak = test::processMemoryKiB(::getpid(), "VmHWM");
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(g_port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0) {
        size_t sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                break; // the plug-in dropped the connection
            sent += size_t(n);
        }
    }
    ::close(fd);
    figures.pingMs = timeOne(ping, std::chrono::seconds(60));
    figures.residentGrowthKiB = test::processMemoryKiB(::getpid(), "VmRSS") - resident;
    figures.peakGrowthKiB = test::processMemoryKiB(::getpid(), "VmHWM") - peak;
    // How many lines of the flood the plug-in saw before the connection ended (it drops a client
    // still connected after 2 seconds).
    QFile log(logPath);
    log.open(QIODevice::ReadOnly);
    const QRegularExpressionMatch refused =
        QRegularExpression(QStringLiteral("Refused (\\d+) line\\(s\\) on this connection, the first: an empty line"))
            .match(QString::fromUtf8(log.readAll()));
    if (refused.hasMatch())
        figures.refused = refused.captured(1);
    return figures;
}

// A client that connects and sends nothing, then a ping behind it.
double behindIdleClient(const QJsonObject &ping)
{
    QTcpSocket idle;
    idle.connectToHost(QStringLiteral("127.0.0.1"), g_port);
    if (!idle.waitForConnected(2000))
        return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(50)); // the listener takes it first
    return timeOne(ping, std::chrono::seconds(60));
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
    int floodLines = 1000000;
    bool catalogFile = true;
    const QStringList arguments = app.arguments();
    for (int i = 1; i < arguments.size(); ++i) {
        if (arguments[i] == QLatin1String("--commands") && i + 1 < arguments.size())
            commands = arguments[++i].toInt();
        else if (arguments[i] == QLatin1String("--photos") && i + 1 < arguments.size())
            photos = arguments[++i].toInt();
        else if (arguments[i] == QLatin1String("--no-catalog-file"))
            catalogFile = false;
        else if (arguments[i] == QLatin1String("--flood-lines") && i + 1 < arguments.size())
            floodLines = arguments[++i].toInt();
        else {
            std::fprintf(stderr, "usage: bench_pluginhost [--commands N] [--photos N] [--no-catalog-file] [--flood-lines N]\n");
            return 2;
        }
    }

    QTemporaryDir dir;
    const QString plugin = QDir(dir.path()).filePath(QStringLiteral("Korvane.lrplugin"));
    if (!test::PluginHostProcess::copyPluginFiles(plugin))
        return 1;
    QFile token(QDir(plugin).filePath(QStringLiteral("bridge_token")));
    token.open(QIODevice::WriteOnly);
    token.write(kToken);
    token.close();
    const QString logPath = QDir(plugin).filePath(QStringLiteral("lua_debug.log"));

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
    FloodFigures flooded;
    double idleWait = -1;
    const QJsonObject pingCommand{{QStringLiteral("token"), QString::fromUtf8(kToken)}, {QStringLiteral("action"), QStringLiteral("ping")}};
    std::thread application([&]() {
        ping = measure(pingCommand, commands);
        // Before the slider commands, whose catalog writes raise the peak.
        flooded = flood(floodLines, pingCommand, logPath);
        idleWait = behindIdleClient(pingCommand);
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
    std::printf("flood of %d empty lines on one connection (%s lines refused by the plug-in)\n", floodLines,
                qPrintable(flooded.refused));
    std::printf("  memory growth: resident %lld KiB, peak %lld KiB\n", flooded.residentGrowthKiB, flooded.peakGrowthKiB);
    std::printf("  ping after the flood: %.1f ms\n", flooded.pingMs);
    std::printf("idle client that sends nothing\n");
    std::printf("  ping behind it: %.1f ms\n", idleWait);
    return ping.failures + slider.failures == 0 && flooded.pingMs >= 0 && idleWait >= 0 ? 0 : 1;
}
