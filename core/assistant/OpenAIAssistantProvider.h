#pragma once

#include "async/Clock.h"
#include "core/records/AssistantProvider.h"
#include "core/records/OpenAIEndpoint.h"

#include <QObject>
#include <QString>
#include <QUrl>

namespace korvane {

class HttpSession;

// The text back end: one Chat Completions request per prompt, with a fixed system prompt and no
// conversation history, asking for a JSON object that carries the reply message, at most one
// artifact and at most one action. respond() never fails: a missing key, a refused endpoint, a
// network error, an error status and an unreadable reply all come back as a reply whose message
// explains what happened. The API key goes into the Authorization header and nowhere else.
class OpenAIAssistantProvider : public QObject, public AssistantProvider {
    Q_OBJECT

public:
    static constexpr const char *kDefaultModel = "gpt-4o";
    // Process environment variable that replaces the base URL (tests, compatible servers).
    static constexpr const char *kBaseUrlVariable = OpenAIEndpoint::kBaseUrlVariable;
    static constexpr Milliseconds kRequestTimeout{60'000};

    // `session` carries every request and must outlive the provider (null: the provider makes its
    // own); `clock` bounds each request. `baseUrl` must be https, or plain http to a loopback
    // address; any other base URL is refused at the first request, with a message.
    OpenAIAssistantProvider(HttpSession *session, Clock &clock, QString model = QString::fromLatin1(kDefaultModel),
                            QUrl baseUrl = defaultBaseUrl(), QObject *parent = nullptr);

    AssistantProviderKind kind() const override { return AssistantProviderKind::OpenAI; }
    Task<AssistantResponse> respond(AssistantRequest request) override;

    QString model() const { return m_model; }
    QUrl baseUrl() const { return m_baseUrl; }
    // Where the requests go: the base URL with /chat/completions appended to its path.
    QUrl endpoint() const;

    // KORVANE_OPENAI_BASE_URL from the process environment when set, otherwise the OpenAI API.
    static QUrl defaultBaseUrl() { return OpenAIEndpoint::defaultBaseUrl(); }
    // https anywhere; plain http only to localhost or a loopback address.
    static bool isAllowedBaseUrl(const QUrl &url) { return OpenAIEndpoint::isAllowedBaseUrl(url); }
    // The fixed system message of every request.
    static QString systemPrompt();

private:
    // The trimmed text at choices[0].message.content; throws with the text the user reads after
    // "OpenAI request failed: ".
    Task<QString> createResponse(QString prompt, QString apiKey);
    static QString cleanJsonString(const QString &text);
    static AssistantResponse parseReply(const QString &replyText);

    HttpSession *m_session;
    Clock &m_clock;
    QString m_model;
    QUrl m_baseUrl;
};

} // namespace korvane
