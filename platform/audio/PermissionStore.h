#pragma once

#include "async/Task.h"

namespace korvane {

// The system's capture-device permission. Linux has no such permission, so its store grants it;
// tests play a refusal through this seam.
class PermissionStore {
public:
    virtual ~PermissionStore() = default;
    // Asks every time it is called and waits for the answer.
    virtual Task<bool> requestMicrophoneAccess() = 0;
};

} // namespace korvane
