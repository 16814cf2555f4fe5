#include "core/records/OpenAIEndpoint.h"

#include "core/records/LocalEnvironment.h"
#include "core/records/ProductConfiguration.h"

#include <QHostAddress>

namespace korvane {

QUrl OpenAIEndpoint::defaultBaseUrl()
{
    const QByteArray fromEnvironment = qgetenv(kBaseUrlVariable);
    if (!fromEnvironment.trimmed().isEmpty())
        return QUrl(QString::fromUtf8(fromEnvironment.trimmed()), QUrl::StrictMode);
    return QUrl(QString::fromLatin1(kDefaultBaseUrl));
}

bool OpenAIEndpoint::isAllowedBaseUrl(const QUrl &url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    if (url.scheme() == QLatin1String("https"))
        return true;
    if (url.scheme() != QLatin1String("http"))
        return false;
    const QString host = url.host();
    return host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 || QHostAddress(host).isLoopback();
}

QString OpenAIEndpoint::refusalText(const QUrl &url)
{
    return QStringLiteral("The endpoint %1 is not allowed: use https, or plain http only to a loopback address.")
        .arg(url.toDisplayString(QUrl::RemoveUserInfo));
}

QUrl OpenAIEndpoint::withPath(const QUrl &base, const QString &suffix)
{
    QUrl url = base;
    QString path = url.path();
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    url.setPath(path + suffix);
    return url;
}

OpenAIEndpoint::ApiKey OpenAIEndpoint::lookUpApiKey()
{
    ApiKey key{ProductConfiguration::current().openAIEnvironmentKeyName, std::nullopt};
    key.value = LocalEnvironment::value(key.variableName);
    if (!key.value)
        key.value = LocalEnvironment::value(QString::fromLatin1(kFallbackKeyVariable));
    return key;
}

} // namespace korvane
