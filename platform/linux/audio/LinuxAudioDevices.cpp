#include "platform/audio/AudioDevices.h"
#include "platform/audio/SpeechSynthesizer.h"
#include "platform/linux/audio/EspeakSpeechSynthesizer.h"
#include "platform/linux/audio/PulseAudioCapture.h"
#include "platform/linux/audio/PulseAudioPlayer.h"

namespace korvane {

namespace {

// Linux asks no permission for the microphone: whoever may use the sound server may record.
class LinuxPermissionStore final : public PermissionStore {
public:
    Task<bool> requestMicrophoneAccess() override { co_return true; }
};

} // namespace

namespace platform {

std::unique_ptr<AudioCapture> makeAudioCapture()
{
    return std::make_unique<PulseAudioCapture>();
}

std::unique_ptr<AudioPlayer> makeAudioPlayer()
{
    return std::make_unique<PulseAudioPlayer>();
}

std::unique_ptr<SpeechSynthesizer> makeSpeechSynthesizer()
{
    // The synthesiser queues a whole utterance at once, far faster than it plays; the text is our
    // own, so its player may hold a long one.
    return std::make_unique<EspeakSpeechSynthesizer>(std::make_unique<PulseAudioPlayer>(std::chrono::minutes(10)));
}

PermissionStore &permissionStore()
{
    static LinuxPermissionStore instance;
    return instance;
}

} // namespace platform

} // namespace korvane
