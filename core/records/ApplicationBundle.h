#pragma once

#include <QString>
#include <QVariantMap>

#include <optional>

namespace korvane {

// The application bundle, as Korvane lays it out on Linux:
//
//   Korvane.app/              the bundle folder
//     Info.plist              information property list (XML), e.g. KorvaOpenAIEnvironmentKey
//     Resources/              resources folder (optional)
//     bin/korvane             the executable
//
// The main bundle is the folder that holds the executable's folder when that folder has an
// Info.plist; otherwise (a bare executable, such as a test) it is the executable's own folder.
// Tests point it elsewhere with setMain().
class ApplicationBundle {
public:
    explicit ApplicationBundle(QString path);

    QString path() const { return m_path; }
    // The information property list; empty when the bundle has none or it cannot be read.
    QVariantMap infoDictionary() const;
    // The resources folder, only when it exists.
    std::optional<QString> resourcesPath() const;
    // A string value of the information property list.
    std::optional<QString> infoString(const QString &key) const;
    // CFBundleIdentifier, when set.
    std::optional<QString> bundleIdentifier() const { return infoString(QStringLiteral("CFBundleIdentifier")); }

    static ApplicationBundle main();
    static void setMain(std::optional<ApplicationBundle> bundle);

private:
    QString m_path;
};

} // namespace korvane
