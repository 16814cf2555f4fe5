#include "core/records/PropertyList.h"

#include <QDateTime>
#include <QFile>
#include <QXmlStreamReader>

namespace korvane::PropertyList {

namespace {

constexpr qint64 kMaxFileSize = 4 * 1024 * 1024;
constexpr int kMaxDepth = 64;

std::optional<QVariant> readValue(QXmlStreamReader &xml, int depth);

// Reads the children of <dict> or <array>; the reader stands on the start element.
std::optional<QVariant> readContainer(QXmlStreamReader &xml, bool isDict, int depth)
{
    QVariantMap map;
    QVariantList list;
    std::optional<QString> pendingKey;
    while (xml.readNextStartElement()) {
        if (isDict && xml.name() == QLatin1String("key")) {
            if (pendingKey)
                return std::nullopt;
            pendingKey = xml.readElementText();
            continue;
        }
        auto value = readValue(xml, depth + 1);
        if (!value)
            return std::nullopt;
        if (isDict) {
            if (!pendingKey)
                return std::nullopt;
            map.insert(*pendingKey, *value);
            pendingKey.reset();
        } else {
            list.append(*value);
        }
    }
    if (xml.hasError() || pendingKey)
        return std::nullopt;
    return isDict ? QVariant(map) : QVariant(list);
}

// Reads one value element; the reader stands on its start element and ends on its end element.
std::optional<QVariant> readValue(QXmlStreamReader &xml, int depth)
{
    if (depth > kMaxDepth)
        return std::nullopt;
    const auto name = xml.name();
    if (name == QLatin1String("dict"))
        return readContainer(xml, true, depth);
    if (name == QLatin1String("array"))
        return readContainer(xml, false, depth);
    if (name == QLatin1String("true") || name == QLatin1String("false")) {
        const bool value = name == QLatin1String("true");
        xml.skipCurrentElement();
        return QVariant(value);
    }
    const QString text = xml.readElementText();
    if (xml.hasError())
        return std::nullopt;
    if (name == QLatin1String("string"))
        return QVariant(text);
    if (name == QLatin1String("integer")) {
        bool ok = false;
        const qlonglong v = text.trimmed().toLongLong(&ok);
        return ok ? std::optional<QVariant>(QVariant(v)) : std::nullopt;
    }
    if (name == QLatin1String("real")) {
        bool ok = false;
        const double v = text.trimmed().toDouble(&ok);
        return ok ? std::optional<QVariant>(QVariant(v)) : std::nullopt;
    }
    if (name == QLatin1String("date")) {
        const QDateTime v = QDateTime::fromString(text.trimmed(), Qt::ISODate);
        return v.isValid() ? std::optional<QVariant>(QVariant(v)) : std::nullopt;
    }
    if (name == QLatin1String("data"))
        return QVariant(QByteArray::fromBase64(text.toLatin1()));
    return std::nullopt;
}

} // namespace

std::optional<QVariant> parse(const QByteArray &data)
{
    QXmlStreamReader xml(data);
    if (!xml.readNextStartElement() || xml.name() != QLatin1String("plist"))
        return std::nullopt;
    if (!xml.readNextStartElement())
        return std::nullopt;
    auto value = readValue(xml, 0);
    if (!value)
        return std::nullopt;
    // Nothing but the closing </plist> may follow.
    if (xml.readNextStartElement() || xml.hasError())
        return std::nullopt;
    return value;
}

std::optional<QVariant> readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxFileSize)
        return std::nullopt;
    return parse(file.read(kMaxFileSize + 1));
}

} // namespace korvane::PropertyList
