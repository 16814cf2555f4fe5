#include "control/LightroomCommandParser.h"

#include "control/TextMatching.h"
#include "lightroom/LightroomSliderPromptParser.h"
#include "platform/Platform.h"
#include "platform/Workspace.h"

namespace korvane {

using namespace lightroom_command;

namespace {

const QString kPreset = QStringLiteral(" preset");
// The words that start a request to type, with or without a field to type into.
constexpr const char *kTypingVerbs[] = {"type ", "enter ", "write "};

// The text after the keyword found at `index` of the lower-cased copy. The lower-cased copy has
// the length of the original, so the position carries over.
QString after(const QString &text, qsizetype index, const QString &keyword)
{
    return text.mid(index + keyword.size());
}

} // namespace

bool isLightroomFrontmost(const Workspace &workspace)
{
    const auto app = workspace.frontmostApplication();
    if (!app)
        return false;
    const QString lightroom = QStringLiteral("lightroom");
    if (app->localizedName && text::lower(*app->localizedName).contains(lightroom))
        return true;
    return app->bundleIdentifier && text::lower(*app->bundleIdentifier).contains(lightroom);
}

std::optional<QString> LightroomLaunchCommandParser::parse(const QString &text)
{
    const QString trimmed = text.trimmed();
    const QString lower = text::lower(trimmed);
    for (const char *verb : {"open", "launch", "start"}) {
        const QString word = QLatin1String(verb);
        if (!lower.startsWith(word + QLatin1Char(' ')))
            continue;
        const QString rest = trimmed.mid(word.size()).trimmed();
        if (text::lower(rest).contains(QStringLiteral("lightroom")))
            return rest;
        return std::nullopt;
    }
    return std::nullopt;
}

LightroomCommandParser::LightroomCommandParser(const Workspace *workspace)
    : m_workspace(workspace ? *workspace : platform::workspace())
{
}

bool LightroomCommandParser::isLightroomFrontmost() const
{
    return korvane::isLightroomFrontmost(m_workspace);
}

std::optional<LightroomComputerUseCommand> LightroomCommandParser::parse(const QString &text) const
{
    if (const auto slider = LightroomSliderPromptParser::parse(text))
        return AdjustSlider{slider->sliderName, slider->value, slider->relative};

    const QString trimmed = text.trimmed();
    const QString lower = text::lower(trimmed);
    const bool mentionsLightroom = lower.contains(QStringLiteral("lightroom")) || lower.contains(QStringLiteral("lr "));

    if (lower.contains(QStringLiteral("inspect lightroom"))
        || (lower.contains(QStringLiteral("inspect ui")) && mentionsLightroom)
        || (lower == QLatin1String("inspect") && isLightroomFrontmost()))
        return InspectUI{};

    if (const auto wish = LightroomLaunchCommandParser::parse(trimmed))
        return OpenLightroom{*wish};

    if (!mentionsLightroom && !isLightroomFrontmost())
        return std::nullopt;

    if (asksForStatus(lower))
        return GetStatus{};
    if (const auto path = importFolderPath(trimmed))
        return ImportFolder{*path};
    if (const auto name = presetName(trimmed))
        return ApplyPreset{*name};
    if (const auto type = cullType(lower))
        return CullPhoto{*type};
    if (const auto rating = ratingValue(lower))
        return SetRating{*rating};
    if (const auto direction = navigationDirection(lower))
        return Navigate{*direction};
    if (const auto target = clickTarget(trimmed))
        return ClickElement{*target};
    if (const auto key = keyPress(trimmed))
        return PressKey{*key};
    if (const auto typed = typedTextIntoField(trimmed))
        return TypeTextIntoField{typed->first, typed->second};
    for (const char *prefix : kTypingVerbs) {
        const QString word = QLatin1String(prefix);
        if (!lower.startsWith(word))
            continue;
        const QString value = stripMatchingQuotes(trimmed.mid(word.size()).trimmed());
        if (!value.isEmpty())
            return TypeText{value};
    }
    return std::nullopt;
}

bool LightroomCommandParser::asksForStatus(const QString &lowerText)
{
    return lowerText.contains(QStringLiteral("status")) || lowerText.contains(QStringLiteral("what photo"))
        || lowerText.contains(QStringLiteral("selected photo"))
        || (lowerText.contains(QStringLiteral("current photo")) && lowerText.contains(QStringLiteral("settings")));
}

std::optional<QString> LightroomCommandParser::importFolderPath(const QString &trimmedText)
{
    const QString lower = text::lower(trimmedText);
    if (!lower.contains(QStringLiteral("import"))
        || !(lower.contains(QStringLiteral("folder")) || lower.contains(QStringLiteral("photos"))))
        return std::nullopt;
    for (const char *marker : {" from folder ", " from the folder ", " from ", " in folder ", " in the folder "}) {
        const QString word = QLatin1String(marker);
        const qsizetype index = lower.lastIndexOf(word);
        if (index < 0)
            continue;
        const QString path = stripMatchingQuotes(text::trimPunctuation(after(trimmedText, index, word)));
        if (!path.isEmpty())
            return path;
    }
    return std::nullopt;
}

std::optional<QString> LightroomCommandParser::presetName(const QString &trimmedText)
{
    const QString lower = text::lower(trimmedText);
    for (const char *marker : {"apply preset ", "apply the preset ", "use preset ", "use the preset ", "set preset ",
                               "set the preset ", "apply preset called ", "apply preset named ",
                               "apply lightroom preset ", "apply the lightroom preset "}) {
        const QString word = QLatin1String(marker);
        const qsizetype index = lower.indexOf(word);
        if (index < 0)
            continue;
        const QString name = cleanPresetName(text::trimPunctuation(after(trimmedText, index, word)));
        if (!name.isEmpty())
            return name;
    }
    for (const char *prefix : {"apply ", "use ", "set "}) {
        const QString word = QLatin1String(prefix);
        if (!lower.startsWith(word) || !lower.endsWith(kPreset))
            continue;
        // "use preset" holds both ends in fewer characters than they need apart: nothing between.
        const qsizetype length = trimmedText.size() - word.size() - kPreset.size();
        if (length < 0)
            continue;
        const QString name = cleanPresetName(trimmedText.mid(word.size(), length));
        if (!name.isEmpty())
            return name;
    }
    return std::nullopt;
}

QString LightroomCommandParser::cleanPresetName(const QString &name)
{
    QString value = stripLightroomSuffix(stripMatchingQuotes(name));
    for (const char *prefix : {"called ", "named ", "the "}) {
        const QString word = QLatin1String(prefix);
        if (text::lower(value).startsWith(word))
            value = value.mid(word.size()).trimmed();
    }
    if (text::lower(value).endsWith(kPreset)) {
        value.chop(kPreset.size());
        value = value.trimmed();
    }
    return value;
}

QString LightroomCommandParser::stripLightroomSuffix(const QString &text)
{
    QString value = text.trimmed();
    for (const char *suffix : {" in lightroom classic", " in lightroom", " lightroom classic", " lightroom", " button",
                               " field", " slider"}) {
        const QString word = QLatin1String(suffix);
        if (text::lower(value).endsWith(word)) {
            value.chop(word.size());
            value = value.trimmed();
        }
    }
    return value;
}

QString LightroomCommandParser::stripMatchingQuotes(const QString &text)
{
    return text::stripMatchingQuotes(text);
}

std::optional<QString> LightroomCommandParser::cullType(const QString &lowerText)
{
    if (lowerText.contains(QStringLiteral("unflag")) || lowerText.contains(QStringLiteral("remove flag"))
        || lowerText.contains(QStringLiteral("clear flag")))
        return QStringLiteral("unflag");
    if (lowerText.contains(QStringLiteral("reject")))
        return QStringLiteral("reject");
    if (lowerText.contains(QStringLiteral("pick")) || lowerText.contains(QStringLiteral("keeper")))
        return QStringLiteral("pick");
    return std::nullopt;
}

std::optional<int> LightroomCommandParser::ratingValue(const QString &lowerText)
{
    if (!lowerText.contains(QStringLiteral("star")) && !lowerText.contains(QStringLiteral("rating"))
        && !lowerText.contains(QStringLiteral("rate ")))
        return std::nullopt;
    // Digits before words, and "0" first of all: "10 stars" reads as 0.
    for (int digit = 0; digit <= 5; ++digit) {
        if (lowerText.contains(QString::number(digit)))
            return digit;
    }
    const char *words[] = {"zero", "one", "two", "three", "four", "five"};
    for (int value = 0; value <= 5; ++value) {
        if (lowerText.contains(QLatin1String(words[value])))
            return value;
    }
    return std::nullopt;
}

std::optional<QString> LightroomCommandParser::navigationDirection(const QString &lowerText)
{
    const auto any = [&lowerText](std::initializer_list<const char *> phrases) {
        for (const char *phrase : phrases) {
            if (lowerText.contains(QLatin1String(phrase)))
                return true;
        }
        return false;
    };
    if (any({"next photo", "next image", "go next"}) || lowerText == QLatin1String("next"))
        return QStringLiteral("next");
    if (any({"previous photo", "previous image", "prev photo", "go previous"}) || lowerText == QLatin1String("previous")
        || lowerText == QLatin1String("prev"))
        return QStringLiteral("prev");
    return std::nullopt;
}

std::optional<QString> LightroomCommandParser::clickTarget(const QString &trimmedText)
{
    const QString lower = text::lower(trimmedText);
    for (const char *verb : {"click on ", "click the ", "click ", "tap on ", "tap the ", "tap "}) {
        const QString word = QLatin1String(verb);
        if (!text::startsOrFollowsBlank(lower, word))
            continue;
        const QString name = stripLightroomSuffix(
            stripMatchingQuotes(text::trimPunctuation(after(trimmedText, lower.indexOf(word), word))));
        if (!name.isEmpty())
            return name;
    }
    return std::nullopt;
}

std::optional<KeyboardKey> LightroomCommandParser::keyPress(const QString &trimmedText)
{
    const QString lower = text::lower(trimmedText);
    for (const char *verb : {"press the ", "press ", "hit the ", "hit "}) {
        const QString word = QLatin1String(verb);
        if (!text::startsOrFollowsBlank(lower, word))
            continue;
        // The first verb that applies decides, even when nothing remains after it.
        return KeyboardKey::parse(text::trimPunctuation(after(trimmedText, lower.indexOf(word), word)));
    }
    return std::nullopt;
}

std::optional<std::pair<QString, QString>> LightroomCommandParser::typedTextIntoField(const QString &trimmedText)
{
    const QString lower = text::lower(trimmedText);
    for (const char *prefix : kTypingVerbs) {
        const QString word = QLatin1String(prefix);
        if (!lower.startsWith(word))
            continue;
        const QString rest = trimmedText.mid(word.size());
        const QString lowerRest = lower.mid(word.size());
        for (const char *separator : {" into the ", " into ", " in the ", " in ", " on the ", " on "}) {
            const QString between = QLatin1String(separator);
            const qsizetype index = lowerRest.lastIndexOf(between);
            if (index < 0)
                continue;
            const QString typed = stripMatchingQuotes(rest.left(index).trimmed());
            const QString field =
                stripLightroomSuffix(stripMatchingQuotes(text::trimPunctuation(after(rest, index, between))));
            if (!typed.isEmpty() && !field.isEmpty())
                return std::pair(typed, field);
        }
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace korvane
