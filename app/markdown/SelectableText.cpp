#include "app/markdown/SelectableText.h"

#include <QAbstractTextDocumentLayout>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QWheelEvent>

#include <cmath>
#include <memory>

namespace korvane {

SelectableText::SelectableText(const QFont &font, qreal extraLineSpacing, QWidget *parent)
    : QTextEdit(parent), m_extraLineSpacing(extraLineSpacing)
{
    setAcceptRichText(false);
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setContextMenuPolicy(Qt::DefaultContextMenu);
    // Show what lies behind, like a label.
    QPalette transparent = palette();
    transparent.setColor(QPalette::Base, Qt::transparent);
    setPalette(transparent);
    viewport()->setAutoFillBackground(false);
    document()->setDocumentMargin(0);
    setFont(font);
    document()->setDefaultFont(font);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void SelectableText::setRuns(const QList<markdown::InlineRun> &runs, const QFont &boldFont)
{
    clear();
    QTextCursor cursor(document());
    QTextCharFormat regular;
    regular.setFont(font());
    QTextCharFormat bold;
    bold.setFont(boldFont);
    for (const markdown::InlineRun &run : runs)
        cursor.insertText(run.text, run.bold ? bold : regular); // inserted as plain characters
    applyLineSpacing();
    updateGeometry();
}

void SelectableText::setText(const QString &text)
{
    setRuns({{text, false}}, font());
}

QList<markdown::InlineRun> SelectableText::runs() const
{
    QList<markdown::InlineRun> result;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const bool bold = fragment.charFormat().fontWeight() >= QFont::DemiBold;
            if (!result.isEmpty() && result.last().bold == bold)
                result.last().text += fragment.text();
            else
                result.append({fragment.text(), bold});
        }
    }
    return result;
}

void SelectableText::applyLineSpacing()
{
    if (m_extraLineSpacing <= 0)
        return;
    QTextCursor cursor(document());
    cursor.select(QTextCursor::Document);
    QTextBlockFormat format;
    format.setLineHeight(m_extraLineSpacing, QTextBlockFormat::LineDistanceHeight);
    cursor.mergeBlockFormat(format);
}

int SelectableText::heightForWidth(int width) const
{
    // Lay out a copy, so asking does not disturb what is shown.
    const std::unique_ptr<QTextDocument> copy(document()->clone());
    copy->setTextWidth(std::max(1, width - 2 * frameWidth()));
    return int(std::ceil(copy->size().height())) + 2 * frameWidth();
}

QSize SelectableText::sizeHint() const
{
    const int width = int(std::ceil(document()->idealWidth())) + 2 * frameWidth();
    return {width, heightForWidth(width)};
}

QSize SelectableText::minimumSizeHint() const
{
    return {0, fontMetrics().height()};
}

void SelectableText::resizeEvent(QResizeEvent *event)
{
    QTextEdit::resizeEvent(event);
    // A layout that ignores the height for the width (a plain box) still gets the right height.
    const int wanted = heightForWidth(width());
    if (wanted != minimumHeight())
        setMinimumHeight(wanted);
}

void SelectableText::wheelEvent(QWheelEvent *event)
{
    event->ignore();
}

} // namespace korvane
