#pragma once

#include "platform/audio/AudioCapture.h"
#include "platform/audio/AudioPlayer.h"
#include "platform/audio/PermissionStore.h"

#include <memory>

namespace korvane::platform {

// The default sound devices and permission store of this system. Each caller owns its own
// capture and player; both talk to the user's sound server.
std::unique_ptr<AudioCapture> makeAudioCapture();
std::unique_ptr<AudioPlayer> makeAudioPlayer();
PermissionStore &permissionStore();

} // namespace korvane::platform
