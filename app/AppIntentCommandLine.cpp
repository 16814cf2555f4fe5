#include "app/AppIntentCommandLine.h"

namespace korvane {

std::optional<int> runAppIntentCommandLine(const QStringList &)
{
    // The shortcuts are not handled yet: every command line starts the window.
    return std::nullopt;
}

} // namespace korvane
