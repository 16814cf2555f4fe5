#pragma once

#include "app/markdown/MarkdownParser.h"
#include "app/markdown/SelectableText.h"

#include <optional>

namespace korvane {

// An artifact's body as a column of styled lines: headings, bullet and numbered items,
// paragraphs with bold spans, and small gaps for blank lines. Nothing in the body is ever read
// as HTML: every run is inserted as plain text.
//
// The whole body is one document with one block per line, each block carrying its element's
// spacing and text style, so it costs one layout per width however long it is, a repaint draws
// only what is in view, and a selection runs across lines as in a web page.
class MarkdownContentView : public SelectableText {
    Q_OBJECT
public:
    using Kind = markdown::MarkdownElement::Kind;

    explicit MarkdownContentView(const QString &markdown = {}, QWidget *parent = nullptr);

    // Parses the text again and rebuilds the document.
    void setMarkdown(const QString &markdown);

    // The kind of each line, in order ("h1" ... "spacer"), and the block drawing one.
    QStringList elementKinds() const;
    QTextBlock elementBlock(int index) const;
    static QString kindName(Kind kind);

    // Pixels between the lines' elements, and the width the bullet marker and its gap take.
    static constexpr int kElementSpacing = 10;
    int bulletIndent() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    class Formats;
    // Appends one element as the block at the cursor: its text, text style and spacing.
    // `previousBelow` is the space the element before asked for below itself (none for the first).
    static void appendElement(QTextCursor &cursor, const markdown::MarkdownElement &element,
                              std::optional<int> previousBelow, Formats &formats);
    void paintBulletMarkers(const QRect &area);

    QString m_markdown;
    QColor m_headingColor;
    bool m_hasBullets = false;
};

} // namespace korvane
