#pragma once

#include "core/records/Enumerations.h"

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <optional>

namespace korvane {

// One entry of the conversation. Equality and hashing cover all five fields, so two messages
// with the same id but different content differ; views track a message by its id.
struct ConversationMessage {
    QUuid id;
    ConversationRole role = ConversationRole::Assistant;
    std::optional<InputMode> mode;
    QString content;
    QDateTime createdAt;

    // A new entry: fresh id, now.
    static ConversationMessage make(ConversationRole role, std::optional<InputMode> mode, QString content);

    bool operator==(const ConversationMessage &) const = default;
};

size_t qHash(const ConversationMessage &message, size_t seed = 0);

} // namespace korvane
