#include "app/kit/SymbolView.h"

#include "app/kit/Symbols.h"
#include "app/kit/Theme.h"

#include <QPainter>

namespace korvane::kit {

SymbolView::SymbolView(const QString &symbolName, int fontPixelSize, QWidget *parent)
    : QWidget(parent), m_symbolName(symbolName), m_fontPixelSize(fontPixelSize),
      m_primary(theme::hierarchical(Hierarchy::Primary))
{
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void SymbolView::setPrimaryColor(const QColor &color)
{
    m_primary = color;
    update();
}

QSize SymbolView::sizeHint() const
{
    const int side = symbols::boxSize(m_fontPixelSize);
    return {side, side};
}

void SymbolView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const int side = std::min(symbols::boxSize(m_fontPixelSize), std::min(width(), height()));
    QRectF box(0, 0, side, side);
    box.moveCenter(QRectF(rect()).center());
    symbols::paint(painter, box, m_symbolName, m_primary);
}

} // namespace korvane::kit
