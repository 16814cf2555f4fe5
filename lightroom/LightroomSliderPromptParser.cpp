#include "lightroom/LightroomSliderPromptParser.h"

#include <QRegularExpression>

#include <array>
#include <cmath>
#include <utility>

namespace korvane {

namespace {

// Tried in this order: the first phrase found anywhere names the slider. "temperature" comes
// before "temp" and the specific grain phrases before plain "grain" so the longer phrase wins.
constexpr std::array<std::pair<const char *, const char *>, 18> kSliderPhrases{{
    {"exposure", "exposure"},
    {"contrast", "contrast"},
    {"highlights", "highlights"},
    {"shadows", "shadows"},
    {"whites", "whites"},
    {"blacks", "blacks"},
    {"temperature", "temperature"},
    {"temp", "temperature"},
    {"tint", "tint"},
    {"texture", "texture"},
    {"clarity", "clarity"},
    {"dehaze", "dehaze"},
    {"vibrance", "vibrance"},
    {"saturation", "saturation"},
    {"grain amount", "grainamount"},
    {"grain size", "grainsize"},
    {"grain frequency", "grainfrequency"},
    {"grain", "grainamount"},
}};

constexpr std::array kActionWords{"adjust", "change", "set",  "reduce", "decrease", "lower",
                                  "increase", "raise", "add", "remove", "brighten", "darken"};
constexpr std::array kDecreaseWords{"reduce", "decrease", "lower", "darken", "remove"};
constexpr std::array kIncreaseWords{"increase", "raise", "brighten", "add"};

template <typename Words>
bool containsAny(const QString &text, const Words &words)
{
    for (const char *word : words) {
        if (text.contains(QLatin1String(word)))
            return true;
    }
    return false;
}

} // namespace

std::optional<ParsedLightroomSliderCommand> LightroomSliderPromptParser::parse(const QString &text)
{
    const QString lowered = text.toLower();
    const auto slider = sliderName(lowered);
    if (!slider || !referencesLightroomAction(lowered))
        return std::nullopt;

    // Read with Unicode properties like every expression on typed text; the digits are spelled
    // out, since only ASCII digits make a number that Lightroom reads.
    static const QRegularExpression number(QStringLiteral(R"([-+]?(?:[0-9]+(?:\.[0-9]+)?|\.[0-9]+))"),
                                           QRegularExpression::UseUnicodePropertiesOption);
    const QRegularExpressionMatch match = number.match(lowered);
    if (!match.hasMatch())
        return std::nullopt;
    bool ok = false;
    double value = match.captured().toDouble(&ok);
    // A run of digits too long for a double must not reach Lightroom as infinity.
    if (!ok || !std::isfinite(value))
        return std::nullopt;

    if (lowered.contains(QLatin1String(" set ")) || lowered.startsWith(QLatin1String("set ")))
        return ParsedLightroomSliderCommand{*slider, value, false};

    // A text with both kinds of word ends positive; a minus sign stays unless an increase word
    // overrides it.
    if (meansDecrease(lowered) && value > 0)
        value = -value;
    if (meansIncrease(lowered) && value < 0)
        value = std::fabs(value);
    return ParsedLightroomSliderCommand{*slider, value, true};
}

QStringList LightroomSliderPromptParser::sliderPhrases()
{
    QStringList phrases;
    for (const auto &[phrase, name] : kSliderPhrases)
        phrases.append(QString::fromLatin1(phrase));
    return phrases;
}

std::optional<QString> LightroomSliderPromptParser::sliderName(const QString &lowered)
{
    for (const auto &[phrase, name] : kSliderPhrases) {
        if (lowered.contains(QLatin1String(phrase)))
            return QString::fromLatin1(name);
    }
    return std::nullopt;
}

bool LightroomSliderPromptParser::referencesLightroomAction(const QString &lowered)
{
    return lowered.contains(QLatin1String("lightroom")) || containsAny(lowered, kActionWords);
}

bool LightroomSliderPromptParser::meansDecrease(const QString &lowered)
{
    return containsAny(lowered, kDecreaseWords);
}

bool LightroomSliderPromptParser::meansIncrease(const QString &lowered)
{
    return containsAny(lowered, kIncreaseWords);
}

} // namespace korvane
