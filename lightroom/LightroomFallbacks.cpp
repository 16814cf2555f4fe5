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

namespace {

QString unavailable(const QString &how)
{
    return QStringLiteral("Lightroom Classic plugin is not connected, and %1 is not available in this build, so "
                          "nothing was changed.")
        .arg(how);
}

} // namespace

Task<QString> UnavailableLightroomFallbacks::adjustSlidersThroughAccessibility(QString)
{
    co_return unavailable(QStringLiteral("adjusting sliders through Accessibility"));
}

Task<QString> UnavailableLightroomFallbacks::pressFlagKey(QString)
{
    co_return unavailable(QStringLiteral("flagging through key presses"));
}

Task<QString> UnavailableLightroomFallbacks::pressRatingKey(int)
{
    co_return unavailable(QStringLiteral("rating through key presses"));
}

Task<QString> UnavailableLightroomFallbacks::pressNavigationKey(QString)
{
    co_return unavailable(QStringLiteral("moving between photos through key presses"));
}

} // namespace korvane
