#pragma once

#include <QColor>
#include <QPalette>

class QWidget;

namespace korvane::kit {

// The desktop's standard named colours, in light and dark forms.
enum class NamedColor { Blue, Orange, Green, Cyan, Red, Yellow, Gray, White, Black };

// The levels of emphasis text and strokes take on: the foreground colour, fainter at each step.
enum class Hierarchy { Primary, Secondary, Tertiary, Quaternary };

// Translucent fills over the window's colour, thin letting the most through.
enum class Material { Thin, Regular, Thick };

// Every colour the window draws with comes from here, from the application's palette: a palette
// change (a dark theme) changes them all at once.
namespace theme {

bool isDark(const QPalette &palette);

QColor named(NamedColor color, const QPalette &palette);
QColor named(NamedColor color);

QColor hierarchical(Hierarchy level, const QPalette &palette);
QColor hierarchical(Hierarchy level);

// The user's accent colour: the palette's selection highlight.
QColor accent(const QPalette &palette);
QColor accent();

// The background of text areas and of the conversation pane.
QColor textBackground(const QPalette &palette);
QColor textBackground();
// The face of controls such as the round composer buttons.
QColor controlBackground(const QPalette &palette);
QColor controlBackground();

QColor material(Material material, const QPalette &palette);
QColor material(Material material);

// Sets the colour the widget draws its text with (the palette's WindowText and Text roles).
void setForeground(QWidget *widget, const QColor &color);

} // namespace theme

} // namespace korvane::kit
