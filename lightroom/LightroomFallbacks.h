#pragma once

#include "async/Task.h"
#include "platform/Workspace.h"

#include <QString>

#include <optional>

namespace korvane {

class Clock;

// What the Lightroom operations fall back to when the Lightroom Classic plug-in does not answer:
// driving Lightroom's window directly, through its Accessibility interface (the slider batch) and
// through Lightroom's own keyboard shortcuts (flag, rating, navigation). LightroomService calls
// exactly these, and only after the plug-in failed to answer; each returns the sentence for the
// user. The window-control layer provides the real implementation; without one the service uses
// UnavailableLightroomFallbacks.
class LightroomFallbacks {
public:
    virtual ~LightroomFallbacks() = default;

    // Sets each "name:value:relative" item of the batch (items separated by ";", relative "1")
    // on Lightroom's develop sliders through Accessibility. The adjustments arrive exactly as the
    // caller passed them to LightroomService::adjustSliders().
    virtual Task<QString> adjustSlidersThroughAccessibility(QString adjustments) = 0;

    // Presses Lightroom's flag shortcut for "pick", "reject" or "unflag" (the service passes
    // the type lower-cased; anything else is for the fallback to refuse).
    virtual Task<QString> pressFlagKey(QString type) = 0;

    // Presses the star-rating shortcut. The service passes only ratings from 0 to 5.
    virtual Task<QString> pressRatingKey(int rating) = 0;

    // Presses the next- or previous-photo shortcut. The service passes exactly "next" or "prev".
    virtual Task<QString> pressNavigationKey(QString direction) = 0;
};

// Brings the first running application whose localized name contains "Lightroom" (case-sensitive;
// Lightroom Classic and Lightroom both match, whichever the workspace lists first) to the front
// with no options, then blocks for 0.2 seconds so the window can settle. Returns the application,
// or nothing (and does nothing) when no Lightroom runs. Shared by the service, which brings
// Lightroom forward after a successful plug-in command, and by the fallbacks, which need the
// application's process to reach its window.
std::optional<RunningApplication> activateLightroom(Workspace &workspace, Clock &clock);

// The fallbacks of a build that has no window control: every one reports, in its sentence, that
// it is not available, and touches nothing.
class UnavailableLightroomFallbacks final : public LightroomFallbacks {
public:
    Task<QString> adjustSlidersThroughAccessibility(QString adjustments) override;
    Task<QString> pressFlagKey(QString type) override;
    Task<QString> pressRatingKey(int rating) override;
    Task<QString> pressNavigationKey(QString direction) override;
};

} // namespace korvane
