#include "core/records/Artifact.h"

#include <QHashFunctions>

namespace korvane {

Artifact Artifact::make(ArtifactKind kind, QString title, ArtifactStatus status, QString body)
{
    return {QUuid::createUuid(), kind, std::move(title), status, QDateTime::currentDateTime(), std::move(body)};
}

size_t qHash(const Artifact &a, size_t seed)
{
    return qHashMulti(seed, a.id, static_cast<int>(a.kind), a.title, static_cast<int>(a.status), a.createdAt, a.body);
}

} // namespace korvane
