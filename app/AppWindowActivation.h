#pragma once

#include "core/model/WindowActivation.h"

namespace korvane {

class Workspace;

// Brings Korvane's windows forward for the model: every visible top-level window, in the order
// the application lists them, is restored when minimised, raised and activated; then the
// workspace activates the application itself.
class AppWindowActivation final : public WindowActivation {
public:
    explicit AppWindowActivation(Workspace &workspace) : m_workspace(workspace) {}
    void activateAppWindows() override;

private:
    Workspace &m_workspace;
};

} // namespace korvane
