#include "control/LightroomApplicationResolver.h"

#include "control/TextMatching.h"
#include "core/records/PropertyList.h"
#include "platform/Platform.h"
#include "platform/Workspace.h"

#include <QDir>
#include <QFileInfo>
#include <QVariantMap>

namespace korvane {

LightroomApplicationResolver::LightroomApplicationResolver(const Workspace *workspace, QStringList applicationFolders)
    : m_workspace(workspace ? *workspace : platform::workspace()),
      m_folders(applicationFolders.isEmpty() ? defaultApplicationFolders() : std::move(applicationFolders))
{
}

QStringList LightroomApplicationResolver::defaultApplicationFolders()
{
    return {QStringLiteral("/Applications"), QDir(QDir::homePath()).filePath(QStringLiteral("Applications"))};
}

QString LightroomApplicationResolver::displayName(const QString &bundlePath)
{
    const auto info = PropertyList::readFile(QDir(bundlePath).filePath(QStringLiteral("Contents/Info.plist")));
    const QVariantMap dictionary = info ? info->toMap() : QVariantMap();
    for (const char *key : {"CFBundleDisplayName", "CFBundleName"}) {
        const QVariant value = dictionary.value(QLatin1String(key));
        if (value.typeId() == QMetaType::QString)
            return value.toString();
    }
    return QFileInfo(bundlePath).completeBaseName();
}

std::optional<ResolvedLightroomApplication> LightroomApplicationResolver::resolve(const QString &wish) const
{
    const QString lowerWish = text::lower(wish);
    const bool plain = lowerWish == QLatin1String("lightroom") || lowerWish == QLatin1String("adobe lightroom");
    const QString classic = QStringLiteral("classic");
    const bool wishesClassic = lowerWish.contains(classic);

    for (const QString &identifier : kBundleIdentifiers) {
        const auto path = m_workspace.applicationPath(identifier);
        if (!path)
            continue;
        const QString name = displayName(*path);
        // A wish that names Classic passes over Lightroom, and one that does not passes over
        // Lightroom Classic, unless it is one of the plain wishes that take either.
        if (!plain && wishesClassic != text::lower(name).contains(classic))
            continue;
        return ResolvedLightroomApplication{name, *path};
    }
    for (const ResolvedLightroomApplication &app : installedLightroomApplications()) {
        const QString name = text::lower(app.displayName);
        if (name.contains(QStringLiteral("lightroom")) && (!wishesClassic || name.contains(classic)))
            return app;
    }
    return std::nullopt;
}

QList<ResolvedLightroomApplication> LightroomApplicationResolver::installedLightroomApplications() const
{
    QList<ResolvedLightroomApplication> found;
    for (const QString &folder : m_folders) {
        // Unsorted: the folder's own listing order decides between two Lightroom bundles.
        const QFileInfoList entries =
            QDir(folder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Unsorted);
        for (const QFileInfo &entry : entries) {
            if (entry.suffix() != QLatin1String("app")
                || !text::lower(entry.fileName()).contains(QStringLiteral("lightroom")))
                continue;
            const QString path = entry.absoluteFilePath();
            found.append({displayName(path), path});
        }
    }
    return found;
}

} // namespace korvane
