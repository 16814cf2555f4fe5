#pragma once

#include "platform/speech/SpeechRecognition.h"

#include <memory>

namespace korvane {

// On-device recognition with pocketsphinx and its American English model. A general language
// model does not hear made-up words such as "korva", so this recogniser works in two steps: it
// spots the vocabulary's phrases in every stretch of speech and, once one is heard, recognises
// that stretch again (from where the speech began) with the vocabulary's grammar; its words up
// to the end of the speech, or at most ten seconds, are the task's final result. Spotting also
// fires on words that only sound alike, so a spotted phrase counts only when it began near the
// start of the speech and the grammar's sentence fits the sound well, by itself and against a
// free loop of phones decoded over the same sound (the vocabulary's spot checks).
//
// It gives no partial results: a grammar's running guess ends at whatever word was heard last,
// and a listener that acts on the first guess holding a wake phrase would act before the command
// after it had been said. A result carries numbers as digits. Audio of any rate and channel count
// is converted to 16 kHz mono first.
//
// The decoder is made on the first task (about 0.15 s of work) and kept; one task runs at a time,
// on a thread of its own, and a later task waits for the one before it to end.
class PocketSphinxRecognizer final : public SpeechRecognizer {
public:
    static QString defaultModelFolder(); // the folder holding "en-us" and "cmudict-en-us.dict"
    // Why the model in `modelFolder` cannot be used (a file is missing), or nothing when it can.
    // A damaged file is found only when the decoder is built.
    static std::optional<QString> unavailableReason(const QString &modelFolder);

    explicit PocketSphinxRecognizer(SpeechVocabulary vocabulary, QString modelFolder = defaultModelFolder());
    ~PocketSphinxRecognizer() override;

    bool supportsOnDeviceRecognition() const override { return true; }
    std::optional<QString> failure() const override;
    std::unique_ptr<SpeechRecognitionTask> recognitionTask(std::shared_ptr<SpeechAudioBufferRecognitionRequest> request,
                                                           ResultHandler handler) override;

    struct Engine;

private:
    std::shared_ptr<Engine> m_engine;
};

} // namespace korvane
