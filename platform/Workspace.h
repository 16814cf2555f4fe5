#pragma once

#include "async/Task.h"

#include <QFlags>
#include <QList>
#include <QString>

#include <optional>

namespace korvane {

// One running application as the window system reports it.
struct RunningApplication {
    qint64 pid = 0;
    std::optional<QString> localizedName;
    std::optional<QString> bundleIdentifier;

    bool operator==(const RunningApplication &) const = default;
};

enum class ActivationOption {
    None = 0,
    AllWindows = 0x1,        // bring every window of the application forward
    IgnoringOtherApps = 0x2, // take the focus even from the application in front
};
Q_DECLARE_FLAGS(ActivationOptions, ActivationOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(ActivationOptions)

// The desktop's workspace: which applications run and which is in front, where an application
// is installed, opening one, and showing a folder in the file viewer.
class Workspace {
public:
    virtual ~Workspace() = default;

    virtual std::optional<RunningApplication> frontmostApplication() const = 0;
    // In the order the window system lists them.
    virtual QList<RunningApplication> runningApplications() const = 0;
    // Activates a running application; false when no application has that pid.
    virtual bool activateApplication(qint64 pid, ActivationOptions options) = 0;

    // The installed application's bundle path, by bundle identifier.
    virtual std::optional<QString> applicationPath(const QString &bundleIdentifier) const = 0;
    // Opens (launches or activates) the application at the path; the error's description when it
    // could not, nothing on success.
    virtual Task<std::optional<QString>> openApplication(QString path) = 0;

    // Shows the folder selected in the desktop's file viewer.
    virtual void revealInFileViewer(const QString &path) = 0;

    // Brings Korvane itself to the front as a regular application.
    virtual void activateSelf() = 0;
};

} // namespace korvane
