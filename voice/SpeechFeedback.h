#pragma once

#include <QString>

#include <functional>

namespace korvane {

// Reads a short text aloud. The completion runs on the main thread once the speaking has ended
// (before speak() returns for a blank text). A new text replaces one still being spoken.
class SpeechFeedback {
public:
    virtual ~SpeechFeedback() = default;
    virtual void speak(const QString &text, std::function<void()> completion) = 0;
};

} // namespace korvane
