#pragma once

#include <QList>
#include <QString>

#include <array>
#include <optional>
#include <utility>

namespace korvane {

// Who wrote a conversation entry. Korvane never creates a system entry.
enum class ConversationRole { System, User, Assistant };
// The model's current input mode; stamped on messages.
enum class InputMode { Quiet, Voice };
// How an artifact's body is meant to be read.
enum class ArtifactKind { Markdown, Note, Progress };
enum class ArtifactStatus { Ready, Running, NeedsReview };
enum class RealtimeVoiceState { Idle, Connecting, Recording, Speaking, Failed };
// The window section. One case, so it carries no information.
enum class SidebarSection { Chat };
// Names the text back end.
enum class AssistantProviderKind { OpenAI };

// Each enumeration's raw values, in declaration order, and whether it offers its list of cases.
template <typename E>
struct EnumRawValues;

template <>
struct EnumRawValues<ConversationRole> {
    static constexpr bool listsAllCases = false;
    static constexpr std::array<std::pair<ConversationRole, const char *>, 3> cases{{
        {ConversationRole::System, "system"},
        {ConversationRole::User, "user"},
        {ConversationRole::Assistant, "assistant"},
    }};
};

template <>
struct EnumRawValues<InputMode> {
    static constexpr bool listsAllCases = true;
    static constexpr std::array<std::pair<InputMode, const char *>, 2> cases{{
        {InputMode::Quiet, "quiet"},
        {InputMode::Voice, "voice"},
    }};
};

template <>
struct EnumRawValues<ArtifactKind> {
    static constexpr bool listsAllCases = true;
    static constexpr std::array<std::pair<ArtifactKind, const char *>, 3> cases{{
        {ArtifactKind::Markdown, "markdown"},
        {ArtifactKind::Note, "note"},
        {ArtifactKind::Progress, "progress"},
    }};
};

template <>
struct EnumRawValues<ArtifactStatus> {
    static constexpr bool listsAllCases = false;
    static constexpr std::array<std::pair<ArtifactStatus, const char *>, 3> cases{{
        {ArtifactStatus::Ready, "ready"},
        {ArtifactStatus::Running, "running"},
        {ArtifactStatus::NeedsReview, "needs review"},
    }};
};

template <>
struct EnumRawValues<RealtimeVoiceState> {
    static constexpr bool listsAllCases = false;
    static constexpr std::array<std::pair<RealtimeVoiceState, const char *>, 5> cases{{
        {RealtimeVoiceState::Idle, "idle"},
        {RealtimeVoiceState::Connecting, "connecting"},
        {RealtimeVoiceState::Recording, "recording"},
        {RealtimeVoiceState::Speaking, "speaking"},
        {RealtimeVoiceState::Failed, "failed"},
    }};
};

template <>
struct EnumRawValues<SidebarSection> {
    static constexpr bool listsAllCases = true;
    static constexpr std::array<std::pair<SidebarSection, const char *>, 1> cases{{
        {SidebarSection::Chat, "chat"},
    }};
};

template <>
struct EnumRawValues<AssistantProviderKind> {
    static constexpr bool listsAllCases = true;
    static constexpr std::array<std::pair<AssistantProviderKind, const char *>, 1> cases{{
        {AssistantProviderKind::OpenAI, "openAI"},
    }};
};

template <typename E>
QString rawValue(E value)
{
    for (const auto &[item, raw] : EnumRawValues<E>::cases) {
        if (item == value)
            return QString::fromUtf8(raw);
    }
    return {};
}

// The case whose raw value is exactly `raw` (case-sensitive), or nothing.
template <typename E>
std::optional<E> fromRawValue(const QString &raw)
{
    for (const auto &[item, text] : EnumRawValues<E>::cases) {
        if (raw == QLatin1String(text))
            return item;
    }
    return std::nullopt;
}

template <typename E>
    requires EnumRawValues<E>::listsAllCases
QList<E> allCases()
{
    QList<E> result;
    for (const auto &entry : EnumRawValues<E>::cases)
        result.append(entry.first);
    return result;
}

// The label the inspector shows for a status.
QString displayName(ArtifactStatus status);

} // namespace korvane
