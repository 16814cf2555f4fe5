#pragma once

#include <QColor>
#include <QWidget>

namespace korvane::kit {

// A container drawn as a shape: a capsule, a circle or a rounded rectangle, filled (a colour or
// a translucent material from the theme) and stroked inside its edge. Children sit in whatever
// layout it is given.
class ShapeFrame : public QWidget {
    Q_OBJECT
public:
    enum class Shape { Rectangle, RoundedRectangle, Capsule, Circle };

    explicit ShapeFrame(Shape shape = Shape::Capsule, QWidget *parent = nullptr);

    void setCornerRadius(qreal radius);
    QColor fillColor() const { return m_fill; }
    void setFillColor(const QColor &color);
    void setStroke(const QColor &color, qreal width = 1.0);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Shape m_shape;
    qreal m_cornerRadius = 8;
    QColor m_fill;
    QColor m_stroke;
    qreal m_strokeWidth = 1.0;
};

// A hairline parting two areas: one pixel across, along `orientation`, in the faintest stroke.
ShapeFrame *divider(Qt::Orientation orientation, QWidget *parent = nullptr);

} // namespace korvane::kit
