#pragma once

#include <QString>
#include <QVariant>

#include <optional>

namespace korvane {

// Reads XML property lists (the format of application bundles' Info.plist): dict, array,
// string, integer, real, true, false, date and data. A dict becomes a QVariantMap, an array a
// QVariantList, data a QByteArray.
namespace PropertyList {

// The top-level value, or nothing when the text is not a well-formed XML property list.
std::optional<QVariant> parse(const QByteArray &xml);
// The same for a file; a missing or unreadable file gives nothing. Files over 4 MiB are refused.
std::optional<QVariant> readFile(const QString &path);

} // namespace PropertyList

} // namespace korvane
