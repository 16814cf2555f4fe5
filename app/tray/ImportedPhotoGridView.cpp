#include "app/tray/ImportedPhotoGridView.h"

#include "app/kit/PlainLabel.h"
#include "app/kit/PlainText.h"
#include "app/kit/SymbolButton.h"
#include "app/kit/Symbols.h"
#include "app/kit/Theme.h"
#include "app/tray/ThumbnailLoader.h"
#include "core/model/AppModel.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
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
} // namespace

// ---------------------------------------------------------------------------------------------
// One tile

ImportedPhotoThumbnail::ImportedPhotoThumbnail(const ImportedPhotoAsset &photo, ThumbnailLoader &loader, QWidget *parent)
    : QWidget(parent), m_photo(photo), m_loader(loader),
      m_removeButton(new kit::SymbolButton(QStringLiteral("xmark.circle.fill"), kRemoveSymbolSize, this))
{
    setFixedSize(kSide, kSide);
    kit::setHelp(this, photo.displayName);
    m_removeButton->setSymbolColor(Qt::white);
    m_removeButton->setSecondarySymbolColor(QColor(0, 0, 0, int(0.72 * 255)));
    kit::setHelp(m_removeButton, tr("Remove from tray"));
    m_removeButton->resize(m_removeButton->sizeHint());
    m_removeButton->move(kSide - kCornerInset - m_removeButton->width(), kCornerInset);
    // Hidden, it takes no clicks; a click on it neither selects nor deselects the tile.
    m_removeButton->setVisible(false);
    connect(m_removeButton, &QAbstractButton::clicked, this, [this] {
        // A copy: the model's answer to the call drops this tile's callbacks.
        if (const auto remove = removeAction)
            remove();
    });
}

void ImportedPhotoThumbnail::setSelected(bool selected)
{
    if (selected == m_selected)
        return;
    m_selected = selected;
    m_removeButton->setVisible(selected);
    update();
}

void ImportedPhotoThumbnail::refresh()
{
    m_fetched = false;
    update();
}

QString ImportedPhotoThumbnail::placeholderSymbolName() const
{
    return m_image.isNull() ? QStringLiteral("photo") : QString();
}

QString ImportedPhotoThumbnail::checkMarkSymbolName() const
{
    return m_selected ? QStringLiteral("checkmark.circle.fill") : QString();
}

void ImportedPhotoThumbnail::fetch()
{
    const ThumbnailLoader::Thumbnail thumbnail = m_loader.thumbnail(m_photo.url.toLocalFile());
    m_image = thumbnail.image;
    // While it decodes, the grid calls refresh() when it is ready.
    m_fetched = thumbnail.state != ThumbnailLoader::State::Loading;
}

QPainterPath ImportedPhotoThumbnail::tileShape() const
{
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
    return path;
}

void ImportedPhotoThumbnail::paintEvent(QPaintEvent *)
{
    // The file is read when the tile is first seen, not when it is made.
    if (!m_fetched)
        fetch();

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QPalette &pal = palette();
    painter.setClipPath(tileShape());
    if (!m_image.isNull()) {
        painter.drawImage(QRectF(rect()), m_image);
    } else {
        painter.fillRect(rect(), kit::theme::controlBackground(pal));
        const int box = kit::symbols::boxSize(kPlaceholderSymbolSize);
        kit::symbols::paint(painter, QRectF((kSide - box) / 2.0, (kSide - box) / 2.0, box, box), QStringLiteral("photo"),
                            kit::theme::hierarchical(kit::Hierarchy::Secondary, pal));
    }
    if (m_selected) {
        const int box = kit::symbols::boxSize(kCheckMarkSymbolSize);
        kit::symbols::paint(painter, QRectF(kSide - kCornerInset - box, kCornerInset, box, box),
                            QStringLiteral("checkmark.circle.fill"), Qt::white, kit::theme::accent(pal));
    }
    painter.setClipping(false);

    // The outline is stroked inside the tile's edge.
    QColor outline = kit::theme::hierarchical(kit::Hierarchy::Secondary, pal);
    qreal width = 1;
    if (m_selected) {
        outline = kit::theme::accent(pal);
        width = 2;
    } else {
        outline.setAlphaF(outline.alphaF() * 0.22f);
    }
    painter.setPen(QPen(outline, width));
    painter.setBrush(Qt::NoBrush);
    const qreal half = width / 2;
    painter.drawRoundedRect(QRectF(rect()).adjusted(half, half, -half, -half), kCornerRadius - half,
                            kCornerRadius - half);
}

void ImportedPhotoThumbnail::mousePressEvent(QMouseEvent *event)
{
    m_pressed = event->button() == Qt::LeftButton && tileShape().contains(event->position());
    event->setAccepted(m_pressed);
}

void ImportedPhotoThumbnail::mouseReleaseEvent(QMouseEvent *event)
{
    const bool click = m_pressed && event->button() == Qt::LeftButton && tileShape().contains(event->position());
    m_pressed = false;
    if (!click)
        return;
    // Ctrl is what the Command key is elsewhere.
    const bool extending = event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::MetaModifier);
    if (const auto select = action) // a copy, as for the remove button
        select(extending);
}

// ---------------------------------------------------------------------------------------------
// The grid

// Places the tiles in rows of as many columns as fit, leading-aligned.
class ImportedPhotoGridView::Grid : public QWidget {
public:
    explicit Grid(ImportedPhotoGridView &view) : QWidget(&view), m_view(view)
    {
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        const auto count = int(m_view.m_order.size());
        if (count == 0)
            return 0;
        const int columns = m_view.columnCount(width);
        const int rows = (count + columns - 1) / columns;
        return rows * ImportedPhotoThumbnail::kSide + (rows - 1) * m_view.m_columns.spacing;
    }
    QSize sizeHint() const override
    {
        const GridColumn &c = m_view.m_columns;
        const int width = std::max(c.minimum, int(m_view.m_order.size()) * (c.minimum + c.spacing) - c.spacing);
        return {width, heightForWidth(width)};
    }
    // One row: the height for the actual width comes from heightForWidth. A minimum of one
    // column's height would make a scrolling pane scroll far past the last row.
    QSize minimumSizeHint() const override
    {
        return {m_view.m_columns.minimum, m_view.m_order.isEmpty() ? 0 : ImportedPhotoThumbnail::kSide};
    }

    void place()
    {
        const GridColumn &c = m_view.m_columns;
        const int columns = m_view.columnCount(width());
        // Adaptive columns share the width, within their bounds.
        const int columnWidth =
            std::clamp((width() - (columns - 1) * c.spacing) / columns, c.minimum, std::max(c.minimum, c.maximum));
        for (int i = 0; i < m_view.m_order.size(); ++i) {
            const int row = i / columns, column = i % columns;
            m_view.m_order[i]->move(column * (columnWidth + c.spacing),
                                    row * (ImportedPhotoThumbnail::kSide + c.spacing));
        }
    }

protected:
    void resizeEvent(QResizeEvent *) override { place(); }

private:
    ImportedPhotoGridView &m_view;
};

ImportedPhotoGridView::ImportedPhotoGridView(AppModel &model, GridColumn columns, QWidget *parent)
    : QWidget(parent), m_model(model), m_columns(columns),
      m_loader(std::make_unique<ThumbnailLoader>(
          int(std::ceil(ImportedPhotoThumbnail::kSide * qGuiApp->devicePixelRatio())))),
      m_grid(new Grid(*this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    m_caption = kit::sectionCaption(tr("Imported Photos"));
    layout->addWidget(m_caption);
    layout->addWidget(m_grid);

    connect(m_loader.get(), &ThumbnailLoader::thumbnailReady, this, [this](const QString &path) {
        for (ImportedPhotoThumbnail *tile : std::as_const(m_order)) {
            if (tile->photo().url.toLocalFile() == path)
                tile->refresh();
        }
    });
    connect(&m_model, &AppModel::importedPhotosChanged, this, &ImportedPhotoGridView::syncPhotos);
    connect(&m_model, &AppModel::selectedImportedPhotoIDsChanged, this, &ImportedPhotoGridView::syncSelection);
    syncPhotos();
}

// Tiles use the loader only while they paint, never as they are destroyed.
ImportedPhotoGridView::~ImportedPhotoGridView() = default;

QList<ImportedPhotoThumbnail *> ImportedPhotoGridView::tiles() const
{
    return m_order;
}

QString ImportedPhotoGridView::caption() const
{
    return m_caption->text();
}

int ImportedPhotoGridView::columnCount() const
{
    return columnCount(m_grid->width());
}

int ImportedPhotoGridView::columnCount(int width) const
{
    return std::max(1, (width + m_columns.spacing) / (m_columns.minimum + m_columns.spacing));
}

void ImportedPhotoGridView::syncPhotos()
{
    const QList<ImportedPhotoAsset> photos = m_model.importedPhotos();
    QHash<QUuid, ImportedPhotoThumbnail *> kept;
    QList<ImportedPhotoThumbnail *> order;
    for (const ImportedPhotoAsset &photo : photos) {
        ImportedPhotoThumbnail *tile = m_tiles.take(photo.id);
        if (!tile) {
            tile = new ImportedPhotoThumbnail(photo, *m_loader, m_grid);
            tile->action = [this, photo](bool extending) { m_model.selectImportedPhoto(photo, extending); };
            tile->removeAction = [this, photo] { m_model.removeImportedPhoto(photo); };
            tile->show();
        }
        kept.insert(photo.id, tile);
        order.append(tile);
    }
    // What is left was removed. A tile may be removing itself just now, from its own button.
    for (ImportedPhotoThumbnail *gone : std::as_const(m_tiles)) {
        gone->hide();
        gone->action = nullptr;
        gone->removeAction = nullptr;
        gone->deleteLater();
    }
    m_tiles = kept;
    m_order = order;
    // Refreshes every tile, so each reads its file again.
    syncSelection();
    m_grid->updateGeometry();
    m_grid->place();
}

void ImportedPhotoGridView::syncSelection()
{
    const QSet<QUuid> selected = m_model.selectedImportedPhotoIDs();
    for (ImportedPhotoThumbnail *tile : std::as_const(m_order)) {
        tile->setSelected(selected.contains(tile->photo().id));
        tile->refresh();
    }
}

} // namespace korvane
