#include "app/kit/Switch.h"

#include "app/kit/Theme.h"

#include <QPainter>

namespace korvane::kit {

namespace {
constexpr int kWidth = 32;
constexpr int kHeight = 18;
} // namespace

Switch::Switch(QWidget *parent) : QAbstractButton(parent)
{
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize Switch::sizeHint() const
{
    return {kWidth, kHeight};
}

void Switch::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QRectF track(0, 0, kWidth, kHeight);
    track.moveCenter(QRectF(rect()).center());
    const QColor on = theme::accent(palette());
    QColor off = palette().color(QPalette::WindowText);
    off.setAlphaF(0.15f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(isChecked() ? on : off);
    painter.drawRoundedRect(track, kHeight / 2.0, kHeight / 2.0);
    const qreal knob = kHeight - 4;
    const qreal x = isChecked() ? track.right() - 2 - knob : track.left() + 2;
    painter.setBrush(Qt::white);
    painter.setPen(QPen(QColor(0, 0, 0, 40), 0.5));
    painter.drawEllipse(QRectF(x, track.top() + 2, knob, knob));
    if (hasFocus()) {
        painter.setPen(QPen(on, 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(track.adjusted(-1, -1, 1, 1), kHeight / 2.0 + 1, kHeight / 2.0 + 1);
    }
}

} // namespace korvane::kit
