#pragma once

#include "voice/RealtimeVoice.h"

namespace korvane {

// A stand-in for the realtime voice session while this build has none: it reports at once that
// it cannot start. The window, typed prompts and the wake-phrase listener work as usual.
class UnavailableRealtimeVoice final : public RealtimeVoice {
public:
    bool isActive() const override { return false; }
    Task<void> start(bool isVoice) override;
    Task<void> stop() override;
    Task<void> setVoiceMode(bool enabled) override;
    void finishLocalFeedbackAndScheduleIdleDisconnect() override {}
    void writeLog(const QString &line) override;
};

} // namespace korvane
