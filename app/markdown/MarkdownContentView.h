#pragma once

#include "app/markdown/MarkdownParser.h"

#include <QWidget>

class QVBoxLayout;

namespace korvane {

// An artifact's body as a column of styled lines: headings, bullet and numbered items,
// paragraphs with bold spans, and small gaps for blank lines. Item and paragraph text can be
// selected. Nothing in the body is ever read as HTML: every run is laid out as plain text.
class MarkdownContentView : public QWidget {
    Q_OBJECT
public:
    explicit MarkdownContentView(const QString &markdown = {}, QWidget *parent = nullptr);

    // Parses the text again and rebuilds every line.
    void setMarkdown(const QString &markdown);

    // The widget drawn for one element.
    static QWidget *elementView(const markdown::MarkdownElement &element);

    // The property each line's widget carries with its element's kind ("h1" ... "spacer").
    static constexpr const char *kKindProperty = "markdownKind";

private:
    QVBoxLayout *m_layout;
};

} // namespace korvane
