#include "app/FileViewer.h"

#include "platform/Platform.h"
#include "platform/Workspace.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QUrl>

namespace korvane::fileviewer {

void revealFolder(const QString &path)
{
    revealFolder(path, platform::workspace());
}

void revealFolder(const QString &path, Workspace &workspace)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        workspace.revealInFileViewer(path);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(path).toString()} << QString();
    // A file manager that is not running may be started by the bus first; a few seconds cover it.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 5000));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [path, &workspace](QDBusPendingCallWatcher *w) {
        if (QDBusPendingReply<> reply = *w; reply.isError())
            workspace.revealInFileViewer(path);
        w->deleteLater();
    });
}

} // namespace korvane::fileviewer
