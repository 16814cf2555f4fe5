// Measures the time from calling a Lightroom operation to its result, through the real plug-in
// running in korvane-pluginhost on loopback: "ping" and "adjust_slider", each with the reply
// folder watched for changes and with the 100 ms poll alone. Binds the plug-in's port 54321, so
// no other Korvane or host may run meanwhile.
//
//   bench_lightroom [iterations]     (default 200 per figure)

#include "lightroom/LightroomService.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace korvane;

namespace {

template <typename T>
std::optional<T> await(Task<T> task, int boundMs = 20000)
{
    QDeadlineTimer deadline(boundMs);
    while (task.isRunning() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    if (!task.isDone())
        return std::nullopt;
    return task.result();
}

struct Figures {
    double median = 0;
    double p99 = 0;
};

Figures figures(std::vector<double> samples)
{
    std::sort(samples.begin(), samples.end());
    const auto at = [&](double q) { return samples[std::min(samples.size() - 1, size_t(q * double(samples.size())))]; };
    return {at(0.5), at(0.99)};
}

bool waitForLine(QProcess &process, const QByteArray &prefix, QByteArray *seen)
{
    QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired()) {
        while (process.canReadLine()) {
            const QByteArray line = process.readLine();
            seen->append(line);
            if (line.startsWith(prefix))
                return true;
        }
        if (!process.waitForReadyRead(200) && process.state() != QProcess::Running)
            return false;
    }
    return false;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int iterations = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 200;

    QTemporaryDir home;
    QTemporaryDir photos;
    QFile(QDir(photos.path()).filePath(QStringLiteral("IMG_0001.jpg"))).open(QIODevice::WriteOnly);

    LightroomService installer(LightroomServiceOptions{.homeFolder = home.path()});
    if (!installer.installPlugin())
        return 1;

    QProcess host;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home.path());
    host.setProcessEnvironment(environment);
    host.setProcessChannelMode(QProcess::SeparateChannels);
    host.start(QStringLiteral(KORVANE_PLUGINHOST),
               {QStringLiteral("--plugin"), installer.pluginFolderPath(), QStringLiteral("--photos"), photos.path()});
    QByteArray seen;
    if (!host.waitForStarted() || !waitForLine(host, "listening:", &seen)) {
        std::fprintf(stderr, "the plug-in host did not start listening:\n%s%s\n", seen.constData(),
                     host.readAllStandardError().constData());
        return 1;
    }

    std::printf("%d calls per figure, through korvane-pluginhost on 127.0.0.1:%u\n", iterations, unsigned(kPluginPort));
    std::printf("%-14s %-14s %12s %12s\n", "operation", "reply pickup", "median ms", "p99 ms");
    for (const bool watch : {true, false}) {
        LightroomService service(LightroomServiceOptions{.homeFolder = home.path(), .watchReplyFolder = watch});
        // Connects, and lets the plug-in switch to the Develop module once (a 0.3-second pause).
        if (!await(service.ping(false)).value_or(false) || !await(service.adjustSlider("exposure", 0, true))) {
            std::fprintf(stderr, "the plug-in does not answer: %s\n", qPrintable(service.lastMessage()));
            return 1;
        }
        for (const char *operation : {"ping", "adjust_slider"}) {
            std::vector<double> samples;
            for (int i = 0; i < iterations; ++i) {
                QElapsedTimer timer;
                timer.start();
                bool answered = false;
                if (operation == std::string_view("ping"))
                    answered = await(service.ping(false)).value_or(false);
                else
                    answered = await(service.adjustSlider(QStringLiteral("exposure"), 0.01, true))
                                   .value_or(QString())
                                   .startsWith(QStringLiteral("Lightroom Classic: Adjusted"));
                samples.push_back(double(timer.nsecsElapsed()) / 1e6);
                if (!answered) {
                    std::fprintf(stderr, "%s got no answer: %s\n", operation, qPrintable(service.lastMessage()));
                    return 1;
                }
            }
            const Figures f = figures(samples);
            std::printf("%-14s %-14s %12.2f %12.2f\n", operation, watch ? "notification" : "poll alone", f.median, f.p99);
        }
    }

    host.write("quit\n");
    host.closeWriteChannel();
    if (!host.waitForFinished(5000))
        host.kill();
    return 0;
}
