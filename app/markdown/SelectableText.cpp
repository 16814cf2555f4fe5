#include "app/markdown/SelectableText.h"

#include <QPointer>
#include <QResizeEvent>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QWheelEvent>

#include <cmath>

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
    // A word wider than the pane breaks where the line ends instead of widening the pane.
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setContextMenuPolicy(Qt::DefaultContextMenu);
    // Show what lies behind, like a label.
    QPalette transparent = palette();
    transparent.setColor(QPalette::Base, Qt::transparent);
    setPalette(transparent);
    viewport()->setAutoFillBackground(false);
    setFont(font);
    prepareDocument(document());
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void SelectableText::prepareDocument(QTextDocument *document) const
{
    document->setUndoRedoEnabled(false);
    document->setDocumentMargin(0);
    document->setDefaultFont(font());
    QTextOption option = document->defaultTextOption();
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    document->setDefaultTextOption(option);
}

QTextDocument *SelectableText::newDocument()
{
    auto *document = new QTextDocument(this);
    prepareDocument(document);
    return document;
}

void SelectableText::showDocument(QTextDocument *filled)
{
    // The text control deletes a document of its own when it is replaced; ours are deleted here.
    const QPointer<QTextDocument> previous = document();
    m_heights.clear();
    setDocument(filled);
    if (previous && previous != filled && previous->parent() == this)
        delete previous;
    updateGeometry();
}

void SelectableText::insertRuns(QTextCursor &cursor, const QList<markdown::InlineRun> &runs,
                                const QTextCharFormat &regular, const QTextCharFormat &bold)
{
    for (const markdown::InlineRun &run : runs)
        cursor.insertText(run.text, run.bold ? bold : regular); // inserted as plain characters
}

void SelectableText::setRuns(const QList<markdown::InlineRun> &runs, const QFont &boldFont)
{
    // Filled before it is shown, so it has no layout yet and nothing is laid out per run.
    QTextDocument *filled = newDocument();
    QTextCursor cursor(filled);
    cursor.beginEditBlock();
    QTextCharFormat regular;
    regular.setFont(font());
    QTextCharFormat bold;
    bold.setFont(boldFont);
    insertRuns(cursor, runs, regular, bold);
    if (m_extraLineSpacing > 0) {
        cursor.select(QTextCursor::Document);
        QTextBlockFormat format;
        format.setLineHeight(m_extraLineSpacing, QTextBlockFormat::LineDistanceHeight);
        cursor.mergeBlockFormat(format);
    }
    cursor.endEditBlock();
    showDocument(filled);
}

void SelectableText::setText(const QString &text)
{
    setRuns({{text, false}}, font());
}

QList<markdown::InlineRun> SelectableText::runs(const QTextBlock &block)
{
    QList<markdown::InlineRun> result;
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        const bool bold = fragment.charFormat().fontWeight() >= QFont::DemiBold;
        if (!result.isEmpty() && result.last().bold == bold)
            result.last().text += fragment.text();
        else
            result.append({fragment.text(), bold});
    }
    return result;
}

QList<markdown::InlineRun> SelectableText::runs() const
{
    QList<markdown::InlineRun> result;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        for (const markdown::InlineRun &run : runs(block)) {
            if (!result.isEmpty() && result.last().bold == run.bold)
                result.last().text += run.text;
            else
                result.append(run);
        }
    }
    return result;
}

int SelectableText::heightForWidth(int width) const
{
    const int frame = 2 * frameWidth();
    const int textWidth = std::max(1, width - frame);
    if (const auto known = m_heights.constFind(textWidth); known != m_heights.constEnd())
        return *known + frame;
    QTextDocument *shown = document();
    // A layout tries a few widths before it settles (the column's, then less a scroll bar), and
    // sizes a widget before it is shown; a long text would cost a layout each time. Those get an
    // estimate, and the width the shown widget is given gets the one exact layout (resizeEvent,
    // showEvent), after which the layout asks again.
    if (isLong() && (shown->textWidth() != textWidth || !isVisible()))
        return estimatedHeight(textWidth) + frame;
    // Laid out where it is shown: when the widget is then given this width (the usual next
    // step), the layout is already there.
    if (shown->textWidth() != textWidth)
        shown->setTextWidth(textWidth);
    const int height = int(std::ceil(shown->size().height()));
    // A handful of widths at most are in play.
    if (m_heights.size() >= 8)
        m_heights.clear();
    m_heights.insert(textWidth, height);
    return height + frame;
}

int SelectableText::estimatedHeight(int textWidth) const
{
    // From a width laid out before, as the same text over a different width; without one, from
    // the number of lines and characters. Either is far taller than a pane for such a text.
    if (!m_heights.isEmpty()) {
        const auto known = m_heights.constBegin();
        return int(std::min<qint64>(QWIDGETSIZE_MAX, qint64(known.value()) * known.key() / textWidth));
    }
    const QTextDocument *shown = document();
    const qint64 lines = shown->blockCount() + qint64(shown->characterCount()) * fontMetrics().averageCharWidth() / textWidth;
    return int(std::min<qint64>(QWIDGETSIZE_MAX, lines * (fontMetrics().lineSpacing() + 1)));
}

QSize SelectableText::sizeHint() const
{
    // Never lays the text out for its own sake: the layout asks heightForWidth for the height
    // at the width it gives, and the width this text wants is whatever the pane has.
    const int width = std::max(1, this->width());
    const auto known = m_heights.constFind(std::max(1, width - 2 * frameWidth()));
    return {width, known != m_heights.constEnd() ? *known + 2 * frameWidth() : minimumSizeHint().height()};
}

QSize SelectableText::minimumSizeHint() const
{
    return {0, fontMetrics().height()};
}

bool SelectableText::isLong() const
{
    return document()->characterCount() > kEstimatedAbove;
}

void SelectableText::resizeEvent(QResizeEvent *event)
{
    const QSize size = event->size();
    const bool widthChanged = size.width() != event->oldSize().width();
    if (widthChanged && (document()->textWidth() == size.width() || (isLong() && !isVisible()))) {
        // Already laid out at this width when the layout asked for the height, or not shown yet
        // (showEvent lays it out then): QTextEdit would lay the whole document out again for a
        // new width, so it is told of none.
        QResizeEvent sameWidth(size, QSize(size.width(), event->oldSize().height()));
        QTextEdit::resizeEvent(&sameWidth);
    } else {
        QTextEdit::resizeEvent(event);
    }
    fitHeight();
}

void SelectableText::showEvent(QShowEvent *event)
{
    QTextEdit::showEvent(event);
    if (document()->textWidth() != viewport()->width()) {
        QResizeEvent widthChanged(viewport()->size(), QSize(-1, viewport()->height()));
        QTextEdit::resizeEvent(&widthChanged);
    }
    fitHeight();
}

void SelectableText::fitHeight()
{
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
