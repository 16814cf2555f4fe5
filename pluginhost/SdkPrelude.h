#pragma once

namespace korvane::pluginhost {

// Lua source run once in every plug-in's state before its own scripts.
const char *sdkPrelude();

} // namespace korvane::pluginhost
