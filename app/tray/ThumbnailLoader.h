#pragma once

#include <QCache>
#include <QDateTime>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QString>
#include <QThreadPool>

#include <deque>

namespace korvane {

// Square thumbnails of photo files for the tray. A 12-megapixel photo takes far too long to
// decode for the main thread to do it for hundreds of tiles, so files are decoded on worker
// threads, already scaled down while decoding, turned upright by their EXIF orientation and
// cropped to fill the square. Results are cached per file and dropped when the file's time or
// size on disk changes, so a tile shows what the file holds now. The newest requests go first,
// and only the latest few hundred wait: after a fast scroll through thousands of photos, those
// scrolled past are not decoded unless they are shown again.
class ThumbnailLoader : public QObject {
    Q_OBJECT

public:
    enum class State { Loading, Ready, Undecodable };
    // A few screenfuls of tiles.
    static constexpr int kMaxWaiting = 256;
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
    // none runs or waits yet; `thumbnailReady` follows once it ends, either way, unless newer
    // requests pushed it out of the queue first (then the next call asks again).
    // With `lookAtFile` false, a file looked at since the last `lookAgain()` (or one waiting or
    // decoding) is answered from what is known, without asking the file system: a screenful of
    // tiles repainted while scrolling is then no screenful of file lookups.
    Thumbnail thumbnail(const QString &path, bool lookAtFile = true);
    // The next request for each file looks at the file on disk again.
    void lookAgain() { ++m_round; }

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
        int round = -1; // when the file was last seen to match the stamp
    };
    struct Request {
        QString path;
        Stamp stamp;
    };
    static Stamp stampOf(const QString &path);
    void startWaiting();
    void finished(const QString &path, Stamp stamp, QImage image);

    int m_pixelSize;
    QCache<QString, Entry> m_cache;
    QSet<QString> m_asked; // waiting or decoding
    std::deque<Request> m_waiting; // newest at the back
    int m_decoding = 0;
    int m_round = 0;

    QThreadPool m_pool;
};

} // namespace korvane
