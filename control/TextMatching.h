#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace korvane::text {

// Calls `visit` with each code point of the text in order; a surrogate pair is one code point.
void forEachCodePoint(const QString &text, const std::function<void(char32_t)> &visit);
void appendCodePoint(QString &text, char32_t c);

// Lower-cases one code point at a time with the simple case mapping, so the result has exactly
// the length of the input and a position found in it is the same position in the original.
// (QString::toLower() applies special casings that can lengthen a text, such as a capital I with
// a dot above becoming two code points.)
QString lower(const QString &text);

// Trims the punctuation set of the command rules from both ends: blank, ".", ",", "!", "?",
// line feed and tab.
QString trimPunctuation(const QString &text);

// Trims white space, then removes one pair of matching double quotes or apostrophes that
// encloses the whole value.
QString stripMatchingQuotes(const QString &text);

// Whether `text` starts with `word` or holds it right after a blank.
bool startsOrFollowsBlank(const QString &text, const QString &word);

// A decimal number written as the whole text, with no blank around it. Texts such as "nan" or
// "inf", which a number reader would take, read as no number: no slider value or rating is
// meant by them.
std::optional<double> readNumber(const QString &text);

} // namespace korvane::text
