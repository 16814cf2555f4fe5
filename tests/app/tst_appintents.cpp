#include "app/intents/AppIntents.h"
#include "app/intents/IntentBus.h"

#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

using namespace korvane;
using namespace korvane::intents;

class TestAppIntents : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void sessionQuery_data()
    {
        QTest::addColumn<QStringList>("identifiers");
        QTest::addColumn<int>("found");
        QTest::newRow("exact") << QStringList{"chat"} << 1;
        QTest::newRow("twice gives one") << QStringList{"chat", "chat"} << 1;
        QTest::newRow("among others") << QStringList{"x", "chat", "y"} << 1;
        QTest::newRow("case differs") << QStringList{"Chat"} << 0;
        QTest::newRow("empty list") << QStringList{} << 0;
        QTest::newRow("other entity's id") << QStringList{"lightroom-status"} << 0;
    }
    void sessionQuery()
    {
        QFETCH(QStringList, identifiers);
        QFETCH(int, found);
        const auto entities = KorvaneSessionQuery().entities(identifiers);
        QCOMPARE(entities.size(), found);
        if (found)
            QCOMPARE(entities.first(), (KorvaneSessionEntity{"chat", "Lightroom"}));
    }

    void catalogues()
    {
        const KorvaneSessionQuery sessions;
        QCOMPARE(sessions.suggestedEntities(), QList<KorvaneSessionEntity>{sessions.defaultResult()});
        QCOMPARE(sessions.defaultResult().displayTitle(), QStringLiteral("Lightroom"));
        QVERIFY(!sessions.defaultResult().displaySubtitle());
        QCOMPARE(KorvaneSessionEntity::typeDisplayName(), QStringLiteral("Korvane Session"));

        const KorvaneArtifactQuery artifacts;
        const auto found = artifacts.entities({"lightroom-status"});
        QCOMPARE(found.size(), 1);
        QCOMPARE(found.first().displayTitle(), QStringLiteral("Lightroom Status"));
        QCOMPARE(found.first().displaySubtitle(), std::optional<QString>(QStringLiteral("Markdown")));
        QCOMPARE(artifacts.suggestedEntities(), found);
        QVERIFY(artifacts.entities({"Lightroom-Status", "chat"}).isEmpty());
        QCOMPARE(KorvaneArtifactEntity::typeDisplayName(), QStringLiteral("Korvane Artifact"));
    }

    void sectionEnumeration()
    {
        QCOMPARE(sectionFromRawValue("chat"), std::optional(KorvaneSectionIntentValue::Chat));
        QVERIFY(!sectionFromRawValue("Chat"));
        QVERIFY(!sectionFromRawValue(""));
        QCOMPARE(rawValue(KorvaneSectionIntentValue::Chat), QStringLiteral("chat"));
        QCOMPARE(displayName(KorvaneSectionIntentValue::Chat), QStringLiteral("Lightroom"));
        QCOMPARE(sectionTypeDisplayName(), QStringLiteral("Korvane Section"));
        QCOMPARE(allSections(), QList{KorvaneSectionIntentValue::Chat});
    }

    void shortcuts()
    {
        const auto shortcuts = KorvaneShortcuts::appShortcuts();
        QCOMPARE(shortcuts.size(), 2);
        QVERIFY(std::holds_alternative<OpenKorvaneSectionIntent>(shortcuts[0].intent));
        QCOMPARE(std::get<OpenKorvaneSectionIntent>(shortcuts[0].intent).section, KorvaneSectionIntentValue::Chat);
        QCOMPARE(shortcuts[0].shortTitle, QStringLiteral("Open Korvane"));
        QCOMPARE(shortcuts[0].systemImageName, QStringLiteral("message"));
        QCOMPARE(shortcuts[0].phrases[0].text("Korvane"), QStringLiteral("Open Korvane"));
        QCOMPARE(shortcuts[0].phrases[1].text("Korvane"), QStringLiteral("Open Chat in Korvane"));

        QVERIFY(std::holds_alternative<CreateKorvaneNoteIntent>(shortcuts[1].intent));
        QCOMPARE(std::get<CreateKorvaneNoteIntent>(shortcuts[1].intent).text, QString());
        QCOMPARE(shortcuts[1].shortTitle, QStringLiteral("Create Note"));
        QCOMPARE(shortcuts[1].systemImageName, QStringLiteral("square.and.pencil"));
        QCOMPARE(shortcuts[1].phrases[0].text("Korvane"), QStringLiteral("Create a note in Korvane"));
        QCOMPARE(shortcuts[1].phrases[1].text("Korvane"), QStringLiteral("Save this to Korvane"));
        QVERIFY(OpenKorvaneSectionIntent::openAppWhenRun && CreateKorvaneNoteIntent::openAppWhenRun);
        QCOMPARE(OpenKorvaneSectionIntent::title(), QStringLiteral("Open Korvane Section"));
        QCOMPARE(OpenKorvaneSectionIntent::sectionParameterTitle(), QStringLiteral("Section"));
        QCOMPARE(CreateKorvaneNoteIntent::title(), QStringLiteral("Create Korvane Note"));
        QCOMPARE(CreateKorvaneNoteIntent::textParameterTitle(), QStringLiteral("Text"));
        QVERIFY(CreateKorvaneNoteIntent::textConnectsToPreviousIntentResult);
    }

    void intentsSetFreshRoutes()
    {
        AppIntentRouter router;
        QSignalSpy changed(&router, &AppIntentRouter::pendingRouteChanged);

        const IntentResult note = CreateKorvaneNoteIntent{QStringLiteral("  hello ")}.perform(router);
        QCOMPARE(note.dialog, std::optional<QString>(QStringLiteral("Opened Korvane.")));
        const auto first = router.pendingRoute();
        QVERIFY(first);
        QCOMPARE(first->prefilledPrompt, std::optional<QString>(QStringLiteral("  hello ")));

        // The same note again is a new route all the same.
        CreateKorvaneNoteIntent{QStringLiteral("  hello ")}.perform(router);
        QVERIFY(router.pendingRoute()->id != first->id);

        // An empty note still opens the conversation and answers; its prompt is empty, not absent.
        QCOMPARE(CreateKorvaneNoteIntent{}.perform(router).dialog, std::optional<QString>(QStringLiteral("Opened Korvane.")));
        QCOMPARE(router.pendingRoute()->prefilledPrompt, std::optional<QString>(QString()));

        QVERIFY(!OpenKorvaneSectionIntent{}.perform(router).dialog);
        QVERIFY(!router.pendingRoute()->prefilledPrompt);
        QCOMPARE(changed.count(), 4);
    }

    void commandLine_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("expected"); // "none", "open", "note:TEXT" or "error"
        QTest::newRow("nothing") << QStringList{"korvane"} << "none";
        QTest::newRow("open chat") << QStringList{"korvane", "--open-section", "chat"} << "open";
        QTest::newRow("unknown section") << QStringList{"korvane", "--open-section", "photos"} << "error";
        QTest::newRow("section missing") << QStringList{"korvane", "--open-section"} << "error";
        QTest::newRow("note") << QStringList{"korvane", "--create-note", "hello <b>"} << "note:hello <b>";
        QTest::newRow("empty note") << QStringList{"korvane", "--create-note", ""} << "note:";
        QTest::newRow("note looking like an option") << QStringList{"korvane", "--create-note", "--open-section"}
                                                     << "note:--open-section";
        QTest::newRow("both") << QStringList{"korvane", "--open-section", "chat", "--create-note", "x"} << "error";
        QTest::newRow("other option") << QStringList{"korvane", "--help"} << "error";
        QTest::newRow("stray argument") << QStringList{"korvane", "chat"} << "error";
    }
    void commandLine()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, expected);
        const auto parsed = parseCommandLine(arguments);
        QString got = QStringLiteral("error");
        if (const auto *intent = std::get_if<LaunchIntent>(&parsed)) {
            if (std::holds_alternative<std::monostate>(*intent))
                got = QStringLiteral("none");
            else if (std::holds_alternative<OpenKorvaneSectionIntent>(*intent))
                got = QStringLiteral("open");
            else
                got = QStringLiteral("note:") + std::get<CreateKorvaneNoteIntent>(*intent).text;
        }
        QCOMPARE(got, expected);
    }

    // The launcher's actions run the two shortcuts through the same command line.
    void desktopEntryActions()
    {
        QFile file(QStringLiteral(KORVANE_DESKTOP_ENTRY));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString entry = QString::fromUtf8(file.readAll());
        QVERIFY(entry.contains(QStringLiteral("Actions=open-section;create-note;")));
        const QRegularExpression action(QStringLiteral("\\[Desktop Action ([a-z-]+)\\]\nName=(.*)\nExec=(.*)\n"));
        QStringList names;
        for (const auto &match : action.globalMatch(entry)) {
            names.append(match.captured(2));
            // Exec's quoting: words split at blanks, "" an empty word.
            QStringList arguments;
            for (const QString &word : match.captured(3).split(QLatin1Char(' ')))
                arguments.append(word == QLatin1String("\"\"") ? QString() : word);
            const auto parsed = parseCommandLine(arguments);
            QVERIFY(std::holds_alternative<LaunchIntent>(parsed));
            const LaunchIntent &intent = std::get<LaunchIntent>(parsed);
            if (match.captured(1) == QLatin1String("open-section"))
                QVERIFY(std::holds_alternative<OpenKorvaneSectionIntent>(intent));
            else
                QCOMPARE(std::get<CreateKorvaneNoteIntent>(intent).text, QString());
        }
        QCOMPARE(names, (QStringList{"Open Korvane", "Create Korvane Note"}));
    }
};

QTEST_GUILESS_MAIN(TestAppIntents)
#include "tst_appintents.moc"
