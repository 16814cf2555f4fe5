#include "app/kit/PlainText.h"
#include "app/kit/SymbolButton.h"
#include "app/tray/ImportedPhotoGridView.h"
#include "app/tray/ThumbnailLoader.h"
#include "tests/app/PaneFixtures.h"

#include <QTest>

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
        tray = std::make_unique<ImportedPhotoGridView>(f->model, GridColumn{});
        tray->resize(300, 200);
        tray->show();
    }
    ImportedPhotoThumbnail *tile(int index) const { return tray->tiles().at(index); }
    QSet<QUuid> ids(std::initializer_list<int> indexes) const
    {
        QSet<QUuid> result;
        for (int i : indexes)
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
        QCOMPARE(tray->tiles().size(), 3);
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(tile(i)->photo(), f->model.importedPhotos().at(i));
            // Hover help is the file's name as it is, never markup.
            QCOMPARE(kit::help(tile(i)), QStringLiteral("IMG_%1").arg(i + 1));
        }
        QVERIFY(tile(0)->isSelected() && tile(1)->isSelected() && tile(2)->isSelected());
    }

    void clicksSelect_data()
    {
        QTest::addColumn<int>("clicked");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QList<int>>("before");
        QTest::addColumn<QList<int>>("after");
        QTest::newRow("plain click makes it the only one") << 1 << int(Qt::NoModifier) << QList{0, 1, 2} << QList{1};
        QTest::newRow("ctrl-click deselects a selected one") << 1 << int(Qt::ControlModifier) << QList{0, 1} << QList{0};
        QTest::newRow("ctrl-click adds an unselected one") << 2 << int(Qt::ControlModifier) << QList{0} << QList{0, 2};
        QTest::newRow("shift-click adds") << 2 << int(Qt::ShiftModifier) << QList{1} << QList{1, 2};
        QTest::newRow("shift-click deselects") << 1 << int(Qt::ShiftModifier) << QList{1} << QList<int>{};
    }
    void clicksSelect()
    {
        QFETCH(int, clicked);
        QFETCH(int, modifiers);
        QFETCH(QList<int>, before);
        QFETCH(QList<int>, after);
        importThree();
        // Reach the starting selection through clicks too.
        QTest::mouseClick(tile(before.first()), Qt::LeftButton);
        for (int i : before.mid(1))
            QTest::mouseClick(tile(i), Qt::LeftButton, Qt::ControlModifier);
        QTest::mouseClick(tile(clicked), Qt::LeftButton, Qt::KeyboardModifiers(modifiers));
        QSet<QUuid> expected;
        for (int i : after)
            expected.insert(f->model.importedPhotos().at(i).id);
        QCOMPARE(f->model.selectedImportedPhotoIDs(), expected);
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(tile(i)->isSelected(), after.contains(i));
            QCOMPARE(tile(i)->removeButton()->isVisible(), after.contains(i));
            QCOMPARE(tile(i)->checkMarkSymbolName(), after.contains(i) ? QStringLiteral("checkmark.circle.fill") : QString());
        }
    }

    void removeButtonRemovesOnlyItsPhoto()
    {
        importThree();
        QTest::mouseClick(tile(0), Qt::LeftButton);
        QTest::mouseClick(tile(1), Qt::LeftButton, Qt::ControlModifier);
        const ImportedPhotoAsset second = f->model.importedPhotos().at(1);
        kit::SymbolButton *remove = tile(1)->removeButton();
        QCOMPARE(remove->symbolName(), QStringLiteral("xmark.circle.fill"));
        QCOMPARE(kit::help(remove), QStringLiteral("Remove from tray"));
        QTest::mouseClick(remove, Qt::LeftButton);

        QCOMPARE(f->model.importedPhotos().size(), 2);
        QVERIFY(!f->model.importedPhotos().contains(second));
        // The other selected photo stays selected; the click did not select anything else.
        QCOMPARE(f->model.selectedImportedPhotoIDs(), ids({0}));
        QCOMPARE(tray->tiles().size(), 2);
        QCOMPARE(tile(1)->photo().displayName, QStringLiteral("IMG_3"));
        QVERIFY(!tile(1)->isSelected());
        // The model takes no other action for it.
        QVERIFY(f->fakes.lightroom.calls.size() == 1 && f->fakes.lightroom.calls.first().startsWith("import"));
    }

    void thumbnailsUprightOrPlaceholder()
    {
        importThree();
        // Tiles read their files when first painted, on workers.
        QTRY_VERIFY_WITH_TIMEOUT((tray->grab(), !tile(0)->isShowingPlaceholder() && !tile(1)->isShowingPlaceholder()), 10000);
        const QImage upright = tile(0)->shownImage();
        QVERIFY(isReddish(upright.pixelColor(upright.width() / 2, 4)));
        QVERIFY(isBluish(upright.pixelColor(upright.width() / 2, upright.height() - 5)));

        // The raw file stays a placeholder with the photo symbol; its hover help still names it.
        QTRY_VERIFY(tray->loader().thumbnail(f->photoPath("IMG_3.CR2")).state == ThumbnailLoader::State::Undecodable);
        tray->grab();
        QVERIFY(tile(2)->isShowingPlaceholder());
        QCOMPARE(tile(2)->placeholderSymbolName(), QStringLiteral("photo"));
        QCOMPARE(kit::help(tile(2)), QStringLiteral("IMG_3"));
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
        tray = std::make_unique<ImportedPhotoGridView>(f->model, GridColumn{});
        tray->resize(width, 600);
        tray->show();
        QCOMPARE(tray->columnCount(), columns);
        for (int i = 0; i < 7; ++i) {
            QCOMPARE(tile(i)->size(), QSize(64, 64));
            QCOMPARE(tile(i)->pos(), QPoint((i % columns) * 74, (i / columns) * 74));
        }
    }
};

QTEST_MAIN(TestPhotoTray)
#include "tst_phototray.moc"
