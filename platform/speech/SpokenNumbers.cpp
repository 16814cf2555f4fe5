#include "platform/speech/SpokenNumbers.h"

#include <QStringList>

#include <array>
#include <optional>

namespace korvane {

namespace {

constexpr std::array<const char *, 20> kUnits{"zero",    "one",     "two",       "three",    "four",
                                              "five",    "six",     "seven",     "eight",    "nine",
                                              "ten",     "eleven",  "twelve",    "thirteen", "fourteen",
                                              "fifteen", "sixteen", "seventeen", "eighteen", "nineteen"};
constexpr std::array<const char *, 8> kTens{"twenty", "thirty", "forty", "fifty", "sixty", "seventy", "eighty", "ninety"};

std::optional<int> unitValue(const QString &word)
{
    for (int i = 0; i < int(kUnits.size()); ++i) {
        if (word == QLatin1String(kUnits[i]))
            return i;
    }
    return std::nullopt;
}

std::optional<int> tensValue(const QString &word)
{
    for (int i = 0; i < int(kTens.size()); ++i) {
        if (word == QLatin1String(kTens[i]))
            return (i + 2) * 10;
    }
    return std::nullopt;
}

// Reads a whole number from words[i...]; advances i past it. "one two" is two numbers, so a unit
// right after a unit or a tens word ends the number, as does a tens word after anything but a
// hundred or thousand.
std::optional<qint64> readWholeNumber(const QStringList &words, qsizetype &i)
{
    enum class Last { None, Unit, Teen, Tens, Scale };
    Last last = Last::None;
    qint64 total = 0;
    qint64 current = 0;
    const qsizetype start = i;
    while (i < words.size()) {
        const QString &word = words[i];
        if (const auto unit = unitValue(word)) {
            if (last == Last::Unit || last == Last::Teen)
                break;
            if (last == Last::Tens && *unit >= 10)
                break;
            if (last == Last::Tens && *unit == 0)
                break;
            current += *unit;
            last = *unit >= 10 ? Last::Teen : Last::Unit;
        } else if (const auto tens = tensValue(word)) {
            if (last == Last::Unit || last == Last::Teen || last == Last::Tens)
                break;
            current += *tens;
            last = Last::Tens;
        } else if (word == QLatin1String("hundred") && (last == Last::Unit || last == Last::Teen)) {
            current *= 100;
            last = Last::Scale;
        } else if (word == QLatin1String("thousand") && last != Last::None && last != Last::Scale) {
            total += current * 1000;
            current = 0;
            last = Last::Scale;
        } else {
            break;
        }
        ++i;
    }
    if (i == start)
        return std::nullopt;
    return total + current;
}

} // namespace

QString formatSpokenNumbers(const QString &words)
{
    const QStringList tokens = words.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    QStringList out;
    qsizetype i = 0;
    while (i < tokens.size()) {
        qsizetype j = i;
        QString sign;
        if (tokens[j] == QLatin1String("minus") || tokens[j] == QLatin1String("negative")) {
            sign = QStringLiteral("-");
            ++j;
        } else if (tokens[j] == QLatin1String("plus")) {
            sign = QStringLiteral("+");
            ++j;
        }
        const auto whole = readWholeNumber(tokens, j);
        QString fraction;
        if (j + 1 < tokens.size() && tokens[j] == QLatin1String("point")) {
            qsizetype k = j + 1;
            while (k < tokens.size()) {
                const auto digit = unitValue(tokens[k]);
                if (!digit || *digit > 9)
                    break;
                fraction += QString::number(*digit);
                ++k;
            }
            if (!fraction.isEmpty())
                j = k;
        }
        if (!whole && fraction.isEmpty()) {
            out.append(tokens[i]);
            ++i;
            continue;
        }
        QString number = sign + QString::number(whole.value_or(0));
        if (!fraction.isEmpty())
            number += QLatin1Char('.') + fraction;
        out.append(number);
        i = j;
    }
    return out.join(QLatin1Char(' '));
}

} // namespace korvane
