#include "core/records/ApplicationBundle.h"
#include "core/records/LocalEnvironment.h"
#include "core/records/ProductConfiguration.h"
#include "core/records/PropertyList.h"
#include "tests/support/TestSupport.h"

#include "core/records/DebugLog.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <future>
#include <sys/stat.h>
#include <unistd.h>

using namespace korvane;
using korvane::test::writeFile;

namespace {

constexpr auto kKey = "KORVANE_TEST_LOOKUP_KEY";

QByteArray plist(const QByteArray &dictBody)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\"><dict>"
        + dictBody + "</dict></plist>\n";
}

} // namespace

// Lays out <root>/outer/apps/Korvane.app with a resources folder, works in <root>/work, and
// restores the process state afterwards.
class TestConfiguration : public QObject {
    Q_OBJECT

    QTemporaryDir m_root;
    QString m_oldCwd;

    QString bundlePath() const { return m_root.filePath(QStringLiteral("outer/apps/Korvane.app")); }
    QString workPath() const { return m_root.filePath(QStringLiteral("work")); }
    QString envFile(const QString &folder) const { return QDir(folder).filePath(QStringLiteral(".env.local")); }

private Q_SLOTS:
    void init()
    {
        QVERIFY(m_root.isValid());
        QDir(m_root.path()).removeRecursively();
        QDir().mkpath(QDir(bundlePath()).filePath(QStringLiteral("Resources")));
        QDir().mkpath(workPath());
        m_oldCwd = QDir::currentPath();
        QDir::setCurrent(workPath());
        ApplicationBundle::setMain(ApplicationBundle(bundlePath()));
        qunsetenv(kKey);
    }

    void cleanup()
    {
        QDir::setCurrent(m_oldCwd);
        ApplicationBundle::setMain(std::nullopt);
        qunsetenv(kKey);
    }

    void fileLines_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QVariant>("expected"); // QString, or an invalid QVariant for nothing
        const QVariant nothing;
        const QVariant abc(QStringLiteral("abc"));
        QTest::newRow("plain") << QByteArray("KORVANE_TEST_LOOKUP_KEY=abc\n") << abc;
        QTest::newRow("comment") << QByteArray("#KORVANE_TEST_LOOKUP_KEY=abc\n") << nothing;
        QTest::newRow("indented comment") << QByteArray("   #KORVANE_TEST_LOOKUP_KEY=abc\n") << nothing;
        QTest::newRow("blank before =") << QByteArray("KORVANE_TEST_LOOKUP_KEY = abc\n") << nothing;
        QTest::newRow("export") << QByteArray("export KORVANE_TEST_LOOKUP_KEY=abc\n") << nothing;
        QTest::newRow("other case") << QByteArray("korvane_test_lookup_key=abc\n") << nothing;
        QTest::newRow("double quotes") << QByteArray("KORVANE_TEST_LOOKUP_KEY=\"abc\"\n") << abc;
        QTest::newRow("apostrophes") << QByteArray("KORVANE_TEST_LOOKUP_KEY='abc'\n") << abc;
        QTest::newRow("mixed quotes") << QByteArray("KORVANE_TEST_LOOKUP_KEY=\"abc'\n") << abc;
        QTest::newRow("only quotes") << QByteArray("KORVANE_TEST_LOOKUP_KEY=\"\"\n") << QVariant(QString());
        QTest::newRow("further =") << QByteArray("KORVANE_TEST_LOOKUP_KEY=a=b\n") << QVariant(QStringLiteral("a=b"));
        QTest::newRow("blank after =") << QByteArray("KORVANE_TEST_LOOKUP_KEY= abc\n") << QVariant(QStringLiteral(" abc"));
        QTest::newRow("hash inside") << QByteArray("KORVANE_TEST_LOOKUP_KEY=ab#c\n") << QVariant(QStringLiteral("ab#c"));
        QTest::newRow("first line decides") << QByteArray("KORVANE_TEST_LOOKUP_KEY=\nKORVANE_TEST_LOOKUP_KEY=abc\n")
                                            << QVariant(QString());
        QTest::newRow("no =") << QByteArray("KORVANE_TEST_LOOKUP_KEY\n") << nothing;
        QTest::newRow("crlf") << QByteArray("OTHER=1\r\nKORVANE_TEST_LOOKUP_KEY=abc\r\n") << abc;
        QTest::newRow("not utf-8") << QByteArray("KORVANE_TEST_LOOKUP_KEY=\xff\xfe\n") << nothing;
    }

    void fileLines()
    {
        QFETCH(QByteArray, content);
        QFETCH(QVariant, expected);
        const QString file = envFile(workPath());
        writeFile(file, content);
        const auto value = LocalEnvironment::value(QString::fromLatin1(kKey), file);
        QCOMPARE(value.has_value(), expected.isValid());
        if (value)
            QCOMPARE(*value, expected.toString());
    }

    void missingFileGivesNothing()
    {
        QVERIFY(!LocalEnvironment::value(QString::fromLatin1(kKey), envFile(workPath())));
    }

    // A working folder such as /tmp is open to other users: what they plant there gives no key and
    // cannot hang the lookup, and the user's own file further down the list still counts.
    void plantedFilesAreSkipped_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("fifo") << QStringLiteral("fifo");
        QTest::newRow("another user's") << QStringLiteral("foreign");
        QTest::newRow("group-writable") << QStringLiteral("group-writable");
        QTest::newRow("world-writable") << QStringLiteral("world-writable");
        QTest::newRow("too large") << QStringLiteral("large");
    }

    void plantedFilesAreSkipped()
    {
        QFETCH(QString, kind);
        test::TemporaryHome home; // the skip is logged there
        const QString planted = envFile(workPath());
        const QByteArray path = QFile::encodeName(planted);
        if (kind == QLatin1String("fifo")) {
            QCOMPARE(::mkfifo(path.constData(), 0600), 0);
        } else if (kind == QLatin1String("large")) {
            writeFile(planted, "KORVANE_TEST_LOOKUP_KEY=planted\n" + QByteArray(64 * 1024, '#'));
        } else {
            writeFile(planted, "KORVANE_TEST_LOOKUP_KEY=planted\n");
            if (kind == QLatin1String("foreign")) {
                if (::geteuid() != 0)
                    QSKIP("giving a file to another user needs root");
                QCOMPARE(::chown(path.constData(), 4242, 4242), 0);
            }
            const mode_t mode = kind == QLatin1String("group-writable") ? 0620
                : kind == QLatin1String("world-writable")              ? 0602
                                                                       : 0600;
            QCOMPARE(::chmod(path.constData(), mode), 0);
        }
        writeFile(envFile(QDir(bundlePath()).filePath(QStringLiteral("Resources"))), "KORVANE_TEST_LOOKUP_KEY=own\n");

        auto lookup = std::async(std::launch::async, [] { return LocalEnvironment::value(QString::fromLatin1(kKey)); });
        if (lookup.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
            // Frees the blocked open so the test can end, then fails.
            ::close(::open(path.constData(), O_WRONLY | O_NONBLOCK));
            QFAIL("the lookup hung on the planted file");
        }
        QCOMPARE(lookup.get(), std::optional<QString>(QStringLiteral("own")));

        QFile log(DebugLog::filePath());
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(log.readAll());
        QCOMPARE(text.count(QLatin1Char('\n')), 1);
        QVERIFY2(text.contains(QStringLiteral("Skipped ") + planted + QStringLiteral(": ")), qPrintable(text));
    }

    void candidateFilesInOrder()
    {
        const ApplicationBundle bundle(bundlePath());
        const QStringList expected{
            envFile(workPath()),
            envFile(m_root.filePath(QStringLiteral("outer"))),
            envFile(m_root.filePath(QStringLiteral("outer/apps"))),
            envFile(QDir(bundlePath()).filePath(QStringLiteral("Resources"))),
        };
        QCOMPARE(LocalEnvironment::candidateEnvFiles(workPath(), bundle), expected);

        // The working directory is the folder holding the bundle: listed once, first.
        const QString holder = m_root.filePath(QStringLiteral("outer/apps"));
        QCOMPARE(LocalEnvironment::candidateEnvFiles(holder, bundle),
                 (QStringList{envFile(holder), envFile(m_root.filePath(QStringLiteral("outer"))),
                              envFile(QDir(bundlePath()).filePath(QStringLiteral("Resources")))}));

        // Without a resources folder: three files.
        QDir(QDir(bundlePath()).filePath(QStringLiteral("Resources"))).removeRecursively();
        QCOMPARE(LocalEnvironment::candidateEnvFiles(workPath(), bundle).size(), 3);
    }

    void lookupOrder()
    {
        const QString key = QString::fromLatin1(kKey);
        writeFile(envFile(workPath()), "KORVANE_TEST_LOOKUP_KEY=\n");
        writeFile(envFile(m_root.filePath(QStringLiteral("outer"))), "KORVANE_TEST_LOOKUP_KEY=abc\n");
        writeFile(envFile(QDir(bundlePath()).filePath(QStringLiteral("Resources"))), "KORVANE_TEST_LOOKUP_KEY=last\n");
        // An empty value in an earlier file goes on to the next.
        QCOMPARE(LocalEnvironment::value(key), std::optional<QString>(QStringLiteral("abc")));

        // Empty in the environment: as if absent.
        qputenv(kKey, "");
        QCOMPARE(LocalEnvironment::value(key), std::optional<QString>(QStringLiteral("abc")));

        // Two blanks in the environment are the value, untrimmed.
        qputenv(kKey, "  ");
        QCOMPARE(LocalEnvironment::value(key), std::optional<QString>(QStringLiteral("  ")));

        qunsetenv(kKey);
        QFile::remove(envFile(m_root.filePath(QStringLiteral("outer"))));
        QCOMPARE(LocalEnvironment::value(key), std::optional<QString>(QStringLiteral("last")));
        QFile::remove(envFile(QDir(bundlePath()).filePath(QStringLiteral("Resources"))));
        QVERIFY(!LocalEnvironment::value(key));
    }

    void configuredKeyName_data()
    {
        QTest::addColumn<QByteArray>("dict");
        QTest::addColumn<QString>("expected");
        QTest::newRow("absent") << QByteArray("<key>Other</key><string>X</string>") << "KORVANE_OPENAI_API_KEY";
        QTest::newRow("set") << QByteArray("<key>KorvaOpenAIEnvironmentKey</key><string>MY_KEY</string>") << "MY_KEY";
        QTest::newRow("padded") << QByteArray("<key>KorvaOpenAIEnvironmentKey</key><string>  MY_KEY \n</string>")
                                << "MY_KEY";
        QTest::newRow("blanks") << QByteArray("<key>KorvaOpenAIEnvironmentKey</key><string>   </string>")
                                << "KORVANE_OPENAI_API_KEY";
        QTest::newRow("not a string") << QByteArray("<key>KorvaOpenAIEnvironmentKey</key><integer>3</integer>")
                                      << "KORVANE_OPENAI_API_KEY";
    }

    void configuredKeyName()
    {
        QFETCH(QByteArray, dict);
        QFETCH(QString, expected);
        writeFile(QDir(bundlePath()).filePath(QStringLiteral("Info.plist")), plist(dict));
        QCOMPARE(ProductConfiguration(ApplicationBundle(bundlePath())).openAIEnvironmentKeyName, expected);
    }

    void bundleWithoutInfoIsEmpty()
    {
        QCOMPARE(ProductConfiguration(ApplicationBundle(workPath())).openAIEnvironmentKeyName,
                 QStringLiteral("KORVANE_OPENAI_API_KEY"));
    }

    void propertyListValues()
    {
        const auto value = PropertyList::parse(plist("<key>s</key><string>a &amp; b</string>"
                                                     "<key>i</key><integer>-4</integer>"
                                                     "<key>r</key><real>1.5</real>"
                                                     "<key>t</key><true/>"
                                                     "<key>a</key><array><string>x</string><false/></array>"
                                                     "<key>d</key><dict><key>n</key><string>in</string></dict>"));
        QVERIFY(value);
        const QVariantMap map = value->toMap();
        QCOMPARE(map.value(QStringLiteral("s")).toString(), QStringLiteral("a & b"));
        QCOMPARE(map.value(QStringLiteral("i")).toLongLong(), -4);
        QCOMPARE(map.value(QStringLiteral("r")).toDouble(), 1.5);
        QCOMPARE(map.value(QStringLiteral("t")).toBool(), true);
        QCOMPARE(map.value(QStringLiteral("a")).toList().size(), 2);
        QCOMPARE(map.value(QStringLiteral("d")).toMap().value(QStringLiteral("n")).toString(), QStringLiteral("in"));

        QVERIFY(!PropertyList::parse("<plist><dict><key>a</key></dict></plist>")); // key without value
        QVERIFY(!PropertyList::parse("<plist><dict><string>x</string></dict></plist>")); // value without key
        QVERIFY(!PropertyList::parse("not xml"));
        QVERIFY(!PropertyList::parse("<plist><dict>"));
    }
};

QTEST_GUILESS_MAIN(TestConfiguration)
#include "tst_configuration.moc"
