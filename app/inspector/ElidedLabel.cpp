#include "app/inspector/ElidedLabel.h"

#include <QEvent>
#include <QPainter>
#include <QTextLayout>

#include <cmath>

namespace korvane {

ElidedLabel::ElidedLabel(kit::TextStyle style, std::optional<QFont::Weight> weight, int maxLines, QWidget *parent)
    : QWidget(parent), m_maxLines(std::max(1, maxLines))
{
    setFont(kit::textFont(style, weight));
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void ElidedLabel::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    forgetLines();
    updateGeometry();
    update();
}

void ElidedLabel::setHierarchy(kit::Hierarchy level)
{
    m_hierarchy = level;
    update();
}

void ElidedLabel::forgetLines()
{
    m_lines.clear();
    m_preferredWidth = -1;
}

const ElidedLabel::Lines &ElidedLabel::linesAt(int width) const
{
    auto known = m_lines.constFind(width);
    if (known == m_lines.constEnd()) {
        // Only a few widths are ever asked about between two changes of the text.
        if (m_lines.size() >= 8)
            m_lines.clear();
        known = m_lines.insert(width, layoutLines(width));
    }
    return *known;
}

ElidedLabel::Lines ElidedLabel::layoutLines(int width) const
{
    if (width <= 0)
        return {};
    // The lines need only the start of a long text. Lay out a piece that is surely long enough
    // (twice as much each time it is not): it is when the last line allowed starts inside it and
    // the rest of the piece from there is already wider than a line, so the words after the
    // piece could change neither an earlier line break nor where the ellipsis goes.
    qsizetype piece = qsizetype(m_maxLines) * (width + 1);
    for (;;) {
        if (piece >= m_text.size())
            return layoutLines(m_text, width);
        Lines lines = layoutLines(m_text.left(piece), width);
        if (lines.lines.size() == m_maxLines && lines.elided)
            return lines;
        piece *= 2;
    }
}

ElidedLabel::Lines ElidedLabel::layoutLines(const QString &source, int width) const
{
    Lines result;
    // A title is one run of words: line breaks in it wrap like blanks.
    QString text = source;
    for (QChar &c : text) {
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = QLatin1Char(' ');
    }
    QTextLayout layout(text, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        if (result.lines.size() == m_maxLines - 1) {
            // The last line allowed takes the rest of the text, elided.
            const QString rest = text.mid(line.textStart());
            const QString elided = fontMetrics().elidedText(rest, Qt::ElideRight, width);
            result.elided = elided != rest;
            result.lines.append(elided);
            break;
        }
        result.lines.append(text.mid(line.textStart(), line.textLength()));
    }
    layout.endLayout();
    return result;
}

int ElidedLabel::heightForWidth(int width) const
{
    const qsizetype lines = std::max<qsizetype>(1, linesAt(width).lines.size());
    return int(lines) * fontMetrics().lineSpacing();
}

QSize ElidedLabel::sizeHint() const
{
    // A title of a few hundred characters is already wider than any screen: measuring more of a
    // long one would only cost time.
    constexpr qsizetype kMeasured = 1000;
    if (m_preferredWidth < 0)
        m_preferredWidth = fontMetrics().horizontalAdvance(m_text.left(kMeasured));
    return {m_preferredWidth, fontMetrics().lineSpacing()};
}

QSize ElidedLabel::minimumSizeHint() const
{
    return {0, fontMetrics().lineSpacing()};
}

void ElidedLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(kit::theme::hierarchical(m_hierarchy, palette()));
    const QFontMetrics metrics = fontMetrics();
    int y = 0;
    for (const QString &line : linesAt(width()).lines) {
        painter.drawText(QRect(0, y, width(), metrics.lineSpacing()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, line);
        y += metrics.lineSpacing();
    }
}

void ElidedLabel::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        forgetLines();
    if (event->type() == QEvent::FontChange || event->type() == QEvent::PaletteChange)
        update();
}

} // namespace korvane
