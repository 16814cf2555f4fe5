#include "core/model/AppIntentRouter.h"

namespace korvane {

AppIntentRouter::AppIntentRouter(QObject *parent) : QObject(parent) {}

AppIntentRouter &AppIntentRouter::shared()
{
    static AppIntentRouter *router = new AppIntentRouter;
    return *router;
}

void AppIntentRouter::setPendingRoute(std::optional<Route> route)
{
    if (route == m_pendingRoute)
        return;
    m_pendingRoute = std::move(route);
    Q_EMIT pendingRouteChanged();
}

} // namespace korvane
