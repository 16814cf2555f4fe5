#pragma once

#include <QString>

namespace korvane {

class Workspace;

namespace fileviewer {

// Shows the folder selected in the desktop's file manager: asks the freedesktop file manager
// over D-Bus to show it (org.freedesktop.FileManager1.ShowItems); without one on the session
// bus, or when it refuses, the workspace opens the folder itself. Returns at once; whether the
// folder exists is not checked.
void revealFolder(const QString &path);
void revealFolder(const QString &path, Workspace &workspace);

} // namespace fileviewer
} // namespace korvane
