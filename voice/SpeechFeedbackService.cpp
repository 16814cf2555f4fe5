#include "voice/SpeechFeedbackService.h"

#include <QMetaObject>

namespace korvane {

SpeechFeedbackService::SpeechFeedbackService(std::unique_ptr<SpeechSynthesizer> synthesizer, QObject *parent)
    : QObject(parent), m_synthesizer(std::move(synthesizer))
{
    m_synthesizer->onUtteranceEnded = [this](SpeechSynthesizer::Utterance utterance, bool) {
        utteranceEnded(utterance);
    };
}

SpeechFeedbackService::~SpeechFeedbackService()
{
    m_synthesizer->onUtteranceEnded = nullptr;
}

void SpeechFeedbackService::speak(const QString &text, std::function<void()> completion)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        if (completion)
            completion();
        return;
    }
    m_completion = std::move(completion);
    // Forget the earlier utterance before stopping it, so its end report cannot take the new
    // completion, whenever it comes.
    m_utterance = 0;
    if (m_synthesizer->isSpeaking())
        m_synthesizer->stopSpeaking();
    m_utterance = m_synthesizer->speak(trimmed);
}

// Finished and cancelled alike. The completion runs from the event loop, not inside the
// synthesizer's report, and only if its utterance is still the one that ended.
void SpeechFeedbackService::utteranceEnded(SpeechSynthesizer::Utterance utterance)
{
    QMetaObject::invokeMethod(
        this,
        [this, utterance] {
            if (utterance == 0 || utterance != m_utterance)
                return;
            m_utterance = 0;
            if (auto completion = std::exchange(m_completion, nullptr))
                completion();
        },
        Qt::QueuedConnection);
}

} // namespace korvane
