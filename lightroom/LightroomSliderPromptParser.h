#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace korvane {

// One develop-slider request read from free text: which slider, what number, and whether the
// number is a change to add (relative) or a value to set (absolute).
struct ParsedLightroomSliderCommand {
    QString sliderName; // canonical name: lower case, no blanks ("exposure", "grainamount")
    double value = 0;
    bool relative = true;

    bool operator==(const ParsedLightroomSliderCommand &) const = default;
};

// Reads a single slider request ("increase exposure by 0.5", "set temp to 5500") out of typed or
// spoken text. Words are matched as plain substrings of the lower-cased text, without regard to
// word boundaries, so that loosely transcribed speech still matches.
class LightroomSliderPromptParser {
public:
    // Nothing when the text names no slider, asks for no change or holds no number.
    static std::optional<ParsedLightroomSliderCommand> parse(const QString &text);
    // Every phrase that names a slider, in the order they are tried ("exposure", "grain size").
    static QStringList sliderPhrases();

private:
    static std::optional<QString> sliderName(const QString &lowered);
    static bool referencesLightroomAction(const QString &lowered);
    static bool meansDecrease(const QString &lowered);
    static bool meansIncrease(const QString &lowered);
};

} // namespace korvane
