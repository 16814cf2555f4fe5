#include "app/tray/ThumbnailLoader.h"
#include "tests/app/PhotoFixtures.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

using namespace korvane;
using namespace korvane::test;

class TestThumbnailLoader : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString path(const QString &name) const { return m_dir.filePath(name); }

private Q_SLOTS:
    void decodesUprightSquare_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        // Larger than the square: the decoder scales while reading; smaller: scaled up to fill.
        QTest::newRow("large") << 2400 << 1200;
        QTest::newRow("small") << 40 << 20;
    }
    void decodesUprightSquare()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        const QString file = path(QStringLiteral("rotated.jpg"));
        writeFile(file, jpegWithOrientation(halvesImage(width, height), 6));

        const QImage image = ThumbnailLoader::decodeThumbnail(file, 64);
        QCOMPARE(image.size(), QSize(64, 64));
        // A quarter turn clockwise brings the left (red) half to the top.
        QVERIFY(isReddish(image.pixelColor(32, 6)));
        QVERIFY(isBluish(image.pixelColor(32, 57)));
    }

    void withoutOrientationKeepsSides()
    {
        const QString file = path(QStringLiteral("plain.jpg"));
        QVERIFY(halvesImage(300, 200).save(file, "JPEG"));
        const QImage image = ThumbnailLoader::decodeThumbnail(file, 64);
        QVERIFY(isReddish(image.pixelColor(6, 32)));
        QVERIFY(isBluish(image.pixelColor(57, 32)));
    }

    void undecodableFilesGiveNoImage_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("raw file") << "IMG_1.CR2" << QByteArray("II*\x00\x10\x00\x00\x00CR\x02\x00", 12);
        QTest::newRow("heic") << "IMG_2.HEIC" << QByteArray("\x00\x00\x00\x18" "ftypheic", 12);
        QTest::newRow("truncated jpeg") << "broken.jpg" << QByteArray("\xff\xd8\xff\xe0", 4);
        QTest::newRow("empty") << "empty.png" << QByteArray();
    }
    void undecodableFilesGiveNoImage()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        writeFile(path(name), content);
        QVERIFY(ThumbnailLoader::decodeThumbnail(path(name), 64).isNull());
    }

    void loadsOnWorkerAndCaches()
    {
        const QString file = path(QStringLiteral("cached.jpg"));
        QVERIFY(halvesImage(800, 600).save(file, "JPEG"));
        ThumbnailLoader loader(64);
        QSignalSpy ready(&loader, &ThumbnailLoader::thumbnailReady);

        QCOMPARE(loader.thumbnail(file).state, ThumbnailLoader::State::Loading);
        // Asking again while it decodes starts no second decode.
        QCOMPARE(loader.thumbnail(file).state, ThumbnailLoader::State::Loading);
        QVERIFY(ready.wait(10000));
        QCOMPARE(ready.count(), 1);
        QCOMPARE(ready.first().first().toString(), file);
        const auto done = loader.thumbnail(file);
        QCOMPARE(done.state, ThumbnailLoader::State::Ready);
        QCOMPARE(done.image.size(), QSize(64, 64));
        QTest::qWait(50);
        QCOMPARE(ready.count(), 1);
    }

    void changedFileIsReadAgain()
    {
        const QString file = path(QStringLiteral("changing.jpg"));
        QVERIFY(halvesImage(300, 200).save(file, "JPEG"));
        ThumbnailLoader loader(64);
        QSignalSpy ready(&loader, &ThumbnailLoader::thumbnailReady);
        loader.thumbnail(file);
        QVERIFY(ready.wait(10000));
        QVERIFY(isReddish(loader.thumbnail(file).image.pixelColor(6, 32)));

        // Now all blue, and larger, so its size on disk differs even within one second.
        QImage blue(500, 400, QImage::Format_RGB32);
        blue.fill(Qt::blue);
        QVERIFY(blue.save(file, "JPEG", 100));
        const auto stale = loader.thumbnail(file);
        QCOMPARE(stale.state, ThumbnailLoader::State::Loading);
        QVERIFY(!stale.image.isNull()); // the old picture stands in meanwhile
        QVERIFY(ready.wait(10000));
        QVERIFY(isBluish(loader.thumbnail(file).image.pixelColor(6, 32)));
    }

    // More requests than may wait at once: those pushed out of the queue are asked for again by
    // the next call, so every file still ends up decoded.
    void requestsPushedOutAreAskedAgain()
    {
        QStringList files;
        for (int i = 0; i < ThumbnailLoader::kMaxWaiting + 64; ++i) {
            files.append(path(QStringLiteral("many%1.jpg").arg(i)));
            QVERIFY(halvesImage(160, 120).save(files.last(), "JPEG"));
        }
        ThumbnailLoader loader(64);
        for (const QString &file : std::as_const(files))
            loader.thumbnail(file);
        const auto allReady = [&] {
            return std::all_of(files.cbegin(), files.cend(), [&](const QString &file) {
                return loader.thumbnail(file).state == ThumbnailLoader::State::Ready;
            });
        };
        QTRY_VERIFY_WITH_TIMEOUT(allReady(), 20000);
    }

    void missingFileAndFolderAreUndecodable()
    {
        ThumbnailLoader loader(64);
        // A moved file needs no worker.
        QCOMPARE(loader.thumbnail(path(QStringLiteral("gone.jpg"))).state, ThumbnailLoader::State::Undecodable);
        // A folder named like a photo is listed by the import; it decodes to nothing.
        QVERIFY(QDir(m_dir.path()).mkdir(QStringLiteral("folder.jpg")));
        QSignalSpy ready(&loader, &ThumbnailLoader::thumbnailReady);
        loader.thumbnail(path(QStringLiteral("folder.jpg")));
        QVERIFY(ready.wait(10000));
        QCOMPARE(loader.thumbnail(path(QStringLiteral("folder.jpg"))).state, ThumbnailLoader::State::Undecodable);
    }
};

QTEST_GUILESS_MAIN(TestThumbnailLoader)
#include "tst_thumbnailloader.moc"
