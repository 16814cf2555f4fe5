#pragma once

#include "core/records/ApplicationBundle.h"

#include <QString>
#include <QVariantMap>

#include <optional>

namespace korvane {

// Configuration read from the application's information property list.
struct ProductConfiguration {
    // Names the environment (or .env.local) variable that holds the OpenAI API key.
    QString openAIEnvironmentKeyName;

    static constexpr const char *kDefaultOpenAIEnvironmentKeyName = "KORVANE_OPENAI_API_KEY";

    explicit ProductConfiguration(const ApplicationBundle &bundle);
    explicit ProductConfiguration(const QVariantMap &info);

    // Built from the main bundle the first time it is read, then kept for the whole run.
    static const ProductConfiguration &current();

private:
    static std::optional<QString> stringValue(const QString &key, const QVariantMap &info);
};

} // namespace korvane
