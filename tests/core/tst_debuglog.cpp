#include "core/records/DebugLog.h"
#include "tests/support/TestSupport.h"

#include <QFile>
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
