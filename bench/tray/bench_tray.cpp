// Shows the inspector with a tray of 500 JPEG photos of 12 megapixels and measures how long it
// takes until every tile on screen has its thumbnail, and the main thread's longest stall in
// that time (the longest gap between ticks of a 1 ms timer). Then scrolls to the end of the tray
// and measures the same again. The photos are made here: one picture encoded once, its file
// linked under 500 names (each name is decoded on its own; linking spares 1.5 GB of disk).
//
// Run: build/dev/bench/tray/bench_tray [count]   (QT_QPA_PLATFORM=offscreen without a display)

#include "app/inspector/ArtifactInspectorView.h"
#include "app/tray/ImportedPhotoGridView.h"
#include "app/tray/ThumbnailLoader.h"
#include "tests/model/ModelFakes.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>

#include <unistd.h>

#include <algorithm>
#include <cstdio>

using namespace korvane;

namespace {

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

// The longest gap between ticks of a fast timer on the main thread.
class StallMeter : public QObject {
public:
    StallMeter()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            m_longest = std::max(m_longest, now - m_last);
            m_last = now;
        });
    }
    void start()
    {
        m_longest = 0;
        m_clock.start();
        m_last = 0;
        m_timer.start();
    }
    double stop()
    {
        m_timer.stop();
        return m_longest / 1e6;
    }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
};

// The tiles inside the scrolling pane's viewport, and how many of them show their photo.
int visibleTiles(ArtifactInspectorView &inspector, int *loaded)
{
    QWidget *viewport = inspector.scrollArea()->viewport();
    const QRect shown = viewport->rect();
    int visible = 0;
    *loaded = 0;
    for (ImportedPhotoThumbnail *tile : inspector.photoTray()->tiles()) {
        const QRect where(tile->mapTo(viewport, QPoint(0, 0)), tile->size());
        if (!where.intersects(shown))
            continue;
        ++visible;
        if (!tile->isShowingPlaceholder())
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

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const int count = argc > 1 ? std::max(1, atoi(argv[1])) : 500;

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
    for (int i = 0; i < count; ++i) {
        const QByteArray name = folder.filePath(QStringLiteral("IMG_%1.jpg").arg(i, 4, 10, QLatin1Char('0'))).toLocal8Bit();
        if (::link(original.toLocal8Bit().constData(), name.constData()) != 0) {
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
    std::printf("tray of %d photos: pane built, shown and first painted in %.1f ms (one stall)\n", count, buildMs);
    std::printf("  every visible tile (%d) has its thumbnail after %.1f ms; longest main-thread stall meanwhile %.1f ms\n",
                visible, firstMs, stall);

    QScrollBar *bar = inspector.scrollArea()->verticalScrollBar();
    inspector.scrollArea()->ensureWidgetVisible(inspector.photoTray()->tiles().last());
    const double scrolledMs = untilVisibleLoaded(inspector, meter, &stall, &visible);
    std::printf("  scrolled to the end: %d visible tiles loaded after %.1f ms; longest stall %.1f ms\n", visible,
                scrolledMs, stall);

    bar->setValue(0);
    meter.start();
    for (int i = 0; i < 20; ++i)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    int loaded = 0;
    visible = visibleTiles(inspector, &loaded);
    std::printf("  back at the top: %d of %d visible tiles shown from the cache at once; longest stall %.1f ms\n",
                loaded, visible, meter.stop());
    return 0;
}
