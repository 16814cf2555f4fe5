#include "app/kit/TextStyles.h"

#include <QApplication>

#include <iterator>

namespace korvane::kit {

namespace {

struct StyleSpec {
    int pixelSize;
    QFont::Weight weight;
};

// The one table of text styles, in the order of TextStyle. The sizes are those of the desktop the
// window was first drawn for; what matters is their relations, and every view takes them here.
constexpr StyleSpec kStyles[] = {
    {26, QFont::Normal}, // large title
    {22, QFont::Normal}, // title
    {17, QFont::Normal}, // title 2
    {15, QFont::Normal}, // title 3
    {13, QFont::Bold},   // headline
    {11, QFont::Normal}, // subheadline
    {13, QFont::Normal}, // body
    {12, QFont::Normal}, // callout
    {10, QFont::Normal}, // footnote
    {10, QFont::Normal}, // caption
    {10, QFont::Normal}, // caption 2
};
static_assert(std::size(kStyles) == size_t(TextStyle::Caption2) + 1);

StyleSpec spec(TextStyle style)
{
    return kStyles[size_t(style)];
}

} // namespace

QFont textFont(TextStyle style, std::optional<QFont::Weight> weight)
{
    const StyleSpec s = spec(style);
    return systemFont(s.pixelSize, weight.value_or(s.weight));
}

QFont systemFont(int pixelSize, QFont::Weight weight)
{
    QFont font = QApplication::font();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

} // namespace korvane::kit
