#pragma once

#include "core/records/Enumerations.h"

#include <QDateTime>
#include <QString>
#include <QUuid>

namespace korvane {

// One inspector item: a side document shown beside the conversation.
struct Artifact {
    QUuid id;
    ArtifactKind kind = ArtifactKind::Markdown;
    QString title;
    ArtifactStatus status = ArtifactStatus::Ready;
    QDateTime createdAt;
    QString body;

    static Artifact make(ArtifactKind kind, QString title, ArtifactStatus status, QString body);

    bool operator==(const Artifact &) const = default;
};

size_t qHash(const Artifact &artifact, size_t seed = 0);

} // namespace korvane
