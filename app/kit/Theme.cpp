#include "app/kit/Theme.h"

#include <QApplication>
#include <QWidget>

#include <iterator>

namespace korvane::kit::theme {

namespace {

QPalette appPalette()
{
    return QApplication::palette();
}

QColor withAlpha(QColor color, double alpha)
{
    color.setAlphaF(float(alpha));
    return color;
}

} // namespace

bool isDark(const QPalette &palette)
{
    return palette.color(QPalette::Window).lightness() < 128;
}

QColor named(NamedColor color, const QPalette &palette)
{
    // The standard named colours in their light and dark forms, in the order of NamedColor.
    struct Pair {
        QRgb light, dark;
    };
    static constexpr Pair kColors[] = {
        {qRgb(0, 122, 255), qRgb(10, 132, 255)},    // blue
        {qRgb(255, 149, 0), qRgb(255, 159, 10)},    // orange
        {qRgb(40, 205, 65), qRgb(48, 209, 88)},     // green
        {qRgb(85, 190, 240), qRgb(90, 200, 245)},   // cyan
        {qRgb(255, 59, 48), qRgb(255, 69, 58)},     // red
        {qRgb(255, 204, 0), qRgb(255, 214, 10)},    // yellow
        {qRgb(142, 142, 147), qRgb(152, 152, 157)}, // gray
        {qRgb(255, 255, 255), qRgb(255, 255, 255)}, // white
        {qRgb(0, 0, 0), qRgb(0, 0, 0)},             // black
    };
    static_assert(std::size(kColors) == size_t(NamedColor::Black) + 1);
    const Pair &pair = kColors[size_t(color)];
    return QColor::fromRgb(isDark(palette) ? pair.dark : pair.light);
}

QColor named(NamedColor color)
{
    return named(color, appPalette());
}

QColor hierarchical(Hierarchy level, const QPalette &palette)
{
    const QColor text = palette.color(QPalette::WindowText);
    switch (level) {
    case Hierarchy::Primary:
        return withAlpha(text, 0.85);
    case Hierarchy::Secondary:
        return withAlpha(text, 0.55);
    case Hierarchy::Tertiary:
        return withAlpha(text, 0.3);
    case Hierarchy::Quaternary:
        return withAlpha(text, 0.12);
    }
    return text;
}

QColor hierarchical(Hierarchy level)
{
    return hierarchical(level, appPalette());
}

QColor accent(const QPalette &palette)
{
    return palette.color(QPalette::Active, QPalette::Highlight);
}

QColor accent()
{
    return accent(appPalette());
}

QColor textBackground(const QPalette &palette)
{
    return palette.color(QPalette::Base);
}

QColor textBackground()
{
    return textBackground(appPalette());
}

QColor controlBackground(const QPalette &palette)
{
    return palette.color(QPalette::Base);
}

QColor controlBackground()
{
    return controlBackground(appPalette());
}

QColor material(Material material, const QPalette &palette)
{
    // Without a compositor that blurs what lies behind, a material is the window colour with
    // some of the content shining through.
    const QColor window = palette.color(QPalette::Window);
    switch (material) {
    case Material::Thin:
        // Thin material sits on other materials (a badge on a pane): the window colour would
        // vanish there, so it is the text areas' colour, thinly.
        return withAlpha(palette.color(QPalette::Base), 0.6);
    case Material::Regular:
        return withAlpha(window, 0.8);
    case Material::Thick:
        return withAlpha(window, 0.92);
    }
    return window;
}

QColor material(Material m)
{
    return material(m, appPalette());
}

void setForeground(QWidget *widget, const QColor &color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    palette.setColor(QPalette::ButtonText, color);
    widget->setPalette(palette);
}

} // namespace korvane::kit::theme
