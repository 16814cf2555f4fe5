#include "platform/linux/speech/PocketSphinxRecognizer.h"

namespace korvane::platform {

namespace {

// Linux asks no permission for speech recognition. Whether anything can be recognised depends
// on the recogniser's model being installed, which makeSpeechRecognizer() answers.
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
    const QString folder = PocketSphinxRecognizer::defaultModelFolder();
    if (const auto reason = PocketSphinxRecognizer::unavailableReason(folder))
        return {nullptr, *reason};
    return {std::make_unique<PocketSphinxRecognizer>(vocabulary, folder), {}};
}

} // namespace korvane::platform
