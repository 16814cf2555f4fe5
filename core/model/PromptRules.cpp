#include "core/model/PromptRules.h"

#include "control/TextMatching.h"

#include <QRegularExpression>
#include <QStringList>

#include <array>

namespace korvane::promptrules {

namespace {

bool containsAny(const QString &lower, std::initializer_list<const char16_t *> words)
{
    for (const char16_t *word : words) {
        if (lower.contains(QStringView(word)))
            return true;
    }
    return false;
}

} // namespace


bool isLightroomConnectionTest(const QString &text)
{
    const QString lower = text::lower(text).replace(u'-', u' ');
    if (containsAny(lower, {u"test lightroom connection", u"check lightroom connection",
                            u"lightroom connection test"}))
        return true;
    return lower.contains(u"lightroom status") && lower.contains(u"connection");
}

std::optional<QString> importFolderPath(const QString &text)
{
    const QString lower = text::lower(text);
    if (!lower.contains(u"import") || !(lower.contains(u"folder") || lower.contains(u"photos")))
        return std::nullopt;
    for (const QStringView marker : {u" from folder ", u" from the folder ", u" from ", u" in folder ",
                                     u" in the folder "}) {
        const qsizetype at = lower.lastIndexOf(marker);
        if (at < 0)
            continue;
        const QString path = text::stripMatchingQuotes(text::trimPunctuation(text.mid(at + marker.size())));
        if (!path.isEmpty())
            return path;
    }
    return std::nullopt;
}


std::optional<ImportedPhotoBatchIntent> importedPhotoBatchIntent(const QString &text)
{
    const QString lower = text::lower(text);
    if (!referencesImportedPhotoSelection(lower))
        return std::nullopt;
    if (auto name = presetName(text))
        return ImportedPhotoBatchIntent{ImportedPhotoBatchIntent::ApplyPreset{*name}, text};
    if (auto type = cullType(lower))
        return ImportedPhotoBatchIntent{ImportedPhotoBatchIntent::Cull{*type}, text};
    if (auto rating = ratingValue(lower))
        return ImportedPhotoBatchIntent{ImportedPhotoBatchIntent::Rate{*rating}, text};
    if (auto command = LightroomSliderPromptParser::parse(text))
        return ImportedPhotoBatchIntent{ImportedPhotoBatchIntent::AdjustSlider{*command}, text};
    if (auto adjustments = inferredBatchAdjustments(lower))
        return ImportedPhotoBatchIntent{ImportedPhotoBatchIntent::AdjustSliders{*adjustments}, text};
    return std::nullopt;
}

bool referencesImportedPhotoSelection(const QString &lower)
{
    return containsAny(lower, {u"selected", u"these", u"this photo", u"this image", u"imported photo",
                               u"imported photos", u"all imported", u"all photos"});
}

std::optional<QString> presetName(const QString &text)
{
    const QString lower = text::lower(text);

    // First form: the name between "apply " and the next " preset" after it.
    constexpr QStringView apply = u"apply ";
    const qsizetype applyAt = lower.indexOf(apply);
    if (applyAt >= 0) {
        const qsizetype nameStart = applyAt + apply.size();
        const qsizetype presetAt = lower.indexOf(u" preset", nameStart);
        if (presetAt >= 0) {
            QString name = text::trimPunctuation(text.mid(nameStart, presetAt - nameStart));
            if (name.startsWith(u"the ", Qt::CaseInsensitive))
                name.remove(0, 4);
            else if (name.startsWith(u"a ", Qt::CaseInsensitive))
                name.remove(0, 2);
            name = text::stripMatchingQuotes(name);
            if (!name.isEmpty())
                return name;
        }
    }

    // Second form: the name after a marker, without the words that name the photos.
    for (const QStringView marker :
         {u"apply preset ", u"apply the preset ", u"use preset ", u"use the preset ", u"set preset ",
          u"set the preset ", u"apply preset called ", u"apply preset named ", u"apply lightroom preset ",
          u"apply the lightroom preset "}) {
        const qsizetype at = lower.indexOf(marker);
        if (at < 0)
            continue;
        QString name = text.mid(at + marker.size());
        for (const QStringView tail :
             {u" to these", u" to selected", u" to the selected photos", u" to all imported photos"})
            name.remove(tail.toString(), Qt::CaseInsensitive);
        name = text::stripMatchingQuotes(text::trimPunctuation(name));
        if (!name.isEmpty())
            return name;
    }
    return std::nullopt;
}

std::optional<QString> cullType(const QString &lower)
{
    static const std::array<std::pair<const char16_t *, const char16_t *>, 6> tests{{
        {u"unflag", u"unflag"},
        {u"clear flag", u"unflag"},
        {u"reject", u"reject"},
        {u"cull", u"reject"},
        {u"pick", u"pick"},
        {u"flag", u"pick"},
    }};
    for (const auto &[word, type] : tests) {
        if (lower.contains(QStringView(word)))
            return QString::fromUtf16(type);
    }
    return std::nullopt;
}

std::optional<int> ratingValue(const QString &lower)
{
    // Unicode properties, so that \s also takes the no-break space a phone or a word processor
    // puts between a number and its unit.
    static const QRegularExpression pattern(
        QStringLiteral(R"((?:rate|rating|stars?|star)\D*([0-5])|([0-5])\s*(?:stars?|star))"),
        QRegularExpression::UseUnicodePropertiesOption);
    const QRegularExpressionMatch match = pattern.match(lower);
    if (!match.hasMatch())
        return std::nullopt;
    const int group = match.hasCaptured(1) ? 1 : 2;
    return match.captured(group).toInt();
}

std::optional<QString> inferredBatchAdjustments(const QString &lower)
{
    struct Row {
        std::array<const char16_t *, 2> words;
        const char *item;
    };
    static const std::array<Row, 5> rows{{
        {{u"brighter", u"brighten"}, "exposure:0.3:1"},
        {{u"darker", u"darken"}, "exposure:-0.3:1"},
        {{u"warmer", u"warm up"}, "temperature:500:1"},
        {{u"cooler", u"cool down"}, "temperature:-500:1"},
        {{u"more contrast", u"contrastier"}, "contrast:10:1"},
    }};
    QStringList items;
    for (const Row &row : rows) {
        if (lower.contains(QStringView(row.words[0])) || lower.contains(QStringView(row.words[1])))
            items.append(QString::fromLatin1(row.item));
    }
    if (items.isEmpty())
        return std::nullopt;
    return items.join(u';');
}

bool meansAllImportedPhotos(const QString &lower)
{
    return containsAny(lower, {u"all imported", u"all photos", u"imported photos"});
}

} // namespace promptrules
