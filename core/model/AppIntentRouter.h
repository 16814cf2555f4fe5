#pragma once

#include "core/records/Enumerations.h"

#include <QMetaType>
#include <QObject>
#include <QString>
#include <QUuid>

#include <optional>

namespace korvane {

// Where a shortcut of the system sends the user: always the conversation, maybe with text to
// put into the prompt field.
struct AppIntentRoute {
    QUuid id = QUuid::createUuid(); // fresh for every route an intent makes
    SidebarSection destination = SidebarSection::Chat;
    std::optional<QString> prefilledPrompt;

    // Routes are the same route exactly when their ids are: a new route with the same text is
    // still a new request to show it.
    bool operator==(const AppIntentRoute &other) const { return id == other.id; }
};

// The process-wide hand-over from system shortcuts to the window: a shortcut sets the pending
// route, the content view observes it and hands it to the model. The route is never cleared,
// so the view applies it again each time it appears.
class AppIntentRouter : public QObject {
    Q_OBJECT
    Q_PROPERTY(std::optional<korvane::AppIntentRoute> pendingRoute READ pendingRoute WRITE setPendingRoute
                   NOTIFY pendingRouteChanged)

public:
    using Route = AppIntentRoute;

    explicit AppIntentRouter(QObject *parent = nullptr);

    // Created on first use, never released.
    static AppIntentRouter &shared();

    std::optional<Route> pendingRoute() const { return m_pendingRoute; }
    void setPendingRoute(std::optional<Route> route);

Q_SIGNALS:
    void pendingRouteChanged();

private:
    std::optional<Route> m_pendingRoute;
};

} // namespace korvane

Q_DECLARE_METATYPE(std::optional<korvane::AppIntentRoute>)
