#include "app/VoiceStandIns.h"

#include "core/records/DebugLog.h"


namespace korvane {

Task<void> UnavailableRealtimeVoice::start(bool)
{
    // Reported as a session would report a failure to connect: the state turns to failed and the
    // model explains it in the conversation.
    if (onStateChange)
        onStateChange(RealtimeVoiceState::Failed);
    if (onError)
        onError(QStringLiteral("Voice sessions are not available in this build."));
    co_return;
}

Task<void> UnavailableRealtimeVoice::stop()
{
    if (onStateChange)
        onStateChange(RealtimeVoiceState::Idle);
    co_return;
}

Task<void> UnavailableRealtimeVoice::setVoiceMode(bool)
{
    co_return;
}

void UnavailableRealtimeVoice::writeLog(const QString &line)
{
    DebugLog::append(line);
}

} // namespace korvane
