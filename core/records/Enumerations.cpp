#include "core/records/Enumerations.h"

namespace korvane {

QString displayName(ArtifactStatus status)
{
    switch (status) {
    case ArtifactStatus::Ready:
        return QStringLiteral("Ready");
    case ArtifactStatus::Running:
        return QStringLiteral("Running");
    case ArtifactStatus::NeedsReview:
        return QStringLiteral("Needs Review");
    }
    return {};
}

} // namespace korvane
