#pragma once

#include "voice/RealtimeVoice.h"
#include "voice/SpeechFeedback.h"
#include "voice/WakeWordListener.h"

namespace korvane {

// Stand-ins for the voice services while this build has none: a voice session that reports at
// once that it cannot start, a wake-phrase listener that never listens, and spoken feedback that
// finishes without a sound. The window and typed prompts work as usual.
class UnavailableRealtimeVoice final : public RealtimeVoice {
public:
    bool isActive() const override { return false; }
    Task<void> start(bool isVoice) override;
    Task<void> stop() override;
    Task<void> setVoiceMode(bool enabled) override;
    void finishLocalFeedbackAndScheduleIdleDisconnect() override {}
    void writeLog(const QString &line) override;
};

class SilentWakeWordListener final : public WakeWordListener {
public:
    void start() override {}
    void stop() override {}
};

class SilentSpeechFeedback final : public SpeechFeedback {
public:
    void speak(const QString &text, std::function<void()> completion) override;
};

} // namespace korvane
