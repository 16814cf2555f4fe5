#pragma once

#include <QFont>

#include <optional>

namespace korvane::kit {

// The text styles the window uses, after the desktop's own: each has one pixel size and weight,
// so headings, body text and captions keep the same relations everywhere. Sizes are logical
// pixels (a high-density screen scales them as a whole).
enum class TextStyle {
    LargeTitle,
    Title,
    Title2,
    Title3,
    Headline,
    Subheadline,
    Body,
    Callout,
    Footnote,
    Caption,
    Caption2,
};

// The font of a text style, with its own weight unless one is given.
QFont textFont(TextStyle style, std::optional<QFont::Weight> weight = std::nullopt);

// The plain system font at a fixed pixel size, as symbols are sized.
QFont systemFont(int pixelSize, QFont::Weight weight = QFont::Normal);

} // namespace korvane::kit
