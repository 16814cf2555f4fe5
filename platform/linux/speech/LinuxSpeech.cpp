#include "platform/linux/speech/PocketSphinxRecognizer.h"

namespace korvane::platform {

namespace {

// Linux asks no permission for speech recognition. Whether anything can be recognised depends
// on the recogniser's model being installed, which the recogniser's first task finds out.
class LinuxSpeechAuthorizer final : public SpeechAuthorizer {
public:
    void requestAuthorization(std::function<void(SpeechAuthorizationStatus)> handler) override
    {
        handler(SpeechAuthorizationStatus::Authorized);
    }
};

} // namespace

SpeechAuthorizer &speechAuthorizer()
{
    static LinuxSpeechAuthorizer instance;
    return instance;
}

SpeechRecognizerAvailability makeSpeechRecognizer(const SpeechVocabulary &vocabulary)
{
    // Made even when the model is missing: its first task then fails with the file it lacks,
    // which the listener reports to the user, instead of listening to nothing without a word.
    return {std::make_unique<PocketSphinxRecognizer>(vocabulary, PocketSphinxRecognizer::defaultModelFolder()), {}};
}

} // namespace korvane::platform
