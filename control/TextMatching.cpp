#include "control/TextMatching.h"

#include <cmath>

namespace korvane::text {

void appendCodePoint(QString &text, char32_t c)
{
    if (QChar::requiresSurrogates(c)) {
        text.append(QChar(QChar::highSurrogate(c)));
        text.append(QChar(QChar::lowSurrogate(c)));
    } else {
        text.append(QChar(char16_t(c)));
    }
}

void forEachCodePoint(const QString &text, const std::function<void(char32_t)> &visit)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            visit(QChar::surrogateToUcs4(c, text.at(i + 1)));
            ++i;
        } else {
            visit(c.unicode()); // a lone surrogate passes as it is
        }
    }
}

QString lower(const QString &text)
{
    QString result;
    result.reserve(text.size());
    forEachCodePoint(text, [&result](char32_t c) {
        const char32_t mapped = QChar::toLower(c);
        // A mapping that would change the number of code units keeps the original, so offsets
        // stay aligned.
        appendCodePoint(result, QChar::requiresSurrogates(mapped) == QChar::requiresSurrogates(c) ? mapped : c);
    });
    return result;
}

namespace {

bool isPunctuation(QChar c)
{
    return c == u' ' || c == u'.' || c == u',' || c == u'!' || c == u'?' || c == u'\n' || c == u'\t';
}

} // namespace

QString trimPunctuation(const QString &text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isPunctuation(text.at(start)))
        ++start;
    while (end > start && isPunctuation(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

QString stripMatchingQuotes(const QString &text)
{
    const QString value = text.trimmed();
    if (value.size() < 2)
        return value;
    const QChar first = value.front();
    if ((first == u'"' || first == u'\'') && value.back() == first)
        return value.mid(1, value.size() - 2);
    return value;
}

bool startsOrFollowsBlank(const QString &text, const QString &word)
{
    return text.startsWith(word) || text.contains(QLatin1Char(' ') + word);
}

std::optional<double> readNumber(const QString &text)
{
    if (text.isEmpty() || text.trimmed() != text)
        return std::nullopt;
    bool ok = false;
    const double number = text.toDouble(&ok);
    if (!ok || !std::isfinite(number))
        return std::nullopt;
    return number;
}

} // namespace korvane::text
