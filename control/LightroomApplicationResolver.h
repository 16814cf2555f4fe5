#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace korvane {

class Workspace;

// One installed Lightroom application: the name used in messages and its bundle's path.
struct ResolvedLightroomApplication {
    QString displayName;
    QString path;

    bool operator==(const ResolvedLightroomApplication &) const = default;
};

// Turns a loosely worded wish ("lightroom", "Lightroom Classic", "adobe lightroom") into one
// installed Lightroom application: first by bundle identifier through the workspace (Lightroom
// Classic, then Lightroom), then by looking through the application folders. Only Lightroom
// applications are ever chosen.
class LightroomApplicationResolver {
public:
    static inline const QStringList kBundleIdentifiers = {QStringLiteral("com.adobe.lightroomclassiccc7"),
                                                          QStringLiteral("com.adobe.lightroomCC")};

    // Null workspace: the platform's. The folders are searched in order; empty: "/Applications"
    // and the home folder's "Applications".
    explicit LightroomApplicationResolver(const Workspace *workspace = nullptr, QStringList applicationFolders = {});

    std::optional<ResolvedLightroomApplication> resolve(const QString &wish) const;
    // The bundles in the folders whose file name mentions Lightroom, in each folder's own
    // listing order, first folder first.
    QList<ResolvedLightroomApplication> installedLightroomApplications() const;

    // "CFBundleDisplayName", else "CFBundleName", from the bundle's information property list;
    // else the bundle's file name without its extension.
    static QString displayName(const QString &bundlePath);
    static QStringList defaultApplicationFolders();

private:
    const Workspace &m_workspace;
    QStringList m_folders;
};

} // namespace korvane
