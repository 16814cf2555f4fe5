#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace korvane {

// Where Korvane reaches OpenAI and with which key. The text assistant and the realtime voice
// session share these rules, so an override or a refusal means the same for both.
class OpenAIEndpoint {
public:
    OpenAIEndpoint() = delete;

    // The OpenAI API; each client appends its own path (/chat/completions, /realtime).
    static constexpr const char *kDefaultBaseUrl = "https://api.openai.com/v1";
    // Process environment variable that replaces the base URL (tests, compatible servers). It is
    // read from the process environment only, never from .env.local: a file in whatever folder
    // Korvane was started from must not be able to send the key to another server.
    static constexpr const char *kBaseUrlVariable = "KORVANE_OPENAI_BASE_URL";
    static constexpr const char *kFallbackKeyVariable = "OPENAI_API_KEY";

    // KORVANE_OPENAI_BASE_URL when set, otherwise the OpenAI API.
    static QUrl defaultBaseUrl();
    // https anywhere; plain http only to localhost or a loopback address, so the key never
    // crosses a network in the clear.
    static bool isAllowedBaseUrl(const QUrl &url);
    // The sentence that explains a refused base URL.
    static QString refusalText(const QUrl &url);
    // `base` with `suffix` appended to its path ("/realtime" gives .../v1/realtime).
    static QUrl withPath(const QUrl &base, const QString &suffix);

    struct ApiKey {
        QString variableName;          // the configured name, for the "not configured" message
        std::optional<QString> value;  // nothing when neither name gives a value
    };
    // The variable named by the property list (default KORVANE_OPENAI_API_KEY), then
    // OPENAI_API_KEY; each in the process environment first, then in the .env.local files.
    // Read anew on every call, so a changed .env.local counts at once.
    static ApiKey lookUpApiKey();
};

} // namespace korvane
