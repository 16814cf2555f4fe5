#pragma once

#include <QStringList>

#include <optional>

namespace korvane {

// The system's shortcuts reach Korvane on its command line ("--open-section", "--create-note").
// Returns the exit code when the arguments asked for a shortcut that has been handled and the
// program should end, or nothing to start the window as usual.
std::optional<int> runAppIntentCommandLine(const QStringList &arguments);

} // namespace korvane
