// Shows the inspector with a tray of JPEG photos of 12 megapixels, for 500, 20,000 and 200,000
// photos, each in a process of its own. For each it measures how long building, showing and first
// painting the pane takes (one stall of the main thread), how long until every tile on screen has
// its thumbnail, and the main thread's longest stall meanwhile (the longest gap between ticks of
// a 1 ms timer). Then it scrolls as a user does, once with the wheel (three lines a frame) and
// once dragging the scroll bar from top to bottom (a new screenful every frame), one step every
// 16 ms, and measures the longest repaint of a step and the longest stall. The photos are made
// here: one picture encoded once, its file linked under every name (each name is decoded on its
// own; linking spares the disk).
//
// Run: build/dev/bench/tray/bench_tray [count]   (QT_QPA_PLATFORM=offscreen without a display)

#include "app/inspector/ArtifactInspectorView.h"
#include "app/tray/ImportedPhotoGridView.h"
#include "app/tray/ThumbnailLoader.h"
#include "bench/StallMeter.h"
#include "tests/model/ModelFakes.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>

#include <time.h>

#include <algorithm>
#include <cstdio>

using namespace korvane;

namespace {

using bench::StallMeter;

// A 4000 x 3000 picture with fine detail, so it compresses like a photo rather than a flat fill.
QImage photo()
{
    QImage image(4000, 3000, QImage::Format_RGB32);
    QRandomGenerator random(7);
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int noise = int(random.bounded(48));
            line[x] = qRgb((x / 16 + noise) & 0xff, (y / 12 + noise) & 0xff, ((x + y) / 28 + noise) & 0xff);
        }
    }
    return image;
}

// Resident memory in MB.
double residentMB()
{
    return double(test::processMemoryKiB(QCoreApplication::applicationPid(), "VmRSS")) / 1024;
}

// The tiles inside the scrolling pane's viewport, and how many of them show their photo.
int visibleTiles(ArtifactInspectorView &inspector, int *loaded)
{
    QWidget *viewport = inspector.scrollArea()->viewport();
    ImportedPhotoGridView *tray = inspector.photoTray();
    // The part of the grid the viewport shows, in the grid's coordinates.
    const QRect shown =
        QRect(tray->grid()->mapFrom(viewport, QPoint(0, 0)), viewport->size()).intersected(tray->grid()->rect());
    int visible = 0;
    *loaded = 0;
    if (shown.isEmpty())
        return 0;
    const int first = shown.top() / (ImportedPhotoThumbnail::kSide + 10) * tray->columnCount();
    for (int row = first; row < tray->count(); ++row) {
        const QRect where = tray->tileRect(row);
        if (where.top() > shown.bottom())
            break;
        if (!where.intersects(shown))
            continue;
        ++visible;
        if (!tray->tile(row).image.isNull())
            ++*loaded;
    }
    return visible;
}

// Runs the event loop until every visible tile shows its photo, looking every 10 ms; the time
// taken in ms.
double untilVisibleLoaded(ArtifactInspectorView &inspector, StallMeter &meter, double *stall, int *visible)
{
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    QTimer check;
    double elapsed = 0;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        int loaded = 0;
        *visible = visibleTiles(inspector, &loaded);
        if ((*visible > 0 && loaded == *visible) || clock.elapsed() > 120000) {
            elapsed = clock.nsecsElapsed() / 1e6;
            if (loaded < *visible)
                std::fprintf(stderr, "gave up: %d of %d visible tiles loaded\n", loaded, *visible);
            loop.quit();
        }
    });
    meter.start();
    check.start(10);
    loop.exec();
    *stall = meter.stop();
    return elapsed;
}

// The main thread's processor time so far, in ms: unlike the clock, it leaves out the time the
// thread waited for a processor while other programs (or the decoding workers) had them all.
double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

struct Scrolled {
    double longestStepMs = 0; // moving the bar and repainting what it shows
    double longestStepCpuMs = 0;
    double longestStallMs = 0;
    int steps = 0;
};

// Moves the scroll bar to each of `positions`, one every 16 ms as frames come, and repaints at
// once what the pane then shows, the way a window repaints between two frames.
Scrolled scroll(ArtifactInspectorView &inspector, StallMeter &meter, const QList<int> &positions)
{
    QScrollBar *bar = inspector.scrollArea()->verticalScrollBar();
    QWidget *viewport = inspector.scrollArea()->viewport();
    Scrolled result;
    QEventLoop loop;
    QTimer frame;
    frame.setTimerType(Qt::PreciseTimer);
    QObject::connect(&frame, &QTimer::timeout, &loop, [&] {
        if (result.steps == positions.size()) {
            loop.quit();
            return;
        }
        QElapsedTimer step;
        step.start();
        const double cpu = threadCpuMs();
        bar->setValue(positions.at(result.steps++));
        viewport->repaint();
        result.longestStepMs = std::max(result.longestStepMs, step.nsecsElapsed() / 1e6);
        result.longestStepCpuMs = std::max(result.longestStepCpuMs, threadCpuMs() - cpu);
    });
    meter.start();
    frame.start(16);
    loop.exec();
    result.longestStallMs = meter.stop();
    return result;
}

int runOne(int count)
{
    QTemporaryDir folder;
    const QString original = folder.filePath(QStringLiteral("original.jpeg.tmp"));
    {
        QElapsedTimer clock;
        clock.start();
        if (!photo().save(original, "JPEG", 90)) {
            std::fprintf(stderr, "could not write the photo\n");
            return 1;
        }
        std::printf("made one %s-byte 4000x3000 JPEG in %lld ms\n", qPrintable(QString::number(QFileInfo(original).size())),
                    clock.elapsed());
    }
    // A file takes at most 65,000 names on ext4: a copy of it for every 50,000.
    constexpr int kNamesPerCopy = 50000;
    for (int i = 0; i < count; ++i) {
        const QString source = i < kNamesPerCopy ? original : original + QString::number(i / kNamesPerCopy);
        if (i % kNamesPerCopy == 0 && source != original && !QFile::copy(original, source)) {
            std::fprintf(stderr, "could not copy the photo\n");
            return 1;
        }
        const QByteArray name = folder.filePath(QStringLiteral("IMG_%1.jpg").arg(i, 6, 10, QLatin1Char('0'))).toLocal8Bit();
        if (::link(source.toLocal8Bit().constData(), name.constData()) != 0) {
            std::perror("link");
            return 1;
        }
    }

    {
        QElapsedTimer clock;
        clock.start();
        constexpr int kRounds = 5;
        for (int i = 0; i < kRounds; ++i)
            ThumbnailLoader::decodeThumbnail(original, 64);
        std::printf("one thumbnail decoded (scaled while reading, cropped) in %.1f ms\n",
                    clock.nsecsElapsed() / 1e6 / kRounds);
    }

    test::FakeServices fakes;
    AppModel model(fakes.services());
    fakes.lightroom.reply = QStringLiteral("Lightroom Classic: Imported %1 photos from folder").arg(count);
    model.setPromptText(QStringLiteral("import photos from ") + folder.path());
    model.submitPrompt();
    while (model.importedPhotos().size() < count)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    const double before = residentMB();

    StallMeter meter;
    QElapsedTimer build;
    build.start();
    ArtifactInspectorView inspector(model);
    inspector.resize(560, 820);
    inspector.show();
    // The first paint (which also asks for the visible thumbnails) is part of the one stall of
    // showing the pane; the first text drawn in the process also loads the fonts.
    inspector.repaint();
    const double buildMs = build.nsecsElapsed() / 1e6;

    double stall = 0;
    int visible = 0;
    const double firstMs = untilVisibleLoaded(inspector, meter, &stall, &visible);
    std::printf("tray of %d photos: pane built, shown and first painted in %.1f ms (one stall); memory %.0f MB, "
                "%.0f MB before the pane\n",
                count, buildMs, residentMB(), before);
    std::printf("  every visible tile (%d) has its thumbnail after %.1f ms; longest main-thread stall meanwhile %.1f ms\n",
                visible, firstMs, stall);

    QScrollBar *bar = inspector.scrollArea()->verticalScrollBar();
    QList<int> wheel;
    for (int i = 1; i <= 120; ++i)
        wheel.append(std::min(bar->maximum(), i * 3 * bar->singleStep()));
    const Scrolled byWheel = scroll(inspector, meter, wheel);
    std::printf("  wheel, %d frames of 3 lines: longest repaint of a frame %.2f ms (%.2f ms of processor time); "
                "longest stall %.1f ms\n",
                byWheel.steps, byWheel.longestStepMs, byWheel.longestStepCpuMs, byWheel.longestStallMs);

    QList<int> drag;
    for (int i = 1; i <= 120; ++i)
        drag.append(int(qint64(bar->maximum()) * i / 120));
    const Scrolled byDrag = scroll(inspector, meter, drag);
    std::printf("  scroll bar dragged top to bottom in %d frames (to %d px): longest repaint of a frame %.2f ms "
                "(%.2f ms of processor time); longest stall %.1f ms\n",
                byDrag.steps, bar->maximum(), byDrag.longestStepMs, byDrag.longestStepCpuMs, byDrag.longestStallMs);

    const double scrolledMs = untilVisibleLoaded(inspector, meter, &stall, &visible);
    std::printf("  at the end: %d visible tiles loaded after %.1f ms; longest stall %.1f ms\n", visible, scrolledMs,
                stall);

    bar->setValue(0);
    meter.start();
    for (int i = 0; i < 20; ++i)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    int loaded = 0;
    visible = visibleTiles(inspector, &loaded);
    std::printf("  back at the top: %d of %d visible tiles shown from the cache at once; longest stall %.1f ms\n",
                loaded, visible, meter.stop());

    // The same folder imported again into a model whose pane is already on screen, as a user
    // does: from the moment the photos reach the model until the tray is painted.
    test::FakeServices otherFakes;
    AppModel other(otherFakes.services());
    otherFakes.lightroom.reply = fakes.lightroom.reply;
    ArtifactInspectorView shown(other);
    shown.resize(560, 820);
    shown.show();
    shown.repaint();
    QElapsedTimer arrival;
    QObject::connect(&other, &AppModel::importedPhotosChanged, &shown, [&] { arrival.start(); });
    other.setPromptText(QStringLiteral("import photos from ") + folder.path());
    meter.start();
    other.submitPrompt();
    while (other.importedPhotos().size() < count)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    shown.repaint();
    const double paintedMs = arrival.nsecsElapsed() / 1e6;
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    std::printf("  imported into a pane on screen: tray painted %.1f ms after the photos reached the model; longest "
                "stall of the whole import (the model's listing of the folder included) %.1f ms\n",
                paintedMs, meter.stop());
    std::fflush(stdout);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc > 1)
        return runOne(std::max(1, atoi(argv[1])));

    // Each size in a process of its own, so each pays for its first paint (fonts included) and
    // its memory is its own.
    int status = 0;
    for (const int count : {500, 20000, 200000}) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(), {QString::number(count)});
        if (!child.waitForFinished(-1) || child.exitCode() != 0)
            status = 1;
    }
    return status;
}
