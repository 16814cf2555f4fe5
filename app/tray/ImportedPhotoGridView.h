#pragma once

#include "core/records/ImportedPhotoAsset.h"

#include <QAbstractItemDelegate>
#include <QAbstractListModel>
#include <QCache>
#include <QPixmap>
#include <QImage>
#include <QList>
#include <QSet>
#include <QStringList>
#include <QUuid>
#include <QWidget>

#include <memory>

namespace korvane {

class AppModel;
class ThumbnailLoader;
namespace kit {
class PlainLabel;
}

// A column description of the tray's grid: as many columns as fit, each between `minimum` and
// `maximum` wide, `spacing` apart.
struct GridColumn {
    int minimum = 64;
    int maximum = 64;
    int spacing = 10;
};

// The tray's photos and their selection, one row per photo in import order: a copy of what the
// application model holds, taken whenever it announces a change.
class ImportedPhotoListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        PhotoRole = Qt::UserRole + 1, // ImportedPhotoAsset
        PathRole,                     // the photo's local file path
        SelectedRole,                 // bool
    };

    explicit ImportedPhotoListModel(AppModel &model, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

    const ImportedPhotoAsset &photo(int row) const { return m_photos.at(row); }

private:
    void syncPhotos();
    void syncSelection();

    AppModel &m_model;
    QList<ImportedPhotoAsset> m_photos;
    QSet<QUuid> m_selected;
};

// Paints one photo of the tray: a square thumbnail with rounded corners; while selected, a check
// mark, an accent outline and a button that removes the photo from the tray. The tile is a
// picture only: the grid turns clicks into calls to the application model.
class ImportedPhotoThumbnail : public QAbstractItemDelegate {
    Q_OBJECT
public:
    static constexpr int kSide = 64;

    // What one tile shows at a moment, back to front; the painting follows it exactly.
    struct Layers {
        QImage image;         // null: the placeholder symbol on the control background
        bool selected = false;
        QStringList symbols;  // the symbols drawn, back to front
        QRect removeButton;   // empty while the button is hidden (it then takes no clicks)
    };

    explicit ImportedPhotoThumbnail(ThumbnailLoader &loader, QObject *parent = nullptr);

    // Asks the loader for the thumbnail; a file not read yet starts decoding on a worker.
    Layers layers(const QRect &tile, const QModelIndex &index) const;
    // The rounded square that takes clicks.
    static bool tileContains(const QRect &tile, const QPoint &point);
    // Where the remove button sits on a selected tile.
    static QRect removeButtonRect(const QRect &tile);
    // Whether `point` is on the remove button, which only a selected tile shows.
    static bool onRemoveButton(const QRect &tile, const QModelIndex &index, const QPoint &point);
    // The hover help at `point`: the remove button's on a selected tile, else the photo's name.
    QString helpAt(const QRect &tile, const QModelIndex &index, const QPoint &point) const;

    // The remove button of this row is held down under the pointer (drawn dimmed).
    void setPressedRemoveRow(int row) { m_pressedRemoveRow = row; }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;

private:
    struct TileKey {
        qint64 image; // the picture's cache key; 0 for the placeholder
        qint64 palette;
        qreal devicePixelRatio;
        bool selected;
        bool pressed;
        bool operator==(const TileKey &) const = default;
        friend size_t qHash(const TileKey &key, size_t seed = 0)
        {
            return qHashMulti(seed, key.image, key.palette, key.devicePixelRatio, key.selected, key.pressed);
        }
    };
    static void drawTile(QPainter &painter, const Layers &shown, const QPalette &palette, bool pressed);

    ThumbnailLoader &m_loader;
    int m_pressedRemoveRow = -1;
    mutable QCache<TileKey, QPixmap> m_drawn;
};

// The tray of imported photos: the caption and a grid of thumbnails in import order. It holds
// nothing of its own: the photos and the selection are the model's, and clicks go to the model.
// One item view draws the whole grid and paints only the tiles in sight, so a tray of any size
// costs a repaint no more than the pane shows; only painted tiles read their files.
class ImportedPhotoGridView : public QWidget {
    Q_OBJECT
public:
    ImportedPhotoGridView(AppModel &model, GridColumn columns, QWidget *parent = nullptr);
    ~ImportedPhotoGridView() override;

    QString caption() const;
    // The view that draws the tiles and takes their clicks; tile rectangles are in its viewport.
    QWidget *grid() const;
    ImportedPhotoListModel &photos() { return *m_photos; }
    int count() const { return m_photos->rowCount(); }
    QRect tileRect(int row) const;
    // The tile under a point of the grid's viewport, or -1.
    int rowAt(const QPoint &point) const;
    // What the tile of `row` shows now.
    ImportedPhotoThumbnail::Layers tile(int row) const;
    QString helpAt(const QPoint &point) const;
    // How many columns fit the current width.
    int columnCount() const;
    ThumbnailLoader &loader() { return *m_loader; }

private:
    class Grid;

    AppModel &m_model;
    std::unique_ptr<ThumbnailLoader> m_loader;
    ImportedPhotoListModel *m_photos;
    ImportedPhotoThumbnail *m_delegate;
    kit::PlainLabel *m_caption;
    Grid *m_grid;
};

} // namespace korvane
