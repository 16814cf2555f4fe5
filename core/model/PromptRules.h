#pragma once

#include "lightroom/LightroomSliderPromptParser.h"

#include <QString>

#include <optional>
#include <variant>

namespace korvane {

// An action on the photos of the tray, recognised from a typed prompt. Every case keeps the
// trimmed prompt: whoever runs the action reads it again to choose between all imported photos
// and the selected ones.
struct ImportedPhotoBatchIntent {
    struct ApplyPreset {
        QString name;
        bool operator==(const ApplyPreset &) const = default;
    };
    struct Cull {
        QString type; // "pick", "reject" or "unflag"
        bool operator==(const Cull &) const = default;
    };
    struct Rate {
        int rating = 0; // 0 to 5
        bool operator==(const Rate &) const = default;
    };
    struct AdjustSlider {
        ParsedLightroomSliderCommand command;
        bool operator==(const AdjustSlider &) const = default;
    };
    struct AdjustSliders {
        QString adjustments; // "slider:value:1" items joined by ";"
        bool operator==(const AdjustSliders &) const = default;
    };

    std::variant<ApplyPreset, Cull, Rate, AdjustSlider, AdjustSliders> action;
    QString prompt;

    bool operator==(const ImportedPhotoBatchIntent &) const = default;
};

// The keyword rules that decide, without any network request, whether a typed prompt is handled
// locally. They are pure functions of the text. Matching runs on a lower-cased copy; names and
// paths are always cut from the text as typed, at the same offsets (text::lower keeps them).
namespace promptrules {

bool isLightroomConnectionTest(const QString &text);
std::optional<QString> importFolderPath(const QString &text);

std::optional<ImportedPhotoBatchIntent> importedPhotoBatchIntent(const QString &text);
bool referencesImportedPhotoSelection(const QString &lower);
std::optional<QString> presetName(const QString &text);
std::optional<QString> cullType(const QString &lower);
std::optional<int> ratingValue(const QString &lower);
std::optional<QString> inferredBatchAdjustments(const QString &lower);

// Whether a lower-cased text speaks of every photo in the tray rather than the selected ones.
bool meansAllImportedPhotos(const QString &lower);

} // namespace promptrules
} // namespace korvane
