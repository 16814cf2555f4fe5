#include "app/markdown/MarkdownContentView.h"

#include "app/kit/TextStyles.h"
#include "app/kit/Theme.h"

#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextFrame>
#include <QTextLayout>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <memory>

namespace korvane {

namespace {

using kit::TextStyle;

// How an element kind is drawn: its text style and the space it asks for around itself.
struct KindStyle {
    std::optional<TextStyle> heading; // headings show their text verbatim, in their own style
    int above = 0;
    int below = 0;
    int indent = 0;
    qreal extraLineSpacing = 0;
};

KindStyle styleOf(MarkdownContentView::Kind kind)
{
    using Kind = MarkdownContentView::Kind;
    switch (kind) {
    case Kind::H1: return {TextStyle::Title, 12, 4};
    case Kind::H2: return {TextStyle::Title2, 8, 2};
    case Kind::H3: return {TextStyle::Title3, 6, 0};
    case Kind::Bullet: return {};
    // The number is dropped; the indent alone says this is a list item.
    case Kind::Numbered: return {std::nullopt, 0, 0, 12};
    case Kind::Paragraph: return {std::nullopt, 0, 0, 0, 3};
    case Kind::Spacer: return {};
    }
    return {};
}

// A blank line is a gap of this height and nothing else.
constexpr int kSpacerHeight = 4;

QString bulletMarker()
{
    return MarkdownContentView::tr("*");
}

QFont markerFont()
{
    return kit::textFont(TextStyle::Body, QFont::Bold);
}

} // namespace

MarkdownContentView::MarkdownContentView(const QString &markdown, QWidget *parent)
    : SelectableText(kit::textFont(TextStyle::Body), 0, parent)
{
    setMarkdown(markdown);
}

QString MarkdownContentView::kindName(Kind kind)
{
    switch (kind) {
    case Kind::H1: return QStringLiteral("h1");
    case Kind::H2: return QStringLiteral("h2");
    case Kind::H3: return QStringLiteral("h3");
    case Kind::Bullet: return QStringLiteral("bullet");
    case Kind::Numbered: return QStringLiteral("numbered");
    case Kind::Paragraph: return QStringLiteral("paragraph");
    case Kind::Spacer: return QStringLiteral("spacer");
    }
    return {};
}

int MarkdownContentView::bulletIndent() const
{
    // The marker, then 6 pixels, then the item's text; wrapped lines start under the text.
    return QFontMetrics(markerFont()).horizontalAdvance(bulletMarker()) + 6;
}

// The formats of every kind, made once per document: a body has a few kinds and many lines.
class MarkdownContentView::Formats {
public:
    Formats(const QFont &body, const QColor &headingColor, int bulletIndent)
    {
        m_bold.setFont(markerFont());
        for (int kind = 0; kind <= int(Kind::Spacer); ++kind) {
            const KindStyle style = styleOf(Kind(kind));
            QTextCharFormat &regular = m_regular[kind];
            regular.setFont(body);
            if (style.heading) {
                regular.setFont(kit::textFont(*style.heading, QFont::Bold));
                regular.setForeground(headingColor);
                // Never by more than the space below it, so the elements after it stay in place.
                m_lowered[kind] = std::min(style.below, loweredBy(regular.font()));
            }
            QTextBlockFormat &block = m_block[kind];
            block.setLeftMargin(Kind(kind) == Kind::Bullet ? bulletIndent : style.indent);
            if (style.extraLineSpacing > 0)
                block.setLineHeight(style.extraLineSpacing, QTextBlockFormat::LineDistanceHeight);
            if (Kind(kind) == Kind::Spacer)
                block.setLineHeight(kSpacerHeight, QTextBlockFormat::FixedHeight);
        }
    }

    const QTextCharFormat &regular(Kind kind) const { return m_regular[int(kind)]; }
    // Space above and below an element, less what its text is moved down by.
    int above(Kind kind) const { return styleOf(kind).above + m_lowered[int(kind)]; }
    int below(Kind kind) const { return styleOf(kind).below - m_lowered[int(kind)]; }
    // Bold spans are the body's bold in every kind that has them (headings show none).
    const QTextCharFormat &bold() const { return m_bold; }
    // The block format with the gap above it; the same gaps recur, so each is made once.
    const QTextBlockFormat &block(Kind kind, int topMargin)
    {
        const auto key = std::pair(int(kind), topMargin);
        auto known = m_withMargin.find(key);
        if (known == m_withMargin.end()) {
            QTextBlockFormat format = m_block[int(kind)];
            format.setTopMargin(topMargin);
            known = m_withMargin.emplace(key, format).first;
        }
        return known->second;
    }

private:
    // A heading's line is as tall as the text layout makes it, which can be a pixel more than
    // the font's height; a heading has always shown its text centred in that line, so it is
    // moved down by half the difference, the space below it taking up as much less.
    static int loweredBy(const QFont &font)
    {
        QTextLayout layout(QStringLiteral("X"), font);
        layout.beginLayout();
        const QTextLine line = layout.createLine();
        layout.endLayout();
        const int extra = int(std::ceil(line.height())) - QFontMetrics(font).height();
        return std::max(0, (extra + 1) / 2);
    }

    std::array<int, int(Kind::Spacer) + 1> m_lowered{};
    std::array<QTextCharFormat, int(Kind::Spacer) + 1> m_regular;
    QTextCharFormat m_bold;
    std::array<QTextBlockFormat, int(Kind::Spacer) + 1> m_block;
    std::map<std::pair<int, int>, QTextBlockFormat> m_withMargin;
};

void MarkdownContentView::setMarkdown(const QString &markdown)
{
    m_markdown = markdown;
    m_headingColor = kit::theme::hierarchical(kit::Hierarchy::Primary, palette());
    const QList<markdown::MarkdownElement> elements = markdown::parseMarkdownLines(markdown);
    m_hasBullets = std::any_of(elements.begin(), elements.end(),
                               [](const markdown::MarkdownElement &element) { return element.kind == Kind::Bullet; });
    fillDocument(
        [elements, formats = std::make_shared<Formats>(font(), m_headingColor, bulletIndent())](QTextCursor &cursor) {
            std::optional<int> previousBelow;
            for (const markdown::MarkdownElement &element : elements) {
                appendElement(cursor, element, previousBelow, *formats);
                previousBelow = formats->below(element.kind);
            }
            // The layout leaves out the first block's top margin and the last one's bottom
            // margin: what the first element asks for above itself and the last below itself
            // go around the body.
            QTextFrame *root = cursor.document()->rootFrame();
            QTextFrameFormat frame = root->frameFormat();
            frame.setTopMargin(formats->above(elements.first().kind));
            frame.setBottomMargin(previousBelow.value_or(0));
            root->setFrameFormat(frame);
        },
        markdown.size(), elements.size());
}

void MarkdownContentView::appendElement(QTextCursor &cursor, const markdown::MarkdownElement &element,
                                        std::optional<int> previousBelow, Formats &formats)
{
    const Kind kind = element.kind;
    // Adjoining block margins overlap rather than add up, so the whole gap between two elements
    // (what the one above wants below it, the spacing, what this one wants above) goes on top.
    const QTextBlockFormat &block =
        formats.block(kind, previousBelow ? *previousBelow + kElementSpacing + formats.above(kind) : 0);
    const QTextCharFormat &regular = formats.regular(kind);
    // The new document starts with one empty block: the first element takes it.
    if (!previousBelow) {
        cursor.setBlockFormat(block);
        cursor.setBlockCharFormat(regular);
    } else {
        cursor.insertBlock(block, regular);
    }
    cursor.block().setUserState(int(kind));
    if (styleOf(kind).heading)
        insertRuns(cursor, {{element.text, false}}, regular, regular); // verbatim: "**" stays visible
    else if (kind != Kind::Spacer)
        insertRuns(cursor, markdown::parseInlineStyles(element.text), regular, formats.bold());
}

QStringList MarkdownContentView::elementKinds() const
{
    QStringList kinds;
    for (QTextBlock block = content()->begin(); block.isValid(); block = block.next())
        kinds.append(kindName(Kind(block.userState())));
    return kinds;
}

QTextBlock MarkdownContentView::elementBlock(int index) const
{
    return content()->findBlockByNumber(index);
}

void MarkdownContentView::paintEvent(QPaintEvent *event)
{
    SelectableText::paintEvent(event);
    if (m_hasBullets)
        paintBulletMarkers(event->rect());
}

void MarkdownContentView::paintBulletMarkers(const QRect &area)
{
    // The markers are drawn beside their items rather than being part of the text, so they are
    // never selected or copied with it. Only the blocks in the repainted area are visited: the
    // first is found by halving, as the blocks lie top to bottom.
    QAbstractTextDocumentLayout *layout = document()->documentLayout();
    const QPointF offset(-horizontalScrollBar()->value(), -verticalScrollBar()->value());
    // Where a block starts (blockBoundingRect lays it out first if it is not yet).
    const auto origin = [&](const QTextBlock &block) {
        layout->blockBoundingRect(block);
        return block.layout()->position() + offset;
    };
    // The last block starting at or above the area: the ones before it end above the area.
    int low = 0, high = document()->blockCount() - 1;
    while (low < high) {
        const int middle = (low + high + 1) / 2;
        if (origin(document()->findBlockByNumber(middle)).y() <= area.top())
            low = middle;
        else
            high = middle - 1;
    }
    QPainter painter(viewport());
    painter.setFont(markerFont());
    painter.setPen(kit::theme::hierarchical(kit::Hierarchy::Secondary, palette()));
    const int markerWidth = bulletIndent();
    for (QTextBlock block = document()->findBlockByNumber(low); block.isValid(); block = block.next()) {
        const QPointF at = origin(block);
        if (at.y() > area.bottom())
            break;
        if (block.userState() != int(Kind::Bullet) || block.layout()->lineCount() == 0)
            continue;
        // Centred in the item's first line, as a label beside it would be.
        const QTextLine first = block.layout()->lineAt(0);
        const QRect marker(int(at.x()), qRound(at.y() + first.y()), markerWidth, int(std::ceil(first.height())));
        painter.drawText(marker, Qt::AlignLeft | Qt::AlignVCenter, bulletMarker());
    }
}

void MarkdownContentView::changeEvent(QEvent *event)
{
    SelectableText::changeEvent(event);
    // Headings take their colour from the palette: a new theme rebuilds them in its colour.
    if (event->type() == QEvent::PaletteChange &&
        kit::theme::hierarchical(kit::Hierarchy::Primary, palette()) != m_headingColor)
        setMarkdown(m_markdown);
}

} // namespace korvane
