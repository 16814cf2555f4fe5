#include "app/inspector/ArtifactInspectorView.h"
#include "app/kit/PlainText.h"
#include "app/tray/ImportedPhotoGridView.h"
#include "app/tray/ThumbnailLoader.h"
#include "tests/app/PaneFixtures.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QHelpEvent>
#include <QTest>
#include <QToolTip>

using namespace korvane;
using namespace korvane::test;

class TestPhotoTray : public QObject {
    Q_OBJECT

    std::unique_ptr<PaneFixture> f;
    std::unique_ptr<ImportedPhotoGridView> tray;

    // Three photos, in the file viewer's order: a JPEG turned by its EXIF data, a plain JPEG and
    // a raw file Qt cannot decode. The import selects all three.
    void importThree()
    {
        f->importPhotos({{QStringLiteral("IMG_1.jpg"), jpegWithOrientation(halvesImage(300, 200), 6)},
                         {QStringLiteral("IMG_2.jpg"), jpegBytes()},
                         {QStringLiteral("IMG_3.CR2"), QByteArray("II*\x00\x10\x00\x00\x00CR\x02\x00", 12)}});
        QCOMPARE(f->model.importedPhotos().size(), 3);
        showTray();
    }
    void showTray(QSize size = {300, 200})
    {
        tray = std::make_unique<ImportedPhotoGridView>(f->model, GridColumn{});
        tray->resize(size);
        tray->show();
    }
    ImportedPhotoThumbnail::Layers tile(int row) const { return tray->tile(row); }
    void click(int row, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::mouseClick(tray->grid(), Qt::LeftButton, modifiers, tray->tileRect(row).center());
    }
    QSet<QUuid> ids(const QList<int> &rows) const
    {
        QSet<QUuid> result;
        for (int i : rows)
            result.insert(f->model.importedPhotos().at(i).id);
        return result;
    }

private Q_SLOTS:
    void init() { f = std::make_unique<PaneFixture>(); }
    void cleanup()
    {
        tray.reset();
        f.reset();
    }

    void tilesFollowTheModel()
    {
        importThree();
        QCOMPARE(tray->caption(), QStringLiteral("IMPORTED PHOTOS"));
        QCOMPARE(tray->count(), 3);
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(tray->photos().photo(i), f->model.importedPhotos().at(i));
            // Hover help is the file's name as it is, never markup.
            QCOMPARE(tray->helpAt(tray->tileRect(i).center()), QStringLiteral("IMG_%1").arg(i + 1));
            QVERIFY(tile(i).selected);
        }
        // Between the tiles there is nothing to click and no help.
        const QPoint gap = tray->tileRect(0).topRight() + QPoint(5, 10);
        QCOMPARE(tray->rowAt(gap), -1);
        QVERIFY(tray->helpAt(gap).isEmpty());
    }

    // The tip Qt shows is the name as written, markup and all, never read as rich text.
    void hoverHelpIsPlainText()
    {
        f->importPhotos({{QStringLiteral("<b>IMG & <i>co.jpg"), jpegBytes(8, 8)}});
        showTray();
        QVERIFY(QTest::qWaitForWindowExposed(tray.get()));
        const auto hover = [&](QPoint at) {
            QHelpEvent event(QEvent::ToolTip, at, tray->grid()->mapToGlobal(at));
            QCoreApplication::sendEvent(tray->grid(), &event);
            return QToolTip::text();
        };
        const QRect tile = tray->tileRect(0);
        QCOMPARE(hover(tile.center()), kit::plainToolTip(QStringLiteral("<b>IMG & <i>co")));
        QCOMPARE(hover(ImportedPhotoThumbnail::removeButtonRect(tile).center()),
                 kit::plainToolTip(QStringLiteral("Remove from tray")));
        QToolTip::hideText();
    }

    void clicksSelect_data()
    {
        QTest::addColumn<int>("clicked");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("atCorner");
        QTest::addColumn<QList<int>>("before");
        QTest::addColumn<QList<int>>("after");
        QTest::newRow("plain click makes it the only one") << 1 << int(Qt::NoModifier) << false << QList{0, 1, 2} << QList{1};
        QTest::newRow("ctrl-click deselects a selected one") << 1 << int(Qt::ControlModifier) << false << QList{0, 1} << QList{0};
        QTest::newRow("ctrl-click adds an unselected one") << 2 << int(Qt::ControlModifier) << false << QList{0} << QList{0, 2};
        QTest::newRow("shift-click adds") << 2 << int(Qt::ShiftModifier) << false << QList{1} << QList{1, 2};
        QTest::newRow("shift-click deselects") << 1 << int(Qt::ShiftModifier) << false << QList{1} << QList<int>{};
        // An unselected tile's remove button is hidden and takes no clicks.
        QTest::newRow("where an unselected tile has no button") << 2 << int(Qt::NoModifier) << true << QList{0} << QList{2};
    }
    void clicksSelect()
    {
        QFETCH(int, clicked);
        QFETCH(int, modifiers);
        QFETCH(bool, atCorner);
        QFETCH(QList<int>, before);
        QFETCH(QList<int>, after);
        importThree();
        // Reach the starting selection through clicks too.
        click(before.first());
        for (int i : before.mid(1))
            click(i, Qt::ControlModifier);
        const QPoint at = atCorner ? ImportedPhotoThumbnail::removeButtonRect(tray->tileRect(clicked)).center()
                                   : tray->tileRect(clicked).center();
        QTest::mouseClick(tray->grid(), Qt::LeftButton, Qt::KeyboardModifiers(modifiers), at);
        QCOMPARE(f->model.selectedImportedPhotoIDs(), ids(after));
        QCOMPARE(f->model.importedPhotos().size(), 3);
        for (int i = 0; i < 3; ++i) {
            const bool selected = after.contains(i);
            QCOMPARE(tile(i).selected, selected);
            QCOMPARE(!tile(i).removeButton.isEmpty(), selected);
            QCOMPARE(tile(i).symbols.contains(QStringLiteral("checkmark.circle.fill")), selected);
            QCOMPARE(tile(i).symbols.contains(QStringLiteral("xmark.circle.fill")), selected);
        }
    }

    void removeButtonRemovesOnlyItsPhoto()
    {
        importThree();
        click(0);
        click(1, Qt::ControlModifier);
        const ImportedPhotoAsset second = f->model.importedPhotos().at(1);
        const QRect remove = tile(1).removeButton;
        // In the top-trailing corner, 4 pixels in, above the check mark.
        QCOMPARE(remove.topRight(), tray->tileRect(1).topRight() + QPoint(-4, 4));
        QCOMPARE(tile(1).symbols.last(), QStringLiteral("xmark.circle.fill"));
        QCOMPARE(tray->helpAt(remove.center()), QStringLiteral("Remove from tray"));

        // Pressed on the button and let go elsewhere is no click.
        QTest::mousePress(tray->grid(), Qt::LeftButton, {}, remove.center());
        QTest::mouseRelease(tray->grid(), Qt::LeftButton, {}, tray->tileRect(1).center());
        QCOMPARE(f->model.importedPhotos().size(), 3);
        QCOMPARE(f->model.selectedImportedPhotoIDs(), ids({0, 1}));

        QTest::mouseClick(tray->grid(), Qt::LeftButton, {}, remove.center());
        QCOMPARE(f->model.importedPhotos().size(), 2);
        QVERIFY(!f->model.importedPhotos().contains(second));
        // The other selected photo stays selected; the click did not select anything else.
        QCOMPARE(f->model.selectedImportedPhotoIDs(), ids({0}));
        QCOMPARE(tray->count(), 2);
        QCOMPARE(tray->photos().photo(1).displayName, QStringLiteral("IMG_3"));
        QVERIFY(!tile(1).selected);
        // The model takes no other action for it.
        QVERIFY(f->fakes.lightroom.calls.size() == 1 && f->fakes.lightroom.calls.first().startsWith("import"));
    }

    void thumbnailsUprightOrPlaceholder()
    {
        importThree();
        // Tiles read their files when first painted, on workers.
        QTRY_VERIFY_WITH_TIMEOUT((tray->grab(), !tile(0).image.isNull() && !tile(1).image.isNull()), 10000);
        const QImage upright = tile(0).image;
        QVERIFY(isReddish(upright.pixelColor(upright.width() / 2, 4)));
        QVERIFY(isBluish(upright.pixelColor(upright.width() / 2, upright.height() - 5)));
        // What is painted is that picture, inside the rounded outline.
        const QImage shown = tray->grid()->grab().toImage();
        QVERIFY(isReddish(shown.pixelColor(tray->tileRect(0).center().x(), 8)));
        QVERIFY(isBluish(shown.pixelColor(tray->tileRect(0).center().x(), 56)));

        // A file rewritten on disk shows its new content once the tray changes (here: a click).
        QImage blue(300, 200, QImage::Format_RGB32);
        blue.fill(Qt::blue);
        QVERIFY(blue.save(f->photoPath("IMG_2.jpg"), "JPEG", 100));
        click(1);
        QTRY_VERIFY_WITH_TIMEOUT((tray->grab(), isBluish(tile(1).image.pixelColor(6, 32))), 10000);

        // The raw file stays a placeholder with the photo symbol; its hover help still names it.
        QTRY_VERIFY(tray->loader().thumbnail(f->photoPath("IMG_3.CR2")).state == ThumbnailLoader::State::Undecodable);
        QVERIFY(tile(2).image.isNull());
        QCOMPARE(tile(2).symbols.first(), QStringLiteral("photo"));
        QCOMPARE(tray->helpAt(tray->tileRect(2).center()), QStringLiteral("IMG_3"));
    }

    void columnsAre64PixelsWith10Between_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("columns");
        QTest::newRow("narrower than a tile") << 30 << 1;
        QTest::newRow("one tile") << 64 << 1;
        QTest::newRow("just short of two") << 137 << 1;
        QTest::newRow("two") << 138 << 2;
        QTest::newRow("wide") << 400 << 5;
    }
    void columnsAre64PixelsWith10Between()
    {
        QFETCH(int, width);
        QFETCH(int, columns);
        QList<std::pair<QString, QByteArray>> files;
        for (int i = 0; i < 7; ++i)
            files.append({QStringLiteral("P%1.jpg").arg(i), jpegBytes(8, 8)});
        f->importPhotos(files);
        showTray({width, 600});
        QCOMPARE(tray->columnCount(), columns);
        for (int i = 0; i < 7; ++i)
            QCOMPARE(tray->tileRect(i), QRect((i % columns) * 74, (i / columns) * 74, 64, 64));
    }

    // A long tray in a narrow pane: it stays inside the pane, with no column cut off at its
    // edge, and the tiles scrolled into view far down are painted with their pictures.
    void longTrayFitsThePaneAndPaintsWhereScrolled()
    {
        QList<std::pair<QString, QByteArray>> files;
        for (int i = 0; i < 300; ++i)
            files.append({QStringLiteral("IMG_%1.jpg").arg(i, 3, 10, QLatin1Char('0')), jpegBytes(40, 40)});
        f->importPhotos(files);
        ArtifactInspectorView inspector(f->model);
        inspector.resize(420, 600);
        inspector.show();
        QVERIFY(QTest::qWaitForWindowExposed(&inspector));
        ImportedPhotoGridView *shown = inspector.photoTray();
        QVERIFY(shown);
        QWidget *viewport = inspector.scrollArea()->viewport();
        QVERIFY(shown->mapTo(viewport, QPoint(shown->width(), 0)).x() <= viewport->width());
        const int columns = shown->columnCount();
        QCOMPARE(columns, (shown->width() + 10) / 74);
        QVERIFY(columns * 74 - 10 <= shown->width());

        QScrollBar *bar = inspector.scrollArea()->verticalScrollBar();
        QTRY_VERIFY(bar->maximum() > 0);
        const int last = shown->count() - 1;
        const QRect lastTile = shown->tileRect(last);
        bar->setValue(shown->grid()->mapTo(inspector.scrollArea()->widget(), lastTile.topLeft()).y() - 100);
        const auto lastTileShown = [&] {
            const QImage seen = viewport->grab().toImage();
            const QPoint at = shown->grid()->mapTo(viewport, lastTile.center() - QPoint(16, 0));
            return isReddish(seen.pixelColor(at));
        };
        QTRY_VERIFY_WITH_TIMEOUT(lastTileShown(), 10000);
        QCOMPARE(shown->rowAt(lastTile.center()), last);
    }
};

QTEST_MAIN(TestPhotoTray)
#include "tst_phototray.moc"
