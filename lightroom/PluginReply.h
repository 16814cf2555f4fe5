#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

namespace korvane {

// How a reply file of the Lightroom Classic plug-in is read and turned into the sentence the user
// sees. A reply is one JSON object with "status" ("success" or "error") and, depending on the
// command, "message" and further keys.

// True only when the text is a JSON object whose "status" is the string "success".
bool pluginResponseSucceeded(const QString &reply);

// The sentence for a reply: "Lightroom Classic: " and the message (with the develop settings'
// internal names such as Exposure2012 shown as the slider names), the status sentence for a
// success without a message, or the text itself when it is no JSON object.
QString formattedPluginResponse(const QString &reply);

// The sentence for a status reply ("<file> selected. Exposure <ev> EV, rating <n>."), or
// nothing when the object does not report success.
std::optional<QString> formatStatusPayload(const QJsonObject &payload);

} // namespace korvane
