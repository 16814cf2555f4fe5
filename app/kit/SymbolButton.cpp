#include "app/kit/SymbolButton.h"

#include "app/kit/Symbols.h"
#include "app/kit/Theme.h"

#include <QPainter>
#include <QPainterPath>

namespace korvane::kit {

SymbolButton::SymbolButton(const QString &symbolName, int fontPixelSize, QWidget *parent)
    : QAbstractButton(parent), m_symbolName(symbolName), m_fontPixelSize(fontPixelSize),
      m_primary(theme::hierarchical(Hierarchy::Primary))
{
    setCursor(Qt::ArrowCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(symbolName);
}

void SymbolButton::setSymbolName(const QString &name)
{
    if (m_symbolName == name)
        return;
    m_symbolName = name;
    setAccessibleName(name);
    update();
}

void SymbolButton::setFontPixelSize(int pixelSize)
{
    m_fontPixelSize = pixelSize;
    updateGeometry();
    update();
}

void SymbolButton::setSymbolColor(const QColor &color)
{
    m_primary = color;
    update();
}

void SymbolButton::setSecondarySymbolColor(const QColor &color)
{
    m_secondary = color;
    update();
}

void SymbolButton::setRoundFace(int diameter, const QColor &fill, const QColor &ring, qreal ringWidth)
{
    m_fill = fill;
    m_ring = ring;
    m_ringWidth = ringWidth;
    setDiameter(diameter);
}

void SymbolButton::setFaceColors(const QColor &fill, const QColor &ring)
{
    m_fill = fill;
    m_ring = ring;
    update();
}

void SymbolButton::setInnerRing(const QColor &color, qreal inset)
{
    m_innerRing = color;
    m_innerRingInset = inset;
    update();
}

void SymbolButton::setDiameter(int diameter)
{
    if (m_diameter == diameter)
        return;
    m_diameter = diameter;
    updateGeometry();
    update();
}

QSize SymbolButton::sizeHint() const
{
    const int side = m_diameter > 0 ? m_diameter : symbols::boxSize(m_fontPixelSize);
    return {side, side};
}

QSize SymbolButton::minimumSizeHint() const
{
    return sizeHint();
}

QRectF SymbolButton::faceRect() const
{
    const qreal side = m_diameter > 0 ? qMin<qreal>(m_diameter, qMin(width(), height())) : qMin(width(), height());
    QRectF face(0, 0, side, side);
    face.moveCenter(QRectF(rect()).center());
    return face;
}

void SymbolButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF face = faceRect();
    if (isRound()) {
        if (m_fill.isValid() && m_fill.alpha() > 0) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(m_fill);
            painter.drawEllipse(face);
        }
        // Rings are stroked inside their circles' edges, as borders drawn inwards.
        painter.setBrush(Qt::NoBrush);
        if (m_innerRing.isValid()) {
            const qreal inset = m_innerRingInset + 0.5;
            painter.setPen(QPen(m_innerRing, 1));
            painter.drawEllipse(face.adjusted(inset, inset, -inset, -inset));
        }
        if (m_ring.isValid() && m_ringWidth > 0) {
            const qreal half = m_ringWidth / 2;
            painter.setPen(QPen(m_ring, m_ringWidth));
            painter.drawEllipse(face.adjusted(half, half, -half, -half));
        }
    }
    QColor symbol = m_primary;
    if (isDown())
        symbol.setAlphaF(symbol.alphaF() * 0.6f);
    const int side = symbols::boxSize(m_fontPixelSize);
    QRectF box(0, 0, side, side);
    box.moveCenter(face.center());
    symbols::paint(painter, box, m_symbolName, symbol, m_secondary);
    if (hasFocus()) {
        painter.setPen(QPen(theme::accent(palette()), 2));
        painter.setBrush(Qt::NoBrush);
        if (isRound())
            painter.drawEllipse(face.adjusted(1, 1, -1, -1));
        else
            painter.drawRoundedRect(face.adjusted(1, 1, -1, -1), 3, 3);
    }
}

bool SymbolButton::hitButton(const QPoint &pos) const
{
    if (!isRound())
        return rect().contains(pos);
    QPainterPath circle;
    circle.addEllipse(faceRect());
    return circle.contains(QPointF(pos) + QPointF(0.5, 0.5));
}

} // namespace korvane::kit
