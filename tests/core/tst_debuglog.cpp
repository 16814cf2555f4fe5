#include "core/records/DebugLog.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTest>
#include <QThread>

#include <sys/stat.h>

using namespace korvane;

class TestDebugLog : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void linesAreStampedAndPrivate()
    {
        test::TemporaryHome home;
        QCOMPARE(DebugLog::filePath(), home.path() + QStringLiteral("/.local/state/korvane/app_debug.log"));
        DebugLog::append(QStringLiteral("first"));
        DebugLog::append(QStringLiteral("two\nlines\x01"));

        QFile f(DebugLog::filePath());
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 2);
        const QRegularExpression stamp(QStringLiteral(R"(^\[\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3}\] )"));
        QVERIFY(stamp.match(lines[0]).hasMatch());
        QVERIFY(lines[0].endsWith(QStringLiteral("] first")));
        QVERIFY(lines[1].endsWith(QStringLiteral("] two\\nlines\\x01")));

        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(DebugLog::filePath()).constData(), &st), 0);
        QCOMPARE(st.st_mode & 0777, 0600u);
        QCOMPARE(::stat(QFile::encodeName(DebugLog::folderPath()).constData(), &st), 0);
        QCOMPARE(st.st_mode & 0777, 0700u);
    }

    void xdgStateHomeIsHonoured()
    {
        test::TemporaryHome home;
        qputenv("XDG_STATE_HOME", QFile::encodeName(home.path() + QStringLiteral("/state")));
        QCOMPARE(DebugLog::filePath(), home.path() + QStringLiteral("/state/korvane/app_debug.log"));
        qunsetenv("XDG_STATE_HOME");
    }

    void concurrentEntriesNeverInterleave()
    {
        test::TemporaryHome home;
        constexpr int kThreads = 8;
        constexpr int kEntries = 200;
        const QString payload(500, QLatin1Char('x'));
        QList<QThread *> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.append(QThread::create([t, &payload] {
                for (int i = 0; i < kEntries; ++i)
                    DebugLog::append(QStringLiteral("t%1 %2 ").arg(t).arg(i) + payload);
            }));
            threads.last()->start();
        }
        for (auto *thread : threads) {
            QVERIFY(thread->wait(30000));
            delete thread;
        }
        QFile f(DebugLog::filePath());
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), kThreads * kEntries);
        const QRegularExpression whole(QStringLiteral(R"(^\[[^\]]+\] t\d+ \d+ x{500}$)"));
        for (const QString &line : lines)
            QVERIFY2(whole.match(line).hasMatch(), qPrintable(line.left(80)));
    }

    void longValuesAreCut()
    {
        QCOMPARE(DebugLog::cut(QStringLiteral("short")), QStringLiteral("short"));
        const QString exact(DebugLog::kMaxValueLength, QLatin1Char('a'));
        QCOMPARE(DebugLog::cut(exact), exact);

        const QString huge(15 * 1024 * 1024, QLatin1Char('w'));
        const QString cut = DebugLog::cut(huge);
        QVERIFY(cut.startsWith(huge.left(DebugLog::kMaxValueLength)));
        QCOMPARE(cut.mid(DebugLog::kMaxValueLength), QStringLiteral("... [cut: 15728640 characters in all]"));

        // A character outside the basic plane at the limit is kept whole or not at all.
        const QString emoji = QString(DebugLog::kMaxValueLength - 1, QLatin1Char('a')) + QStringLiteral("\U0001F600tail");
        QVERIFY(!DebugLog::cut(emoji).toUtf8().contains('?'));
        QVERIFY(!DebugLog::cut(emoji).at(DebugLog::kMaxValueLength - 2).isHighSurrogate());

        // An entry that quotes a value without cutting it is still bounded as a whole.
        test::TemporaryHome home;
        DebugLog::append(QStringLiteral("Tool call: ") + huge);
        QFile f(DebugLog::filePath());
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray line = f.readAll();
        QVERIFY2(line.size() < DebugLog::kMaxEntryLength + 100, QByteArray::number(line.size()));
        QVERIFY(line.endsWith("characters in all]\n"));
    }

    // Past 1 MiB the log moves to app_debug.log.1, replacing the one before, and starts afresh;
    // both stay private.
    void logRotatesPastItsLimit()
    {
        test::TemporaryHome home;
        const QString entry(1000, QLatin1Char('x'));
        const auto sizeOf = [](const QString &path) { return QFileInfo(path).size(); };
        int written = 0;
        while (!QFile::exists(DebugLog::previousFilePath()) && written < 5000) {
            DebugLog::append(QStringLiteral("%1 ").arg(++written) + entry);
        }
        QVERIFY(QFile::exists(DebugLog::previousFilePath()));
        QVERIFY(sizeOf(DebugLog::previousFilePath()) >= DebugLog::kMaxFileBytes);
        QVERIFY(sizeOf(DebugLog::previousFilePath()) < DebugLog::kMaxFileBytes + 1100);
        // The entry that found the file full opened the new one.
        QFile current(DebugLog::filePath());
        QVERIFY(current.open(QIODevice::ReadOnly));
        QVERIFY(current.readAll().contains(QStringLiteral("] %1 x").arg(written).toUtf8()));

        // A second round replaces the earlier part: the first round's entries are gone.
        for (int i = 0; i < 1100; ++i)
            DebugLog::append(QStringLiteral("second ") + entry);
        QFile previous(DebugLog::previousFilePath());
        QVERIFY(previous.open(QIODevice::ReadOnly));
        const QByteArray kept = previous.readAll();
        QVERIFY(kept.contains("] second x"));
        QVERIFY(!kept.contains("] 1 x"));
        QVERIFY(sizeOf(DebugLog::filePath()) < DebugLog::kMaxFileBytes);
        QCOMPARE(QDir(DebugLog::folderPath()).entryList(QDir::Files).size(), 2);
        for (const QString &path : {DebugLog::filePath(), DebugLog::previousFilePath()}) {
            struct stat st {};
            QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
            QCOMPARE(st.st_mode & 0777, 0600u);
        }
    }

    void unwritableFolderIsIgnored()
    {
        test::TemporaryHome home;
        // A file where the state folder should be: the entry is dropped, nothing throws.
        QFile blocker(home.path() + QStringLiteral("/.local"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        DebugLog::append(QStringLiteral("lost"));
        QVERIFY(!QFile::exists(DebugLog::filePath()));
    }
};

QTEST_GUILESS_MAIN(TestDebugLog)
#include "tst_debuglog.moc"
