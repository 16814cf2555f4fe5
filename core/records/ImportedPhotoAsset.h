#pragma once

#include <QHashFunctions>
#include <QString>
#include <QUrl>
#include <QUuid>

namespace korvane {

// A photo file the user imported into the photo tray.
struct ImportedPhotoAsset {
    QUuid id;
    QUrl url;            // file URL of the photo
    QString displayName; // the file name without its extension

    bool operator==(const ImportedPhotoAsset &) const = default;
};

inline size_t qHash(const ImportedPhotoAsset &p, size_t seed = 0)
{
    return qHashMulti(seed, p.id, p.url, p.displayName);
}

} // namespace korvane
