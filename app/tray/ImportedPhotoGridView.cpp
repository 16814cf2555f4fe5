#include "app/tray/ImportedPhotoGridView.h"

#include "app/kit/PlainLabel.h"
#include "app/kit/PlainText.h"
#include "app/kit/Symbols.h"
#include "app/kit/Theme.h"
#include "app/tray/ThumbnailLoader.h"
#include "core/model/AppModel.h"

#include <QAbstractItemView>
#include <QGuiApplication>
#include <QHash>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace korvane {

namespace {
constexpr qreal kCornerRadius = 6;
constexpr int kCornerInset = 4;
constexpr int kPlaceholderSymbolSize = 22;
constexpr int kCheckMarkSymbolSize = 17;
constexpr int kRemoveSymbolSize = 15;
// Drawn tiles kept for repaints: a few screenfuls at twice the pixel density.
constexpr qsizetype kDrawnTileBytes = 16 * 1024 * 1024;
// A pressed button's symbol is drawn at this share of its opacity, as the window's other
// symbol buttons are.
constexpr float kPressedOpacity = 0.6f;

const QString kPlaceholderSymbol = QStringLiteral("photo");
const QString kCheckMarkSymbol = QStringLiteral("checkmark.circle.fill");
const QString kRemoveSymbol = QStringLiteral("xmark.circle.fill");

QPainterPath tileShape(const QRect &tile)
{
    QPainterPath path;
    path.addRoundedRect(QRectF(tile), kCornerRadius, kCornerRadius);
    return path;
}

// The symbol's square, `inset` in from the tile's top-trailing corner.
QRectF cornerBox(const QRect &tile, int fontPixelSize)
{
    const int box = kit::symbols::boxSize(fontPixelSize);
    return QRectF(tile.x() + tile.width() - kCornerInset - box, tile.y() + kCornerInset, box, box);
}
// Draws a symbol into the square `box` from a picture of it drawn once: the few symbols of the
// tray, each in a colour or two, are drawn into every tile that arrives.
void paintSymbol(QPainter &painter, const QRectF &box, const QString &name, const QColor &primary,
                 const QColor &secondary = QColor())
{
    static QHash<QString, QPixmap> drawn;
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const int side = int(box.width());
    const QString key = QStringLiteral("%1/%2/%3/%4/%5")
                            .arg(name)
                            .arg(side)
                            .arg(primary.rgba(), 0, 16)
                            .arg(secondary.isValid() ? secondary.rgba() : 0, 0, 16)
                            .arg(dpr);
    auto it = drawn.constFind(key);
    if (it == drawn.cend()) {
        // Colours change only with the theme: a handful of entries, unless it changes often.
        if (drawn.size() > 64)
            drawn.clear();
        it = drawn.insert(key, kit::symbols::pixmap(name, side, primary, secondary, dpr));
    }
    painter.drawPixmap(box.topLeft(), *it);
}
} // namespace

// ---------------------------------------------------------------------------------------------
// The photos

ImportedPhotoListModel::ImportedPhotoListModel(AppModel &model, QObject *parent)
    : QAbstractListModel(parent), m_model(model)
{
    connect(&m_model, &AppModel::importedPhotosChanged, this, &ImportedPhotoListModel::syncPhotos);
    connect(&m_model, &AppModel::selectedImportedPhotoIDsChanged, this, &ImportedPhotoListModel::syncSelection);
    m_photos = m_model.importedPhotos();
    m_selected = m_model.selectedImportedPhotoIDs();
}

int ImportedPhotoListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_photos.size());
}

QVariant ImportedPhotoListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const ImportedPhotoAsset &photo = m_photos.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole: return photo.displayName;
    case PhotoRole: return QVariant::fromValue(photo);
    case PathRole: return photo.url.toLocalFile();
    case SelectedRole: return m_selected.contains(photo.id);
    default: return {};
    }
}

void ImportedPhotoListModel::syncPhotos()
{
    // The list is shared with the application model, not copied; a reset costs the same for one
    // photo removed as for a new import, and the grid lays out by arithmetic, not per row.
    beginResetModel();
    m_photos = m_model.importedPhotos();
    m_selected = m_model.selectedImportedPhotoIDs();
    endResetModel();
}

void ImportedPhotoListModel::syncSelection()
{
    m_selected = m_model.selectedImportedPhotoIDs();
    if (!m_photos.isEmpty())
        Q_EMIT dataChanged(index(0), index(rowCount() - 1), {SelectedRole});
}

// ---------------------------------------------------------------------------------------------
// One tile

ImportedPhotoThumbnail::ImportedPhotoThumbnail(ThumbnailLoader &loader, QObject *parent)
    : QAbstractItemDelegate(parent), m_loader(loader)
{
    m_drawn.setMaxCost(kDrawnTileBytes);
}

ImportedPhotoThumbnail::Layers ImportedPhotoThumbnail::layers(const QRect &tile, const QModelIndex &index) const
{
    Layers layers;
    // Files are looked at again after every change of the photos or the selection (the grid
    // asks the loader to), not at every paint.
    layers.image = m_loader.thumbnail(index.data(ImportedPhotoListModel::PathRole).toString(), false).image;
    layers.selected = index.data(ImportedPhotoListModel::SelectedRole).toBool();
    if (layers.image.isNull())
        layers.symbols.append(kPlaceholderSymbol);
    if (layers.selected) {
        layers.symbols << kCheckMarkSymbol << kRemoveSymbol;
        layers.removeButton = removeButtonRect(tile);
    }
    return layers;
}

bool ImportedPhotoThumbnail::tileContains(const QRect &tile, const QPoint &point)
{
    return tileShape(tile).contains(QPointF(point));
}

QRect ImportedPhotoThumbnail::removeButtonRect(const QRect &tile)
{
    return cornerBox(tile, kRemoveSymbolSize).toRect();
}

bool ImportedPhotoThumbnail::onRemoveButton(const QRect &tile, const QModelIndex &index, const QPoint &point)
{
    return index.data(ImportedPhotoListModel::SelectedRole).toBool() && removeButtonRect(tile).contains(point);
}

QString ImportedPhotoThumbnail::helpAt(const QRect &tile, const QModelIndex &index, const QPoint &point) const
{
    if (onRemoveButton(tile, index, point))
        return tr("Remove from tray");
    return index.data(Qt::ToolTipRole).toString();
}

QSize ImportedPhotoThumbnail::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    return {kSide, kSide};
}

void ImportedPhotoThumbnail::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const Layers shown = layers(option.rect, index);
    const bool pressed = shown.selected && index.row() == m_pressedRemoveRow;
    const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    // Drawn tiles are kept: a tile is a few antialiased shapes and symbols over its picture, and
    // a screenful of them drawn afresh at every step of a scroll costs more than a frame.
    const TileKey key{shown.image.cacheKey(), option.palette.cacheKey(), dpr, shown.selected, pressed};
    const QPixmap *drawn = m_drawn.object(key);
    if (!drawn) {
        QPixmap pixmap(QSize(kSide, kSide) * dpr);
        pixmap.setDevicePixelRatio(dpr);
        pixmap.fill(Qt::transparent);
        QPainter tilePainter(&pixmap);
        drawTile(tilePainter, shown, option.palette, pressed);
        tilePainter.end();
        const qsizetype cost = qsizetype(pixmap.width()) * pixmap.height() * 4;
        auto *made = new QPixmap(std::move(pixmap));
        // The cache frees at once what is larger than all of it; no 64-point tile is.
        if (!m_drawn.insert(key, made, cost))
            return;
        drawn = made;
    }
    painter->drawPixmap(option.rect.topLeft(), *drawn);
}

void ImportedPhotoThumbnail::drawTile(QPainter &painter, const Layers &shown, const QPalette &pal, bool pressed)
{
    const QRect tile(0, 0, kSide, kSide);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setClipPath(tileShape(tile));
    if (!shown.image.isNull()) {
        painter.drawImage(QRectF(tile), shown.image);
    } else {
        painter.fillRect(tile, kit::theme::controlBackground(pal));
        const int box = kit::symbols::boxSize(kPlaceholderSymbolSize);
        QRectF square(0, 0, box, box);
        square.moveCenter(QRectF(tile).center());
        paintSymbol(painter, square, kPlaceholderSymbol, kit::theme::hierarchical(kit::Hierarchy::Secondary, pal));
    }
    if (shown.selected)
        paintSymbol(painter, cornerBox(tile, kCheckMarkSymbolSize), kCheckMarkSymbol, Qt::white,
                    kit::theme::accent(pal));
    painter.setClipping(false);

    // The outline is stroked inside the tile's edge.
    QColor outline = kit::theme::hierarchical(kit::Hierarchy::Secondary, pal);
    qreal width = 1;
    if (shown.selected) {
        outline = kit::theme::accent(pal);
        width = 2;
    } else {
        outline.setAlphaF(outline.alphaF() * 0.22f);
    }
    painter.setPen(QPen(outline, width));
    painter.setBrush(Qt::NoBrush);
    const qreal half = width / 2;
    painter.drawRoundedRect(QRectF(tile).adjusted(half, half, -half, -half), kCornerRadius - half, kCornerRadius - half);

    // The remove button lies above everything else, the outline included.
    if (shown.selected) {
        QColor symbol = Qt::white;
        if (pressed)
            symbol.setAlphaF(kPressedOpacity);
        paintSymbol(painter, QRectF(removeButtonRect(tile)), kRemoveSymbol, symbol, QColor(0, 0, 0, int(0.72 * 255)));
    }
}

bool ImportedPhotoThumbnail::helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                                       const QModelIndex &index)
{
    if (event->type() != QEvent::ToolTip)
        return QAbstractItemDelegate::helpEvent(event, view, option, index);
    // The button's tip stays while the pointer stays on the button, the name's while it stays on
    // the tile; an empty text (between tiles) hides the tip.
    const bool onButton = onRemoveButton(option.rect, index, event->pos());
    QToolTip::showText(event->globalPos(), kit::plainToolTip(helpAt(option.rect, index, event->pos())),
                       view->viewport(), onButton ? removeButtonRect(option.rect) : option.rect);
    return true;
}

// ---------------------------------------------------------------------------------------------
// The grid

// Places the tiles in rows of as many columns as fit, leading-aligned. Where a tile sits follows
// from its row number alone, so neither a layout pass nor a paint ever walks the whole list.
class ImportedPhotoGridView::Grid : public QAbstractItemView {
public:
    Grid(GridColumn columns, ImportedPhotoThumbnail &delegate, AppModel &model, QWidget *parent)
        : QAbstractItemView(parent), m_columns(columns), m_delegate(delegate), m_model(model)
    {
        // The grid grows with its tiles and never scrolls on its own: the pane around it does.
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setAutoFillBackground(false);
        viewport()->setAutoFillBackground(false);
        // The selection is the application model's; the view keeps none of its own.
        setSelectionMode(QAbstractItemView::NoSelection);
        setEditTriggers(QAbstractItemView::NoEditTriggers);
        setFocusPolicy(Qt::NoFocus);
        setAutoScroll(false);
        setItemDelegate(&m_delegate);
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    int count() const { return model() ? model()->rowCount() : 0; }

    int columnCount(int width) const
    {
        return std::max(1, (width + m_columns.spacing) / (m_columns.minimum + m_columns.spacing));
    }
    int columnCount() const { return columnCount(viewport()->width()); }

    // Adaptive columns share the width, within their bounds.
    int columnPitch() const
    {
        const GridColumn &c = m_columns;
        const int columns = columnCount();
        const int width = std::clamp((viewport()->width() - (columns - 1) * c.spacing) / columns, c.minimum,
                                     std::max(c.minimum, c.maximum));
        return width + c.spacing;
    }
    int rowPitch() const { return ImportedPhotoThumbnail::kSide + m_columns.spacing; }

    QRect tileRect(int row) const
    {
        const int columns = columnCount();
        return {(row % columns) * columnPitch(), (row / columns) * rowPitch(), ImportedPhotoThumbnail::kSide,
                ImportedPhotoThumbnail::kSide};
    }

    int rowAt(const QPoint &point) const
    {
        if (point.x() < 0 || point.y() < 0)
            return -1;
        const int column = point.x() / columnPitch();
        const int columns = columnCount();
        if (column >= columns)
            return -1;
        const qint64 row = qint64(point.y() / rowPitch()) * columns + column;
        if (row >= count() || !tileRect(int(row)).contains(point))
            return -1;
        return int(row);
    }

    // Repaints what the pane shows of the grid, when a thumbnail arrives.
    void updateShown()
    {
        const QRect shown = viewport()->visibleRegion().boundingRect();
        if (!shown.isEmpty())
            viewport()->update(shown);
    }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        const qint64 n = count();
        if (n == 0)
            return 0;
        const qint64 rows = (n + columnCount(width) - 1) / columnCount(width);
        const qint64 height = rows * ImportedPhotoThumbnail::kSide + (rows - 1) * m_columns.spacing;
        return int(std::min<qint64>(height, QWIDGETSIZE_MAX));
    }
    QSize sizeHint() const override
    {
        const GridColumn &c = m_columns;
        const qint64 oneRow = qint64(count()) * (c.minimum + c.spacing) - c.spacing;
        const int width = int(std::clamp<qint64>(oneRow, c.minimum, QWIDGETSIZE_MAX));
        return {width, heightForWidth(width)};
    }
    // One row: the height for the actual width comes from heightForWidth. A minimum of one
    // column's height would make a scrolling pane scroll far past the last row.
    QSize minimumSizeHint() const override
    {
        return {m_columns.minimum, count() == 0 ? 0 : ImportedPhotoThumbnail::kSide};
    }

    // The item view's interface, for a grid that neither scrolls nor keeps a current item.
    QRect visualRect(const QModelIndex &index) const override
    {
        return index.isValid() && index.row() < count() ? tileRect(index.row()) : QRect();
    }
    void scrollTo(const QModelIndex &, ScrollHint) override {}
    QModelIndex indexAt(const QPoint &point) const override
    {
        const int row = rowAt(point);
        return row < 0 ? QModelIndex() : model()->index(row, 0);
    }

    void pressedRemoveChanged(int row)
    {
        if (row == m_pressedRemove)
            return;
        for (int changed : {m_pressedRemove, row}) {
            if (changed >= 0)
                viewport()->update(tileRect(changed));
        }
        m_pressedRemove = row;
        m_delegate.setPressedRemoveRow(row);
    }

    void reset() override
    {
        m_press = {};
        pressedRemoveChanged(-1);
        QAbstractItemView::reset();
        updateGeometry();
    }

protected:
    QModelIndex moveCursor(CursorAction, Qt::KeyboardModifiers) override { return {}; }
    int horizontalOffset() const override { return 0; }
    int verticalOffset() const override { return 0; }
    bool isIndexHidden(const QModelIndex &) const override { return false; }
    void setSelection(const QRect &, QItemSelectionModel::SelectionFlags) override {}
    QRegion visualRegionForSelection(const QItemSelection &) const override { return {}; }

    void paintEvent(QPaintEvent *event) override
    {
        const int n = count();
        if (n == 0)
            return;
        QPainter painter(viewport());
        QStyleOptionViewItem option;
        initViewItemOption(&option);
        const QRect area = event->rect();
        const int columns = columnCount();
        const int firstLine = std::max(0, area.top() / rowPitch());
        const int lastLine = area.bottom() / rowPitch();
        for (int line = firstLine; line <= lastLine; ++line) {
            for (int column = 0; column < columns; ++column) {
                const qint64 row = qint64(line) * columns + column;
                if (row >= n)
                    return;
                option.rect = tileRect(int(row));
                if (option.rect.intersects(area))
                    m_delegate.paint(&painter, option, model()->index(int(row), 0));
            }
        }
    }

    // A press and a release on the same part of the same tile make a click, as on a button: the
    // remove button (on a selected tile) or the rest of the rounded tile.
    void mousePressEvent(QMouseEvent *event) override
    {
        m_press = event->button() == Qt::LeftButton ? hit(event->position().toPoint()) : Hit{};
        pressedRemoveChanged(m_press.remove ? m_press.row : -1);
        event->setAccepted(m_press.row >= 0);
    }
    // A double click is two clicks, each one toggling with Ctrl held.
    void mouseDoubleClickEvent(QMouseEvent *event) override { mousePressEvent(event); }
    void mouseMoveEvent(QMouseEvent *event) override
    {
        if (m_press.remove) {
            const bool over = hit(event->position().toPoint()) == m_press;
            pressedRemoveChanged(over ? m_press.row : -1);
        }
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        const Hit pressed = m_press;
        m_press = {};
        pressedRemoveChanged(-1);
        if (event->button() != Qt::LeftButton || pressed.row < 0 || hit(event->position().toPoint()) != pressed)
            return;
        // A copy: the model's answer resets the list this refers to, and may drop the tray.
        const ImportedPhotoAsset photo =
            model()->index(pressed.row, 0).data(ImportedPhotoListModel::PhotoRole).value<ImportedPhotoAsset>();
        if (pressed.remove) {
            m_model.removeImportedPhoto(photo);
            return;
        }
        // Ctrl is what the Command key is elsewhere.
        const bool extending = event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::MetaModifier);
        m_model.selectImportedPhoto(photo, extending);
    }
    // The pane around the grid scrolls, not the grid.
    void wheelEvent(QWheelEvent *event) override { event->ignore(); }

private:
    struct Hit {
        int row = -1;
        bool remove = false;
        bool operator==(const Hit &) const = default;
    };
    Hit hit(const QPoint &point) const
    {
        const int row = rowAt(point);
        if (row < 0)
            return {};
        const QRect tile = tileRect(row);
        if (ImportedPhotoThumbnail::onRemoveButton(tile, model()->index(row, 0), point))
            return {row, true};
        if (ImportedPhotoThumbnail::tileContains(tile, point))
            return {row, false};
        return {};
    }

    GridColumn m_columns;
    ImportedPhotoThumbnail &m_delegate;
    AppModel &m_model;
    Hit m_press;
    int m_pressedRemove = -1;
};

ImportedPhotoGridView::ImportedPhotoGridView(AppModel &model, GridColumn columns, QWidget *parent)
    : QWidget(parent), m_model(model),
      m_loader(std::make_unique<ThumbnailLoader>(
          int(std::ceil(ImportedPhotoThumbnail::kSide * qGuiApp->devicePixelRatio())))),
      m_photos(new ImportedPhotoListModel(model, this)), m_delegate(new ImportedPhotoThumbnail(*m_loader, this)),
      m_caption(kit::sectionCaption(tr("Imported Photos"))), m_grid(new Grid(columns, *m_delegate, model, this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    layout->addWidget(m_caption);
    layout->addWidget(m_grid);
    m_grid->setModel(m_photos);

    connect(m_loader.get(), &ThumbnailLoader::thumbnailReady, m_grid, [this] { m_grid->updateShown(); });
    // Every change the tray shows makes the tiles read their files again, so they show what the
    // files hold now; the model's signals reach the list model first, which repaints.
    const auto lookAgain = [this] { m_loader->lookAgain(); };
    connect(&m_model, &AppModel::importedPhotosChanged, m_loader.get(), lookAgain);
    connect(&m_model, &AppModel::selectedImportedPhotoIDsChanged, m_loader.get(), lookAgain);
}

// The grid and its delegate go before the loader they paint from.
ImportedPhotoGridView::~ImportedPhotoGridView()
{
    delete m_grid;
    delete m_delegate;
}

QString ImportedPhotoGridView::caption() const
{
    return m_caption->text();
}

QWidget *ImportedPhotoGridView::grid() const
{
    return m_grid->viewport();
}

QRect ImportedPhotoGridView::tileRect(int row) const
{
    return m_grid->tileRect(row);
}

int ImportedPhotoGridView::rowAt(const QPoint &point) const
{
    return m_grid->rowAt(point);
}

ImportedPhotoThumbnail::Layers ImportedPhotoGridView::tile(int row) const
{
    return m_delegate->layers(tileRect(row), m_photos->index(row));
}

QString ImportedPhotoGridView::helpAt(const QPoint &point) const
{
    const int row = rowAt(point);
    return row < 0 ? QString() : m_delegate->helpAt(tileRect(row), m_photos->index(row), point);
}

int ImportedPhotoGridView::columnCount() const
{
    return m_grid->columnCount();
}

} // namespace korvane
