#pragma once

#include <QColor>
#include <QPixmap>
#include <QString>
#include <QStringList>

class QPainter;
class QRectF;

namespace korvane::kit::symbols {

// The registry of the symbols the window shows, keyed by their symbol names ("mic.fill",
// "paperplane.fill", "plus", ...). Most are drawn from the freedesktop Adwaita icon theme's
// scalable symbolic icons, tinted with the colour asked for; the two-coloured ones and those the
// theme lacks are small drawings of our own.

bool contains(const QString &name);
QStringList names();

// The side of the square a symbol takes when it is set at a font size, as a glyph would be.
int boxSize(int fontPixelSize);

// Draws the symbol into the square centred in `rect`. `secondary` colours the second layer of a
// two-coloured symbol (the filled disc behind a check mark); one-coloured symbols ignore it. An
// unknown name draws an empty outline, so a missing entry shows instead of vanishing.
void paint(QPainter &painter, const QRectF &rect, const QString &name, const QColor &primary,
           const QColor &secondary = QColor());

QPixmap pixmap(const QString &name, int pixelSize, const QColor &primary, const QColor &secondary = QColor(),
               qreal devicePixelRatio = 1.0);

} // namespace korvane::kit::symbols
