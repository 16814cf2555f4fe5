#include "lightroom/LightroomFallbacks.h"

#include "async/Clock.h"

namespace korvane {

std::optional<RunningApplication> activateLightroom(Workspace &workspace, Clock &clock)
{
    const QList<RunningApplication> running = workspace.runningApplications();
    for (const RunningApplication &app : running) {
        if (!app.localizedName || !app.localizedName->contains(QStringLiteral("Lightroom")))
            continue;
        workspace.activateApplication(app.pid, ActivationOption::None);
        clock.block(Milliseconds(200));
        return app;
    }
    return std::nullopt;
}

Task<QString> UnavailableLightroomFallbacks::adjustSlidersThroughAccessibility(QString)
{
    co_return QStringLiteral("Lightroom Classic plugin is not connected, and adjusting sliders through "
                             "Accessibility is not available in this build, so nothing was changed.");
}

Task<QString> UnavailableLightroomFallbacks::pressFlagKey(QString)
{
    co_return QStringLiteral("Lightroom Classic plugin is not connected, and flagging through key presses "
                             "is not available in this build, so nothing was changed.");
}

Task<QString> UnavailableLightroomFallbacks::pressRatingKey(int)
{
    co_return QStringLiteral("Lightroom Classic plugin is not connected, and rating through key presses "
                             "is not available in this build, so nothing was changed.");
}

Task<QString> UnavailableLightroomFallbacks::pressNavigationKey(QString)
{
    co_return QStringLiteral("Lightroom Classic plugin is not connected, and moving between photos through "
                             "key presses is not available in this build, so nothing was changed.");
}

} // namespace korvane
