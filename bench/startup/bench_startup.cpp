// How fast korvane comes up and how much memory it holds when idle: each run starts the program
// on a private X server (Xvfb) with a fresh home folder, times from starting the process to the
// main window's first paint (the program reports it on its standard error when
// KORVANE_REPORT_FIRST_PAINT is set), then, after two seconds of idling, reads its resident
// memory (and its proportional set size) from /proc and ends it. The program finds no sound server, so the wake-phrase listener
// loads its recogniser but captures nothing.
//
// Usage: bench_startup [--runs N] [--korvane PATH]
#include "tests/support/VirtualDisplay.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// One figure of a /proc file ("VmRSS:" of status, "Pss:" of smaps_rollup), in megabytes (2^20
// bytes).
double procMegabytes(qint64 pid, const char *file, const QByteArray &key)
{
    QFile status(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(file)));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return -1;
}

} // namespace

int main(int argc, char *argv[])
{
    korvane::test::VirtualDisplay display;
    if (!display.start())
        return 1;
    QCoreApplication application(argc, argv);
    int runs = 10;
    QString korvane = QStringLiteral(KORVANE_EXECUTABLE);
    const QStringList args = application.arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args.at(i) == QStringLiteral("--runs"))
            runs = std::max(1, args.at(i + 1).toInt());
        else if (args.at(i) == QStringLiteral("--korvane"))
            korvane = args.at(i + 1);
    }

    std::vector<double> startups, memory, proportional;
    for (int run = 0; run <= runs; ++run) {
        QTemporaryDir home;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(display.name()));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("HOME"), home.path());
        env.remove(QStringLiteral("XDG_STATE_HOME"));
        env.remove(QStringLiteral("XDG_CONFIG_HOME"));
        env.insert(QStringLiteral("KORVANE_REPORT_FIRST_PAINT"), QStringLiteral("1"));
        // The wake-phrase listener finds no sound server rather than a desktop's.
        env.insert(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:") + home.filePath(QStringLiteral("no-sound")));
        QProcess process;
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::SeparateChannels);
        process.setReadChannel(QProcess::StandardError);
        QElapsedTimer clock;
        clock.start();
        process.start(korvane, {});
        double firstPaint = -1;
        QByteArray errors;
        while (firstPaint < 0 && process.waitForReadyRead(10000)) {
            errors += process.readAllStandardError();
            if (errors.contains("korvane: first paint"))
                firstPaint = double(clock.nsecsElapsed()) / 1e6;
        }
        process.readAllStandardError();
        if (firstPaint < 0) {
            std::fprintf(stderr, "run %d: no first paint within 10 s\n%s", run, errors.constData());
            process.kill();
            process.waitForFinished();
            return 1;
        }
        QThread::sleep(2);
        const double rss = procMegabytes(process.processId(), "status", "VmRSS:");
        // The resident pages shared with other programs (the Qt and system libraries) counted by
        // the share of them this process uses.
        const double pss = procMegabytes(process.processId(), "smaps_rollup", "Pss:");
        process.terminate();
        if (!process.waitForFinished(5000)) {
            process.kill();
            process.waitForFinished();
        }
        // The first run warms the file cache and the font cache; it is not counted.
        if (run == 0)
            continue;
        startups.push_back(firstPaint);
        memory.push_back(rss);
        proportional.push_back(pss);
        std::printf("run %2d: first paint %6.1f ms, idle resident %5.1f MB (proportional %5.1f MB)\n", run, firstPaint,
                    rss, pss);
    }
    std::printf("startup to first paint: median %.1f ms, min %.1f ms, max %.1f ms (goal: at most 100 ms)\n",
                median(startups), *std::min_element(startups.begin(), startups.end()),
                *std::max_element(startups.begin(), startups.end()));
    std::printf("idle resident memory: median %.1f MB, max %.1f MB (goal: at most 50 MB); proportional set "
                "size: median %.1f MB\n",
                median(memory), *std::max_element(memory.begin(), memory.end()), median(proportional));
    return 0;
}
