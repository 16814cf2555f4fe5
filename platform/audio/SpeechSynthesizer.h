#pragma once

#include <QString>

#include <functional>
#include <memory>

namespace korvane {

// Reads text aloud through the speakers, one utterance at a time. Used on the main thread.
class SpeechSynthesizer {
public:
    // Names one spoken text; never 0.
    using Utterance = quint64;

    virtual ~SpeechSynthesizer() = default;

    // Starts speaking `text` with the default voice and rate and returns at once. An utterance
    // still being spoken is stopped first. Every utterance reports its end through
    // onUtteranceEnded exactly once, never before speak() has returned: after its sound has
    // played out, or as cancelled when it is stopped or cannot be spoken at all (no sound
    // server, for one).
    virtual Utterance speak(const QString &text) = 0;
    // Stops at once, not at a word boundary.
    virtual void stopSpeaking() = 0;
    virtual bool isSpeaking() const = 0;

    // On the main thread: the utterance has ended, played to its end (`finished`) or cancelled.
    std::function<void(Utterance, bool finished)> onUtteranceEnded;
};

namespace platform {
// The system's synthesizer, speaking through the default speakers.
std::unique_ptr<SpeechSynthesizer> makeSpeechSynthesizer();
} // namespace platform

} // namespace korvane
