#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <vector>

namespace korvane::pluginhost {

struct HostPhoto {
    qint64 localIdentifier = 0;
    QString path;
    QString fileName;
    QJsonObject developSettings;
    std::optional<int> rating; // none: the photo is unrated
    int pickStatus = 0;        // 1 picked, 0 unflagged, -1 rejected
};

struct HostPreset {
    QString name;
    QString uuid;
    QJsonObject settings;
};

struct HostPresetFolder {
    QString name;
    QList<HostPreset> presets;
};

// The stand-in for a Lightroom Classic catalog: photos in filmstrip order, the selection (an
// active photo and the other selected ones), the current module and the develop presets. It is
// loaded from a JSON file or a folder of images and, when it came from a file, written back after
// every write access so that a person or a test can see what a plug-in changed.
//
// Changes made inside a write access can be rolled back, so a write that raises part-way leaves
// the catalog as it was, as a database transaction would.
class HostCatalog {
public:
    static std::optional<HostCatalog> fromFile(const QString &path, QString *error);
    static std::optional<HostCatalog> fromPhotoFolder(const QString &folder, QString *error);
    static std::optional<HostCatalog> fromJson(const QByteArray &json, QString *error);

    // The file the catalog is written back to; empty when it has none.
    QString filePath() const { return m_filePath; }
    void setFilePath(const QString &path) { m_filePath = path; }

    QByteArray toJson() const;
    bool save(QString *error) const;

    const std::vector<HostPhoto> &photos() const { return m_photos; }
    const HostPhoto *photoById(qint64 id) const;
    const HostPhoto *photoByPath(const QString &path) const;

    std::optional<qint64> activePhoto() const { return m_active; }
    QList<qint64> selectedPhotos() const { return m_selected; }
    // Makes `active` the active photo, selected with `others`. Unknown ids are refused.
    bool setSelection(qint64 active, const QList<qint64> &others);

    QString currentModule() const { return m_module; }
    void setCurrentModule(const QString &module) { m_module = module; }

    const QList<HostPresetFolder> &presetFolders() const { return m_folders; }

    // SDK calls that raise instead of doing their work ("withWriteAccessDo", "findPhotoByPath",
    // ...), so that a plug-in's handling of Lightroom's failures can be tried.
    bool isFailing(const char *call) const { return m_failingCalls.contains(QLatin1String(call)); }

    // Mutations: allowed only between beginWrite() and endWrite().
    void beginWrite();
    // Keeps (commit) or undoes the changes since beginWrite(); returns whether anything changed.
    bool endWrite(bool commit);
    bool inWrite() const { return m_writing; }
    HostPhoto &photoForWrite(qint64 id);
    const HostPhoto &addPhoto(const QString &path);

    // The photo file extensions the catalog takes, lower-case.
    static bool isSupportedPhotoFile(const QString &path);

private:
    void index();

    QString m_filePath;
    std::vector<HostPhoto> m_photos;
    QHash<qint64, int> m_byId;
    QHash<QString, int> m_byPath;
    std::optional<qint64> m_active;
    QList<qint64> m_selected;
    QString m_module = QStringLiteral("library");
    QList<HostPresetFolder> m_folders;
    QStringList m_failingCalls;
    qint64 m_nextId = 1;

    bool m_writing = false;
    bool m_changed = false;
    std::map<int, HostPhoto> m_undo; // photo index -> state before the write
    size_t m_countBeforeWrite = 0;
    qint64 m_nextIdBeforeWrite = 1;

    // Each photo's JSON text, kept until the photo changes, so that writing back a large catalog
    // after a one-photo change costs little.
    mutable std::vector<QByteArray> m_photoJson;
};

} // namespace korvane::pluginhost
