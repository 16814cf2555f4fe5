#include "pluginhost/HostCatalog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryFile>
#include <QSet>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace korvane::pluginhost {

namespace {

const QSet<QString> &photoExtensions()
{
    static const QSet<QString> extensions = {
        QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png"), QStringLiteral("tif"),
        QStringLiteral("tiff"), QStringLiteral("heic"), QStringLiteral("heif"), QStringLiteral("dng"),
        QStringLiteral("arw"), QStringLiteral("cr2"), QStringLiteral("cr3"), QStringLiteral("nef"),
        QStringLiteral("nrw"), QStringLiteral("raf"), QStringLiteral("rw2"), QStringLiteral("orf"),
        QStringLiteral("pef"), QStringLiteral("srw"), QStringLiteral("x3f"),
    };
    return extensions;
}

std::optional<qint64> wholeNumber(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    if (!std::isfinite(number) || std::floor(number) != number || std::abs(number) > 9.0e15)
        return std::nullopt;
    return qint64(number);
}

QString leafName(const QString &path)
{
    return QFileInfo(path).fileName();
}

QJsonObject photoToJson(const HostPhoto &photo)
{
    QJsonObject object{
        {QStringLiteral("localIdentifier"), double(photo.localIdentifier)},
        {QStringLiteral("path"), photo.path},
        {QStringLiteral("fileName"), photo.fileName},
        {QStringLiteral("developSettings"), photo.developSettings},
        {QStringLiteral("pickStatus"), photo.pickStatus},
    };
    object.insert(QStringLiteral("rating"), photo.rating ? QJsonValue(*photo.rating) : QJsonValue(QJsonValue::Null));
    return object;
}

} // namespace

bool HostCatalog::isSupportedPhotoFile(const QString &path)
{
    return photoExtensions().contains(QFileInfo(path).suffix().toLower());
}

std::optional<HostCatalog> HostCatalog::fromFile(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read catalog %1: %2").arg(path, file.errorString());
        return std::nullopt;
    }
    QString problem;
    auto catalog = fromJson(file.readAll(), &problem);
    if (!catalog) {
        *error = QStringLiteral("bad catalog %1: %2").arg(path, problem);
        return std::nullopt;
    }
    catalog->m_filePath = path;
    return catalog;
}

std::optional<HostCatalog> HostCatalog::fromPhotoFolder(const QString &folder, QString *error)
{
    QDir dir(folder);
    if (!dir.exists()) {
        *error = QStringLiteral("no photo folder %1").arg(folder);
        return std::nullopt;
    }
    QStringList paths;
    const QFileInfoList entries = dir.entryInfoList(QDir::Files | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        if (isSupportedPhotoFile(entry.fileName()))
            paths << entry.absoluteFilePath();
    }
    std::sort(paths.begin(), paths.end());
    HostCatalog catalog;
    for (const QString &path : std::as_const(paths)) {
        HostPhoto photo;
        photo.localIdentifier = catalog.m_nextId++;
        photo.path = path;
        photo.fileName = leafName(path);
        catalog.m_photos.push_back(photo);
    }
    catalog.index();
    if (!catalog.m_photos.empty()) {
        catalog.m_active = catalog.m_photos.front().localIdentifier;
        catalog.m_selected = {*catalog.m_active};
    }
    return catalog;
}

std::optional<HostCatalog> HostCatalog::fromJson(const QByteArray &json, QString *error)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        *error = QStringLiteral("not JSON (%1 at offset %2)").arg(parseError.errorString()).arg(parseError.offset);
        return std::nullopt;
    }
    if (!document.isObject()) {
        *error = QStringLiteral("the catalog must be a JSON object");
        return std::nullopt;
    }
    const QJsonObject root = document.object();
    HostCatalog catalog;

    const QJsonValue photos = root.value(QStringLiteral("photos"));
    if (!photos.isUndefined() && !photos.isArray()) {
        *error = QStringLiteral("\"photos\" must be an array");
        return std::nullopt;
    }
    const QJsonArray photoArray = photos.toArray();
    QSet<qint64> ids;
    for (int i = 0; i < photoArray.size(); ++i) {
        const QString where = QStringLiteral("photos[%1]").arg(i);
        if (!photoArray.at(i).isObject()) {
            *error = where + QStringLiteral(" must be an object");
            return std::nullopt;
        }
        const QJsonObject object = photoArray.at(i).toObject();
        HostPhoto photo;
        photo.path = object.value(QStringLiteral("path")).toString();
        if (photo.path.isEmpty()) {
            *error = where + QStringLiteral(": \"path\" must be a non-empty string");
            return std::nullopt;
        }
        const QJsonValue id = object.value(QStringLiteral("localIdentifier"));
        if (!id.isUndefined()) {
            const auto number = wholeNumber(id);
            if (!number || *number <= 0 || ids.contains(*number)) {
                *error = where + QStringLiteral(": \"localIdentifier\" must be a positive whole number used once");
                return std::nullopt;
            }
            photo.localIdentifier = *number;
            ids.insert(*number);
        }
        const QJsonValue fileName = object.value(QStringLiteral("fileName"));
        if (!fileName.isUndefined() && !fileName.isString()) {
            *error = where + QStringLiteral(": \"fileName\" must be a string");
            return std::nullopt;
        }
        photo.fileName = fileName.isString() ? fileName.toString() : leafName(photo.path);
        const QJsonValue settings = object.value(QStringLiteral("developSettings"));
        if (!settings.isUndefined() && !settings.isObject()) {
            *error = where + QStringLiteral(": \"developSettings\" must be an object");
            return std::nullopt;
        }
        photo.developSettings = settings.toObject();
        const QJsonValue rating = object.value(QStringLiteral("rating"));
        if (!rating.isUndefined() && !rating.isNull()) {
            const auto number = wholeNumber(rating);
            if (!number || *number < 0 || *number > 5) {
                *error = where + QStringLiteral(": \"rating\" must be null or a whole number from 0 to 5");
                return std::nullopt;
            }
            photo.rating = int(*number);
        }
        const QJsonValue pick = object.value(QStringLiteral("pickStatus"));
        if (!pick.isUndefined()) {
            const auto number = wholeNumber(pick);
            if (!number || *number < -1 || *number > 1) {
                *error = where + QStringLiteral(": \"pickStatus\" must be -1, 0 or 1");
                return std::nullopt;
            }
            photo.pickStatus = int(*number);
        }
        if (catalog.m_byPath.contains(photo.path)) {
            *error = where + QStringLiteral(": the path %1 is already in the catalog").arg(photo.path);
            return std::nullopt;
        }
        catalog.m_byPath.insert(photo.path, int(catalog.m_photos.size()));
        catalog.m_photos.push_back(photo);
    }
    // Photos without an identifier get the next free ones.
    qint64 next = 1;
    for (qint64 id : std::as_const(ids))
        next = std::max(next, id + 1);
    for (HostPhoto &photo : catalog.m_photos) {
        if (photo.localIdentifier == 0)
            photo.localIdentifier = next++;
    }
    catalog.m_nextId = next;
    catalog.index();

    const QJsonValue selected = root.value(QStringLiteral("selectedPhotos"));
    if (!selected.isUndefined() && !selected.isArray()) {
        *error = QStringLiteral("\"selectedPhotos\" must be an array of local identifiers");
        return std::nullopt;
    }
    for (const QJsonValue &value : selected.toArray()) {
        const auto id = wholeNumber(value);
        if (!id || !catalog.m_byId.contains(*id)) {
            *error = QStringLiteral("\"selectedPhotos\" names a photo that is not in the catalog");
            return std::nullopt;
        }
        if (!catalog.m_selected.contains(*id))
            catalog.m_selected << *id;
    }
    const QJsonValue active = root.value(QStringLiteral("activePhoto"));
    if (!active.isUndefined() && !active.isNull()) {
        const auto id = wholeNumber(active);
        if (!id || !catalog.m_byId.contains(*id)) {
            *error = QStringLiteral("\"activePhoto\" names a photo that is not in the catalog");
            return std::nullopt;
        }
        catalog.m_active = *id;
        if (!catalog.m_selected.contains(*id))
            catalog.m_selected.prepend(*id);
    } else if (!catalog.m_selected.isEmpty()) {
        catalog.m_active = catalog.m_selected.first();
    }

    const QJsonValue module = root.value(QStringLiteral("module"));
    if (!module.isUndefined() && !module.isString()) {
        *error = QStringLiteral("\"module\" must be a string");
        return std::nullopt;
    }
    if (module.isString())
        catalog.m_module = module.toString();

    const QJsonValue folders = root.value(QStringLiteral("developPresetFolders"));
    if (!folders.isUndefined() && !folders.isArray()) {
        *error = QStringLiteral("\"developPresetFolders\" must be an array");
        return std::nullopt;
    }
    const QJsonArray folderArray = folders.toArray();
    for (int i = 0; i < folderArray.size(); ++i) {
        const QString where = QStringLiteral("developPresetFolders[%1]").arg(i);
        const QJsonObject object = folderArray.at(i).toObject();
        if (!folderArray.at(i).isObject() || !object.value(QStringLiteral("name")).isString()
            || !(object.value(QStringLiteral("presets")).isArray() || object.value(QStringLiteral("presets")).isUndefined())) {
            *error = where + QStringLiteral(" must be an object with a \"name\" string and a \"presets\" array");
            return std::nullopt;
        }
        HostPresetFolder folder;
        folder.name = object.value(QStringLiteral("name")).toString();
        const QJsonArray presets = object.value(QStringLiteral("presets")).toArray();
        for (int j = 0; j < presets.size(); ++j) {
            const QJsonObject preset = presets.at(j).toObject();
            const QJsonValue settings = preset.value(QStringLiteral("settings"));
            if (!presets.at(j).isObject() || !preset.value(QStringLiteral("name")).isString()
                || !(settings.isObject() || settings.isUndefined())) {
                *error = where + QStringLiteral(".presets[%1] must be an object with a \"name\" string and a \"settings\" object").arg(j);
                return std::nullopt;
            }
            HostPreset entry;
            entry.name = preset.value(QStringLiteral("name")).toString();
            entry.uuid = preset.value(QStringLiteral("uuid")).toString();
            if (entry.uuid.isEmpty())
                entry.uuid = QUuid::createUuidV5(QUuid(), folder.name + QLatin1Char('/') + entry.name).toString(QUuid::WithoutBraces).toUpper();
            entry.settings = settings.toObject();
            folder.presets << entry;
        }
        catalog.m_folders << folder;
    }

    const QJsonValue failing = root.value(QStringLiteral("failingCalls"));
    const QJsonArray failingArray = failing.toArray();
    const bool allNames = std::all_of(failingArray.begin(), failingArray.end(), [](const QJsonValue &v) { return v.isString(); });
    if (!failing.isUndefined() && !(failing.isArray() && allNames)) {
        *error = QStringLiteral("\"failingCalls\" must be an array of call names");
        return std::nullopt;
    }
    for (const QJsonValue &name : failingArray)
        catalog.m_failingCalls << name.toString();
    return catalog;
}

void HostCatalog::index()
{
    m_byId.clear();
    m_byPath.clear();
    for (int i = 0; i < int(m_photos.size()); ++i) {
        m_byId.insert(m_photos[size_t(i)].localIdentifier, i);
        m_byPath.insert(m_photos[size_t(i)].path, i);
    }
    m_photoJson.assign(m_photos.size(), QByteArray());
}

QByteArray HostCatalog::toJson() const
{
    QJsonObject head;
    head.insert(QStringLiteral("module"), m_module);
    head.insert(QStringLiteral("activePhoto"), m_active ? QJsonValue(double(*m_active)) : QJsonValue(QJsonValue::Null));
    QJsonArray selected;
    for (qint64 id : m_selected)
        selected.append(double(id));
    head.insert(QStringLiteral("selectedPhotos"), selected);
    QJsonArray folders;
    for (const HostPresetFolder &folder : m_folders) {
        QJsonArray presets;
        for (const HostPreset &preset : folder.presets) {
            presets.append(QJsonObject{{QStringLiteral("name"), preset.name},
                                       {QStringLiteral("uuid"), preset.uuid},
                                       {QStringLiteral("settings"), preset.settings}});
        }
        folders.append(QJsonObject{{QStringLiteral("name"), folder.name}, {QStringLiteral("presets"), presets}});
    }
    head.insert(QStringLiteral("developPresetFolders"), folders);
    if (!m_failingCalls.isEmpty())
        head.insert(QStringLiteral("failingCalls"), QJsonArray::fromStringList(m_failingCalls));

    // One photo per line; the rest of the object in front of them.
    QByteArray text = QJsonDocument(head).toJson(QJsonDocument::Compact);
    text.chop(1); // the closing brace
    text += head.isEmpty() ? "" : ",";
    text += "\"photos\":[";
    m_photoJson.resize(m_photos.size());
    qsizetype size = text.size() + 8;
    for (size_t i = 0; i < m_photos.size(); ++i) {
        if (m_photoJson[i].isEmpty())
            m_photoJson[i] = QJsonDocument(photoToJson(m_photos[i])).toJson(QJsonDocument::Compact);
        size += m_photoJson[i].size() + 2;
    }
    text.reserve(size);
    for (size_t i = 0; i < m_photos.size(); ++i) {
        text += i == 0 ? "\n" : ",\n";
        text += m_photoJson[i];
    }
    text += "\n]}\n";
    return text;
}

bool HostCatalog::save(QString *error) const
{
    if (m_filePath.isEmpty())
        return true;
    // Written beside the target and renamed over it, so a reader never sees half a catalog. No
    // flush to disk: this runs after every write access, and a stand-in catalog needs no
    // durability across a power cut.
    const QFileInfo target(m_filePath);
    QTemporaryFile file(target.absoluteDir().filePath(QStringLiteral(".%1-XXXXXX").arg(target.fileName())));
    if (!file.open() || file.write(toJson()) < 0 || !file.flush()) {
        *error = QStringLiteral("cannot write catalog %1: %2").arg(m_filePath, file.errorString());
        return false;
    }
    if (::rename(QFile::encodeName(file.fileName()).constData(), QFile::encodeName(m_filePath).constData()) != 0) {
        *error = QStringLiteral("cannot write catalog %1: %2").arg(m_filePath, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    file.setAutoRemove(false);
    return true;
}

const HostPhoto *HostCatalog::photoById(qint64 id) const
{
    const auto it = m_byId.constFind(id);
    return it == m_byId.constEnd() ? nullptr : &m_photos[size_t(*it)];
}

const HostPhoto *HostCatalog::photoByPath(const QString &path) const
{
    const auto it = m_byPath.constFind(path);
    return it == m_byPath.constEnd() ? nullptr : &m_photos[size_t(*it)];
}

bool HostCatalog::setSelection(qint64 active, const QList<qint64> &others)
{
    if (!m_byId.contains(active))
        return false;
    for (qint64 id : others) {
        if (!m_byId.contains(id))
            return false;
    }
    m_active = active;
    m_selected = {active};
    for (qint64 id : others) {
        if (!m_selected.contains(id))
            m_selected << id;
    }
    return true;
}

void HostCatalog::beginWrite()
{
    m_writing = true;
    m_changed = false;
    m_undo.clear();
    m_countBeforeWrite = m_photos.size();
    m_nextIdBeforeWrite = m_nextId;
}

bool HostCatalog::endWrite(bool commit)
{
    const bool changed = m_changed;
    if (!commit && changed) {
        for (auto &[index, photo] : m_undo) {
            if (size_t(index) < m_countBeforeWrite) {
                m_photos[size_t(index)] = photo;
                m_photoJson[size_t(index)].clear();
            }
        }
        m_photos.resize(m_countBeforeWrite);
        m_nextId = m_nextIdBeforeWrite;
        index();
    }
    m_undo.clear();
    m_writing = false;
    m_changed = false;
    return commit && changed;
}

HostPhoto &HostCatalog::photoForWrite(qint64 id)
{
    Q_ASSERT(m_writing);
    const int index = m_byId.value(id, -1);
    Q_ASSERT(index >= 0);
    if (size_t(index) < m_countBeforeWrite && !m_undo.count(index))
        m_undo.emplace(index, m_photos[size_t(index)]);
    m_changed = true;
    m_photoJson[size_t(index)].clear();
    return m_photos[size_t(index)];
}

const HostPhoto &HostCatalog::addPhoto(const QString &path)
{
    Q_ASSERT(m_writing);
    HostPhoto photo;
    photo.localIdentifier = m_nextId++;
    photo.path = path;
    photo.fileName = leafName(path);
    const int index = int(m_photos.size());
    m_photos.push_back(photo);
    m_photoJson.push_back(QByteArray());
    m_byId.insert(photo.localIdentifier, index);
    m_byPath.insert(photo.path, index);
    m_changed = true;
    return m_photos.back();
}

} // namespace korvane::pluginhost
