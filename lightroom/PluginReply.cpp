#include "lightroom/PluginReply.h"

#include <QJsonDocument>
#include <QJsonValue>

#include <cmath>

namespace korvane {

namespace {

std::optional<QJsonObject> replyObject(const QString &reply)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(reply.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

// The plug-in reports develop settings by their internal names; the user knows the sliders.
QString withSliderNames(QString message)
{
    static const char *const kRenames[][2] = {
        {"Exposure2012", "Exposure"},     {"Contrast2012", "Contrast"}, {"Highlights2012", "Highlights"},
        {"Shadows2012", "Shadows"},       {"Whites2012", "Whites"},     {"Blacks2012", "Blacks"},
    };
    for (const auto &rename : kRenames)
        message.replace(QLatin1String(rename[0]), QLatin1String(rename[1]));
    return message;
}

} // namespace

bool pluginResponseSucceeded(const QString &reply)
{
    const std::optional<QJsonObject> object = replyObject(reply);
    return object && object->value(QStringLiteral("status")) == QJsonValue(QStringLiteral("success"));
}

QString formattedPluginResponse(const QString &reply)
{
    const std::optional<QJsonObject> object = replyObject(reply);
    if (!object)
        return reply;
    const QJsonValue status = object->value(QStringLiteral("status"));
    const QJsonValue message = object->value(QStringLiteral("message"));
    if (status.isString() && status.toString() == QLatin1String("error"))
        return QStringLiteral("Lightroom Classic: ")
               + (message.isString() ? message.toString() : QStringLiteral("Command failed."));
    if (!message.isString())
        return formatStatusPayload(*object).value_or(QStringLiteral("Lightroom Classic: Command completed."));
    return QStringLiteral("Lightroom Classic: ") + withSliderNames(message.toString());
}

std::optional<QString> formatStatusPayload(const QJsonObject &payload)
{
    const QJsonValue status = payload.value(QStringLiteral("status"));
    if (!status.isString() || status.toString() != QLatin1String("success"))
        return std::nullopt;
    const QJsonValue filename = payload.value(QStringLiteral("filename"));
    const QJsonValue exposure = payload.value(QStringLiteral("exposure"));
    const QJsonValue rating = payload.value(QStringLiteral("rating"));
    const double ratingValue = rating.toDouble();
    const bool wholeRating = rating.isDouble() && std::floor(ratingValue) == ratingValue
                             && std::abs(ratingValue) < 1e9;
    return QStringLiteral("Lightroom Classic: %1 selected. Exposure %2 EV, rating %3.")
        .arg(filename.isString() ? filename.toString() : QStringLiteral("selected photo"),
             QString::asprintf("%.2f", exposure.isDouble() ? exposure.toDouble() : 0.0),
             QString::number(wholeRating ? static_cast<qint64>(ratingValue) : 0));
}

} // namespace korvane
