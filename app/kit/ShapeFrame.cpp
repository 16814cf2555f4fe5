#include "app/kit/ShapeFrame.h"

#include "app/kit/Theme.h"

#include <QPainter>
#include <QPainterPath>

namespace korvane::kit {

ShapeFrame::ShapeFrame(Shape shape, QWidget *parent) : QWidget(parent), m_shape(shape)
{
    setAttribute(Qt::WA_TranslucentBackground);
}

void ShapeFrame::setCornerRadius(qreal radius)
{
    m_cornerRadius = radius;
    update();
}

void ShapeFrame::setFillColor(const QColor &color)
{
    m_fill = color;
    update();
}

void ShapeFrame::setStroke(const QColor &color, qreal width)
{
    m_stroke = color;
    m_strokeWidth = width;
    update();
}

QSize ShapeFrame::sizeHint() const
{
    if (layout())
        return QWidget::sizeHint();
    return {8, 8};
}

void ShapeFrame::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const auto path = [this](const QRectF &r) {
        QPainterPath p;
        switch (m_shape) {
        case Shape::Rectangle:
            p.addRect(r);
            break;
        case Shape::RoundedRectangle:
            p.addRoundedRect(r, m_cornerRadius, m_cornerRadius);
            break;
        case Shape::Capsule: {
            const qreal radius = std::min(r.width(), r.height()) / 2;
            p.addRoundedRect(r, radius, radius);
            break;
        }
        case Shape::Circle: {
            const qreal side = std::min(r.width(), r.height());
            QRectF square(0, 0, side, side);
            square.moveCenter(r.center());
            p.addEllipse(square);
            break;
        }
        }
        return p;
    };
    const QRectF bounds = QRectF(rect());
    if (m_fill.isValid() && m_fill.alpha() > 0)
        painter.fillPath(path(bounds), m_fill);
    if (m_stroke.isValid() && m_strokeWidth > 0) {
        const qreal half = m_strokeWidth / 2;
        painter.strokePath(path(bounds.adjusted(half, half, -half, -half)), QPen(m_stroke, m_strokeWidth));
    }
}

ShapeFrame *divider(Qt::Orientation orientation, QWidget *parent)
{
    auto *line = new ShapeFrame(ShapeFrame::Shape::Rectangle, parent);
    line->setFillColor(theme::hierarchical(Hierarchy::Quaternary));
    if (orientation == Qt::Horizontal)
        line->setFixedHeight(1);
    else
        line->setFixedWidth(1);
    return line;
}

} // namespace korvane::kit
