#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace korvane {

// The wake-phrase listener as the application model sees it. It reports through the three
// callbacks the model installs, on the main thread.
class WakeWordListener {
public:
    virtual ~WakeWordListener() = default;

    // The words heard after the wake phrase, or nothing. The listener has stopped itself first.
    std::function<void(std::optional<QString>)> onWake;
    std::function<void(bool listening)> onListeningStateChange;
    std::function<void(QString)> onError;

    // Asks for speech-recognition permission, then listens. Calling it again restarts listening.
    virtual void start() = 0;
    virtual void stop() = 0;
};

} // namespace korvane
