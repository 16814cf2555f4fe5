#pragma once

namespace korvane {

class AppleScriptRunner;
class Workspace;

// The platform facilities the application uses when nothing else is handed in. Which
// implementation stands behind them is chosen when the project is built.
namespace platform {
Workspace &workspace();
AppleScriptRunner &appleScriptRunner();
} // namespace platform

} // namespace korvane
