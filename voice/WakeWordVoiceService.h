#pragma once

#include "async/Clock.h"
#include "platform/audio/AudioCapture.h"
#include "platform/speech/SpeechRecognizer.h"
#include "voice/WakeWordListener.h"

#include <QStringList>

#include <memory>

namespace korvane {

// Listens to the microphone with the on-device recogniser while no voice session runs and reports
// when the user says one of the wake phrases, with the words that followed.
//
// All recognition state lives on the listener's own thread (named after the bundle identifier
// with ".wake-word"); start(), stop(), the authorisation answer and the recogniser's results
// each hop onto it before touching that state. The callbacks are delivered on the thread that
// made the listener, in the order they were scheduled. Recognition runs in back-to-back tasks:
// every final result and every recognition error ends the current task and a new one starts
// 0.1 s later, for as long as the listener is listening. A wake phrase stops the listener; the
// application starts it again. A microphone the sound server takes away, or a sound server that
// is not running when the listener starts, is reported once and looked for again every second
// until it is back; a recogniser that cannot be built is reported and the listener stays stopped.
class WakeWordVoiceService final : public WakeWordListener {
public:
    // `recognizer` may be null (no recogniser on this system): listening is then reported but
    // nothing is ever recognised. The authoriser and the clock must outlive the listener.
    WakeWordVoiceService(SpeechAuthorizer &authorizer, std::unique_ptr<SpeechRecognizer> recognizer,
                         std::unique_ptr<AudioCapture> capture, Clock &clock);
    ~WakeWordVoiceService() override;

    // The system's recogniser, listening for the wake phrases and the spoken commands, the
    // default microphone and the real clock. Without a recogniser it says why in the debug log.
    static std::unique_ptr<WakeWordVoiceService> makeDefault();

    void start() override;
    void stop() override;

    // Matched in this order.
    static const QStringList &wakePhrases();
    // Handed to the recogniser with every request.
    static const QStringList &contextualStrings();
    // Lower case; letters, numbers and white space kept, everything else dropped; words joined
    // by single blanks.
    static QString normalized(const QString &text);
    // The words after the first wake phrase that `transcript` holds, or nothing when it holds none
    // (`matched` says so). Like normalized(), but a sign before a number and a decimal point
    // inside one are kept, so "set exposure to -0.5" does not become "set exposure to 05".
    static std::optional<QString> commandAfterWakePhrase(const QString &transcript, bool *matched = nullptr);

    struct Core;

private:
    std::shared_ptr<Core> m_core;
};

} // namespace korvane
