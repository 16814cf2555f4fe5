#include "app/markdown/MarkdownParser.h"

#include <QRegularExpression>

namespace korvane::markdown {

namespace {

// Every line-break character is a split point of its own, so CR LF makes an empty line between.
bool isLineBreak(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x000A && u <= 0x000D) || u == 0x0085 || u == 0x2028 || u == 0x2029;
}

// Blanks are the space separators and the tab; other white space is content.
bool isBlank(QChar c)
{
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

QString trimBlanks(const QString &text)
{
    qsizetype start = 0, end = text.size();
    while (start < end && isBlank(text.at(start)))
        ++start;
    while (end > start && isBlank(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

QStringList splitLines(const QString &text)
{
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (isLineBreak(text.at(i))) {
            lines.append(text.mid(start, i - start));
            start = i + 1;
        }
    }
    lines.append(text.mid(start));
    return lines;
}

MarkdownElement parseLine(const QString &raw)
{
    using Kind = MarkdownElement::Kind;
    // Digits of any script, as a Unicode-aware pattern reads \d and \s.
    static const QRegularExpression numbered(QStringLiteral("^\\d+\\.\\s"),
                                             QRegularExpression::UseUnicodePropertiesOption);
    const QString line = trimBlanks(raw);
    auto element = [](Kind kind, QString text) { return MarkdownElement{QUuid::createUuid(), kind, std::move(text)}; };

    if (line.isEmpty())
        return element(Kind::Spacer, {});
    if (line.startsWith(QLatin1String("# ")))
        return element(Kind::H1, line.mid(2));
    if (line.startsWith(QLatin1String("## ")))
        return element(Kind::H2, line.mid(3));
    if (line.startsWith(QLatin1String("### ")))
        return element(Kind::H3, line.mid(4));
    if (line.startsWith(QLatin1String("- ")) || line.startsWith(QLatin1String("* ")))
        return element(Kind::Bullet, line.mid(2));
    if (numbered.match(line).hasMatch())
        return element(Kind::Numbered, trimBlanks(line.mid(line.indexOf(QLatin1Char('.')) + 1)));
    return element(Kind::Paragraph, line);
}

} // namespace

QList<MarkdownElement> parseMarkdownLines(const QString &markdown)
{
    QList<MarkdownElement> elements;
    for (const QString &line : splitLines(markdown))
        elements.append(parseLine(line));
    return elements;
}

QList<InlineRun> parseInlineStyles(const QString &line)
{
    static const QString marker = QStringLiteral("**");
    // The rule removes the first pair of markers and searches again from the start. One pass
    // from left to right gives the same spans in linear time: no marker lies before the span
    // just removed, and removing a pair never joins two asterisks into a new marker (the
    // character before an opening marker is never an asterisk, nor is the last one of a
    // non-empty span), so the next search may start where the closing marker ended.
    QList<InlineRun> runs;
    const auto append = [&runs](QStringView text, bool bold) {
        if (text.isEmpty())
            return;
        if (!runs.isEmpty() && runs.last().bold == bold)
            runs.last().text += text;
        else
            runs.append({text.toString(), bold});
    };
    const QStringView text(line);
    qsizetype from = 0;
    for (;;) {
        const qsizetype open = text.indexOf(marker, from);
        if (open < 0)
            break;
        const qsizetype close = text.indexOf(marker, open + marker.size());
        if (close < 0)
            break; // a marker without a partner, and all after it, stays as typed
        append(text.sliced(from, open - from), false);
        append(text.sliced(open + marker.size(), close - open - marker.size()), true);
        from = close + marker.size();
    }
    append(text.sliced(from), false);
    return runs;
}

} // namespace korvane::markdown
