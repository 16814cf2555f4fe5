#include "core/records/ProductConfiguration.h"

namespace korvane {

ProductConfiguration::ProductConfiguration(const ApplicationBundle &bundle)
    : ProductConfiguration(bundle.infoDictionary())
{
}

ProductConfiguration::ProductConfiguration(const QVariantMap &info)
    : openAIEnvironmentKeyName(stringValue(QStringLiteral("KorvaOpenAIEnvironmentKey"), info)
                                   .value_or(QString::fromLatin1(kDefaultOpenAIEnvironmentKeyName)))
{
}

const ProductConfiguration &ProductConfiguration::current()
{
    // A function-local static: its one-time initialisation is safe when two first reads race.
    static const ProductConfiguration configuration(ApplicationBundle::main());
    return configuration;
}

std::optional<QString> ProductConfiguration::stringValue(const QString &key, const QVariantMap &info)
{
    const auto it = info.constFind(key);
    if (it == info.constEnd() || it->typeId() != QMetaType::QString)
        return std::nullopt;
    const QString trimmed = it->toString().trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

} // namespace korvane
