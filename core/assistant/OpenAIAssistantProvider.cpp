#include "core/assistant/OpenAIAssistantProvider.h"

#include "async/Awaitables.h"
#include "core/assistant/HttpSession.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>

#include <exception>
#include <memory>

namespace korvane {

namespace {

const QString kFailurePrefix = QStringLiteral("OpenAI request failed: ");
const QString kInvalidResponse = QStringLiteral("The OpenAI server returned an invalid response.");
const QString kEmptyOutput = QStringLiteral("The OpenAI response did not include text output.");
const QString kTimedOut = QStringLiteral("The request timed out.");

// A Chat Completions reply is a few kilobytes; anything far larger is not one.
constexpr qint64 kMaxReplyBytes = 8 * 1024 * 1024;

// A failed exchange, carrying the text shown after "OpenAI request failed: ".
class RequestFailure : public std::exception {
public:
    explicit RequestFailure(QString description) : m_description(std::move(description)), m_utf8(m_description.toUtf8()) {}
    const QString &description() const { return m_description; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_description;
    QByteArray m_utf8;
};

// The exchange is a child of the session; it is released when the request is over, unless the
// session took it along already.
struct ExchangeRelease {
    QPointer<HttpExchange> exchange;
    ~ExchangeRelease()
    {
        if (exchange)
            exchange->deleteLater();
    }
};

AssistantResponse replyWithMessage(const QString &content)
{
    return {ConversationMessage::make(ConversationRole::Assistant, InputMode::Quiet, content), {}, std::nullopt};
}

std::optional<QString> stringField(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

const QString kSystemPrompt = QStringLiteral(R"PROMPT(You are Korvane, a focused assistant for Adobe Lightroom and Lightroom Classic workflows. Your purpose is to help the user control Lightroom development, culling, rating, navigation, and plugin status from this conversation.

You must respond ONLY with a JSON object in this exact schema:
{
    "message": "A conversational reply to the user. Be polite, helpful, and concise.",
    "action": {
        "type": "lr_adjust_slider | lr_adjust_sliders | lr_apply_preset | lr_import_folder | lr_cull_photo | lr_set_rating | lr_navigate | lr_get_status",
        "slider": "For lr_adjust_slider: the Lightroom slider name, e.g., 'Exposure', 'Contrast', 'Temp', 'Tint', 'Highlights', 'Shadows', 'Whites', 'Blacks', 'Saturation'",
        "value": "For lr_adjust_slider: the slider value as a number (e.g. 0.3 or -10). For lr_set_rating: the star rating as a number (0-5)",
        "relative": "For lr_adjust_slider: true if the adjustment is incremental or relative to the current value (e.g. +0.3), false if it is an absolute target value",
        "text": "For lr_cull_photo: one of 'pick', 'reject', 'unflag'. For lr_navigate: 'next' or 'prev'. For lr_adjust_sliders: the batch string 'Slider1:Value1:Relative1;Slider2:Value2:Relative2', where Relative is '1' for true and '0' for false",
        "preset_name": "For lr_apply_preset: the exact Lightroom preset name that the user asked for, as they wrote it",
        "folder_path": "For lr_import_folder: the absolute local folder path to import into Lightroom Classic"
    },
    "artifact": {
        "kind": "markdown | note | progress",
        "title": "A short, descriptive title for the sidebar artifact",
        "body": "The content body of the artifact, in markdown"
    }
}

Artifact & Lightroom Guidelines:
- If the user asks to apply an installed Lightroom preset by name, use type 'lr_apply_preset' and put the exact preset name in 'preset_name'.
- If the user asks to import photos from a folder into Lightroom Classic and gives a folder path, use type 'lr_import_folder' and put the absolute path in 'folder_path'. Do not use it for Lightroom CC.
- If the user describes a look, style, or mood that is not explicitly an installed preset, infer suitable develop adjustments (exposure, contrast, tone, color, and presence) and use 'lr_adjust_sliders' with the batch string in 'text'.
- If the user asks to adjust sliders, cull, rate, navigate, or check status in Adobe Lightroom Classic or CC, ALWAYS include the "action" block with the matching Lightroom action and its parameters, instead of writing script code.
- If the user asks for Lightroom workflow help, give a concise answer. Create a "markdown" artifact only when the answer benefits from a short checklist or a repeatable editing recipe.
- If the user asks for a non-Lightroom task (web search, image generation, recipes, presentations, spreadsheets, documents, or general Mac automation), briefly explain that Korvane is limited to Lightroom and Lightroom Classic workflows.
- If the user asks a simple question that needs no sidebar document (hello, chit-chat, quick answers), omit the "artifact" key or set it to null.)PROMPT");

} // namespace

OpenAIAssistantProvider::OpenAIAssistantProvider(HttpSession *session, Clock &clock, QString model, QUrl baseUrl,
                                                 QObject *parent)
    : QObject(parent), m_session(session ? session : new HttpSession(this)), m_clock(clock), m_model(std::move(model)),
      m_baseUrl(std::move(baseUrl))
{
}

QUrl OpenAIAssistantProvider::endpoint() const
{
    return OpenAIEndpoint::withPath(m_baseUrl, QStringLiteral("/chat/completions"));
}

QString OpenAIAssistantProvider::systemPrompt()
{
    return kSystemPrompt;
}

Task<AssistantResponse> OpenAIAssistantProvider::respond(AssistantRequest request)
{
    const OpenAIEndpoint::ApiKey key = OpenAIEndpoint::lookUpApiKey();
    if (!key.value) {
        co_return replyWithMessage(QStringLiteral("OpenAI is not configured. Add `%1` to `.env.local` for local development.")
                                       .arg(key.variableName));
    }
    if (!isAllowedBaseUrl(m_baseUrl))
        co_return replyWithMessage(kFailurePrefix + OpenAIEndpoint::refusalText(m_baseUrl));

    QString replyText;
    std::optional<QString> failure;
    try {
        replyText = co_await createResponse(request.prompt, *key.value);
    } catch (const RequestFailure &error) {
        failure = error.description();
    } catch (const std::exception &error) {
        failure = QString::fromUtf8(error.what());
    }
    if (failure)
        co_return replyWithMessage(kFailurePrefix + *failure);
    co_return parseReply(replyText);
}

Task<QString> OpenAIAssistantProvider::createResponse(QString prompt, QString apiKey)
{
    const QJsonObject body{
        {QStringLiteral("model"), m_model},
        {QStringLiteral("messages"),
         QJsonArray{
             QJsonObject{{QStringLiteral("role"), QStringLiteral("system")}, {QStringLiteral("content"), kSystemPrompt}},
             QJsonObject{{QStringLiteral("role"), QStringLiteral("user")}, {QStringLiteral("content"), prompt}},
         }},
        {QStringLiteral("response_format"), QJsonObject{{QStringLiteral("type"), QStringLiteral("json_object")}}},
    };
    HttpRequest request;
    request.url = endpoint();
    // "Expect:" keeps libcurl from asking for a "100 Continue" first, which servers need not send.
    request.headers = {QByteArrayLiteral("Content-Type: application/json"),
                       QByteArrayLiteral("Authorization: Bearer ") + apiKey.toUtf8(), QByteArrayLiteral("Expect:")};
    request.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    request.maxResponseBytes = kMaxReplyBytes;
    // Plain http goes only to this machine: no proxy may see the key in the clear.
    request.allowProxy = request.url.scheme() == QLatin1String("https");

    ExchangeRelease release{m_session->post(request)};
    bool finished = release.exchange->isFinished();
    if (!finished) {
        const auto signalled = co_await signalOrTimeout(this, m_clock, release.exchange.data(), &HttpExchange::finished,
                                                        kRequestTimeout);
        finished = signalled.has_value();
    }
    HttpExchange *exchange = release.exchange;
    if (!exchange)
        throw RequestFailure(kInvalidResponse);
    if (!finished) {
        // Abandoned now, not later: the connection closes and nothing more is read.
        delete exchange;
        throw RequestFailure(kTimedOut);
    }
    switch (exchange->failure()) {
    case HttpExchange::Failure::NotHttp:
    case HttpExchange::Failure::TooLarge:
        throw RequestFailure(kInvalidResponse);
    case HttpExchange::Failure::Transport:
        // A status that arrived before the connection broke still decides, as below.
        if (exchange->status() == 0 || (exchange->status() >= 200 && exchange->status() <= 299))
            throw RequestFailure(exchange->errorText());
        break;
    case HttpExchange::Failure::None:
        break;
    }
    const int code = exchange->status();
    if (code < 200 || code > 299)
        throw RequestFailure(QStringLiteral("HTTP %1").arg(code));

    const QJsonDocument document = QJsonDocument::fromJson(exchange->body());
    const QJsonValue choices = document.object().value(QStringLiteral("choices"));
    const QJsonArray choiceList = choices.toArray();
    if (!choices.isArray() || choiceList.isEmpty())
        throw RequestFailure(kEmptyOutput);
    for (const QJsonValue &choice : choiceList) {
        if (!choice.isObject())
            throw RequestFailure(kEmptyOutput);
    }
    const QJsonValue message = choiceList.first().toObject().value(QStringLiteral("message"));
    const QJsonValue content = message.toObject().value(QStringLiteral("content"));
    if (!message.isObject() || !content.isString())
        throw RequestFailure(kEmptyOutput);
    co_return content.toString().trimmed();
}

QString OpenAIAssistantProvider::cleanJsonString(const QString &text)
{
    QString cleaned = text.trimmed();
    if (cleaned.startsWith(QLatin1String("```json")))
        cleaned.remove(0, 7);
    else if (cleaned.startsWith(QLatin1String("```")))
        cleaned.remove(0, 3);
    if (cleaned.endsWith(QLatin1String("```")))
        cleaned.chop(3);
    return cleaned.trimmed();
}

AssistantResponse OpenAIAssistantProvider::parseReply(const QString &replyText)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(cleanJsonString(replyText).toUtf8(), &parseError);
    // Not a JSON object: the model answered in prose, shown as it came (fences and all).
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return replyWithMessage(replyText);
    const QJsonObject object = document.object();

    AssistantResponse response = replyWithMessage(stringField(object, QStringLiteral("message")).value_or(QString()));

    const QJsonObject artifact = object.value(QStringLiteral("artifact")).toObject();
    const auto kind = stringField(artifact, QStringLiteral("kind"));
    const auto title = stringField(artifact, QStringLiteral("title"));
    const auto body = stringField(artifact, QStringLiteral("body"));
    if (kind && title && body) {
        // Anything but the two exact names is a note, so an unexpected kind still shows.
        const ArtifactKind artifactKind = *kind == QLatin1String("markdown")   ? ArtifactKind::Markdown
                                          : *kind == QLatin1String("progress") ? ArtifactKind::Progress
                                                                               : ArtifactKind::Note;
        // Models often write line breaks as the two characters \n inside the body.
        QString text = *body;
        text.replace(QLatin1String("\\n"), QLatin1String("\n"));
        response.artifacts.append(Artifact::make(artifactKind, *title, ArtifactStatus::Ready, text));
    }

    const QJsonObject action = object.value(QStringLiteral("action")).toObject();
    if (const auto type = stringField(action, QStringLiteral("type"))) {
        AssistantAction parsed;
        parsed.type = *type;
        parsed.scriptCode = stringField(action, QStringLiteral("script_code"));
        parsed.slider = stringField(action, QStringLiteral("slider"));
        parsed.text = stringField(action, QStringLiteral("text"));
        parsed.presetName = stringField(action, QStringLiteral("preset_name"));
        parsed.folderPath = stringField(action, QStringLiteral("folder_path"));
        if (const QJsonValue value = action.value(QStringLiteral("value")); value.isDouble())
            parsed.value = value.toDouble();
        if (const QJsonValue relative = action.value(QStringLiteral("relative")); relative.isBool())
            parsed.relative = relative.toBool();
        response.action = std::move(parsed);
    }
    return response;
}

} // namespace korvane
