#include "app/markdown/SelectableText.h"

#include <QMimeData>
#include <QTextDocumentFragment>
#include <QResizeEvent>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <functional>

namespace korvane {

namespace {

// Marks a zero-width space that the view added, so that it is never taken for part of the text.
constexpr int kAddedBreak = QTextFormat::UserProperty + 1;
// The longest stretch without a place to break a line that is laid out as it is.
constexpr int kLongestUnbroken = 2000;
// Blocks longer than this keep their shaped glyphs: shaping them again at every repaint would
// cost a pass over the whole block.
constexpr int kCachedAbove = 2000;

bool isAddedBreak(const QTextFragment &fragment)
{
    return fragment.charFormat().boolProperty(kAddedBreak);
}

// Appends text to the runs, joining it to the last run when that has the same weight.
void appendRun(QList<markdown::InlineRun> &runs, const QString &text, bool bold)
{
    if (!runs.isEmpty() && runs.last().bold == bold)
        runs.last().text += text;
    else
        runs.append({text, bold});
}

} // namespace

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
    // One document for the widget's life, filled again for each text.
    QTextDocument *shown = document();
    shown->setUndoRedoEnabled(false);
    shown->setDocumentMargin(0);
    shown->setDefaultFont(font);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void SelectableText::fillDocument(std::function<void(QTextCursor &)> fill, qsizetype length, qsizetype lines)
{
    m_fill = std::move(fill);
    m_fillSize = {length, lines};
    m_heights.clear();
    // Filled in place, in one edit, the document is laid out once, at the width it then has;
    // a widget not shown yet waits until the layout asks for a height at a width (or, for a
    // long text, until it is shown, when that is its real width).
    if (isVisible())
        runFill(viewport()->width());
    updateGeometry();
}

void SelectableText::runFill(int width) const
{
    const std::function<void(QTextCursor &)> fill = std::move(m_fill);
    m_fill = nullptr;
    QTextDocument *shown = document();
    m_heights.clear();
    shown->clear();
    shown->setTextWidth(std::max(1, width));
    QTextCursor cursor(shown);
    cursor.beginEditBlock();
    fill(cursor);
    for (QTextBlock block = shown->begin(); block.isValid(); block = block.next()) {
        if (block.length() > kCachedAbove)
            block.layout()->setCacheEnabled(true);
    }
    cursor.endEditBlock();
}

const QTextDocument *SelectableText::content() const
{
    if (m_fill)
        runFill(viewport()->width());
    return document();
}

void SelectableText::insertRuns(QTextCursor &cursor, const QList<markdown::InlineRun> &runs,
                                const QTextCharFormat &regular, const QTextCharFormat &bold)
{
    qsizetype unbroken = 0;
    for (const markdown::InlineRun &run : runs) {
        const QTextCharFormat &format = run.bold ? bold : regular;
        qsizetype from = 0;
        for (qsizetype i = 0; i < run.text.size(); ++i) {
            if (run.text.at(i).isSpace()) {
                unbroken = 0;
            } else if (++unbroken > kLongestUnbroken) {
                cursor.insertText(run.text.mid(from, i - from), format); // inserted as plain characters
                QTextCharFormat added = format;
                added.setProperty(kAddedBreak, true);
                cursor.insertText(QString(QChar(0x200B)), added);
                from = i;
                unbroken = 1;
            }
        }
        cursor.insertText(from == 0 ? run.text : run.text.mid(from), format);
    }
}

void SelectableText::setRuns(const QList<markdown::InlineRun> &runs, const QFont &boldFont)
{
    QTextCharFormat regular;
    regular.setFont(font());
    QTextCharFormat bold;
    bold.setFont(boldFont);
    qsizetype length = 0, lines = 1;
    for (const markdown::InlineRun &run : runs) {
        length += run.text.size();
        lines += run.text.count(QLatin1Char('\n'));
    }
    fillDocument(
        [runs, regular, bold, spacing = m_extraLineSpacing](QTextCursor &cursor) {
            insertRuns(cursor, runs, regular, bold);
            if (spacing > 0) {
                cursor.select(QTextCursor::Document);
                QTextBlockFormat format;
                format.setLineHeight(spacing, QTextBlockFormat::LineDistanceHeight);
                cursor.mergeBlockFormat(format);
            }
        },
        length, lines);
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
        if (isAddedBreak(fragment))
            continue;
        appendRun(result, fragment.text(), fragment.charFormat().fontWeight() >= QFont::DemiBold);
    }
    return result;
}

QString SelectableText::text() const
{
    return plainText(0, content()->characterCount() - 1);
}

QString SelectableText::plainText(int from, int to) const
{
    // As QTextDocument::toPlainText() gives it (one character for each position), less the
    // spaces added for line breaking.
    QTextCursor range(const_cast<QTextDocument *>(content()));
    range.setPosition(from);
    range.setPosition(to, QTextCursor::KeepAnchor);
    const QString plain = QTextDocumentFragment(range).toPlainText();
    QString result;
    result.reserve(plain.size());
    qsizetype copied = 0;
    for (QTextBlock block = content()->findBlock(from); block.isValid() && block.position() < to; block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const int start = std::max(fragment.position(), from);
            const int end = std::min(fragment.position() + fragment.length(), to);
            if (start >= end || !isAddedBreak(fragment))
                continue;
            result += QStringView(plain).sliced(copied, start - from - copied);
            copied = end - from;
        }
    }
    result += QStringView(plain).sliced(std::min(copied, plain.size()));
    return result;
}

QMimeData *SelectableText::createMimeDataFromSelection() const
{
    const QTextCursor selection = textCursor();
    auto *data = new QMimeData;
    data->setText(plainText(selection.selectionStart(), selection.selectionEnd()));
    return data;
}

QList<markdown::InlineRun> SelectableText::runs() const
{
    QList<markdown::InlineRun> result;
    for (QTextBlock block = content()->begin(); block.isValid(); block = block.next()) {
        for (const markdown::InlineRun &run : runs(block))
            appendRun(result, run.text, run.bold);
    }
    return result;
}

int SelectableText::heightForWidth(int width) const
{
    const int frame = 2 * frameWidth();
    const int textWidth = std::max(1, width - frame);
    if (const auto known = m_heights.constFind(textWidth); known != m_heights.constEnd())
        return *known + frame;
    // A layout tries a few widths before it settles (the column's, then less a scroll bar), and
    // sizes a widget before it is shown; a long text would cost a layout each time. Those get an
    // estimate, and the width the shown widget is given gets the one exact layout (resizeEvent,
    // showEvent), after which the layout asks again.
    if (m_fill && m_fillSize.first > kEstimatedAbove)
        return estimatedHeight(textWidth) + frame;
    if (m_fill)
        runFill(textWidth);
    if (isLong(document()) && (!isVisible() || document()->textWidth() != textWidth))
        return estimatedHeight(textWidth) + frame;
    QTextDocument *shown = document();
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
    const auto [length, blocks] = m_fill ? m_fillSize : std::pair<qsizetype, qsizetype>(document()->characterCount(), document()->blockCount());
    const qint64 lines = blocks + qint64(length) * fontMetrics().averageCharWidth() / textWidth;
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

bool SelectableText::isLong(const QTextDocument *text)
{
    return text->characterCount() > kEstimatedAbove;
}

void SelectableText::resizeEvent(QResizeEvent *event)
{
    const QSize size = event->size();
    const bool widthChanged = size.width() != event->oldSize().width();
    if (widthChanged && (document()->textWidth() == size.width() || (isLong(document()) && !isVisible()))) {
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
    if (m_fill) {
        // Just shown, the widget may not have its last width yet: the column that holds it
        // lays out again now that it is visible, and may show its scroll bar. The text is
        // filled in after that, at the width it then keeps.
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (m_fill && isVisible()) {
                    runFill(viewport()->width());
                    fitHeight();
                    updateGeometry();
                }
            },
            Qt::QueuedConnection);
        return;
    }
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
