#pragma once

#include "core/records/Artifact.h"

#include <QString>

#include <optional>

namespace korvane {

// The outcome of every action, local command and tool call. A failure is a result whose summary
// explains it; actions never fail by throwing.
struct ComputerUseResult {
    QString summary;
    std::optional<Artifact> artifact;
};

} // namespace korvane
