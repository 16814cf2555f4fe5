#pragma once

#include "core/records/ImportedPhotoAsset.h"

#include <QHash>
#include <QImage>
#include <QPainterPath>
#include <QList>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <memory>

namespace korvane {

class AppModel;
class ThumbnailLoader;
namespace kit {
class PlainLabel;
class SymbolButton;
}

// A column description of the tray's grid: as many columns as fit, each between `minimum` and
// `maximum` wide, `spacing` apart.
struct GridColumn {
    int minimum = 64;
    int maximum = 64;
    int spacing = 10;
};

// One photo of the tray: a square thumbnail with rounded corners; while selected, a check mark,
// an accent outline and a button that removes the photo from the tray. A click selects it, with
// Ctrl or Shift held it adds it to the selection or takes it out.
class ImportedPhotoThumbnail : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSide = 64;

    ImportedPhotoThumbnail(const ImportedPhotoAsset &photo, ThumbnailLoader &loader, QWidget *parent = nullptr);

    const ImportedPhotoAsset &photo() const { return m_photo; }
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    // Reads the file again at the next paint (the model changed; the file may have, too).
    void refresh();

    // What the tile shows now: the photo, or the placeholder symbol when the file is no image
    // Qt can read (or not read yet).
    bool isShowingPlaceholder() const { return m_image.isNull(); }
    QImage shownImage() const { return m_image; }
    // The symbol of the placeholder, and of the check mark when selected; empty when not shown.
    QString placeholderSymbolName() const;
    QString checkMarkSymbolName() const;
    kit::SymbolButton *removeButton() const { return m_removeButton; }

    // Called with whether Ctrl or Shift was held.
    std::function<void(bool extendingSelection)> action;
    std::function<void()> removeAction;

    QSize sizeHint() const override { return {kSide, kSide}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QPainterPath tileShape() const;
    void fetch();

    ImportedPhotoAsset m_photo;
    ThumbnailLoader &m_loader;
    bool m_selected = false;
    bool m_fetched = false;
    bool m_pressed = false;
    QImage m_image;
    kit::SymbolButton *m_removeButton;
};

// The tray of imported photos: the caption and a grid of thumbnails in import order. It holds
// nothing of its own: the photos and the selection are the model's, and clicks go to the model.
// Only the tiles the scrolling pane shows are painted, and only painted tiles read their files.
class ImportedPhotoGridView : public QWidget {
    Q_OBJECT
public:
    ImportedPhotoGridView(AppModel &model, GridColumn columns, QWidget *parent = nullptr);
    ~ImportedPhotoGridView() override;

    // The tiles in order.
    QList<ImportedPhotoThumbnail *> tiles() const;
    ImportedPhotoThumbnail *tile(const QUuid &photoId) const { return m_tiles.value(photoId); }
    QString caption() const;
    // How many columns fit the current width.
    int columnCount() const;
    ThumbnailLoader &loader() { return *m_loader; }

private:
    class Grid;

    int columnCount(int width) const;
    void syncPhotos();
    void syncSelection();

    AppModel &m_model;
    GridColumn m_columns;
    std::unique_ptr<ThumbnailLoader> m_loader;
    Grid *m_grid;
    kit::PlainLabel *m_caption;
    QHash<QUuid, ImportedPhotoThumbnail *> m_tiles;
    QList<ImportedPhotoThumbnail *> m_order;
};

} // namespace korvane
