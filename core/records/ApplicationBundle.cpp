#include "core/records/ApplicationBundle.h"

#include "core/records/PropertyList.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>

namespace korvane {

namespace {

QMutex &mainMutex()
{
    static QMutex mutex;
    return mutex;
}

std::optional<ApplicationBundle> &mainOverride()
{
    static std::optional<ApplicationBundle> bundle;
    return bundle;
}

QString executableFolder()
{
    const QFileInfo exe(QStringLiteral("/proc/self/exe"));
    return QFileInfo(exe.canonicalFilePath()).absolutePath();
}

} // namespace

ApplicationBundle::ApplicationBundle(QString path) : m_path(QDir::cleanPath(QDir(path).absolutePath())) {}

QVariantMap ApplicationBundle::infoDictionary() const
{
    const auto value = PropertyList::readFile(QDir(m_path).filePath(QStringLiteral("Info.plist")));
    return value ? value->toMap() : QVariantMap();
}

std::optional<QString> ApplicationBundle::resourcesPath() const
{
    const QString path = QDir(m_path).filePath(QStringLiteral("Resources"));
    if (!QFileInfo(path).isDir())
        return std::nullopt;
    return path;
}

std::optional<QString> ApplicationBundle::infoString(const QString &key) const
{
    const QVariant value = infoDictionary().value(key);
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

ApplicationBundle ApplicationBundle::main()
{
    {
        QMutexLocker lock(&mainMutex());
        if (mainOverride())
            return *mainOverride();
    }
    const QString folder = executableFolder();
    const QString parent = QFileInfo(folder).absolutePath();
    if (QFileInfo(QDir(parent).filePath(QStringLiteral("Info.plist"))).isFile())
        return ApplicationBundle(parent);
    return ApplicationBundle(folder);
}

void ApplicationBundle::setMain(std::optional<ApplicationBundle> bundle)
{
    QMutexLocker lock(&mainMutex());
    mainOverride() = std::move(bundle);
}

} // namespace korvane
