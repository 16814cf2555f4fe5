#pragma once

#include <QString>

namespace korvane {

// Writes the numbers in a recogniser's word sequence as digits, the way a person would type
// them: "set exposure to minus zero point five" gives "set exposure to -0.5", "three stars"
// gives "3 stars", "five thousand five hundred" gives "5500". Other words pass unchanged.
// Expects lower-case words separated by single blanks.
QString formatSpokenNumbers(const QString &words);

} // namespace korvane
