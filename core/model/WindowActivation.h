#pragma once

namespace korvane {

// Brings Korvane's own windows to the front, as the model asks when the wake phrase is heard.
// The window layer implements it with the real main window; the model itself links no widgets.
class WindowActivation {
public:
    virtual ~WindowActivation() = default;

    // One activation: the application becomes an ordinary one (with a taskbar entry and menus),
    // and each of its windows, in the window system's order, is restored when minimised, raised
    // above other applications' windows and made the active window when it can take that role;
    // then the application itself is activated, ignoring whichever one is in front. With no
    // windows only the application is activated. The model calls it twice, a moment apart,
    // because a window system may refuse the first request while another application holds focus.
    virtual void activateAppWindows() = 0;
};

} // namespace korvane
