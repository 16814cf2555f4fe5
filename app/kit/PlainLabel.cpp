#include "app/kit/PlainLabel.h"

#include <QEvent>

namespace korvane::kit {

PlainLabel::PlainLabel(TextStyle style, std::optional<QFont::Weight> weight, QWidget *parent)
    : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setTextInteractionFlags(Qt::NoTextInteraction);
    setFont(textFont(style, weight));
    applyColor();
}

PlainLabel::PlainLabel(const QString &text, TextStyle style, std::optional<QFont::Weight> weight, QWidget *parent)
    : PlainLabel(style, weight, parent)
{
    setText(text);
}

void PlainLabel::setHierarchy(Hierarchy level)
{
    m_hierarchy = level;
    m_fixedColor = QColor();
    applyColor();
}

void PlainLabel::setColor(const QColor &color)
{
    m_fixedColor = color;
    applyColor();
}

QColor PlainLabel::color() const
{
    return palette().color(QPalette::WindowText);
}

void PlainLabel::changeEvent(QEvent *event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::PaletteChange && !m_applying)
        applyColor();
}

void PlainLabel::applyColor()
{
    // Resolve against the inherited palette, not our own edited copy.
    const QPalette base = parentWidget() ? parentWidget()->palette() : QPalette();
    const QColor color = m_fixedColor.isValid() ? m_fixedColor : theme::hierarchical(m_hierarchy, base);
    m_applying = true;
    theme::setForeground(this, color);
    m_applying = false;
}

PlainLabel *sectionCaption(const QString &text, QWidget *parent)
{
    auto *label = new PlainLabel(text.toUpper(), TextStyle::Caption, QFont::Bold, parent);
    label->setHierarchy(Hierarchy::Secondary);
    return label;
}

} // namespace korvane::kit
