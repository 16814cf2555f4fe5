#include "app/kit/Symbols.h"

#include <QDirIterator>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QStandardPaths>
#include <QSvgRenderer>

#include <cmath>
#include <functional>
#include <memory>

namespace korvane::kit::symbols {

namespace {

using Drawing = std::function<void(QPainter &, const QRectF &, const QColor &, const QColor &)>;

struct Entry {
    QString themeIcon; // an Adwaita symbolic icon, or empty for a drawing
    Drawing drawing;
};

// The disc under a two-coloured mark, in the secondary colour; the mark goes on it in the
// primary. Without a secondary colour the disc alone, in the primary, is the symbol: false.
bool drawMarkDisc(QPainter &p, const QRectF &r, const QColor &primary, const QColor &secondary)
{
    p.setPen(Qt::NoPen);
    p.setBrush(secondary.isValid() ? secondary : primary);
    p.drawEllipse(r);
    return secondary.isValid();
}

void drawCheckmarkCircle(QPainter &p, const QRectF &r, const QColor &primary, const QColor &secondary)
{
    if (!drawMarkDisc(p, r, primary, secondary))
        return;
    QPainterPath check;
    check.moveTo(r.left() + r.width() * 0.28, r.top() + r.height() * 0.52);
    check.lineTo(r.left() + r.width() * 0.44, r.top() + r.height() * 0.67);
    check.lineTo(r.left() + r.width() * 0.72, r.top() + r.height() * 0.35);
    p.setPen(QPen(primary, r.width() * 0.1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(check);
}

void drawXmarkCircle(QPainter &p, const QRectF &r, const QColor &primary, const QColor &secondary)
{
    if (!drawMarkDisc(p, r, primary, secondary))
        return;
    const double inset = r.width() * 0.33;
    const QRectF x = r.adjusted(inset, inset, -inset, -inset);
    p.setPen(QPen(primary, r.width() * 0.1, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(x.topLeft(), x.bottomRight());
    p.drawLine(x.topRight(), x.bottomLeft());
}

// A paper plane flying to the upper right, its fold a thin gap from the tail towards the tip.
void drawPaperPlane(QPainter &p, const QRectF &r, const QColor &primary, const QColor &)
{
    const auto at = [&r](double x, double y) { return QPointF(r.left() + r.width() * x, r.top() + r.height() * y); };
    QPainterPath plane;
    plane.moveTo(at(0.94, 0.06));
    plane.lineTo(at(0.06, 0.44));
    plane.lineTo(at(0.40, 0.60));
    plane.lineTo(at(0.56, 0.94));
    plane.closeSubpath();
    QPainterPath fold;
    fold.moveTo(at(0.40, 0.60));
    fold.lineTo(at(0.80, 0.20));
    QPainterPathStroker stroker;
    stroker.setWidth(r.width() * 0.07);
    stroker.setCapStyle(Qt::FlatCap);
    p.setPen(Qt::NoPen);
    p.setBrush(primary);
    p.drawPath(plane.subtracted(stroker.createStroke(fold)));
}

void drawDottedCircle(QPainter &p, const QRectF &r, const QColor &primary, const QColor &)
{
    constexpr int kDots = 12;
    const double dot = r.width() * 0.1;
    const double radius = (r.width() - dot) / 2;
    p.setPen(Qt::NoPen);
    p.setBrush(primary);
    for (int i = 0; i < kDots; ++i) {
        const double angle = 2 * M_PI * i / kDots;
        const QPointF centre = r.center() + QPointF(std::cos(angle) * radius, std::sin(angle) * radius);
        p.drawEllipse(centre, dot / 2, dot / 2);
    }
}

const QHash<QString, Entry> &registry()
{
    static const QHash<QString, Entry> entries{
        {QStringLiteral("mic.fill"), {QStringLiteral("audio-input-microphone-symbolic"), {}}},
        {QStringLiteral("paperplane.fill"), {{}, drawPaperPlane}},
        {QStringLiteral("plus"), {QStringLiteral("list-add-symbolic"), {}}},
        {QStringLiteral("arrow.down.right.and.arrow.up.left"), {QStringLiteral("view-restore-symbolic"), {}}},
        {QStringLiteral("arrow.up.left.and.arrow.down.right"), {QStringLiteral("view-fullscreen-symbolic"), {}}},
        {QStringLiteral("doc.text"), {QStringLiteral("text-x-generic-symbolic"), {}}},
        {QStringLiteral("square.and.pencil"), {QStringLiteral("document-edit-symbolic"), {}}},
        {QStringLiteral("photo"), {QStringLiteral("image-x-generic-symbolic"), {}}},
        {QStringLiteral("circle.dotted"), {{}, drawDottedCircle}},
        {QStringLiteral("checkmark.circle.fill"), {{}, drawCheckmarkCircle}},
        {QStringLiteral("xmark.circle.fill"), {{}, drawXmarkCircle}},
    };
    return entries;
}

// The theme icon's scalable file, looked up in the icon theme's folders; empty when none.
QString themeIconFile(const QString &iconName)
{
    const QStringList roots = QStandardPaths::locateAll(QStandardPaths::GenericDataLocation,
                                                        QStringLiteral("icons/Adwaita/scalable"),
                                                        QStandardPaths::LocateDirectory);
    const QString fileName = iconName + QStringLiteral(".svg");
    for (const QString &root : roots) {
        QDirIterator it(root, {fileName}, QDir::Files, QDirIterator::Subdirectories);
        if (it.hasNext())
            return it.next();
    }
    return {};
}

// The theme icon's renderer, made once per name (null when the icon is missing or unreadable).
QSvgRenderer *themeRenderer(const QString &iconName)
{
    static QHash<QString, std::shared_ptr<QSvgRenderer>> renderers;
    if (const auto it = renderers.constFind(iconName); it != renderers.cend())
        return it->get();
    std::shared_ptr<QSvgRenderer> renderer;
    const QString file = themeIconFile(iconName);
    if (!file.isEmpty()) {
        renderer = std::make_shared<QSvgRenderer>(file);
        if (!renderer->isValid())
            renderer.reset();
    }
    renderers.insert(iconName, renderer);
    return renderer.get();
}

QRectF centredSquare(const QRectF &rect)
{
    const double side = std::min(rect.width(), rect.height());
    return QRectF(rect.center().x() - side / 2, rect.center().y() - side / 2, side, side);
}

void drawMissing(QPainter &p, const QRectF &r, const QColor &primary)
{
    p.setPen(QPen(primary, std::max(1.0, r.width() * 0.06)));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(r.adjusted(r.width() * 0.1, r.width() * 0.1, -r.width() * 0.1, -r.width() * 0.1),
                      r.width() * 0.15, r.width() * 0.15);
}

} // namespace

bool contains(const QString &name)
{
    return registry().contains(name);
}

QStringList names()
{
    QStringList list = registry().keys();
    list.sort();
    return list;
}

int boxSize(int fontPixelSize)
{
    // A symbol glyph stands about as tall as the font's cap height plus its ascenders; at
    // 1.2 times the font size it lines up with text of that size.
    return int(std::lround(fontPixelSize * 1.2));
}

void paint(QPainter &painter, const QRectF &rect, const QString &name, const QColor &primary, const QColor &secondary)
{
    const QRectF square = centredSquare(rect);
    if (square.isEmpty())
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const auto it = registry().constFind(name);
    if (it == registry().cend()) {
        drawMissing(painter, square, primary);
    } else if (it->drawing) {
        it->drawing(painter, square, primary, secondary);
    } else if (QSvgRenderer *renderer = themeRenderer(it->themeIcon)) {
        // The theme draws its symbolic icons in one grey; render them into a layer of our own
        // and replace that grey with the colour asked for, keeping the shape's coverage.
        const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
        const QSize pixels = (square.size() * dpr).toSize().expandedTo(QSize(1, 1));
        QImage layer(pixels, QImage::Format_ARGB32_Premultiplied);
        layer.fill(Qt::transparent);
        {
            QPainter layerPainter(&layer);
            layerPainter.setRenderHint(QPainter::Antialiasing);
            renderer->render(&layerPainter, QRectF(QPointF(0, 0), QSizeF(pixels)));
            layerPainter.setCompositionMode(QPainter::CompositionMode_SourceIn);
            layerPainter.fillRect(layer.rect(), primary);
        }
        layer.setDevicePixelRatio(dpr);
        painter.drawImage(square, layer);
    } else {
        drawMissing(painter, square, primary);
    }
    painter.restore();
}

QPixmap pixmap(const QString &name, int pixelSize, const QColor &primary, const QColor &secondary,
               qreal devicePixelRatio)
{
    QPixmap result(QSize(pixelSize, pixelSize) * devicePixelRatio);
    result.setDevicePixelRatio(devicePixelRatio);
    result.fill(Qt::transparent);
    QPainter painter(&result);
    paint(painter, QRectF(0, 0, pixelSize, pixelSize), name, primary, secondary);
    return result;
}

} // namespace korvane::kit::symbols
