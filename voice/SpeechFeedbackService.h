#pragma once

#include "platform/audio/SpeechSynthesizer.h"
#include "voice/SpeechFeedback.h"

#include <QObject>

#include <memory>

namespace korvane {

// Reads the summary of a result aloud and tells the caller when it has been spoken; the model
// resumes listening there. One completion is pending at a time, and it belongs to the utterance
// it came with: a new text replaces the pending completion (the earlier one is dropped, never
// run) and stops the earlier utterance, whose end report then finds nothing to run. So a
// completion runs only after its own text has been heard, which is what resuming to listen needs.
class SpeechFeedbackService final : public QObject, public SpeechFeedback {
    Q_OBJECT

public:
    explicit SpeechFeedbackService(std::unique_ptr<SpeechSynthesizer> synthesizer = platform::makeSpeechSynthesizer(),
                                   QObject *parent = nullptr);
    ~SpeechFeedbackService() override;

    // A blank text runs the completion at once, before returning, and leaves a pending one alone.
    void speak(const QString &text, std::function<void()> completion) override;

private:
    void utteranceEnded(SpeechSynthesizer::Utterance utterance);

    std::unique_ptr<SpeechSynthesizer> m_synthesizer;
    std::function<void()> m_completion;
    // The utterance m_completion belongs to; 0 while none is being spoken.
    SpeechSynthesizer::Utterance m_utterance = 0;
};

} // namespace korvane
