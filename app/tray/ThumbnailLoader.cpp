#include "app/tray/ThumbnailLoader.h"

#include <QFileInfo>
#include <QImageReader>

#include <algorithm>
#include <cmath>

namespace korvane {

namespace {
// About 48 MB of decoded thumbnails; a tray of a thousand photos at twice the pixel density fits.
constexpr qsizetype kCacheBytes = 48 * 1024 * 1024;
} // namespace

ThumbnailLoader::ThumbnailLoader(int pixelSize, QObject *parent) : QObject(parent), m_pixelSize(pixelSize)
{
    m_cache.setMaxCost(kCacheBytes);
    // Decoding is bound by the processor: use half the cores, so the interface and the rest of
    // the machine keep theirs.
    m_pool.setMaxThreadCount(std::max(2, QThread::idealThreadCount() / 2));
}

ThumbnailLoader::~ThumbnailLoader()
{
    m_pool.clear();
    m_pool.waitForDone();
}

ThumbnailLoader::Stamp ThumbnailLoader::stampOf(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return {};
    return {info.lastModified(), info.size()};
}

ThumbnailLoader::Thumbnail ThumbnailLoader::thumbnail(const QString &path, bool lookAtFile)
{
    Entry *entry = m_cache.object(path);
    const auto known = [entry] {
        return Thumbnail{entry->image.isNull() ? State::Undecodable : State::Ready, entry->image};
    };
    if (!lookAtFile) {
        if (m_asked.contains(path))
            return {State::Loading, entry ? entry->image : QImage()};
        if (entry && entry->round == m_round)
            return known();
    }
    const Stamp stamp = stampOf(path);
    if (entry && entry->stamp == stamp) {
        entry->round = m_round;
        return known();
    }
    if (stamp.size < 0) {
        // Nothing to read: no need to ask a worker.
        m_cache.insert(path, new Entry{stamp, {}, m_round}, 1);
        return {State::Undecodable, {}};
    }
    if (!m_asked.contains(path)) {
        m_asked.insert(path);
        m_waiting.push_back({path, stamp});
        if (m_waiting.size() > kMaxWaiting) {
            m_asked.remove(m_waiting.front().path);
            m_waiting.pop_front();
        }
        startWaiting();
    }
    // While a newer version of the file decodes, its older picture beats the placeholder.
    return {State::Loading, entry ? entry->image : QImage()};
}

void ThumbnailLoader::startWaiting()
{
    // Requests wait here rather than in the pool, so that they can be dropped, and the newest
    // is taken first: after a scroll, the tiles now on screen go before those that scrolled away.
    while (m_decoding < m_pool.maxThreadCount() && !m_waiting.empty()) {
        Request request = std::move(m_waiting.back());
        m_waiting.pop_back();
        ++m_decoding;
        const int side = m_pixelSize;
        m_pool.start([this, request = std::move(request), side] {
            QImage image = decodeThumbnail(request.path, side);
            // The loader waits for running decodes in its destructor, so it is alive here; the
            // queued call is dropped with it if it is destroyed before the call is delivered.
            QMetaObject::invokeMethod(
                this,
                [this, path = request.path, stamp = request.stamp, image = std::move(image)]() mutable {
                    finished(path, stamp, std::move(image));
                },
                Qt::QueuedConnection);
        });
    }
}

void ThumbnailLoader::finished(const QString &path, Stamp stamp, QImage image)
{
    --m_decoding;
    m_asked.remove(path);
    const qsizetype cost = std::max<qsizetype>(1, image.sizeInBytes());
    m_cache.insert(path, new Entry{stamp, std::move(image), m_round}, cost);
    startWaiting();
    Q_EMIT thumbnailReady(path);
}

QImage ThumbnailLoader::decodeThumbnail(const QString &path, int pixelSize)
{
    if (!QFileInfo(path).isFile() || pixelSize <= 0)
        return {};
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QSize stored = reader.size();
    if (stored.isValid() && std::min(stored.width(), stored.height()) > pixelSize) {
        // Ask the decoder for the smallest picture whose shorter side still covers the square;
        // JPEG decodes at a fraction of the cost that way. Orientation does not change the
        // shorter side, so the stored size serves.
        const double factor = double(pixelSize) / std::min(stored.width(), stored.height());
        reader.setScaledSize(QSize(std::max(pixelSize, int(std::ceil(stored.width() * factor))),
                                   std::max(pixelSize, int(std::ceil(stored.height() * factor)))));
    }
    const QImage image = reader.read();
    if (image.isNull())
        return {};
    // Fill the square and cut off what overhangs, keeping the middle.
    const QImage filled = image.scaled(pixelSize, pixelSize, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    return filled
        .copy((filled.width() - pixelSize) / 2, (filled.height() - pixelSize) / 2, pixelSize, pixelSize)
        .convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

} // namespace korvane
