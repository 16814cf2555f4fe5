#pragma once

namespace korvane {

class AccessibilityClient;
class AppleScriptRunner;
class EventPoster;
class ListeningSocketOwner;
class Workspace;

// The platform facilities the application uses when nothing else is handed in. Which
// implementation stands behind them is chosen when the project is built.
namespace platform {
Workspace &workspace();
AppleScriptRunner &appleScriptRunner();
AccessibilityClient &accessibilityClient();
EventPoster &eventPoster();
ListeningSocketOwner &listeningSocketOwner();
} // namespace platform

} // namespace korvane
