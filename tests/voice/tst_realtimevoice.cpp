// The realtime voice session against a loopback Realtime server: opening and its failures, the
// toggle, the idle disconnect, voice and text, transcripts, phrases, audio in both directions,
// the computer_use tool's edges and malformed server events. Delays run on a virtual clock;
// the socket is real.
#include "async/Awaitables.h"
#include "platform/audio/AudioConverter.h"
#include "tests/voice/RealtimeRig.h"
#include "voice/RealtimeProtocol.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QCryptographicHash>
#include <QSslCertificate>
#include <QSslKey>
#include <QTcpServer>
#include <QTcpSocket>

#include <functional>

using namespace korvane;
using namespace std::chrono_literals;
using test::serverEvent;
using test::RealtimeRig;

namespace {

const QString kUnsupported = QStringLiteral("Korvane only supports Lightroom and Lightroom Classic actions.");

QJsonObject functionCall(const QJsonValue &arguments, const QString &name = QStringLiteral("computer_use"))
{
    QJsonObject call{{QStringLiteral("name"), name}, {QStringLiteral("call_id"), QStringLiteral("call_1")}};
    if (!arguments.isUndefined())
        call.insert(QStringLiteral("arguments"), arguments);
    return serverEvent(QStringLiteral("response.function_call_arguments.done"), call);
}

QString base64Of(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toBase64());
}

// The PCM of every "input_audio_buffer.append" the server received, joined.
QByteArray appendedAudio(const test::RealtimeServer &server)
{
    QByteArray pcm;
    for (const QJsonObject &append : server.eventsOfType(QStringLiteral("input_audio_buffer.append")))
        pcm += QByteArray::fromBase64(append.value(QStringLiteral("audio")).toString().toLatin1());
    return pcm;
}

// Two runs of 16-bit PCM that differ by no more than dither in any sample.
bool nearlyEqual(const QByteArray &a, const QByteArray &b)
{
    if (a.size() != b.size())
        return false;
    const auto *x = reinterpret_cast<const qint16 *>(a.constData());
    const auto *y = reinterpret_cast<const qint16 *>(b.constData());
    for (qsizetype i = 0; i < a.size() / 2; ++i) {
        if (std::abs(int(x[i]) - int(y[i])) > 4)
            return false;
    }
    return true;
}

// A WebSocket peer that completes the upgrade, says "session.created" and then reads nothing
// more: it never answers a ping. (Qt's own server always answers pings.) Built with
// `answersUpgrade` false, it keeps what the client sends and never replies to the upgrade.
class DeafWebSocketPeer : public QObject {
public:
    explicit DeafWebSocketPeer(bool answersUpgrade = true)
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this, answersUpgrade]() {
            QTcpSocket *socket = m_server.nextPendingConnection();
            connect(socket, &QTcpSocket::readyRead, socket, [this, socket, answersUpgrade]() {
                if (!answersUpgrade) {
                    m_received += socket->readAll();
                    return;
                }
                if (socket->property("upgraded").toBool()) {
                    socket->readAll();
                    return;
                }
                if (!socket->peek(8192).contains("\r\n\r\n"))
                    return;
                const QByteArray request = socket->readAll();
                static const QRegularExpression keyLine(QStringLiteral("Sec-WebSocket-Key: *([^\r]+)"),
                                                        QRegularExpression::CaseInsensitiveOption);
                const QByteArray key = keyLine.match(QString::fromLatin1(request)).captured(1).toLatin1();
                const QByteArray accept =
                    QCryptographicHash::hash(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11", QCryptographicHash::Sha1).toBase64();
                socket->write("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                              "Sec-WebSocket-Accept: " + accept + "\r\n\r\n");
                const QByteArray created = R"({"type":"session.created"})";
                socket->write(QByteArray("\x81") + char(created.size()) + created);
                socket->setProperty("upgraded", true);
            });
        });
    }
    QUrl baseUrl() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/v1").arg(m_server.serverPort())); }
    // Everything an unanswered client has sent.
    QByteArray received() const { return m_received; }

private:
    QTcpServer m_server;
    QByteArray m_received;
};

} // namespace

class TestRealtimeVoice : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void sessionUpdateShape_data();
    void sessionUpdateShape();
    void toolDefinition();
    void phrases_data();
    void phrases();

    void voiceStartOpensConfiguresAndStreams();
    void realtimeUrl_data();
    void realtimeUrl();
    void startFailures_data();
    void startFailures();
    void toggleAndStopWhileConnecting();
    void openingIsBounded();
    void untrustedCertificateIsRefused();
    void pingWithoutPongIsLogged();
    void noPingBeforeTheUpgradeIsAnswered();
    void idleDisconnect_data();
    void idleDisconnect();
    void voiceToText();
    void textSessionPublishesIdleAtResponseEnd();
    void transcriptsGrowOneMessage();
    void userTranscriptionPhrases();
    void audioDeltasPlayInOrder();
    void microphoneDroppedWhileSpeaking();
    void stopClearsSpeaking();
    void receiveFailureReleasesTheSession();
    void serverErrors_data();
    void serverErrors();
    void malformedEventsAreSkipped();
    void toolCallEdges_data();
    void toolCallEdges();
    void toolCallWhileTheSessionEnds_data();
    void toolCallWhileTheSessionEnds();
    void suppressionWindow();
    void logLinesAndKey();
    void peerTextIsCutInTheLog();
};

void TestRealtimeVoice::sessionUpdateShape_data()
{
    QTest::addColumn<bool>("isVoice");
    QTest::newRow("voice") << true;
    QTest::newRow("text") << false;
}

void TestRealtimeVoice::sessionUpdateShape()
{
    QFETCH(bool, isVoice);
    const QJsonObject update = RealtimeProtocol::sessionUpdate(isVoice);
    QCOMPARE(update.keys(), (QStringList{QStringLiteral("session"), QStringLiteral("type")}));
    QCOMPARE(update.value(QStringLiteral("type")).toString(), QStringLiteral("session.update"));
    const QJsonObject session = update.value(QStringLiteral("session")).toObject();
    QStringList keys{QStringLiteral("instructions"), QStringLiteral("tool_choice"), QStringLiteral("tools"), QStringLiteral("type")};
    if (isVoice)
        keys.prepend(QStringLiteral("audio"));
    QCOMPARE(session.keys(), keys);
    QCOMPARE(session.value(QStringLiteral("type")).toString(), QStringLiteral("realtime"));
    QCOMPARE(session.value(QStringLiteral("tool_choice")).toString(), QStringLiteral("auto"));
    QCOMPARE(session.value(QStringLiteral("tools")).toArray().size(), 1);
    const QString instructions = session.value(QStringLiteral("instructions")).toString();
    QCOMPARE(instructions.size(), 2674);
    QVERIFY(instructions.startsWith(QStringLiteral("You are Korvane, a Lightroom computer-use operator.\n\n")));
    if (!isVoice)
        return;
    // On the wire: the rate is the integer 24000 and create_response the Boolean true.
    const QByteArray wire = QJsonDocument(update).toJson(QJsonDocument::Compact);
    QVERIFY(wire.contains(R"("format":{"rate":24000,"type":"audio/pcm"})"));
    QVERIFY(wire.contains(R"("turn_detection":{"create_response":true,"type":"server_vad"})"));
    QVERIFY(wire.contains(R"("transcription":{"model":"gpt-4o-mini-transcribe"})"));
    QCOMPARE(session.value(QStringLiteral("audio")).toObject().keys(), QStringList{QStringLiteral("input")});
}

void TestRealtimeVoice::toolDefinition()
{
    const QJsonObject tool = RealtimeProtocol::computerUseToolDefinition();
    QCOMPARE(tool.value(QStringLiteral("name")).toString(), QStringLiteral("computer_use"));
    QCOMPARE(tool.value(QStringLiteral("type")).toString(), QStringLiteral("function"));
    const QJsonObject parameters = tool.value(QStringLiteral("parameters")).toObject();
    QCOMPARE(parameters.value(QStringLiteral("additionalProperties")), QJsonValue(false));
    QCOMPARE(parameters.value(QStringLiteral("required")).toArray(), QJsonArray{QStringLiteral("action")});
    const QJsonObject properties = parameters.value(QStringLiteral("properties")).toObject();
    QCOMPARE(properties.size(), 10);
    for (const QString &name : properties.keys()) {
        const QJsonObject property = properties.value(name).toObject();
        QCOMPARE(property.size(), name == QLatin1String("action") ? 3 : 2);
    }
    const QJsonArray actions = properties.value(QStringLiteral("action")).toObject().value(QStringLiteral("enum")).toArray();
    QCOMPARE(actions.size(), 13);
    QCOMPARE(actions.first().toString(), QStringLiteral("open_app"));
    QCOMPARE(actions.last().toString(), QStringLiteral("lr_get_status"));
    QCOMPARE(properties.value(QStringLiteral("value")).toObject().value(QStringLiteral("type")).toString(), QStringLiteral("number"));
    QCOMPARE(properties.value(QStringLiteral("relative")).toObject().value(QStringLiteral("type")).toString(), QStringLiteral("boolean"));
}

void TestRealtimeVoice::phrases_data()
{
    QTest::addColumn<QString>("heard");
    QTest::addColumn<QString>("normalized");
    QTest::addColumn<bool>("wake");
    QTest::addColumn<bool>("stop");
    QTest::newRow("stop.") << "Stop." << "stop" << false << true;
    QTest::newRow("word stop") << "Please stop the music" << "please stop the music" << false << true;
    QTest::newRow("that's it") << "That's it!" << "thats it" << false << true;
    QTest::newRow("i'm done") << "I'm done" << "im done" << false << false;
    QTest::newRow("the end") << "The end" << "the end" << false << false;
    QTest::newRow("nonstop") << "nonstop" << "nonstop" << false << false;
    QTest::newRow("cancel inside") << "ok, CANCEL that" << "ok cancel that" << false << true;
    QTest::newRow("wake and stop") << "Hey Korva, stop" << "hey korva stop" << true << true;
    QTest::newRow("wake punctuated") << "Hey, Korva!" << "hey korva" << true << false;
    QTest::newRow("run together") << "heykorva" << "heykorva" << false << false;
    QTest::newRow("blanks squeezed, tab kept") << "  hey   orwie\tnow " << "hey orwie\tnow" << true << false;
    QTest::newRow("unicode letters") << "Café — über!" << "café über" << false << false;
}

void TestRealtimeVoice::phrases()
{
    QFETCH(QString, heard);
    QFETCH(QString, normalized);
    QFETCH(bool, wake);
    QFETCH(bool, stop);
    QCOMPARE(RealtimeProtocol::normalizedComputerUseText(heard), normalized);
    QCOMPARE(RealtimeProtocol::containsWakePhrase(heard), wake);
    QCOMPARE(RealtimeProtocol::isVoiceSessionStopCommand(heard), stop);
    QCOMPARE(RealtimeProtocol::normalizedComputerUseText(std::nullopt), QString());
}

void TestRealtimeVoice::voiceStartOpensConfiguresAndStreams()
{
    RealtimeRig rig;
    QVERIFY(rig.startSession(true));
    QVERIFY(rig.service->isActive());
    QCOMPARE(rig.states, (QStringList{"connecting", "recording"}));
    QVERIFY(rig.errors.isEmpty());

    QCOMPARE(rig.server.upgrades().size(), 1);
    const test::RealtimeUpgrade &upgrade = rig.server.upgrades().first();
    QCOMPARE(upgrade.url.path(), QStringLiteral("/v1/realtime"));
    QCOMPARE(upgrade.url.query(), QStringLiteral("model=gpt-realtime-2.1"));
    QCOMPARE(upgrade.header("Authorization"), QByteArray("Bearer ") + test::kTestKey.toUtf8());
    QCOMPARE(upgrade.header("OpenAI-Safety-Identifier"), QByteArray("korva-local-dev-user"));

    QVERIFY(rig.waitForEvents(2));
    QCOMPARE(rig.eventTypes(), (QStringList{"session.update", "input_audio_buffer.clear"}));
    QVERIFY(rig.server.events().first().value(QStringLiteral("session")).toObject().contains(QStringLiteral("audio")));
    QCOMPARE(rig.permissions.asked, 1);
    QCOMPARE(rig.player.starts.size(), 2); // configured, then restarted when recording began
    QCOMPARE(rig.player.stops, 1);
    QVERIFY(rig.capture.isRunning());
    QCOMPARE(rig.capture.framesPerBlock(), 2048);
    QVERIFY(rig.service->audioQueueLabel().endsWith(QStringLiteral(".realtime-audio")));

    // The blocks go out converted, in capture order: the same as one converter fed them in turn.
    QCOMPARE(rig.capture.deliverBlocks(10), 10);
    auto reference = AudioConverter::create(kRealtimeAudioFormat, 24000);
    QByteArray expected;
    for (int i = 0; i < 10; ++i)
        expected += reference->convert(rig.capture.blockAt(i));
    // The converter dithers, so two runs differ in the last bit or two of a sample.
    QTRY_COMPARE(appendedAudio(rig.server).size(), expected.size());
    QVERIFY(nearlyEqual(appendedAudio(rig.server), expected));
    for (const QJsonObject &append : rig.server.eventsOfType(QStringLiteral("input_audio_buffer.append")))
        QCOMPARE(append.keys(), (QStringList{"audio", "type"}));

    // The same call closes the session: idle, socket closed with 1001, the microphone released.
    QVERIFY(rig.startSession(true));
    QVERIFY(!rig.service->isActive());
    QCOMPARE(rig.states.last(), QStringLiteral("idle"));
    QTRY_VERIFY(rig.server.clientCloseCode().has_value());
    QCOMPARE(*rig.server.clientCloseCode(), QWebSocketProtocol::CloseCodeGoingAway);
    QVERIFY(!rig.capture.isRunning());
    QCOMPARE(rig.server.upgrades().size(), 1);
}

void TestRealtimeVoice::realtimeUrl_data()
{
    QTest::addColumn<QString>("base"); // empty: the default endpoint
    QTest::addColumn<QString>("url");  // empty: refused
    const QString query = QStringLiteral("/realtime?model=gpt-realtime-2.1");
    QTest::newRow("default endpoint") << QString() << "wss://api.openai.com/v1" + query;
    QTest::newRow("https override") << "https://proxy.example.com:8443/openai/v1/" << "wss://proxy.example.com:8443/openai/v1" + query;
    QTest::newRow("http to 127.0.0.1") << "http://127.0.0.1:8080/v1" << "ws://127.0.0.1:8080/v1" + query;
    QTest::newRow("http to localhost") << "http://LocalHost:8080/v1" << "ws://localhost:8080/v1" + query;
    QTest::newRow("http to ::1") << "http://[::1]:8080/v1" << "ws://[::1]:8080/v1" + query;
    QTest::newRow("http off the machine") << "http://example.com/v1" << QString();
    QTest::newRow("ws scheme") << "ws://127.0.0.1:8080/v1" << QString();
}

void TestRealtimeVoice::realtimeUrl()
{
    QFETCH(QString, base);
    QFETCH(QString, url);
    RealtimeRig rig;
    std::optional<QUrl> override;
    if (base.isEmpty())
        qunsetenv(OpenAIEndpoint::kBaseUrlVariable);
    else
        override = QUrl(base);
    const OpenAIRealtimeVoiceService service(
        RealtimeVoiceServiceOptions{.computerUse = rig.computerUse.get(), .baseUrl = override});
    const std::optional<QUrl> built = service.realtimeUrl();
    QCOMPARE(built.has_value(), !url.isEmpty());
    if (built)
        QCOMPARE(built->toString(), url);
}

void TestRealtimeVoice::startFailures_data()
{
    QTest::addColumn<QString>("setUp");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QStringList>("states");
    QTest::addColumn<int>("connections");
    QTest::newRow("no key") << "no key" << "OpenAI is not configured. Add KORVANE_OPENAI_API_KEY to .env.local."
                            << QStringList{"connecting", "failed"} << 0;
    QTest::newRow("microphone denied")
        << "denied" << "Microphone access was denied. Enable it in System Settings to test Realtime voice."
        << QStringList{"connecting", "failed", "idle"} << 0;
    QTest::newRow("closed before session.created") << "close" << "The server closed the connection."
                                                   << QStringList{"connecting", "failed", "idle"} << 1;
    QTest::newRow("plain http off the machine")
        << "remote http"
        << "The endpoint http://example.com/v1 is not allowed: use https, or plain http only to a loopback address."
        << QStringList{"connecting", "failed", "idle"} << 0;
    QTest::newRow("speakers will not start") << "player" << "No sound server is running."
                                             << QStringList{"connecting", "failed", "idle"} << 0;
    QTest::newRow("microphone will not start") << "capture" << "No microphone is connected."
                                               << QStringList{"connecting", "failed", "idle"} << 1;
    QTest::newRow("no converter for the microphone") << "converter" << "Could not prepare microphone audio conversion."
                                                     << QStringList{"connecting", "failed", "idle"} << 1;
    // An offline user, or a base URL with a mistake in it: the failure's own words.
    QTest::newRow("refused port") << "refused" << "Connection refused" << QStringList{"connecting", "failed", "idle"} << 0;
    QTest::newRow("unresolvable host") << "unresolvable" << "Host not found" << QStringList{"connecting", "failed", "idle"} << 0;
}

void TestRealtimeVoice::startFailures()
{
    QFETCH(QString, setUp);
    QFETCH(QString, message);
    QFETCH(QStringList, states);
    QFETCH(int, connections);
    std::optional<QUrl> base;
    if (setUp == QLatin1String("remote http"))
        base = QUrl(QStringLiteral("http://example.com/v1"));
    if (setUp == QLatin1String("refused"))
        base = QUrl(QStringLiteral("http://127.0.0.1:%1/v1").arg(test::freeListenPort()));
    if (setUp == QLatin1String("unresolvable"))
        base = QUrl(QStringLiteral("https://korvane-test.invalid/v1"));
    RealtimeRig rig(base);
    if (setUp == QLatin1String("no key"))
        rig.apiKey.reset();
    if (setUp == QLatin1String("denied"))
        rig.permissions.granted = false;
    if (setUp == QLatin1String("close"))
        rig.server.setGreeting(test::RealtimeServer::Greeting::Close);
    if (setUp == QLatin1String("player"))
        rig.player.failStart = QStringLiteral("No sound server is running.");
    if (setUp == QLatin1String("capture"))
        rig.capture.failNextStart = QStringLiteral("No microphone is connected.");
    if (setUp == QLatin1String("converter"))
        rig.capture.setFormat(AudioFormat{0, 1, AudioFormat::SampleType::Int16});

    QVERIFY(rig.startSession(true));
    QCOMPARE(rig.errors, QStringList{message});
    QCOMPARE(rig.states, states);
    QVERIFY(!rig.service->isActive());
    QVERIFY(!rig.capture.isRunning());
    if (setUp == QLatin1String("converter"))
        QCOMPARE(rig.capture.startCount(), 0); // the microphone was never opened
    QCOMPARE(int(rig.server.upgrades().size()), connections);
    QTRY_VERIFY(!rig.server.hasClient());
}

void TestRealtimeVoice::toggleAndStopWhileConnecting()
{
    RealtimeRig rig;
    rig.server.setGreeting(test::RealtimeServer::Greeting::Silent);
    Task<void> first = rig.service->start(true);
    QTRY_COMPARE(rig.server.upgrades().size(), 1);
    // A second press while connecting is ignored: no second socket, and it returns at once.
    Task<void> second = rig.service->start(true);
    QVERIFY(test::waitFor(second, 1s));
    VirtualClock::settle();
    QCOMPARE(rig.server.upgrades().size(), 1);
    QVERIFY(first.isRunning());

    // stop() ends the waiting start quietly: idle, no failure after the user's own stop.
    KORVANE_AWAIT(rig.service->stop());
    QVERIFY(test::waitFor(first, 2s));
    VirtualClock::settle();
    QVERIFY(rig.errors.isEmpty());
    QCOMPARE(rig.states, (QStringList{"connecting", "idle"}));
    QTRY_VERIFY(!rig.server.hasClient());

    // And the next start opens a new session normally.
    rig.server.setGreeting(test::RealtimeServer::Greeting::SessionCreated);
    QVERIFY(rig.startSession(true));
    QVERIFY(rig.service->isActive());
    QCOMPARE(rig.states.last(), QStringLiteral("recording"));
}

void TestRealtimeVoice::openingIsBounded()
{
    RealtimeRig rig;
    rig.server.setGreeting(test::RealtimeServer::Greeting::Silent);
    Task<void> started = rig.service->start(false);
    QTRY_COMPARE(rig.server.upgrades().size(), 1);
    rig.clock.advance(59s);
    QVERIFY(started.isRunning());
    rig.clock.advance(1s);
    QVERIFY(test::waitFor(started, 2s));
    VirtualClock::settle();
    QCOMPARE(rig.errors, QStringList{QStringLiteral("The request timed out.")});
    QCOMPARE(rig.states, (QStringList{"connecting", "failed", "idle"}));
}

void TestRealtimeVoice::untrustedCertificateIsRefused()
{
    // A self-signed certificate for 127.0.0.1 that no system trusts.
    const QString folder = QStringLiteral(KORVANE_TEST_DATA);
    QFile certificateFile(folder + QStringLiteral("/untrusted-cert.pem"));
    QFile keyFile(folder + QStringLiteral("/untrusted-key.pem"));
    QVERIFY(certificateFile.open(QIODevice::ReadOnly) && keyFile.open(QIODevice::ReadOnly));
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificate(QSslCertificate(&certificateFile, QSsl::Pem));
    tls.setPrivateKey(QSslKey(&keyFile, QSsl::Rsa, QSsl::Pem));
    tls.setPeerVerifyMode(QSslSocket::VerifyNone);

    test::RealtimeServer secure;
    QVERIFY(secure.listenSecure(tls));
    RealtimeRig rig(secure.baseUrl());
    QVERIFY(rig.startSession(false));
    QCOMPARE(rig.states, (QStringList{"connecting", "failed", "idle"}));
    QCOMPARE(rig.errors.size(), 1);
    QVERIFY2(rig.errors.first().contains(QStringLiteral("certificate"), Qt::CaseInsensitive), qPrintable(rig.errors.first()));
    QVERIFY(secure.upgrades().isEmpty());
}

void TestRealtimeVoice::pingWithoutPongIsLogged()
{
    const QString failed = QStringLiteral("WebSocket ping failed: No pong arrived within 10 seconds.");
    {
        // Qt's server answers each ping at once.
        RealtimeRig rig;
        QVERIFY(rig.startSession(false));
        rig.clock.advance(15s);
        // The server reads the ping and answers it while these markers travel; its pong is on
        // the wire ahead of the second marker.
        rig.roundTrip();
        rig.roundTrip();
        rig.clock.advance(10s);
        QVERIFY(!rig.log().contains(failed));
    }
    DeafWebSocketPeer peer;
    RealtimeRig rig(peer.baseUrl());
    QVERIFY(rig.startSession(false));
    QVERIFY(rig.service->isActive());
    rig.clock.advance(15s);
    rig.clock.advance(9s);
    QVERIFY(!rig.log().contains(failed));
    rig.clock.advance(1s);
    QVERIFY(rig.log().contains(failed));
    // A failed ping is a log line and nothing more.
    QVERIFY(rig.service->isActive());
    QVERIFY(rig.errors.isEmpty());
}

void TestRealtimeVoice::noPingBeforeTheUpgradeIsAnswered()
{
    DeafWebSocketPeer peer(false);
    RealtimeRig rig(peer.baseUrl());
    Task<void> started = rig.service->start(false);
    QTRY_VERIFY(peer.received().endsWith("\r\n\r\n"));
    const qsizetype request = peer.received().size();
    // Two ping intervals and a pong deadline pass while the server keeps the upgrade waiting.
    rig.clock.advance(15s);
    rig.clock.advance(15s);
    rig.clock.advance(10s);
    QTest::qWait(200); // a frame sent meanwhile has reached the peer by now
    QCOMPARE(peer.received().size(), request);
    QVERIFY(!rig.log().contains(QStringLiteral("WebSocket ping failed")));
    KORVANE_AWAIT(rig.service->stop());
    QVERIFY(test::waitFor(started, 2s));
}

void TestRealtimeVoice::idleDisconnect_data()
{
    // Steps: "+N" advances N seconds; anything else is a server event type (a user
    // transcription carries "hello"). The session must be open after `openAt` and closed after
    // the last step exactly when `closedAtEnd`.
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<bool>("closedAtEnd");
    QTest::newRow("60 s quiet") << QStringList{"+59", "open", "+1"} << true;
    QTest::newRow("response.done re-arms") << QStringList{"+30", "response.done", "+59", "open", "+1"} << true;
    QTest::newRow("transcription re-arms")
        << QStringList{"+50", "conversation.item.input_audio_transcription.completed", "+59", "open", "+1"} << true;
    QTest::newRow("speech start cancels") << QStringList{"+30", "input_audio_buffer.speech_started", "+300", "open"} << false;
    QTest::newRow("tool call cancels") << QStringList{"+30", "tool", "+300", "open"} << false;
    QTest::newRow("cancelled, then re-armed")
        << QStringList{"input_audio_buffer.speech_started", "+100", "response.done", "+59", "open", "+1"} << true;
    QTest::newRow("local feedback re-arms") << QStringList{"+40", "feedback", "+59", "open", "+1"} << true;
}

void TestRealtimeVoice::idleDisconnect()
{
    QFETCH(QStringList, steps);
    QFETCH(bool, closedAtEnd);
    RealtimeRig rig;
    QVERIFY(rig.startSession(false));
    for (const QString &step : steps) {
        if (step.startsWith(QLatin1Char('+'))) {
            rig.clock.advance(std::chrono::seconds(step.mid(1).toInt()));
        } else if (step == QLatin1String("open")) {
            QVERIFY2(rig.service->isActive(), qPrintable(steps.join(QLatin1Char(' '))));
        } else if (step == QLatin1String("tool")) {
            rig.serverSends(functionCall(QStringLiteral(R"({"action":"nonsense"})")));
        } else if (step == QLatin1String("feedback")) {
            rig.service->finishLocalFeedbackAndScheduleIdleDisconnect();
        } else {
            rig.serverSends(serverEvent(step, {{QStringLiteral("transcript"), QStringLiteral("hello")}}));
        }
    }
    QCOMPARE(!rig.service->isActive(), closedAtEnd);
    if (closedAtEnd) {
        QCOMPARE(rig.states.last(), QStringLiteral("idle"));
        QTRY_VERIFY(rig.server.clientCloseCode().has_value());
        QCOMPARE(*rig.server.clientCloseCode(), QWebSocketProtocol::CloseCodeGoingAway);
    }
}

void TestRealtimeVoice::voiceToText()
{
    RealtimeRig rig;
    QVERIFY(rig.startSession(true));
    QVERIFY(rig.waitForEvents(2));
    KORVANE_AWAIT(rig.service->setVoiceMode(false));
    QVERIFY(rig.waitForEvents(3));
    const QJsonObject update = rig.server.events().last();
    QCOMPARE(update.value(QStringLiteral("type")).toString(), QStringLiteral("session.update"));
    QVERIFY(!update.value(QStringLiteral("session")).toObject().contains(QStringLiteral("audio")));
    VirtualClock::settle();
    QCOMPARE(rig.states.last(), QStringLiteral("idle"));
    QVERIFY(!rig.capture.isRunning());
    QVERIFY(!rig.player.isRunning());
    QVERIFY(!rig.service->isMicrophoneActive());
    QVERIFY(rig.service->isActive());
    QVERIFY(rig.server.hasClient());
    // No audio goes out any more, and an answer's audio is not played in a text session.
    QCOMPARE(rig.capture.deliverBlocks(3), 0);
    rig.serverSends(serverEvent(QStringLiteral("response.output_audio.delta"), {{QStringLiteral("delta"), base64Of(QByteArray(480, 'a'))}}));
    QVERIFY(rig.player.played.isEmpty());
    QVERIFY(rig.server.eventsOfType(QStringLiteral("input_audio_buffer.append")).isEmpty());

    // Without a socket the switch fails and stops nothing.
    KORVANE_AWAIT(rig.service->stop());
    KORVANE_AWAIT(rig.service->setVoiceMode(false));
    VirtualClock::settle();
    QCOMPARE(rig.errors, QStringList{QStringLiteral("Realtime is not connected.")});
}

void TestRealtimeVoice::textSessionPublishesIdleAtResponseEnd()
{
    RealtimeRig rig;
    QVERIFY(rig.startSession(false));
    QCOMPARE(rig.states, QStringList{"connecting"});
    QVERIFY(rig.waitForEvents(1));
    QCOMPARE(rig.eventTypes(), QStringList{"session.update"});
    QCOMPARE(rig.permissions.asked, 0);
    QVERIFY(rig.player.starts.isEmpty());
    rig.serverSends(serverEvent(QStringLiteral("response.text.delta"), {{QStringLiteral("delta"), QStringLiteral("Done.")}}));
    rig.serverSends(serverEvent(QStringLiteral("response.done")));
    QCOMPARE(rig.states, (QStringList{"connecting", "idle"}));
    QCOMPARE(rig.responsesDone, 1);
    QCOMPARE(rig.transcripts, QStringList{"Done."});
    // A text session sends no buffer clear at the end of a response.
    QCOMPARE(rig.eventTypes(), QStringList{"session.update"});
}

void TestRealtimeVoice::transcriptsGrowOneMessage()
{
    RealtimeRig rig;
    QVERIFY(rig.startSession(true));
    const auto delta = [&](const QString &text) {
        rig.serverSends(serverEvent(QStringLiteral("response.output_audio_transcript.delta"), {{QStringLiteral("delta"), text}}));
    };
    delta(QStringLiteral("Setting"));
    delta(QStringLiteral(" exposure"));
    // Each piece is handed on alone; the buffer holds the whole.
    QCOMPARE(rig.transcripts, (QStringList{"Setting", "+ exposure"}));
    QCOMPARE(rig.service->transcriptBuffer(), QStringLiteral("Setting exposure"));
    rig.serverSends(serverEvent(QStringLiteral("response.output_audio_transcript.done"),
                          {{QStringLiteral("transcript"), QStringLiteral("Setting exposure to plus one.")}}));
    QCOMPARE(rig.transcripts.last(), QStringLiteral("Setting exposure to plus one."));
    QCOMPARE(rig.service->transcriptBuffer(), QStringLiteral("Setting exposure to plus one."));

    // A user transcription between two deltas empties the buffer; the "done" event restores it.
    rig.transcripts.clear();
    delta(QStringLiteral("Rating"));
    rig.serverSends(serverEvent(QStringLiteral("conversation.item.input_audio_transcription.completed"),
                          {{QStringLiteral("transcript"), QStringLiteral("make it five stars")}}));
    delta(QStringLiteral(" five"));
    // A delta that is not a string changes nothing.
    rig.serverSends(serverEvent(QStringLiteral("response.output_audio_transcript.delta"), {{QStringLiteral("delta"), 5}}));
    rig.serverSends(serverEvent(QStringLiteral("response.output_audio_transcript.done")));
    // The buffer is not emptied when a response ends, only by the user's transcription.
    QCOMPARE(rig.transcripts, (QStringList{"+Rating", " five"}));
    rig.serverSends(serverEvent(QStringLiteral("response.text.done"), {{QStringLiteral("text"), QStringLiteral("Rating five.")}}));
    QCOMPARE(rig.transcripts.last(), QStringLiteral("Rating five."));
    QVERIFY(rig.log().contains(QStringLiteral("Assistant response transcript: \"Rating five.\"")));
    QVERIFY(rig.log().contains(QStringLiteral("User input transcription: \"make it five stars\"")));
}

void TestRealtimeVoice::userTranscriptionPhrases()
{
    RealtimeRig rig;
    QVERIFY(rig.startSession(true));
    QVERIFY(rig.waitForEvents(2));
    rig.serverSends(serverEvent(QStringLiteral("conversation.item.input_audio_transcription.completed"),
                          {{QStringLiteral("transcript"), QStringLiteral("Hey, Korva! Brighter please")}}));
    QCOMPARE(rig.wakePhrases, 1);
    QVERIFY(rig.service->isActive());

    // The wake phrase is reported first, then the stop phrase ends the session.
    rig.server.send(serverEvent(QStringLiteral("conversation.item.input_audio_transcription.completed"),
                          {{QStringLiteral("transcript"), QStringLiteral("Hey Korva, stop")}}));
    QTRY_VERIFY(!rig.service->isActive());
    VirtualClock::settle();
    QCOMPARE(rig.wakePhrases, 2);
    QCOMPARE(rig.callbacks.mid(rig.callbacks.size() - 2), (QStringList{"wake", "state:idle"}));
    QVERIFY(rig.waitForEvents(3));
    QCOMPARE(rig.eventTypes().last(), QStringLiteral("input_audio_buffer.clear"));
    QTRY_VERIFY(rig.server.clientCloseCode().has_value());
    QVERIFY(rig.errors.isEmpty());
}

void TestRealtimeVoice::audioDeltasPlayInOrder()
{
    RealtimeRig rig;
    QVERIFY(rig.startSession(true));
    const auto delta = [&](const QJsonValue &value) {
        rig.serverSends(serverEvent(QStringLiteral("response.output_audio.delta"), {{QStringLiteral("delta"), value}}));
    };
    const QByteArray first(4800, '\x01'), second(2401, '\x02');
    delta(base64Of(first));
    delta(base64Of(second));
    QCOMPARE(rig.player.played.size(), 2);
    QCOMPARE(rig.player.played.at(0), first);      // 2400 frames, 0.1 s
    QCOMPARE(rig.player.played.at(1), second.left(2400)); // the odd byte is left out
    QCOMPARE(rig.states.last(), QStringLiteral("speaking"));
    QVERIFY(rig.service->isSpeaking());

    // Nothing to play: zero bytes, Base64 that is not standard, a number.
    for (const QJsonValue &bad : {QJsonValue(QString()), QJsonValue(QStringLiteral("QUJD\nRA==")), QJsonValue(QStringLiteral("QUI")),
                                  QJsonValue(QStringLiteral("QU@D")), QJsonValue(42)})
        delta(bad);
    QCOMPARE(rig.player.played.size(), 2);
}

void TestRealtimeVoice::microphoneDroppedWhileSpeaking()
{
    RealtimeRig rig;
    QVERIFY(rig.startSession(true));
    rig.serverSends(serverEvent(QStringLiteral("response.output_audio.delta"), {{QStringLiteral("delta"), base64Of(QByteArray(960, 'x'))}}));
    QVERIFY(rig.service->isSpeaking());
    QCOMPARE(rig.capture.deliverBlocks(5), 5);
    rig.roundTrip();
    QVERIFY(rig.server.eventsOfType(QStringLiteral("input_audio_buffer.append")).isEmpty());

    // The end of the answer: the buffer is cleared, the state is recording, and 0.6 s later the
    // microphone's audio flows again.
    rig.serverSends(serverEvent(QStringLiteral("response.done")));
    QCOMPARE(rig.states.last(), QStringLiteral("recording"));
    QCOMPARE(rig.responsesDone, 1);
    QVERIFY(rig.waitForEvents(3));
    QCOMPARE(rig.eventTypes().last(), QStringLiteral("input_audio_buffer.clear"));
    rig.clock.advance(599ms);
    QVERIFY(rig.service->isSpeaking());
    rig.clock.advance(1ms);
    QVERIFY(!rig.service->isSpeaking());
    QCOMPARE(rig.capture.deliverBlocks(5), 5);
    QTRY_VERIFY(!rig.server.eventsOfType(QStringLiteral("input_audio_buffer.append")).isEmpty());
}

void TestRealtimeVoice::stopClearsSpeaking()
{
    RealtimeRig rig;
    QVERIFY(rig.startSession(true));
    rig.serverSends(serverEvent(QStringLiteral("response.output_audio.delta"), {{QStringLiteral("delta"), base64Of(QByteArray(960, 'x'))}}));
    QVERIFY(rig.service->isSpeaking());
    KORVANE_AWAIT(rig.service->stop());
    QVERIFY(!rig.service->isSpeaking());

    // The next session hears the user at once.
    rig.server.clearEvents();
    QVERIFY(rig.startSession(true));
    QCOMPARE(rig.capture.deliverBlocks(4), 4);
    QTRY_VERIFY(!rig.server.eventsOfType(QStringLiteral("input_audio_buffer.append")).isEmpty());
}

void TestRealtimeVoice::receiveFailureReleasesTheSession()
{
    RealtimeRig rig;
    QVERIFY(rig.startSession(true));
    rig.server.closeClient(QWebSocketProtocol::CloseCodePolicyViolated);
    QTRY_VERIFY(!rig.service->isActive());
    VirtualClock::settle();
    QCOMPARE(rig.errors, QStringList{QStringLiteral("The server closed the connection (code 1008).")});
    QCOMPARE(rig.states.mid(rig.states.size() - 2), (QStringList{"failed", "idle"}));
    QVERIFY(!rig.capture.isRunning());
    QVERIFY(!rig.player.isRunning());
}

void TestRealtimeVoice::serverErrors_data()
{
    QTest::addColumn<QJsonObject>("error");
    QTest::addColumn<QString>("failure"); // empty: only logged
    const auto withMessage = [](const QJsonValue &message) {
        return serverEvent(QStringLiteral("error"), {{QStringLiteral("error"), QJsonObject{{QStringLiteral("message"), message}}}});
    };
    QTest::newRow("active response") << withMessage(QStringLiteral("Conversation ALREADY HAS AN ACTIVE RESPONSE in progress"))
                                     << QString();
    QTest::newRow("no active response") << withMessage(QStringLiteral("Cancellation failed: no active response found")) << QString();
    QTest::newRow("invalid key") << withMessage(QStringLiteral("Incorrect API key provided.")) << "Incorrect API key provided.";
    QTest::newRow("no error object") << serverEvent(QStringLiteral("error")) << "Realtime API error.";
    QTest::newRow("message not a string") << withMessage(7) << "Realtime API error.";
}

void TestRealtimeVoice::serverErrors()
{
    QFETCH(QJsonObject, error);
    QFETCH(QString, failure);
    RealtimeRig rig;
    QVERIFY(rig.startSession(true));
    rig.server.send(error);
    if (failure.isEmpty()) {
        rig.roundTrip();
        QVERIFY(rig.service->isActive());
        QVERIFY(rig.errors.isEmpty());
        QVERIFY(rig.log().contains(QStringLiteral("Received Realtime API error: ")));
        return;
    }
    QTRY_VERIFY(!rig.service->isActive());
    VirtualClock::settle();
    QCOMPARE(rig.errors, QStringList{failure});
    QCOMPARE(rig.states.mid(rig.states.size() - 2), (QStringList{"failed", "idle"}));
    QVERIFY(rig.log().contains(QStringLiteral("Received Realtime API error: ") + failure));
}

void TestRealtimeVoice::malformedEventsAreSkipped()
{
    RealtimeRig rig;
    QVERIFY(rig.startSession(true));
    rig.server.sendText(QStringLiteral("this is not JSON"));
    rig.server.sendText(QStringLiteral("[1, 2, 3]"));
    rig.server.sendText(QStringLiteral(R"({"type": 12})"));
    rig.server.sendText(QStringLiteral(R"({"no_type": "response.done"})"));
    rig.server.sendBinary(QByteArray("\xff\xfe not text"));
    rig.server.send(serverEvent(QStringLiteral("response.unheard.of"), {{QStringLiteral("delta"), QStringLiteral("x")}}));
    rig.server.send(serverEvent(QStringLiteral("response.output_audio.delta"), {{QStringLiteral("delta"), true}}));
    // Larger than any event: logged and skipped, the connection stays.
    rig.server.sendText(QStringLiteral(R"({"type":"response.text.delta","delta":")")
                        + QString(OpenAIRealtimeVoiceService::kMaxEventBytes, QLatin1Char('a')) + QStringLiteral("\"}"));
    // A data message holding UTF-8 JSON is an event like any other.
    rig.server.sendBinary(QJsonDocument(serverEvent(QStringLiteral("response.text.delta"), {{QStringLiteral("delta"), QStringLiteral("Still here")}}))
                              .toJson(QJsonDocument::Compact));
    rig.roundTrip();
    QVERIFY(rig.service->isActive());
    QVERIFY(rig.errors.isEmpty());
    QCOMPARE(rig.transcripts, QStringList{"Still here"});
    QCOMPARE(rig.states.last(), QStringLiteral("recording"));
    const QString log = rig.log();
    QVERIFY(log.contains(QStringLiteral("Received Realtime WebSocket event: response.unheard.of")));
    QVERIFY(log.contains(QStringLiteral("Skipped a Realtime WebSocket message of ")));
    QVERIFY(!log.contains(QStringLiteral("this is not JSON")));
    // session.created a second time has no effect.
    rig.serverSends(serverEvent(QStringLiteral("session.created")));
    QVERIFY(rig.service->isActive());
    QVERIFY(rig.errors.isEmpty());
}

void TestRealtimeVoice::toolCallEdges_data()
{
    QTest::addColumn<QJsonObject>("call");
    QTest::addColumn<QString>("provider"); // "none", "empty" (answers []), "nothing" (answers nothing)
    QTest::addColumn<QString>("failure");  // empty: no failure
    QTest::addColumn<QString>("output");   // empty: no output sent
    QTest::addColumn<QString>("start");    // what onComputerUseStart saw, empty: not called

    const QString unparsable = QStringLiteral("Failed to parse tool call arguments: ");
    QTest::newRow("arguments missing") << functionCall(QJsonValue::Undefined) << "none" << unparsable + "{}" << QString() << QString();
    QTest::newRow("arguments not a string") << functionCall(QJsonObject{{"action", "lr_navigate"}}) << "none" << unparsable + "{}"
                                            << QString() << QString();
    QTest::newRow("not JSON") << functionCall(QStringLiteral("{action")) << "none" << unparsable + "{action" << QString() << QString();
    QTest::newRow("action a number") << functionCall(QStringLiteral(R"({"action": 5})")) << "none"
                                     << unparsable + R"({"action": 5})" << QString() << QString();
    QTest::newRow("unknown action") << functionCall(QStringLiteral(R"({"action": "nonsense", "script_code": "x"})")) << "none"
                                    << QString() << kUnsupported << "nonsense|x";
    QTest::newRow("other name") << functionCall(QStringLiteral(R"({"action": "nonsense"})"), QStringLiteral("Computer_Use"))
                                << "none" << QString() << QString() << QString();
    QTest::newRow("empty photo list") << functionCall(QStringLiteral(R"({"action": "lr_set_rating", "value": 4})")) << "empty"
                                      << QString() << "Select one or more imported photos in the artifact area first."
                                      << "lr_set_rating|-";
    QTest::newRow("provider answers nothing") << functionCall(QStringLiteral(R"({"action": " Nonsense "})")) << "nothing"
                                              << QString() << kUnsupported << " Nonsense |-";
}

void TestRealtimeVoice::toolCallEdges()
{
    QFETCH(QJsonObject, call);
    QFETCH(QString, provider);
    QFETCH(QString, failure);
    QFETCH(QString, output);
    QFETCH(QString, start);
    RealtimeRig rig;
    if (provider != QLatin1String("none")) {
        const bool empty = provider == QLatin1String("empty");
        rig.service->importedPhotoTargetPathsProvider = [&rig, empty](RealtimeImportedPhotoTargetRequest request)
            -> Task<std::optional<QStringList>> {
            rig.targetRequests.append(request);
            if (empty)
                co_return QStringList{};
            co_return std::nullopt;
        };
    }
    QVERIFY(rig.startSession(false));
    QVERIFY(rig.waitForEvents(1));
    rig.serverSends(serverEvent(QStringLiteral("response.output_audio_transcript.delta"), {{QStringLiteral("delta"), QStringLiteral("On it")}}));
    rig.serverSends(call);
    if (!output.isEmpty())
        QVERIFY(rig.waitForEvents(4));
    QCOMPARE(rig.errors, failure.isEmpty() ? QStringList{} : QStringList{failure});
    QCOMPARE(rig.toolStarts, start.isEmpty() ? QStringList{} : QStringList{start});
    if (output.isEmpty()) {
        QCOMPARE(rig.eventTypes(), QStringList{"session.update"});
        QVERIFY(rig.results.isEmpty());
        QVERIFY(rig.service->isActive()); // a bad call fails the turn, not the session
        // Even an ignored call cancels the idle disconnect, and nothing re-arms it.
        rig.clock.advance(300s);
        QVERIFY(rig.service->isActive());
        return;
    }
    QCOMPARE(rig.eventTypes(),
             (QStringList{"session.update", "conversation.item.create", "input_audio_buffer.clear", "response.create"}));
    const QJsonObject item = rig.server.events().at(1).value(QStringLiteral("item")).toObject();
    QCOMPARE(item, (QJsonObject{{"type", "function_call_output"}, {"call_id", "call_1"}, {"output", output}}));
    QCOMPARE(rig.results, QStringList{output});
    if (provider != QLatin1String("none")) {
        QCOMPARE(rig.targetRequests.size(), 1);
        QCOMPARE(rig.targetRequests.first().action, start.section(QLatin1Char('|'), 0, 0));
        QCOMPARE(rig.targetRequests.first().transcript, std::optional<QString>(QStringLiteral("On it")));
    }
    // A response in which a tool ran does not report its end.
    rig.serverSends(serverEvent(QStringLiteral("response.done")));
    QCOMPARE(rig.responsesDone, 0);
    rig.serverSends(serverEvent(QStringLiteral("response.created")));
    rig.serverSends(serverEvent(QStringLiteral("response.done")));
    QCOMPARE(rig.responsesDone, 1);
}

void TestRealtimeVoice::toolCallWhileTheSessionEnds_data()
{
    QTest::addColumn<bool>("stopped"); // the user's stop; otherwise the connection ends by itself
    QTest::addColumn<QStringList>("errors");
    // A session that ended gets no output, and no new session gets this call's output.
    QTest::newRow("stopped") << true << QStringList{};
    // The receive loop hears of a lost connection only after the call, so the session is still
    // the current one when the output is due: its send fails, and no "response.create" is tried
    // after it. Then the loop reports the closed connection.
    QTest::newRow("socket gone, session current")
        << false << QStringList{"Realtime is not connected.", "The server closed the connection."};
}

void TestRealtimeVoice::toolCallWhileTheSessionEnds()
{
    QFETCH(bool, stopped);
    QFETCH(QStringList, errors);
    RealtimeRig rig;
    // The provider holds the call until the test lets it go, as the model would while busy.
    QObject context;
    bool released = false;
    rig.service->importedPhotoTargetPathsProvider = [&](RealtimeImportedPhotoTargetRequest) -> Task<std::optional<QStringList>> {
        while (!released)
            co_await sleepFor(&context, rig.clock, 10ms);
        co_return std::nullopt;
    };
    QVERIFY(rig.startSession(false));
    QVERIFY(rig.waitForEvents(1));
    rig.server.send(functionCall(QStringLiteral(R"({"action": "nonsense"})")));
    QTRY_VERIFY(rig.log().contains(QStringLiteral("Tool call 'computer_use'")));
    if (stopped) {
        KORVANE_AWAIT(rig.service->stop());
    } else {
        rig.server.closeClient();
        QTRY_VERIFY(!rig.server.hasClient());
        QVERIFY(rig.service->isActive());
    }
    released = true;
    rig.clock.advance(20ms);
    QTRY_VERIFY(!rig.service->isActive());
    QTRY_COMPARE(rig.results, QStringList{kUnsupported});
    VirtualClock::settle();
    QCOMPARE(rig.errors, errors);
    QCOMPARE(rig.states.last(), QStringLiteral("idle"));
    QCOMPARE(rig.eventTypes(), QStringList{"session.update"});
}

void TestRealtimeVoice::suppressionWindow()
{
    // The user starting to speak shortly after a local result keeps the tool flag of the
    // response (so its end is not reported as a plain answer); later, it clears the flag.
    for (const auto &[delay, reported] : {std::pair{200ms, 0}, std::pair{500ms, 1}}) {
        RealtimeRig rig;
        QVERIFY(rig.startSession(false));
        rig.serverSends(functionCall(QStringLiteral(R"({"action": "nonsense"})")));
        rig.service->finishLocalFeedbackAndScheduleIdleDisconnect();
        VirtualClock::settle();
        QCOMPARE(rig.states.last(), QStringLiteral("recording"));
        rig.serverSends(functionCall(QStringLiteral(R"({"action": "nonsense"})")));
        rig.clock.advance(delay);
        rig.serverSends(serverEvent(QStringLiteral("input_audio_buffer.speech_started")));
        rig.serverSends(serverEvent(QStringLiteral("response.done")));
        QCOMPARE(rig.responsesDone, reported);
    }
    // Without a session it does nothing at all, and stop() only publishes idle.
    RealtimeRig idle;
    idle.service->finishLocalFeedbackAndScheduleIdleDisconnect();
    VirtualClock::settle();
    QVERIFY(idle.states.isEmpty());
    KORVANE_AWAIT(idle.service->stop());
    VirtualClock::settle();
    QCOMPARE(idle.states, QStringList{"idle"});
    QVERIFY(idle.server.upgrades().isEmpty());
}

void TestRealtimeVoice::logLinesAndKey()
{
    RealtimeRig rig;
    QVERIFY(rig.startSession(false));
    // A result whose summary holds a placeholder-like "%1" is logged exactly as it reads.
    rig.serverSends(functionCall(QStringLiteral(R"({"action": "lr_import_folder", "folder_path": "/no/such %1"})")));
    QVERIFY(rig.log().contains(
        QStringLiteral("Tool execution result: summary = \"Folder not found: /no/such %1\", artifact body length = 0")));
    rig.serverSends(serverEvent(QStringLiteral("error"),
                          {{QStringLiteral("error"), QJsonObject{{QStringLiteral("message"), QStringLiteral("Bad key ") + test::kTestKey}}}}));
    QCOMPARE(rig.errors, QStringList{QStringLiteral("Bad key [API key]")});
    const QStringList lines = rig.log().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QVERIFY(lines.size() >= 2);
    static const QRegularExpression linePattern(QStringLiteral(R"(^\[\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3}\] .+$)"));
    for (const QString &line : lines)
        QVERIFY2(linePattern.match(line).hasMatch(), qPrintable(line));
    QCOMPARE(lines.first().section(QStringLiteral("] "), 1), QStringLiteral("Received Realtime WebSocket event: session.created"));
    QVERIFY(!rig.log().contains(test::kTestKey));
    QVERIFY(rig.log().contains(QStringLiteral("Received Realtime API error: Bad key [API key]")));
}

// Transcripts, tool arguments and results of any size reach the log as a few kilobytes each.
void TestRealtimeVoice::peerTextIsCutInTheLog()
{
    RealtimeRig rig;
    QVERIFY(rig.startSession(false));
    const QString huge(2 * 1024 * 1024, QLatin1Char('w'));
    rig.serverSends(serverEvent(QStringLiteral("conversation.item.input_audio_transcription.completed"),
                                {{QStringLiteral("transcript"), huge}}));
    rig.serverSends(functionCall(QStringLiteral(R"({"action": "lr_import_folder", "folder_path": "/no/such/%1"})").arg(huge)));
    QCOMPARE(rig.results.size(), 1);

    const QStringList lines = rig.log().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    int cut = 0;
    for (const QString &line : lines) {
        QVERIFY2(line.size() < 3 * DebugLog::kMaxValueLength, qPrintable(line.left(100)));
        cut += line.count(QStringLiteral("... [cut: "));
    }
    // The transcription, the call's arguments and its result's summary.
    QCOMPARE(cut, 3);
    QVERIFY(rig.log().contains(QStringLiteral("User input transcription: \"www")));
}

QTEST_GUILESS_MAIN(TestRealtimeVoice)
#include "tst_realtimevoice.moc"
