#include "core/records/ConversationMessage.h"

#include <QHashFunctions>

namespace korvane {

ConversationMessage ConversationMessage::make(ConversationRole role, std::optional<InputMode> mode, QString content)
{
    return {QUuid::createUuid(), role, mode, std::move(content), QDateTime::currentDateTime()};
}

size_t qHash(const ConversationMessage &m, size_t seed)
{
    // An absent mode hashes as one marker, a present one as another marker followed by the mode.
    const int modeMarker = m.mode ? 1 : 0;
    const int mode = m.mode ? static_cast<int>(*m.mode) : 0;
    return qHashMulti(seed, m.id, static_cast<int>(m.role), modeMarker, mode, m.content, m.createdAt);
}

} // namespace korvane
