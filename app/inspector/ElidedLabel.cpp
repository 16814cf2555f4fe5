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
    updateGeometry();
    update();
}

void ElidedLabel::setHierarchy(kit::Hierarchy level)
{
    m_hierarchy = level;
    update();
}

ElidedLabel::Lines ElidedLabel::layoutLines(int width) const
{
    Lines result;
    if (width <= 0)
        return result;
    // A title is one run of words: line breaks in it wrap like blanks.
    QString text = m_text;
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
    const qsizetype lines = std::max<qsizetype>(1, layoutLines(width).lines.size());
    return int(lines) * fontMetrics().lineSpacing();
}

QSize ElidedLabel::sizeHint() const
{
    const int width = fontMetrics().horizontalAdvance(m_text);
    return {width, fontMetrics().lineSpacing()};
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
    for (const QString &line : layoutLines(width()).lines) {
        painter.drawText(QRect(0, y, width(), metrics.lineSpacing()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, line);
        y += metrics.lineSpacing();
    }
}

void ElidedLabel::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::PaletteChange)
        update();
}

} // namespace korvane
