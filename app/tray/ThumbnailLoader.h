#pragma once

#include <QCache>
#include <QDateTime>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QString>
#include <QThreadPool>

namespace korvane {

// Square thumbnails of photo files for the tray. A 12-megapixel photo takes far too long to
// decode for the main thread to do it for hundreds of tiles, so files are decoded on worker
// threads, already scaled down while decoding, turned upright by their EXIF orientation and
// cropped to fill the square. Results are cached per file and dropped when the file's time or
// size on disk changes, so a tile shows what the file holds now.
class ThumbnailLoader : public QObject {
    Q_OBJECT

public:
    enum class State { Loading, Ready, Undecodable };
    struct Thumbnail {
        State state = State::Loading;
        QImage image; // pixelSize x pixelSize when ready
    };

    // `pixelSize`: the side of the square in device pixels.
    explicit ThumbnailLoader(int pixelSize, QObject *parent = nullptr);
    // Waits for the decodes that already run; queued ones are dropped.
    ~ThumbnailLoader() override;

    int pixelSize() const { return m_pixelSize; }

    // What to show for the file now. Starts a decode when nothing current is cached for it and
    // none runs yet; `thumbnailReady` follows once it ends, either way.
    Thumbnail thumbnail(const QString &path);

    // Reads the file as an upright square of `pixelSize`, decoding no more pixels than that needs.
    // A null image when the file cannot be read as an image (missing, a folder, a format Qt has no
    // decoder for, such as raw files and HEIC).
    static QImage decodeThumbnail(const QString &path, int pixelSize);

Q_SIGNALS:
    void thumbnailReady(const QString &path);

private:
    struct Stamp {
        QDateTime modified;
        qint64 size = -1;
        bool operator==(const Stamp &) const = default;
    };
    struct Entry {
        Stamp stamp;
        QImage image; // null: undecodable
    };
    static Stamp stampOf(const QString &path);
    void finished(const QString &path, Stamp stamp, QImage image);

    int m_pixelSize;
    QCache<QString, Entry> m_cache;
    QSet<QString> m_running;
    int m_requests = 0; // also the priority of the latest decode

    QThreadPool m_pool;
};

} // namespace korvane
