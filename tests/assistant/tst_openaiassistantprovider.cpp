#include "core/records/ApplicationBundle.h"
#include "core/assistant/HttpSession.h"
#include "core/assistant/OpenAIAssistantProvider.h"
#include "tests/support/ChatCompletionsServer.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

using namespace korvane;
using namespace korvane::test;
using namespace std::chrono_literals;

Q_DECLARE_METATYPE(korvane::test::ScriptedReply)

namespace {

constexpr auto kKeyVariable = "KORVANE_OPENAI_API_KEY";
constexpr auto kFallbackVariable = "OPENAI_API_KEY";
const QByteArray kKey = "sk-test-7f3a9c";
const QString kFailed = QStringLiteral("OpenAI request failed: ");

ScriptedReply completionJson(const QJsonObject &content)
{
    return ScriptedReply::completion(QString::fromUtf8(QJsonDocument(content).toJson(QJsonDocument::Compact)));
}

ScriptedReply withBody(QByteArray body, QByteArray contentType = "application/json")
{
    ScriptedReply reply;
    reply.body = std::move(body);
    reply.contentType = std::move(contentType);
    return reply;
}

// The fields an action carries, so a table row can say "these and no others".
QVariantMap fields(const AssistantAction &action)
{
    QVariantMap map{{QStringLiteral("type"), action.type}};
    auto put = [&map](const char *key, const auto &value) {
        if (value)
            map.insert(QString::fromLatin1(key), QVariant::fromValue(*value));
    };
    put("script_code", action.scriptCode);
    put("slider", action.slider);
    put("value", action.value);
    put("relative", action.relative);
    put("text", action.text);
    put("preset_name", action.presetName);
    put("folder_path", action.folderPath);
    return map;
}

} // namespace

class TestOpenAIAssistantProvider : public QObject {
    Q_OBJECT

    QTemporaryDir m_root;
    QString m_oldCwd;
    QMap<QByteArray, QByteArray> m_oldEnvironment;
    HttpSession m_session;

    AssistantResponse ask(OpenAIAssistantProvider &provider, const QString &prompt)
    {
        return KORVANE_AWAIT(provider.respond(AssistantRequest{prompt, {}}));
    }

private Q_SLOTS:
    void initTestCase()
    {
        // No .env.local anywhere the key lookup reads, and no key or endpoint from the caller's
        // environment: each test sets what it needs.
        QVERIFY(m_root.isValid());
        QDir().mkpath(m_root.filePath(QStringLiteral("outer/apps/Korvane.app")));
        QDir().mkpath(m_root.filePath(QStringLiteral("work")));
        ApplicationBundle::setMain(ApplicationBundle(m_root.filePath(QStringLiteral("outer/apps/Korvane.app"))));
        m_oldCwd = QDir::currentPath();
        QDir::setCurrent(m_root.filePath(QStringLiteral("work")));
        for (const char *name : {kKeyVariable, kFallbackVariable, OpenAIAssistantProvider::kBaseUrlVariable}) {
            m_oldEnvironment.insert(name, qgetenv(name));
            qunsetenv(name);
        }
    }

    void cleanupTestCase()
    {
        for (auto it = m_oldEnvironment.cbegin(); it != m_oldEnvironment.cend(); ++it) {
            if (it.value().isNull())
                qunsetenv(it.key().constData());
            else
                qputenv(it.key().constData(), it.value());
        }
        QDir::setCurrent(m_oldCwd);
        ApplicationBundle::setMain(std::nullopt);
    }

    void init() { qputenv(kKeyVariable, kKey); }

    void cleanup()
    {
        qunsetenv(kKeyVariable);
        qunsetenv(kFallbackVariable);
        qunsetenv(OpenAIAssistantProvider::kBaseUrlVariable);
    }

    void sendsOneStatelessRequestPerPrompt()
    {
        ChatCompletionsServer server;
        QVERIFY(server.listen());
        server.enqueue(completionJson({{QStringLiteral("message"), QStringLiteral("Hi")}}));
        server.enqueue(completionJson({{QStringLiteral("message"), QStringLiteral("Done")}}));
        OpenAIAssistantProvider provider(&m_session, Clock::system(), QStringLiteral("gpt-4o"), server.url());
        QCOMPARE(provider.kind(), AssistantProviderKind::OpenAI);

        const AssistantResponse first = ask(provider, QStringLiteral("Make it moody"));
        QCOMPARE(first.message.content, QStringLiteral("Hi"));
        QCOMPARE(first.message.role, ConversationRole::Assistant);
        QCOMPARE(first.message.mode, std::optional<InputMode>(InputMode::Quiet));
        QVERIFY(!first.message.id.isNull());
        QVERIFY(first.message.createdAt.isValid());
        ask(provider, QStringLiteral("Next photo"));

        QCOMPARE(server.requests().size(), 2);
        const ReceivedHttpRequest &request = server.requests().first();
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.path, QByteArray("/v1/chat/completions"));
        QCOMPARE(request.header("Authorization"), "Bearer " + kKey);
        QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
        const QJsonObject body = request.json();
        QCOMPARE(body.size(), 3);
        QCOMPARE(body.value(QStringLiteral("model")).toString(), QStringLiteral("gpt-4o"));
        QCOMPARE(body.value(QStringLiteral("response_format")).toObject(),
                 QJsonObject({{QStringLiteral("type"), QStringLiteral("json_object")}}));
        const QJsonArray messages = body.value(QStringLiteral("messages")).toArray();
        QCOMPARE(messages.size(), 2);
        QCOMPARE(messages[0].toObject(), QJsonObject({{QStringLiteral("role"), QStringLiteral("system")},
                                                      {QStringLiteral("content"), OpenAIAssistantProvider::systemPrompt()}}));
        QCOMPARE(messages[1].toObject(), QJsonObject({{QStringLiteral("role"), QStringLiteral("user")},
                                                      {QStringLiteral("content"), QStringLiteral("Make it moody")}}));
        QVERIFY(OpenAIAssistantProvider::systemPrompt().startsWith(
            QStringLiteral("You are Korvane, a focused assistant for Adobe Lightroom and Lightroom Classic workflows.")));

        // The second prompt goes alone: no earlier prompt or reply rides along.
        const QJsonArray second = server.requests().at(1).json().value(QStringLiteral("messages")).toArray();
        QCOMPARE(second.size(), 2);
        QCOMPARE(second[0].toObject().value(QStringLiteral("role")).toString(), QStringLiteral("system"));
        QCOMPARE(second[1].toObject().value(QStringLiteral("content")).toString(), QStringLiteral("Next photo"));
    }

    void readsReplies_data()
    {
        QTest::addColumn<ScriptedReply>("reply");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QVariantMap>("artifact"); // kind, title, body; empty for none
        QTest::addColumn<QVariantMap>("action");   // the fields present; empty for none
        const QVariantMap none;
        const QString emptyOutput = kFailed + QStringLiteral("The OpenAI response did not include text output.");
        auto action = [](QVariantMap map) { return map; };

        // The reply content.
        QTest::newRow("plain message") << completionJson({{"message", "Hello there"}}) << "Hello there" << none << none;
        QTest::newRow("fenced json") << ScriptedReply::completion("```json\n{\"message\": \"Hi\"}\n```") << "Hi" << none
                                     << none;
        QTest::newRow("content not json") << ScriptedReply::completion("  Sure, open the Develop module.\n")
                                          << "Sure, open the Develop module." << none << none;
        QTest::newRow("fenced prose keeps its fences") << ScriptedReply::completion("```\nnot json\n```")
                                                       << "```\nnot json\n```" << none << none;
        QTest::newRow("json array is not an object") << ScriptedReply::completion("[1, 2]") << "[1, 2]" << none << none;
        QTest::newRow("object without message") << completionJson({{"reply", "Hi"}, {"message", 5}}) << "" << none
                                                << none;
        QTest::newRow("null artifact") << completionJson({{"message", "Hi"}, {"artifact", QJsonValue::Null}}) << "Hi"
                                       << none << none;
        QTest::newRow("artifact without body")
            << completionJson({{"artifact", QJsonObject{{"kind", "markdown"}, {"title", "Recipe"}}}}) << "" << none
            << none;

        // Artifacts.
        QTest::newRow("markdown artifact")
            << completionJson({{"message", "Here you go"},
                               {"artifact", QJsonObject{{"kind", "markdown"}, {"title", "Recipe"},
                                                        {"body", "Lift shadows\\nCool the temp"}}}})
            << "Here you go" << QVariantMap{{"kind", "markdown"}, {"title", "Recipe"}, {"body", "Lift shadows\nCool the temp"}}
            << none;
        QTest::newRow("progress artifact")
            << completionJson({{"message", "Working"},
                               {"artifact", QJsonObject{{"kind", "progress"}, {"title", "Import"}, {"body", "1 of 3"}}}})
            << "Working" << QVariantMap{{"kind", "progress"}, {"title", "Import"}, {"body", "1 of 3"}} << none;
        QTest::newRow("other kind is a note")
            << completionJson({{"message", "Noted"},
                               {"artifact", QJsonObject{{"kind", "Markdown"}, {"title", "Checklist"}, {"body", "a"}}}})
            << "Noted" << QVariantMap{{"kind", "note"}, {"title", "Checklist"}, {"body", "a"}} << none;

        // One row per kind of action, each with only the fields it carries.
        const QList<QJsonObject> actions{
            {{"type", "lr_adjust_slider"}, {"slider", "Exposure"}, {"value", 0.3}, {"relative", true}},
            {{"type", "lr_adjust_sliders"}, {"text", "Exposure:0.3:1;Contrast:-10:0"}},
            {{"type", "lr_apply_preset"}, {"preset_name", "Vivid Blue"}},
            {{"type", "lr_import_folder"}, {"folder_path", "/Users/me/Pictures/Shoot"}},
            {{"type", "lr_cull_photo"}, {"text", "reject"}},
            {{"type", "lr_set_rating"}, {"value", 4}},
            {{"type", "lr_navigate"}, {"text", "prev"}},
            {{"type", "lr_get_status"}},
            {{"type", " run_script "}, {"script_code", "tell application \"Finder\" to quit"}},
        };
        for (const QJsonObject &fields : actions) {
            QTest::newRow(qPrintable(fields.value("type").toString().trimmed()))
                << completionJson({{"message", "On it"}, {"action", fields}}) << "On it" << none
                << action(fields.toVariantMap());
        }
        QTest::newRow("mistyped fields are absent")
            << completionJson({{"message", "Ok"},
                               {"action", QJsonObject{{"type", "lr_adjust_slider"}, {"slider", "Exposure"},
                                                      {"value", "0.5"}, {"relative", 1}, {"text", false}}}})
            << "Ok" << none << action({{"type", "lr_adjust_slider"}, {"slider", "Exposure"}});
        QTest::newRow("action without type")
            << completionJson({{"message", "Ok"}, {"action", QJsonObject{{"slider", "Exposure"}, {"value", 1}}}}) << "Ok"
            << none << none;

        // The HTTP exchange.
        QTest::newRow("body not json") << withBody("<html>busy</html>", "text/html") << emptyOutput << none << none;
        QTest::newRow("body without choices") << ScriptedReply::json({{"id", "chatcmpl-1"}}) << emptyOutput << none << none;
        QTest::newRow("empty choices") << ScriptedReply::json({{"choices", QJsonArray{}}}) << emptyOutput << none << none;
        QTest::newRow("content not a string")
            << ScriptedReply::json({{"choices", QJsonArray{QJsonObject{{"message", QJsonObject{{"content", 3}}}}}}})
            << emptyOutput << none << none;
        QTest::newRow("body far too large") << withBody(QByteArray(9 * 1024 * 1024, ' '))
                                            << kFailed + "The OpenAI server returned an invalid response." << none << none;
        // The error body may echo the key; it is never read.
        QTest::newRow("401") << ScriptedReply::error(401, "Incorrect API key provided: " + QString::fromLatin1(kKey))
                             << kFailed + "HTTP 401" << none << none;
        QTest::newRow("429") << ScriptedReply::error(429, "Rate limit reached") << kFailed + "HTTP 429" << none << none;
        QTest::newRow("500") << ScriptedReply::error(500, "The server had an error") << kFailed + "HTTP 500" << none
                             << none;
        // A redirect is answered as a status: following it would carry the key along.
        ScriptedReply redirect;
        redirect.raw = "HTTP/1.1 307 Temporary Redirect\r\nLocation: /v1/elsewhere\r\nContent-Length: 0\r\n\r\n";
        QTest::newRow("redirect is not followed") << redirect << kFailed + "HTTP 307" << none << none;
        // Neither is sent again: the request carries the prompt and the key, and nothing is retried.
        ScriptedReply notHttp;
        notHttp.raw = "hello, this is not HTTP\r\n\r\n";
        QTest::newRow("not an http response") << notHttp << kFailed + "The OpenAI server returned an invalid response."
                                              << none << none;
        ScriptedReply hangUp;
        hangUp.raw = QByteArray(""); // closes the connection without a byte
        QTest::newRow("closed without a reply") << hangUp << kFailed + "Empty reply from server" << none << none;
        ScriptedReply cutOff;
        cutOff.raw = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 500\r\n\r\n{\"choices\":";
        QTest::newRow("body cut off") << cutOff << kFailed + "transfer closed with 489 bytes remaining to read" << none
                                      << none;
    }

    void readsReplies()
    {
        QFETCH(ScriptedReply, reply);
        QFETCH(QString, message);
        QFETCH(QVariantMap, artifact);
        QFETCH(QVariantMap, action);

        ChatCompletionsServer server;
        QVERIFY(server.listen());
        server.enqueue(reply);
        OpenAIAssistantProvider provider(&m_session, Clock::system(), QStringLiteral("gpt-4o"), server.url());
        const AssistantResponse response = ask(provider, QStringLiteral("anything"));

        QCOMPARE(response.message.content, message);
        QCOMPARE(response.message.mode, std::optional<InputMode>(InputMode::Quiet));
        QVERIFY(!response.message.content.contains(QString::fromLatin1(kKey)));
        QCOMPARE(server.requests().size(), 1);

        QCOMPARE(response.artifacts.size(), artifact.isEmpty() ? 0 : 1);
        if (!artifact.isEmpty()) {
            const Artifact &got = response.artifacts.first();
            QCOMPARE(rawValue(got.kind), artifact.value("kind").toString());
            QCOMPARE(got.title, artifact.value("title").toString());
            QCOMPARE(got.body, artifact.value("body").toString());
            QCOMPARE(got.status, ArtifactStatus::Ready);
            QVERIFY(!got.id.isNull());
        }

        QCOMPARE(response.action.has_value(), !action.isEmpty());
        if (response.action)
            QCOMPARE(fields(*response.action), action);
    }

    void timesOutAfterSixtySeconds()
    {
        VirtualClock clock;
        ChatCompletionsServer server(clock);
        QVERIFY(server.listen());
        server.enqueue(completionJson({{"message", "too late"}}).delayedBy(90s));
        OpenAIAssistantProvider provider(&m_session, clock, QStringLiteral("gpt-4o"), server.url());

        Task<AssistantResponse> task = provider.respond(AssistantRequest{QStringLiteral("slow"), {}});
        QTRY_COMPARE(server.requests().size(), 1);
        clock.advance(59'999ms);
        QVERIFY(task.isRunning());
        clock.advance(1ms);
        QCOMPARE(KORVANE_AWAIT(task).message.content, kFailed + QStringLiteral("The request timed out."));
    }

    void refusedConnection()
    {
        const quint16 port = freeListenPort();
        const QUrl closed(QStringLiteral("http://127.0.0.1:%1/v1").arg(port));
        OpenAIAssistantProvider provider(&m_session, Clock::system(), QStringLiteral("gpt-4o"), closed);
        const QString message = ask(provider, QStringLiteral("hello")).message.content;
        QCOMPARE(message, kFailed + QStringLiteral("Could not connect to 127.0.0.1 port %1: Connection refused").arg(port));
    }

    void keyLookup()
    {
        ChatCompletionsServer server;
        QVERIFY(server.listen());
        server.enqueue(completionJson({{"message", "Hi"}}));
        OpenAIAssistantProvider provider(&m_session, Clock::system(), QStringLiteral("gpt-4o"), server.url());

        // Neither variable anywhere: the configured name is named and nothing is sent.
        qunsetenv(kKeyVariable);
        const AssistantResponse unconfigured = ask(provider, QStringLiteral("hello"));
        QCOMPARE(unconfigured.message.content,
                 QStringLiteral("OpenAI is not configured. Add `KORVANE_OPENAI_API_KEY` to `.env.local` for local development."));
        QVERIFY(unconfigured.artifacts.isEmpty());
        QVERIFY(!unconfigured.action);
        QVERIFY(server.requests().isEmpty());

        // Only the generic variable: it is used.
        qputenv(kFallbackVariable, "sk-fallback");
        QCOMPARE(ask(provider, QStringLiteral("hello")).message.content, QStringLiteral("Hi"));
        QCOMPARE(server.requests().size(), 1);
        QCOMPARE(server.requests().first().header("authorization"), QByteArray("Bearer sk-fallback"));

        // The configured name wins wherever it is found: in a .env.local file it goes before the
        // generic variable in the process environment.
        server.enqueue(completionJson({{"message", "Hi"}}));
        QFile envFile(QDir::current().filePath(QStringLiteral(".env.local")));
        QVERIFY(envFile.open(QIODevice::WriteOnly));
        envFile.write("KORVANE_OPENAI_API_KEY=\"sk-from-file\"\n");
        envFile.close();
        QCOMPARE(ask(provider, QStringLiteral("hello")).message.content, QStringLiteral("Hi"));
        envFile.remove();
        QCOMPARE(server.requests().size(), 2);
        QCOMPARE(server.requests().at(1).header("authorization"), QByteArray("Bearer sk-from-file"));
    }

    void endpointRules_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("openai") << "https://api.openai.com/v1" << true;
        QTest::newRow("other https host") << "https://llm.example.com/openai/v1" << true;
        QTest::newRow("loopback v4") << "http://127.0.0.1:8080/v1" << true;
        QTest::newRow("loopback range") << "http://127.8.9.1/v1" << true;
        QTest::newRow("loopback v6") << "http://[::1]:8080/v1" << true;
        QTest::newRow("localhost") << "http://LocalHost:11434/v1" << true;
        QTest::newRow("plain http elsewhere") << "http://api.openai.com/v1" << false;
        QTest::newRow("plain http to a lan address") << "http://192.168.1.10/v1" << false;
        QTest::newRow("localhost look-alike") << "http://localhost.example.com/v1" << false;
        QTest::newRow("other scheme") << "ftp://127.0.0.1/v1" << false;
        QTest::newRow("no host") << "https:///v1" << false;
        QTest::newRow("not a url") << "not a url" << false;
    }

    void endpointRules()
    {
        QFETCH(QString, url);
        QFETCH(bool, allowed);
        QCOMPARE(OpenAIAssistantProvider::isAllowedBaseUrl(QUrl(url)), allowed);
    }

    void endpointOverride()
    {
        QCOMPARE(OpenAIAssistantProvider::defaultBaseUrl(), QUrl(QStringLiteral("https://api.openai.com/v1")));
        OpenAIAssistantProvider standard(&m_session, Clock::system());
        QCOMPARE(standard.model(), QStringLiteral("gpt-4o"));
        QCOMPARE(standard.endpoint(), QUrl(QStringLiteral("https://api.openai.com/v1/chat/completions")));

        // The environment variable sends requests to a compatible server.
        ChatCompletionsServer server;
        QVERIFY(server.listen());
        server.enqueue(completionJson({{"message", "local"}}));
        qputenv(OpenAIAssistantProvider::kBaseUrlVariable, server.url(QStringLiteral("/v1/")).toEncoded());
        OpenAIAssistantProvider overridden(&m_session, Clock::system());
        QCOMPARE(ask(overridden, QStringLiteral("hello")).message.content, QStringLiteral("local"));
        QCOMPARE(server.requests().first().path, QByteArray("/v1/chat/completions"));

        // A refused endpoint is explained, and the key goes nowhere.
        qputenv(OpenAIAssistantProvider::kBaseUrlVariable, "http://user:secret@example.com/v1");
        OpenAIAssistantProvider refused(&m_session, Clock::system());
        const QString message = ask(refused, QStringLiteral("hello")).message.content;
        QCOMPARE(message, kFailed + QStringLiteral("The endpoint http://example.com/v1 is not allowed: use https, or "
                                                   "plain http only to a loopback address."));
    }
};

QTEST_GUILESS_MAIN(TestOpenAIAssistantProvider)
#include "tst_openaiassistantprovider.moc"
