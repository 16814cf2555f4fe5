// The real plug-in files, run in the host in this process, driven over real TCP on loopback. Time
// inside the host (task sleeps, the socket's idle timeout) is virtual and moves only when a test
// pumps it.
#include "async/Clock.h"
#include "pluginhost/HostCatalog.h"
#include "pluginhost/PluginHost.h"
#include "pluginhost/PluginRuntime.h"
#include "tests/support/PluginHostProcess.h"
#include "tests/support/StrictJson.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QUuid>

#include <atomic>
#include <memory>
#include <sys/stat.h>
#include <thread>

using namespace korvane;
using namespace korvane::pluginhost;
using namespace std::chrono_literals;

namespace {

const QByteArray kToken = "test-token-4b1d";

// Three photos, the third active; photo 1 has an exposure of 1. Two preset folders whose names
// make the exact match and the partial match differ.
const QByteArray kCatalog = R"({
  "photos": [
    {"localIdentifier": 1, "path": "/shoot/one.jpg", "developSettings": {"Exposure2012": 1}},
    {"localIdentifier": 2, "path": "/shoot/two.jpg"},
    {"localIdentifier": 3, "path": "/shoot/three.jpg", "rating": 2}
  ],
  "activePhoto": 3,
  "selectedPhotos": [1, 2, 3],
  "developPresetFolders": [
    {"name": "Looks", "presets": [{"name": "Cool Breeze", "settings": {"Temperature": 4000}},
                                  {"name": "Warm Look", "settings": {"Temperature": 6500}}]},
    {"name": "Mine", "presets": [{"name": "Warm", "settings": {"Temperature": 5600}}]}
  ]
})";

QString replyPath(const QString &requestId)
{
    return QStringLiteral("/tmp/korvane-lightroom-%1.json").arg(requestId);
}

// The plug-in in a temporary folder, loaded into a host with a catalog file next to it.
class HostFixture {
public:
    explicit HostFixture(const QByteArray &catalog = kCatalog)
    {
        pluginFolder = QDir(dir.path()).filePath(QStringLiteral("Korvane.lrplugin"));
        test::PluginHostProcess::copyPluginFiles(pluginFolder);
        writeToken(kToken);
        QString error;
        auto hostCatalog = HostCatalog::fromJson(catalog, &error);
        Q_ASSERT(hostCatalog);
        hostCatalog->setFilePath(QDir(dir.path()).filePath(QStringLiteral("catalog.json")));
        host = std::make_unique<PluginHost>(
            clock, std::move(*hostCatalog), [this](const QString &line) { output << line; },
            [this](const QString &line) { errors << line; });
        host->setListenPort(port);
    }

    ~HostFixture()
    {
        host.reset();
        for (const QString &id : std::as_const(requestIds))
            QFile::remove(replyPath(id));
    }

    void writeToken(const QByteArray &token)
    {
        QFile file(QDir(pluginFolder).filePath(QStringLiteral("bridge_token")));
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(token);
    }

    bool load()
    {
        QString error;
        if (!host->loadPlugin(pluginFolder, &error)) {
            qWarning("%s", qPrintable(error));
            return false;
        }
        const QString listening = QStringLiteral("listening: 127.0.0.1:%1").arg(port);
        return pumpUntil([&]() { return output.filter(listening).size() > listeningSeen; }) && ++listeningSeen;
    }

    // Lets the event loop run and moves virtual time on in steps of 100 ms until `done`.
    template <typename Done>
    bool pumpUntil(Done done, int rounds = 400)
    {
        for (int i = 0; i < rounds; ++i) {
            if (done())
                return true;
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
            clock.advance(100ms);
        }
        return done();
    }

    // Sends raw bytes as one connection, the way the application does: connect, write, close.
    bool sendRaw(const QByteArray &bytes) { return test::sendOverLoopback(port, bytes, 5s); }

    // A command with this fixture's token and an expiry a minute away (none when `expiresAt` is
    // empty); `json` is an object's text without them.
    QByteArray withToken(const QByteArray &json, const QByteArray &token = kToken,
                         const QByteArray &expiresAt = QByteArray::number(test::commandExpiry()))
    {
        const QByteArray expiry = expiresAt.isEmpty() ? QByteArray() : "\"expires_at\":" + expiresAt + ",";
        return "{\"token\":\"" + token + "\"," + expiry + json.mid(json.indexOf('{') + 1);
    }

    std::optional<QJsonObject> awaitReply(const QString &requestId)
    {
        requestIds << requestId;
        const QString path = replyPath(requestId);
        if (!pumpUntil([&]() { return QFileInfo::exists(path); }))
            return std::nullopt;
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        const QByteArray text = file.readAll();
        file.remove();
        // Checked strictly: Qt's parser takes raw control characters that other readers refuse.
        QString problem;
        const QJsonDocument document = QJsonDocument::fromJson(text);
        if (!test::isStrictJson(text, &problem) || !document.isObject()) {
            qWarning("reply is not a strict JSON object (%s): %s", qPrintable(problem), text.constData());
            return QJsonObject{{QStringLiteral("unparsed"), QString::fromUtf8(text)}};
        }
        return document.object();
    }

    // Sends a command carrying the token and a fresh request id, and waits for its reply.
    std::optional<QJsonObject> command(QJsonObject object)
    {
        const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        object.insert(QStringLiteral("request_id"), id);
        object.insert(QStringLiteral("token"), QString::fromUtf8(kToken));
        object.insert(QStringLiteral("expires_at"), test::commandExpiry());
        QFile::remove(replyPath(id));
        if (!sendRaw(QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n'))
            return std::nullopt;
        return awaitReply(id);
    }

    bool pingAnswers()
    {
        const auto reply = command({{QStringLiteral("action"), QStringLiteral("ping")}});
        return reply && reply->value(QStringLiteral("message")).toString() == QLatin1String("pong");
    }

    QString debugLog() const
    {
        QFile file(QDir(pluginFolder).filePath(QStringLiteral("lua_debug.log")));
        if (!file.open(QIODevice::ReadOnly))
            return QString();
        return QString::fromUtf8(file.readAll());
    }

    const HostPhoto &photo(qint64 id) { return *host->catalog().photoById(id); }

    QTemporaryDir dir;
    QString pluginFolder;
    // The host lets the plug-in listen here instead of on its fixed port, so these tests do not
    // compete with anything else on this machine for that port.
    quint16 port = test::freeListenPort();
    VirtualClock clock;
    std::unique_ptr<PluginHost> host;
    QStringList output;
    QStringList errors;
    QStringList requestIds;
    int listeningSeen = 0;
};

// "1.Exposure2012=0.5", "3.rating=4", "active=1", "module=develop", "count=4": what a row expects
// of the catalog afterwards. Values are JSON.
bool catalogHas(HostFixture &fixture, const QString &expectation)
{
    const qsizetype equals = expectation.indexOf(QLatin1Char('='));
    const QString subject = expectation.left(equals);
    const QJsonValue expected = QJsonDocument::fromJson("[" + expectation.mid(equals + 1).toUtf8() + "]").array().at(0);
    const HostCatalog &catalog = fixture.host->catalog();
    QJsonValue actual;
    if (subject == QLatin1String("active"))
        actual = catalog.activePhoto() ? QJsonValue(double(*catalog.activePhoto())) : QJsonValue();
    else if (subject == QLatin1String("module"))
        actual = catalog.currentModule();
    else if (subject == QLatin1String("count"))
        actual = double(catalog.photos().size());
    else {
        const qsizetype dot = subject.indexOf(QLatin1Char('.'));
        const HostPhoto &photo = fixture.photo(subject.left(dot).toLongLong());
        const QString key = subject.mid(dot + 1);
        if (key == QLatin1String("rating"))
            actual = photo.rating ? QJsonValue(*photo.rating) : QJsonValue(QJsonValue::Null);
        else if (key == QLatin1String("pickStatus"))
            actual = photo.pickStatus;
        else
            actual = photo.developSettings.value(key);
    }
    if (actual.isUndefined())
        actual = QJsonValue(QJsonValue::Null);
    if (actual != expected) {
        qWarning("catalog: %s is %s", qPrintable(subject), QJsonDocument(QJsonArray{actual}).toJson(QJsonDocument::Compact).constData());
        return false;
    }
    return true;
}

} // namespace

class TestPluginHost : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void commandsAndReplies_data();
    void commandsAndReplies();
    void failingCatalogCallsGiveErrorReplies_data();
    void failingCatalogCallsGiveErrorReplies();
    void requestIdsAreMadeSafeForTheFileName();
    void importJoinsPathsOnceAndKeepsTheirOrder();
    void statusAndNavigationFollowTheSelection();
    void commandsWithoutTheTokenAreRefused();
    void replyFilesAreWholeAndPrivate();
    void listenerReconnectsAfterCloseAndTimeout();
    void menuActionReportsTheListener();
    void listenerStoppedByAnErrorCanBeRestarted();
    void malformedLinesDoNotStopTheListener();
    void writeAccessCannotBeWrappedInAPlainPcall();
    void catalogWriteThatRaisesIsUndone();
    void silentClientIsDroppedAfterAQuarterSecond();
    void commandPastItsExpiryChangesNothing();
    void cutOffCommandChangesNothing_data();
    void cutOffCommandChangesNothing();
    void longTextsAreReadInLinearTime();
    void debugLogStaysPrivateAndBounded();
};

void TestPluginHost::commandsAndReplies_data()
{
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QStringList>("catalog");

    // Commands are the text after the token; $ID is the request id, $PHOTOS a folder holding
    // a.JPG, b.txt and .hidden.jpg.
    QTest::newRow("ping") << QByteArray(R"({"request_id":"$ID","action":"ping"})") << "success" << "pong" << QStringList();
    QTest::newRow("slider on the active photo")
        << QByteArray(R"({"request_id":"$ID","action":"adjust_slider","slider":"Exposure","value":0.5})") << "success"
        << "Adjusted Exposure2012 on 1 photo to 0.5" << QStringList{"3.Exposure2012=0.5", "module=\"develop\""};
    QTest::newRow("slider on paths, one missing")
        << QByteArray(R"({"request_id":"$ID","action":"adjust_slider","slider":"Exposure","value":0.5,"target_paths":["/shoot/one.jpg","/nowhere.jpg","/shoot/two.jpg"]})")
        << "success" << "Adjusted Exposure2012 on 2 photos (1 missing)" << QStringList{"1.Exposure2012=0.5", "2.Exposure2012=0.5"};
    QTest::newRow("relative slider")
        << QByteArray(R"({"request_id":"$ID","action":"adjust_slider","slider":"exposure","value":-0.3,"relative":true,"target_paths":["\/shoot\/one.jpg"]})")
        << "success" << "Adjusted Exposure2012 on 1 photo to 0.7" << QStringList{"1.Exposure2012=0.7"};
    QTest::newRow("escapes decoded, bracket inside a path")
        << QByteArray(R"({"request_id":"$ID","action":"adjust_slider","slider":"Expos\u0075re","value":0.5,"target_paths":["/a]b.jpg", "\/shoot\/one.jpg"]})")
        << "success" << "Adjusted Exposure2012 on 1 photo to 0.5 (1 missing)" << QStringList{"1.Exposure2012=0.5"};
    QTest::newRow("unknown slider name is used as sent")
        << QByteArray(R"({"request_id":"$ID","action":"adjust_slider","slider":"ParametricDarks","value":-10})") << "success"
        << "Adjusted ParametricDarks on 1 photo to -10" << QStringList{"3.ParametricDarks=-10"};
    QTest::newRow("slider value that overflows to infinity")
        << (R"({"request_id":"$ID","action":"adjust_slider","slider":"Exposure","value":1)" + QByteArray(400, '0') + "}")
        << "error" << "Missing slider or value" << QStringList{"3.Exposure2012=null", "module=\"develop\""};
    // Only the bare word true makes a change relative: photo 1 has an exposure of 1.
    QTest::newRow("relative trueish is not true")
        << QByteArray(R"({"request_id":"$ID","action":"adjust_slider","slider":"Exposure","value":0.5,"relative":trueish,"target_paths":["/shoot/one.jpg"]})")
        << "success" << "Adjusted Exposure2012 on 1 photo to 0.5" << QStringList{"1.Exposure2012=0.5"};
    QTest::newRow("relative as a string is not true")
        << QByteArray(R"({"request_id":"$ID","action":"adjust_slider","slider":"Exposure","value":0.5,"relative":"true","target_paths":["/shoot/one.jpg"]})")
        << "success" << "Adjusted Exposure2012 on 1 photo to 0.5" << QStringList{"1.Exposure2012=0.5"};
    QTest::newRow("temperature's setting key")
        << QByteArray(R"({"request_id":"$ID","action":"adjust_slider","slider":"Temperature","value":5500})") << "success"
        << "Adjusted Temperature on 1 photo to 5500" << QStringList{"3.Temperature=5500"};
    // The key reader: an escaped quote inside a string, and a string that ends in a backslash.
    QTest::newRow("escaped quote in a name")
        << QByteArray(R"({"request_id":"$ID","action":"adjust_slider","slider":"Odd\"Name","value":5})") << "success"
        << "Adjusted Odd\"Name on 1 photo to 5" << QStringList{"3.Odd\"Name=5"};
    QTest::newRow("name ending in a backslash")
        << QByteArray(R"({"request_id":"$ID","action":"adjust_slider","slider":"Back\\","value":5})") << "success"
        << "Adjusted Back\\ on 1 photo to 5" << QStringList{"3.Back\\=5"};
    QTest::newRow("slider without value still switches")
        << QByteArray(R"({"request_id":"$ID","action":"adjust_slider","slider":"Exposure"})") << "error" << "Missing slider or value"
        << QStringList{"module=\"develop\""};
    QTest::newRow("batch") << QByteArray(R"({"request_id":"$ID","action":"adjust_sliders","adjustments":"exposure:0.5:0;contrast:10:1;grain:25:0"})")
                           << "success" << "Adjusted 3 sliders on 1 photo"
                           << QStringList{"3.Exposure2012=0.5", "3.Contrast2012=10", "3.GrainAmount=25"};
    QTest::newRow("relative batch from a non-zero value")
        << QByteArray(R"({"request_id":"$ID","action":"adjust_sliders","adjustments":"exposure:0.25:1;contrast:5:1","target_paths":["/shoot/one.jpg"]})")
        << "success" << "Adjusted 2 sliders on 1 photo" << QStringList{"1.Exposure2012=1.25", "1.Contrast2012=5"};
    QTest::newRow("batch, a later item for the same key wins")
        << QByteArray(R"({"request_id":"$ID","action":"adjust_sliders","adjustments":"exposure:0.5:0;exposure:0.8:0"})")
        << "success" << "Adjusted 2 sliders on 1 photo" << QStringList{"3.Exposure2012=0.8"};
    QTest::newRow("batch with no number") << QByteArray(R"({"request_id":"$ID","action":"adjust_sliders","adjustments":"exposure:abc:0"})")
                                          << "error" << "No valid adjustments parsed" << QStringList{"3.Exposure2012=null"};
    QTest::newRow("batch, one valid item") << QByteArray(R"({"request_id":"$ID","action":"adjust_sliders","adjustments":"exposure:abc:0;;shadows:15:0"})")
                                           << "success" << "Adjusted 1 sliders on 1 photo" << QStringList{"3.Shadows2012=15"};
    QTest::newRow("batch without adjustments") << QByteArray(R"({"request_id":"$ID","action":"adjust_sliders","adjustments":""})")
                                               << "error" << "Missing adjustments string" << QStringList();
    QTest::newRow("cull pick") << QByteArray(R"({"request_id":"$ID","action":"cull","type":"pick","target_paths":["/shoot/one.jpg","/shoot/two.jpg"]})")
                               << "success" << "Set pickStatus to 1 on 2 photos" << QStringList{"1.pickStatus=1", "2.pickStatus=1"};
    QTest::newRow("cull reject") << QByteArray(R"({"request_id":"$ID","action":"cull","type":"reject"})") << "success"
                                 << "Set pickStatus to -1 on 1 photo" << QStringList{"3.pickStatus=-1"};
    QTest::newRow("cull maybe unflags") << QByteArray(R"({"request_id":"$ID","action":"cull","type":"maybe"})") << "success"
                                        << "Set pickStatus to 0 on 1 photo" << QStringList{"3.pickStatus=0"};
    QTest::newRow("rating") << QByteArray(R"({"request_id":"$ID","action":"rating","value":4})") << "success" << "Set rating to 4 on 1 photo"
                            << QStringList{"3.rating=4"};
    // The host refuses ratings outside 0 to 5; the refusal is an error reply, not a silent wait.
    QTest::newRow("rating 7 refused") << QByteArray(R"({"request_id":"$ID","action":"rating","value":7})") << "error"
                                      << "Could not set rating: photo:setRawMetadata: a rating must be nil or a whole number from 0 to 5"
                                      << QStringList{"3.rating=2"};
    QTest::newRow("a path given twice counts twice")
        << QByteArray(R"({"request_id":"$ID","action":"rating","value":4,"target_paths":["/shoot/one.jpg","/shoot/one.jpg"]})")
        << "success" << "Set rating to 4 on 2 photos" << QStringList{"1.rating=4"};
    QTest::newRow("no target photos") << QByteArray(R"({"request_id":"$ID","action":"rating","value":1,"target_paths":["/nowhere.jpg"]})")
                                      << "error" << "No target photos found" << QStringList{"3.rating=2"};
    QTest::newRow("next wraps") << QByteArray(R"({"request_id":"$ID","action":"next"})") << "success" << "Moved to photo 1" << QStringList{"active=1"};
    QTest::newRow("prev") << QByteArray(R"({"request_id":"$ID","action":"prev"})") << "success" << "Moved to photo 2" << QStringList{"active=2"};
    QTest::newRow("preset, exact name padded") << QByteArray(R"({"request_id":"$ID","action":"apply_preset","preset_name":"  warm LOOK "})")
                                               << "success" << "Applied preset Warm Look to 1 photo" << QStringList{"3.Temperature=6500"};
    QTest::newRow("preset, exact beats earlier partial") << QByteArray(R"({"request_id":"$ID","action":"apply_preset","preset_name":"warm"})")
                                                         << "success" << "Applied preset Warm to 1 photo" << QStringList{"3.Temperature=5600"};
    QTest::newRow("preset, partial") << QByteArray(R"({"request_id":"$ID","action":"apply_preset","preset_name":"breeze"})") << "success"
                                     << "Applied preset Cool Breeze to 1 photo" << QStringList{"3.Temperature=4000"};
    QTest::newRow("preset not found") << QByteArray(R"({"request_id":"$ID","action":"apply_preset","preset_name":"Sepia"})") << "error"
                                      << "Preset not found: Sepia" << QStringList{"3.Temperature=null"};
    QTest::newRow("preset name of blanks") << QByteArray(R"({"request_id":"$ID","action":"apply_preset","preset_name":"   "})") << "error"
                                           << "Missing preset name" << QStringList{"3.Temperature=null"};
    QTest::newRow("import") << QByteArray(R"({"request_id":"$ID","action":"import_folder","folder_path":"$PHOTOS"})") << "success"
                            << "Imported 1 photos from folder" << QStringList{"count=4"};
    QTest::newRow("import, nothing supported") << QByteArray(R"({"request_id":"$ID","action":"import_folder","folder_path":"/nonexistent folder"})")
                                               << "error" << "No supported photo files found in folder" << QStringList{"count=3"};
    QTest::newRow("import without folder") << QByteArray(R"({"request_id":"$ID","action":"import_folder"})") << "error" << "Missing folder path"
                                           << QStringList{"count=3"};
    QTest::newRow("unsupported") << QByteArray(R"({"request_id":"$ID","action":"delete_all"})") << "error" << "Unsupported action: delete_all"
                                 << QStringList();
}

// Runs the current row of a table with the columns command, status, message and catalog against
// a host with `catalogJson`.
void runCommandRow(const QByteArray &catalogJson)
{
    QFETCH(QByteArray, command);
    QFETCH(QString, status);
    QFETCH(QString, message);
    QFETCH(QStringList, catalog);

    HostFixture fixture(catalogJson);
    QVERIFY(fixture.load());
    const QString photos = QDir(fixture.dir.path()).filePath(QStringLiteral("photos"));
    QDir().mkpath(photos);
    for (const char *name : {"a.JPG", "b.txt", ".hidden.jpg"}) {
        QFile file(QDir(photos).filePath(QLatin1String(name)));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    command.replace("$ID", id.toUtf8()).replace("$PHOTOS", photos.toUtf8().replace("/", "\\/"));
    QVERIFY(fixture.sendRaw(fixture.withToken(command) + '\n'));
    const auto reply = fixture.awaitReply(id);
    QVERIFY(reply);
    QCOMPARE(reply->value(QStringLiteral("request_id")).toString(), id);
    QCOMPARE(reply->value(QStringLiteral("status")).toString(), status);
    QCOMPARE(reply->value(QStringLiteral("message")).toString(), message);
    for (const QString &expectation : std::as_const(catalog))
        QVERIFY2(catalogHas(fixture, expectation), qPrintable(expectation));
    if (QTest::currentDataTag() == QByteArray("import")) {
        QCOMPARE(reply->value(QStringLiteral("imported")).toInt(), 1);
        QCOMPARE(reply->value(QStringLiteral("failed")).toInt(), 0);
        QVERIFY(fixture.host->catalog().photoByPath(QDir(photos).filePath(QStringLiteral("a.JPG"))));
    }
    // Every change is in the catalog file as well.
    if (QFileInfo::exists(fixture.host->catalog().filePath())) {
        QString error;
        const auto written = HostCatalog::fromFile(fixture.host->catalog().filePath(), &error);
        QVERIFY2(written, qPrintable(error));
        QCOMPARE(written->toJson(), fixture.host->catalog().toJson());
    }
}

void TestPluginHost::commandsAndReplies()
{
    runCommandRow(kCatalog);
}

void TestPluginHost::failingCatalogCallsGiveErrorReplies_data()
{
    QTest::addColumn<QStringList>("failing"); // SDK calls that raise
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QStringList>("catalog");
    const auto failed = [](const char *call) {
        return QStringLiteral("%1 failed (it is listed in the catalog's failingCalls)").arg(QLatin1String(call));
    };
    const QString writeFailed = failed("catalog:withWriteAccessDo");

    QTest::newRow("direct lookup fails: the search through all photos finds it")
        << QStringList{"findPhotoByPath"}
        << QByteArray(R"({"request_id":"$ID","action":"rating","value":4,"target_paths":["/shoot/two.jpg"]})") << "success"
        << "Set rating to 4 on 1 photo" << QStringList{"2.rating=4"};
    QTest::newRow("lookup and search both fail") << QStringList{"findPhotoByPath", "getAllPhotos"}
        << QByteArray(R"({"request_id":"$ID","action":"rating","value":4,"target_paths":["/shoot/two.jpg"]})") << "error"
        << "No target photos found" << QStringList{"2.rating=null"};
    QTest::newRow("slider write refused") << QStringList{"withWriteAccessDo"}
        << QByteArray(R"({"request_id":"$ID","action":"adjust_slider","slider":"Exposure","value":0.5})") << "error"
        << "Could not adjust slider: " + writeFailed << QStringList{"3.Exposure2012=null"};
    QTest::newRow("batch write refused") << QStringList{"withWriteAccessDo"}
        << QByteArray(R"({"request_id":"$ID","action":"adjust_sliders","adjustments":"exposure:0.5:0"})") << "error"
        << "Could not adjust sliders: " + writeFailed << QStringList{"3.Exposure2012=null"};
    QTest::newRow("flag write refused") << QStringList{"withWriteAccessDo"}
        << QByteArray(R"({"request_id":"$ID","action":"cull","type":"reject"})") << "error"
        << "Could not set flag: " + writeFailed << QStringList{"3.pickStatus=0"};
    QTest::newRow("rating write refused") << QStringList{"setRawMetadata"}
        << QByteArray(R"({"request_id":"$ID","action":"rating","value":1})") << "error"
        << "Could not set rating: " + failed("photo:setRawMetadata") << QStringList{"3.rating=2"};
    QTest::newRow("import write refused") << QStringList{"withWriteAccessDo"}
        << QByteArray(R"({"request_id":"$ID","action":"import_folder","folder_path":"$PHOTOS"})") << "error"
        << "Could not import folder: " + writeFailed << QStringList{"count=3"};
    QTest::newRow("every file refused") << QStringList{"addPhoto"}
        << QByteArray(R"({"request_id":"$ID","action":"import_folder","folder_path":"$PHOTOS"})") << "error"
        << "No photos were imported from folder" << QStringList{"count=3"};
    QTest::newRow("preset refused") << QStringList{"applyDevelopPreset"}
        << QByteArray(R"({"request_id":"$ID","action":"apply_preset","preset_name":"Warm Look"})") << "error"
        << "Could not apply preset: " + failed("photo:applyDevelopPreset") << QStringList{"3.Temperature=null"};
    QTest::newRow("preset folders unreadable") << QStringList{"developPresetFolders"}
        << QByteArray(R"({"request_id":"$ID","action":"apply_preset","preset_name":"Warm Look"})") << "error"
        << "Could not read Lightroom preset folders." << QStringList{"3.Temperature=null"};
    QTest::newRow("a folder's presets unreadable") << QStringList{"getDevelopPresets"}
        << QByteArray(R"({"request_id":"$ID","action":"apply_preset","preset_name":"Warm Look"})") << "error"
        << "Preset not found: Warm Look" << QStringList{"3.Temperature=null"};
    QTest::newRow("status unreadable") << QStringList{"withReadAccessDo"}
        << QByteArray(R"({"request_id":"$ID","action":"get_status"})") << "error"
        << "Could not read Lightroom status: " + failed("catalog:withReadAccessDo") << QStringList();
    QTest::newRow("target photo unreadable") << QStringList{"getTargetPhoto"}
        << QByteArray(R"({"request_id":"$ID","action":"rating","value":1})") << "error"
        << "Command failed: " + failed("catalog:getTargetPhoto") << QStringList{"3.rating=2"};
    QTest::newRow("navigation list unreadable") << QStringList{"getTargetPhotos"}
        << QByteArray(R"({"request_id":"$ID","action":"next"})") << "error"
        << "Command failed: " + failed("catalog:getTargetPhotos") << QStringList{"active=3"};
    // Photo 1 has an exposure of 1; unreadable settings count as 0 for a relative change.
    QTest::newRow("settings unreadable for a relative slider") << QStringList{"getDevelopSettings"}
        << QByteArray(R"({"request_id":"$ID","action":"adjust_slider","slider":"Exposure","value":0.5,"relative":true,"target_paths":["/shoot/one.jpg"]})")
        << "success" << "Adjusted Exposure2012 on 1 photo to 0.5" << QStringList{"1.Exposure2012=0.5"};
}

void TestPluginHost::failingCatalogCallsGiveErrorReplies()
{
    QFETCH(QStringList, failing);
    QJsonObject catalog = QJsonDocument::fromJson(kCatalog).object();
    catalog.insert(QStringLiteral("failingCalls"), QJsonArray::fromStringList(failing));
    runCommandRow(QJsonDocument(catalog).toJson());
}

void TestPluginHost::requestIdsAreMadeSafeForTheFileName()
{
    HostFixture fixture;
    QVERIFY(fixture.load());
    // Letters, digits, "-" and "_" stay; every other byte (a slash, dots, a blank, both bytes of
    // "\u00dc") becomes "_", so no id can put the reply anywhere but /tmp.
    const QString id = QStringLiteral("A-b_9/../ \u00dc");
    const QString safe = QStringLiteral("A-b_9_______");
    QFile::remove(replyPath(safe));
    QVERIFY(fixture.sendRaw(fixture.withToken(QJsonDocument(QJsonObject{{QStringLiteral("request_id"), id},
                                                                        {QStringLiteral("action"), QStringLiteral("ping")}})
                                                  .toJson(QJsonDocument::Compact))
                            + '\n'));
    const auto reply = fixture.awaitReply(safe);
    QVERIFY(reply);
    QCOMPARE(reply->value(QStringLiteral("request_id")).toString(), id);
    QCOMPARE(reply->value(QStringLiteral("message")).toString(), QStringLiteral("pong"));
}

void TestPluginHost::importJoinsPathsOnceAndKeepsTheirOrder()
{
    HostFixture fixture;
    QVERIFY(fixture.load());
    const QString folder = QDir(fixture.dir.path()).filePath(QStringLiteral("shoot"));
    for (const char *name : {"c.jpg", "a.dng", "B.tif", "notes.txt"})
        test::writeFile(QDir(folder).filePath(QLatin1String(name)), QByteArray());
    const QJsonObject import{{QStringLiteral("action"), QStringLiteral("import_folder")},
                             {QStringLiteral("folder_path"), folder + QStringLiteral("/")}};
    auto reply = fixture.command(import);
    QVERIFY(reply);
    QCOMPARE(reply->value(QStringLiteral("message")).toString(), QStringLiteral("Imported 3 photos from folder"));
    // In ascending byte order (upper case first), each path with one separator.
    QStringList added;
    for (const HostPhoto &photo : fixture.host->catalog().photos())
        added << photo.path;
    QCOMPARE(added.mid(3), (QStringList{folder + "/B.tif", folder + "/a.dng", folder + "/c.jpg"}));

    // The same folder written another way is the same photos: nothing is added twice.
    QJsonObject again = import;
    again.insert(QStringLiteral("folder_path"), folder + QStringLiteral("//"));
    reply = fixture.command(again);
    QVERIFY(reply);
    QCOMPARE(reply->value(QStringLiteral("message")).toString(), QStringLiteral("No photos were imported from folder"));
    QCOMPARE(fixture.host->catalog().photos().size(), size_t(6));
}

void TestPluginHost::statusAndNavigationFollowTheSelection()
{
    HostFixture fixture;
    QVERIFY(fixture.load());
    const QJsonObject getStatus{{QStringLiteral("action"), QStringLiteral("get_status")}};
    auto status = fixture.command(getStatus);
    QVERIFY(status);
    QCOMPARE(status->value(QStringLiteral("status")).toString(), QStringLiteral("success"));
    QVERIFY(!status->contains(QStringLiteral("message")));
    QCOMPARE(status->value(QStringLiteral("filename")).toString(), QStringLiteral("three.jpg"));
    QCOMPARE(status->value(QStringLiteral("rating")).toInt(), 2);
    for (const char *key : {"flag", "exposure", "contrast", "temp", "tint", "highlights", "shadows"})
        QCOMPARE(status->value(QLatin1String(key)), QJsonValue(0));

    // One selected photo: its settings in the status, and nothing to navigate between.
    QString error;
    QVERIFY(fixture.host->selectPhoto(QStringLiteral("/shoot/one.jpg"), &error));
    status = fixture.command(getStatus);
    QVERIFY(status);
    QCOMPARE(status->value(QStringLiteral("exposure")).toDouble(), 1.0);
    QCOMPARE(status->value(QStringLiteral("rating")).toInt(), 0);
    const auto next = fixture.command({{QStringLiteral("action"), QStringLiteral("next")}});
    QVERIFY(next);
    QCOMPARE(next->value(QStringLiteral("message")).toString(), QStringLiteral("Not enough target photos to navigate"));

    HostFixture empty(R"({"photos": [{"path": "/shoot/one.jpg"}]})");
    QVERIFY(empty.load());
    status = empty.command(getStatus);
    QVERIFY(status);
    QCOMPARE(status->value(QStringLiteral("status")).toString(), QStringLiteral("error"));
    QCOMPARE(status->value(QStringLiteral("message")).toString(), QStringLiteral("No active photo"));
}

void TestPluginHost::commandsWithoutTheTokenAreRefused()
{
    HostFixture fixture;
    QVERIFY(fixture.load());
    // A file left by an earlier run must not stand in for, or hide, the answer looked for.
    for (const char *id : {"REFUSED-1", "RENEWED-1", "NOFILE-1"})
        QFile::remove(replyPath(QLatin1String(id)));
    const QByteArray rating = R"({"request_id":"REFUSED-1","action":"rating","value":5})";
    QVERIFY(fixture.sendRaw(rating + '\n'));
    QVERIFY(fixture.sendRaw(fixture.withToken(rating, "wrong") + '\n'));
    // Handled in order: once the ping is answered, the two before it have been dealt with.
    QVERIFY(fixture.pingAnswers());
    QVERIFY(!QFileInfo::exists(replyPath(QStringLiteral("REFUSED-1"))));
    QCOMPARE(fixture.photo(3).rating.value_or(-1), 2);
    QCOMPARE(fixture.debugLog().count(QStringLiteral("the first: no valid token")), 2);
    QVERIFY2(!fixture.debugLog().contains(QString::fromUtf8(kToken)), "the token must not reach the log");

    // A renewed token counts at once; the old one no longer does.
    fixture.writeToken("renewed-token\n");
    QVERIFY(fixture.sendRaw(fixture.withToken(rating) + '\n'));
    QVERIFY(fixture.sendRaw(fixture.withToken(R"({"request_id":"RENEWED-1","action":"ping"})", "renewed-token") + '\n'));
    const auto reply = fixture.awaitReply(QStringLiteral("RENEWED-1"));
    QVERIFY(reply);
    QCOMPARE(reply->value(QStringLiteral("message")).toString(), QStringLiteral("pong"));
    QVERIFY(!QFileInfo::exists(replyPath(QStringLiteral("REFUSED-1"))));
    QCOMPARE(fixture.photo(3).rating.value_or(-1), 2);

    // No token file: nothing is accepted.
    QFile::remove(QDir(fixture.pluginFolder).filePath(QStringLiteral("bridge_token")));
    QVERIFY(fixture.sendRaw(fixture.withToken(R"({"request_id":"NOFILE-1","action":"ping"})", "") + '\n'));
    QVERIFY(fixture.pumpUntil([&]() { return fixture.debugLog().count(QStringLiteral("the first: no valid token")) == 4; }));
    QVERIFY(!QFileInfo::exists(replyPath(QStringLiteral("NOFILE-1"))));
}

void TestPluginHost::replyFilesAreWholeAndPrivate()
{
    HostFixture fixture;
    QVERIFY(fixture.load());
    const QString id = QStringLiteral("WHOLE-%1").arg(QUuid::createUuid().toString(QUuid::Id128));
    const QString path = replyPath(id);

    // A file planted under the reply name as a link must be replaced, not written through.
    QTemporaryDir elsewhere;
    const QString victim = QDir(elsewhere.path()).filePath(QStringLiteral("victim"));
    {
        QFile file(victim);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("untouched");
    }
    QVERIFY(QFile::link(victim, path));

    // While the plug-in writes a large reply (the echo of a command without an action), a reader
    // polls the reply name: whenever it finds a file, the file must hold the whole reply.
    std::atomic<bool> done = false;
    std::atomic<int> partial = 0;
    std::atomic<int> seen = 0;
    std::thread reader([&]() {
        while (!done) {
            QFileInfo info(path);
            if (info.isSymLink() || !info.exists())
                continue;
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly))
                continue;
            const QByteArray text = file.readAll();
            ++seen;
            if (!QJsonDocument::fromJson(text).isObject())
                ++partial;
        }
    });
    const QByteArray padding(600 * 1024, 'x');
    QVERIFY(fixture.sendRaw(fixture.withToken("{\"request_id\":\"" + id.toUtf8() + "\",\"padding\":\"" + padding + "\"}") + '\n'));
    // However the test ends, the reader stops before the values it watches go away.
    const auto stopReader = qScopeGuard([&]() {
        done = true;
        if (reader.joinable())
            reader.join();
    });
    QVERIFY(fixture.pumpUntil([&]() { return QFileInfo(path).isFile() && !QFileInfo(path).isSymLink(); }));
    // The reader thread may get little processor time on a busy machine: give it a generous bound.
    QDeadlineTimer readerBound(10000);
    while (seen == 0 && !readerBound.hasExpired())
        QThread::msleep(1);
    QVERIFY(seen > 0);
    done = true;
    reader.join();
    QCOMPARE(partial.load(), 0);

    const auto reply = fixture.awaitReply(id);
    QVERIFY(reply);
    QVERIFY(reply->value(QStringLiteral("message")).toString().startsWith(QStringLiteral("Invalid command format: {\"token\":\"***\",")));
    QVERIFY(reply->value(QStringLiteral("message")).toString().contains(QString::fromLatin1(padding)));
    QFile file(victim);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("untouched"));

    // Readable by its owner alone.
    const QString second = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    QVERIFY(fixture.sendRaw(fixture.withToken("{\"request_id\":\"" + second.toUtf8() + "\",\"action\":\"ping\"}") + '\n'));
    fixture.requestIds << second;
    QVERIFY(fixture.pumpUntil([&]() { return QFileInfo::exists(replyPath(second)); }));
    struct stat status {};
    QCOMPARE(::stat(QFile::encodeName(replyPath(second)).constData(), &status), 0);
    QCOMPARE(status.st_mode & 0777, mode_t(0600));
}

void TestPluginHost::listenerReconnectsAfterCloseAndTimeout()
{
    HostFixture fixture;
    QVERIFY(fixture.load());
    // Each command is its own connection: the listener must take the next one after each close.
    for (int i = 0; i < 3; ++i)
        QVERIFY(fixture.pingAnswers());
    QCOMPARE(fixture.debugLog().count(QStringLiteral("Listener closed")), 3);

    // No client for longer than the socket's idle limit: Lightroom reports "timeout".
    fixture.pumpUntil([]() { return false; }, 90);
    QVERIFY2(!fixture.debugLog().contains(QStringLiteral("timeout")), "no timeout within 9 seconds of the last client");
    QVERIFY(fixture.pumpUntil([&]() { return fixture.debugLog().contains(QStringLiteral("Listener error: timeout")); }, 30));
    QVERIFY(fixture.pingAnswers());
    QVERIFY(!fixture.debugLog().contains(QStringLiteral("Socket loop exited")));
}

void TestPluginHost::menuActionReportsTheListener()
{
    HostFixture fixture;
    QVERIFY(fixture.load());
    QCOMPARE(fixture.host->plugins().front()->menuItems().size(), 2);

    QString error;
    QVERIFY(fixture.host->chooseMenuItem(QStringLiteral("Korvane Status"), &error));
    QVERIFY(fixture.pumpUntil([&]() { return !fixture.host->dialogs().isEmpty(); }));
    QCOMPARE(fixture.host->dialogs().size(), 1);
    const DialogRecord running = fixture.host->dialogs().last();
    QCOMPARE(running.message, QStringLiteral("Korvane Assistant Bridge"));
    QCOMPARE(running.info, QStringLiteral("The background assistant connection is active and running."));
    QCOMPARE(running.style, QStringLiteral("info"));
    QVERIFY(fixture.debugLog().contains(QStringLiteral("Socket server already started")));
    // Nothing new was started: still one listener, and it answers.
    fixture.pumpUntil([]() { return false; }, 5);
    QCOMPARE(fixture.output.filter(QStringLiteral("listening:")).size(), 1);
    QVERIFY(fixture.pingAnswers());

    QVERIFY(QFile::remove(QDir(fixture.pluginFolder).filePath(QStringLiteral("LightroomSocketServer.lua"))));
    QVERIFY(fixture.host->chooseMenuItem(QStringLiteral("Korvane Status"), &error));
    QVERIFY(fixture.pumpUntil([&]() { return fixture.host->dialogs().size() == 2; }));
    const DialogRecord failed = fixture.host->dialogs().last();
    QCOMPARE(failed.style, QStringLiteral("critical"));
    QVERIFY2(failed.info.startsWith(QStringLiteral("Could not start the background assistant connection: ")), qPrintable(failed.info));
    QVERIFY2(failed.info.contains(QStringLiteral("LightroomSocketServer.lua")), qPrintable(failed.info));
}

void TestPluginHost::listenerStoppedByAnErrorCanBeRestarted()
{
    // Something else holds the port: the listener reports an error other than "timeout" and stops.
    HostFixture fixture;
    auto squatter = std::make_unique<QTcpServer>();
    QVERIFY(squatter->listen(QHostAddress::LocalHost, fixture.port));
    QString error;
    QVERIFY(fixture.host->loadPlugin(fixture.pluginFolder, &error));
    QVERIFY(fixture.pumpUntil([&]() { return fixture.debugLog().contains(QStringLiteral("Socket loop exited")); }));
    QVERIFY(fixture.debugLog().contains(QStringLiteral("Listener error: could not listen")));

    // While the port is still taken, the menu item says so instead of reporting a connection.
    QVERIFY(fixture.host->chooseMenuItem(QStringLiteral("Korvane Status"), &error));
    QVERIFY(fixture.pumpUntil([&]() { return fixture.host->dialogs().size() == 1; }));
    const DialogRecord taken = fixture.host->dialogs().last();
    QCOMPARE(taken.style, QStringLiteral("critical"));
    QVERIFY2(taken.info.startsWith(QStringLiteral("Could not start the background assistant connection: could not listen")),
             qPrintable(taken.info));
    QVERIFY(fixture.pumpUntil([&]() { return fixture.debugLog().count(QStringLiteral("Socket loop exited")) == 2; }));

    // Once the port is free, the menu item starts a new listener and reports it running.
    squatter.reset();
    QVERIFY(fixture.host->chooseMenuItem(QStringLiteral("Korvane Status"), &error));
    QVERIFY(fixture.pumpUntil([&]() { return fixture.host->dialogs().size() == 2; }));
    QCOMPARE(fixture.host->dialogs().last().style, QStringLiteral("info"));
    QVERIFY(fixture.pumpUntil([&]() { return !fixture.output.filter(QStringLiteral("listening:")).isEmpty(); }));
    QVERIFY(fixture.pingAnswers());
}

void TestPluginHost::malformedLinesDoNotStopTheListener()
{
    HostFixture fixture;
    QVERIFY(fixture.load());

    for (const char *id : {"HTTP-1", "LONG-1", "NOACTION-1", "BROKEN-1", "BYTES-1", "MULTI-1", "MULTI-2"})
        QFile::remove(replyPath(QLatin1String(id)));
    // Refused unread: no token, too long to be a command, or not one whole JSON object.
    static const char kBinary[] = "\x00\xff\xfe binary \x01\x02\x7f";
    const QList<QByteArray> refused = {
        QByteArray("POST / HTTP/1.1\r\nHost: 127.0.0.1:54321\r\nContent-Type: text/plain\r\n\r\n"
                   "{\"request_id\":\"HTTP-1\",\"action\":\"rating\",\"value\":5}"),
        QByteArray(kBinary, sizeof kBinary - 1),
        fixture.withToken("{\"request_id\":\"LONG-1\",\"action\":\"rating\",\"value\":5,\"padding\":\"" + QByteArray(2 * 1024 * 1024, 'y') + "\"}"),
        fixture.withToken(R"({"request_id":"BROKEN-1","action":)"),
    };
    for (const QByteArray &line : refused) {
        QVERIFY(fixture.sendRaw(line + '\n'));
        QVERIFY(fixture.pingAnswers());
    }
    QVERIFY(!QFileInfo::exists(replyPath(QStringLiteral("HTTP-1"))));
    QVERIFY(!QFileInfo::exists(replyPath(QStringLiteral("LONG-1"))));
    QVERIFY(!QFileInfo::exists(replyPath(QStringLiteral("BROKEN-1"))));
    QCOMPARE(fixture.photo(3).rating.value_or(-1), 2);

    // Answered with an error reply that is itself valid JSON.
    struct Case {
        QByteArray line;
        QString id;
        QString messageStart;
    };
    const QList<Case> answered = {
        {fixture.withToken(R"({"request_id":"NOACTION-1","slider":"Exposure"})", kToken, "4102444800000"),
         QStringLiteral("NOACTION-1"),
         QStringLiteral("Invalid command format: {\"token\":\"***\",\"expires_at\":4102444800000,\"request_id\":\"NOACTION-1\"")},
        {fixture.withToken("{\"request_id\":\"BYTES-1\",\"action\":\"\xff\xfe\x01\tx\"}"), QStringLiteral("BYTES-1"),
         QStringLiteral("Unsupported action: \uFFFD\uFFFD\u0001\tx")},
        {fixture.withToken(R"({"action":"ping"})"), QString(), QStringLiteral("pong")},
    };
    for (const Case &item : answered) {
        QFile::remove(replyPath(item.id));
        QVERIFY(fixture.sendRaw(item.line + '\n'));
        const auto reply = fixture.awaitReply(item.id);
        QVERIFY2(reply, item.line.constData());
        QVERIFY2(!reply->contains(QStringLiteral("unparsed")), item.line.constData());
        QCOMPARE(reply->value(QStringLiteral("request_id")).toString(), item.id);
        QVERIFY2(reply->value(QStringLiteral("message")).toString().startsWith(item.messageStart),
                 qPrintable(reply->value(QStringLiteral("message")).toString()));
        QVERIFY(fixture.pingAnswers());
    }
    // Several lines on one connection are several commands.
    QVERIFY(fixture.sendRaw(fixture.withToken(R"({"request_id":"MULTI-1","action":"ping"})") + "\n" +
                                 fixture.withToken(R"({"request_id":"MULTI-2","action":"ping"})") + "\n"));
    QVERIFY(fixture.awaitReply(QStringLiteral("MULTI-1")));
    QVERIFY(fixture.awaitReply(QStringLiteral("MULTI-2")));
    QVERIFY(fixture.errors.isEmpty());
}

void TestPluginHost::writeAccessCannotBeWrappedInAPlainPcall()
{
    // In Lightroom a write access yields while it waits for the catalog, and Lua 5.1 cannot yield
    // across its own pcall: a plug-in that wraps the write so works nowhere but in a lax host.
    QTemporaryDir dir;
    const QString folder = QDir(dir.path()).filePath(QStringLiteral("Probe.lrplugin"));
    test::writeFile(QDir(folder).filePath(QStringLiteral("Info.lua")),
                    R"(return { LrToolkitIdentifier = "test.probe", LrInitPlugin = "Init.lua" })");
    test::writeFile(QDir(folder).filePath(QStringLiteral("Init.lua")), R"(
local LrApplication = import "LrApplication"
local LrDialogs = import "LrDialogs"
local LrTasks = import "LrTasks"
LrTasks.startAsyncTask(function()
	local catalog = LrApplication.activeCatalog()
	local write = function()
		return catalog:withWriteAccessDo("Probe", function()
			catalog:getTargetPhoto():setRawMetadata("rating", 5)
		end)
	end
	LrDialogs.message("plain pcall", tostring(select(2, pcall(write))))
	LrDialogs.message("LrTasks.pcall", tostring(select(2, LrTasks.pcall(write))))
end)
)");
    VirtualClock clock;
    QString error;
    auto catalog = HostCatalog::fromJson(kCatalog, &error);
    QVERIFY(catalog);
    PluginHost host(clock, std::move(*catalog), [](const QString &) {}, [](const QString &) {});
    QVERIFY2(host.loadPlugin(folder, &error), qPrintable(error));
    QTRY_COMPARE(host.dialogs().size(), 2);
    QCOMPARE(host.dialogs().at(0).info, QStringLiteral("attempt to yield across metamethod/C-call boundary"));
    QCOMPARE(host.dialogs().at(1).info, QStringLiteral("executed"));
    QCOMPARE(host.catalog().photoById(3)->rating.value_or(-1), 5);
}

void TestPluginHost::catalogWriteThatRaisesIsUndone()
{
    // What a write access changed before it raised is undone, as a database transaction would be.
    QString error;
    auto catalog = HostCatalog::fromJson(kCatalog, &error);
    QVERIFY(catalog);
    const QByteArray before = catalog->toJson();
    catalog->beginWrite();
    catalog->photoForWrite(1).developSettings.insert(QStringLiteral("Exposure2012"), 3);
    catalog->photoForWrite(1).rating = 5;
    catalog->addPhoto(QStringLiteral("/shoot/four.jpg"));
    QVERIFY(!catalog->endWrite(false));
    QCOMPARE(catalog->toJson(), before);
    QVERIFY(!catalog->photoByPath(QStringLiteral("/shoot/four.jpg")));

    catalog->beginWrite();
    catalog->photoForWrite(2).pickStatus = -1;
    QVERIFY(catalog->endWrite(true));
    QCOMPARE(catalog->photoById(2)->pickStatus, -1);
}

void TestPluginHost::silentClientIsDroppedAfterAQuarterSecond()
{
    HostFixture fixture;
    QVERIFY(fixture.load());
    QFile::remove(replyPath(QStringLiteral("HOLD-1")));
    fixture.requestIds << QStringLiteral("HOLD-1");
    // Each of these holds the one listening slot until the plug-in drops it: a client that sends
    // no command (nothing, part of a line now and then, or lines without the token) 0.25 seconds
    // after it connected; one that has sent a command and stays connected, 2 seconds after.
    struct Case {
        const char *name;
        QByteArray first;
        bool trickle;
        qint64 dropAfterMs;
    };
    const QList<Case> cases{
        {"silent", {}, false, 250},
        {"trickling part of a line", {}, true, 250},
        {"a refused line, then silent", "{}\n", false, 250},
        {"a command, then silent", fixture.withToken(R"({"request_id":"HOLD-1","action":"ping"})") + '\n', false, 2000},
    };
    for (const Case &c : cases) {
        QTcpSocket idle;
        idle.connectToHost(QStringLiteral("127.0.0.1"), fixture.port);
        QVERIFY(idle.waitForConnected(5000));
        idle.write(c.first);
        idle.flush();
        QVERIFY(fixture.pumpUntil([&]() { return !idle.isValid() || idle.bytesToWrite() == 0; }, 1));
        const qint64 connected = fixture.clock.nowMs();
        const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        QVERIFY(fixture.sendRaw(fixture.withToken("{\"request_id\":\"" + id.toUtf8() + "\",\"action\":\"rating\",\"value\":1}") + '\n'));
        fixture.requestIds << id;
        QVERIFY(fixture.pumpUntil([&]() {
            if (c.trickle && idle.state() == QAbstractSocket::ConnectedState) {
                idle.write("{");
                idle.flush();
            }
            return QFileInfo::exists(replyPath(id));
        }));
        const qint64 waited = fixture.clock.nowMs() - connected;
        QVERIFY2(waited >= c.dropAfterMs - 100 && waited <= c.dropAfterMs + 200, qPrintable(QString::fromLatin1(c.name) + ": " + QString::number(waited)));
        QTRY_COMPARE(idle.state(), QAbstractSocket::UnconnectedState);
        const auto reply = fixture.awaitReply(id);
        QVERIFY(reply);
        QCOMPARE(reply->value(QStringLiteral("message")).toString(), QStringLiteral("Set rating to 1 on 1 photo"));
    }
    QCOMPARE(fixture.debugLog().count(QStringLiteral("Dropped a client that sent no command within 0.25 seconds")), 3);
    QCOMPARE(fixture.debugLog().count(QStringLiteral("Dropped a client still connected after 2 seconds")), 1);
    QVERIFY(fixture.pingAnswers());
}

void TestPluginHost::commandPastItsExpiryChangesNothing()
{
    HostFixture fixture;
    QVERIFY(fixture.load());
    const auto rating = [](const char *id) {
        return QByteArray(R"({"request_id":")") + id + R"(","action":"rating","value":5})";
    };
    for (const char *id : {"NOEXPIRY-1", "EXPIRED-1", "LATE-1"})
        QFile::remove(replyPath(QLatin1String(id)));
    fixture.requestIds << QStringLiteral("NOEXPIRY-1") << QStringLiteral("EXPIRED-1") << QStringLiteral("LATE-1");

    QVERIFY(fixture.sendRaw(fixture.withToken(rating("NOEXPIRY-1"), kToken, "") + '\n'));
    QVERIFY(fixture.sendRaw(fixture.withToken(rating("EXPIRED-1"), kToken, QByteArray::number(test::commandExpiry(-1ms))) + '\n'));

    QVERIFY(fixture.pingAnswers()); // handled in order: the two above are done

    // Delivered late: valid when sent, but queued behind a client that holds the listener until
    // after its expiry.
    QTcpSocket idle;
    idle.connectToHost(QStringLiteral("127.0.0.1"), fixture.port);
    QVERIFY(idle.waitForConnected(5000));
    fixture.pumpUntil([]() { return false; }, 1); // the listener takes it
    QVERIFY(fixture.sendRaw(fixture.withToken(rating("LATE-1"), kToken, QByteArray::number(test::commandExpiry(100ms))) + '\n'));
    QThread::msleep(200);
    QVERIFY(fixture.pumpUntil([&]() { return fixture.debugLog().contains(QStringLiteral("Dropped command rating LATE-1")); }));

    QVERIFY(fixture.pingAnswers());
    const QString log = fixture.debugLog();
    QCOMPARE(log.count(QStringLiteral("Dropped command rating NOEXPIRY-1: it carries no expiry")), 1);
    QVERIFY(QRegularExpression(QStringLiteral("Dropped command rating EXPIRED-1: it expired \\d+ ms ago")).match(log).hasMatch());
    QCOMPARE(log.count(QStringLiteral("Dropped command rating LATE-1: it expired ")), 1);
    for (const char *id : {"NOEXPIRY-1", "EXPIRED-1", "LATE-1"})
        QVERIFY2(!QFileInfo::exists(replyPath(QLatin1String(id))), id);
    QCOMPARE(fixture.photo(3).rating.value_or(-1), 2);
}

void TestPluginHost::cutOffCommandChangesNothing_data()
{
    QTest::addColumn<QByteArray>("text"); // after the token; $ID is the request id
    QTest::addColumn<bool>("lineFeed");
    QTest::addColumn<QString>("logged"); // what the plug-in's log says, or empty: the host drops it
    const QByteArray beforeTargets = R"({"request_id":"$ID","action":"rating","value":0,"target_paths":)";
    const QByteArray cutNumber = R"({"request_id":"$ID","action":"rating","value":1)";
    // The host hands on only what ended with a line feed: a client that closes mid-command sends
    // nothing at all to the plug-in.
    QTest::newRow("closed before the targets") << beforeTargets << false << QString();
    QTest::newRow("closed inside a number") << cutNumber << false << QString();
    // A line that is not one whole object is refused by the plug-in itself.
    QTest::newRow("line ends before the targets") << beforeTargets << true << "the first: not one complete JSON object";
    QTest::newRow("line ends inside a number") << cutNumber << true << "the first: not one complete JSON object";
    QTest::newRow("line ends inside a string") << QByteArray(R"({"request_id":"$ID","action":"rating","value":0,"target_paths":["/shoot/one.jpg})")
                                               << true << "the first: not one complete JSON object";
    QTest::newRow("more after the object") << QByteArray(R"({"request_id":"$ID","action":"rating","value":0} {"value":1})")
                                           << true << "the first: not one complete JSON object";
}

void TestPluginHost::cutOffCommandChangesNothing()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, lineFeed);
    QFETCH(QString, logged);
    HostFixture fixture;
    QVERIFY(fixture.load());
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    fixture.requestIds << id;
    const QByteArray line = fixture.withToken(text.replace("$ID", id.toUtf8()));
    QVERIFY(fixture.sendRaw(lineFeed ? line + '\n' : line));
    QVERIFY(fixture.pingAnswers()); // handled in order: the cut command has been dealt with
    QVERIFY(!QFileInfo::exists(replyPath(id)));
    QCOMPARE(fixture.photo(3).rating.value_or(-1), 2);
    QCOMPARE(fixture.photo(1).rating.value_or(-1), -1);
    if (logged.isEmpty()) {
        QCOMPARE(fixture.errors, QStringList{QStringLiteral("Korvane Assistant Bridge: dropped %1 bytes that a client sent "
                                                            "without a final line feed").arg(line.size())});
    } else {
        QVERIFY2(fixture.debugLog().contains(logged), qPrintable(fixture.debugLog()));
        QVERIFY(fixture.errors.isEmpty());
    }
}

void TestPluginHost::longTextsAreReadInLinearTime()
{
    HostFixture fixture;
    QVERIFY(fixture.load());
    // Texts that a quadratic pattern takes seconds on (40,000 characters: about 20 seconds each).
    struct Case {
        QByteArray json;
        QString message;
    };
    const QList<Case> cases{
        {R"({"action":"adjust_sliders","adjustments":")" + QByteArray(40000, 'x') + R"("})", QStringLiteral("No valid adjustments parsed")},
        {R"({"action":"adjust_sliders","adjustments":")" + QByteArray(40000, ':') + R"("})", QStringLiteral("No valid adjustments parsed")},
        {R"({"action":"apply_preset","preset_name":")" + QByteArray(40000, ' ') + R"("})", QStringLiteral("Missing preset name")},
        {R"({"action":"apply_preset","preset_name":")" + QByteArray(40000, ' ') + R"(x"})", QStringLiteral("Preset not found: ")},
        // Trimming and splitting still read what they did: the first three non-empty fields.
        {R"({"action":"adjust_sliders","adjustments":"::contrast:10:1:ignored;shadows::5:0"})",
         QStringLiteral("Adjusted 1 sliders on 1 photo")},
    };
    for (const Case &c : cases) {
        const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        QByteArray json = c.json;
        json.insert(1, "\"request_id\":\"" + id.toUtf8() + "\",");
        QElapsedTimer timer;
        timer.start();
        QVERIFY(fixture.sendRaw(fixture.withToken(json) + '\n'));
        const auto reply = fixture.awaitReply(id);
        QVERIFY(reply);
        QVERIFY2(timer.elapsed() < 1000, qPrintable(QString::number(timer.elapsed())));
        QVERIFY2(reply->value(QStringLiteral("message")).toString().startsWith(c.message),
                 qPrintable(reply->value(QStringLiteral("message")).toString().left(200)));
    }
    QCOMPARE(fixture.photo(3).developSettings.value(QStringLiteral("Contrast2012")).toDouble(), 10.0);
}

void TestPluginHost::debugLogStaysPrivateAndBounded()
{
    HostFixture fixture;
    const QString log = QDir(fixture.pluginFolder).filePath(QStringLiteral("lua_debug.log"));
    const QString previous = log + QStringLiteral(".1");
    const auto status = [](const QString &path) {
        struct stat info {};
        ::stat(QFile::encodeName(path).constData(), &info);
        return info;
    };
    // Nearly full: the next lines take it past its bound of 1 MiB.
    const QByteArray earlier = QByteArray(1024 * 1024 - 10, 'e') + '\n';
    test::writeFile(log, earlier);
    QVERIFY(fixture.load());
    QVERIFY(fixture.pingAnswers());
    QCOMPARE(status(log).st_mode & 0777, mode_t(0600));
    QCOMPARE(status(previous).st_mode & 0777, mode_t(0600));
    QVERIFY(QFile(previous).size() <= 1024 * 1024 + 4096);
    QVERIFY(fixture.debugLog().size() < 4096);
    QFile kept(previous);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QVERIFY(kept.readAll().startsWith(earlier));

    // A flood of refused lines adds one short line per connection, never the lines themselves.
    const qint64 before = QFile(log).size();
    QVERIFY(fixture.sendRaw(QByteArray(5000, '\n') + QByteArray("\x01\x02\x03 not a command\n").repeated(2000)));
    QVERIFY(fixture.pingAnswers());
    QVERIFY(fixture.debugLog().contains(QStringLiteral("Refused 7000 line(s) on this connection, the first: an empty line")));
    QVERIFY2(QFile(log).size() - before < 1024, qPrintable(fixture.debugLog()));

    // The plug-in creates no log of its own: without the application's files it logs nothing.
    QVERIFY(QFile::remove(log) && QFile::remove(previous));
    QVERIFY(fixture.pingAnswers());
    QVERIFY(!QFileInfo::exists(log) && !QFileInfo::exists(previous));
}

QTEST_GUILESS_MAIN(TestPluginHost)
#include "tst_pluginhost.moc"
