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

void SymbolView::setSymbolName(const QString &name)
{
    if (m_symbolName == name)
        return;
    m_symbolName = name;
    update();
}

void SymbolView::setFontPixelSize(int pixelSize)
{
    if (m_fontPixelSize == pixelSize)
        return;
    m_fontPixelSize = pixelSize;
    updateGeometry();
    update();
}

void SymbolView::setPrimaryColor(const QColor &color)
{
    m_primary = color;
    update();
}

void SymbolView::setSecondaryColor(const QColor &color)
{
    m_secondary = color;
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
    symbols::paint(painter, box, m_symbolName, m_primary, m_secondary);
}

} // namespace korvane::kit
