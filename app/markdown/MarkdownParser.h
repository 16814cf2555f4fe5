#pragma once

#include <QList>
#include <QString>
#include <QUuid>

// The small line-based markdown of artifact bodies: headings of three levels, bullet and
// numbered items, paragraphs and blank lines, and bold spans inside items and paragraphs. This is
// the whole format; everything else shows as typed. No widgets here, so the rules can be tested
// on their own.
namespace korvane::markdown {

struct MarkdownElement {
    enum class Kind { H1, H2, H3, Bullet, Numbered, Paragraph, Spacer };

    QUuid id; // fresh for every element of every parse
    Kind kind = Kind::Paragraph;
    QString text; // the line's content without its marker
};

// One element per line, in order; a blank line is a spacer, never dropped or merged.
QList<MarkdownElement> parseMarkdownLines(const QString &markdown);

// A stretch of a line that is either all bold or all regular.
struct InlineRun {
    QString text;
    bool bold = false;
    bool operator==(const InlineRun &) const = default;
};

// The line with each span between a pair of "**" marked bold and the pairs removed. A marker
// without a partner, and everything after it, stays as typed. Neighbouring runs of the same weight
// are merged; an empty text gives no runs.
QList<InlineRun> parseInlineStyles(const QString &line);

} // namespace korvane::markdown
