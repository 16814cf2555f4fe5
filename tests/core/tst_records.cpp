#include "core/records/Artifact.h"
#include "core/records/ConversationMessage.h"
#include "core/records/Enumerations.h"
#include "core/records/ImportedPhotoAsset.h"

#include <QSet>
#include <QTest>

using namespace korvane;

class TestRecords : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void rawValues_data()
    {
        QTest::addColumn<QString>("enumeration");
        QTest::addColumn<QString>("raw");
        QTest::addColumn<bool>("isCase");
        QTest::newRow("needs review") << "status" << "needs review" << true;
        QTest::newRow("needsReview") << "status" << "needsReview" << false;
        QTest::newRow("Needs Review") << "status" << "Needs Review" << false;
        QTest::newRow("ready") << "status" << "ready" << true;
        QTest::newRow("assistant") << "role" << "assistant" << true;
        QTest::newRow("Assistant") << "role" << "Assistant" << false;
        QTest::newRow("openAI") << "provider" << "openAI" << true;
        QTest::newRow("openai") << "provider" << "openai" << false;
        QTest::newRow("voice") << "mode" << "voice" << true;
        QTest::newRow("empty") << "mode" << "" << false;
        QTest::newRow("speaking") << "voice" << "speaking" << true;
        QTest::newRow("trailing blank") << "voice" << "idle " << false;
    }

    void rawValues()
    {
        QFETCH(QString, enumeration);
        QFETCH(QString, raw);
        QFETCH(bool, isCase);
        // A case converts back to exactly the raw value it came from.
        auto roundTrip = [](auto parsed) -> std::optional<QString> {
            if (!parsed)
                return std::nullopt;
            return rawValue(*parsed);
        };
        std::optional<QString> found;
        if (enumeration == QLatin1String("status"))
            found = roundTrip(fromRawValue<ArtifactStatus>(raw));
        else if (enumeration == QLatin1String("role"))
            found = roundTrip(fromRawValue<ConversationRole>(raw));
        else if (enumeration == QLatin1String("provider"))
            found = roundTrip(fromRawValue<AssistantProviderKind>(raw));
        else if (enumeration == QLatin1String("mode"))
            found = roundTrip(fromRawValue<InputMode>(raw));
        else
            found = roundTrip(fromRawValue<RealtimeVoiceState>(raw));
        QCOMPARE(found.has_value(), isCase);
        if (found)
            QCOMPARE(*found, raw);
    }

    void allCasesInDeclarationOrder()
    {
        QCOMPARE(allCases<SidebarSection>(), QList<SidebarSection>{SidebarSection::Chat});
        QCOMPARE(allCases<InputMode>(), (QList<InputMode>{InputMode::Quiet, InputMode::Voice}));
        QCOMPARE(allCases<ArtifactKind>(),
                 (QList<ArtifactKind>{ArtifactKind::Markdown, ArtifactKind::Note, ArtifactKind::Progress}));
        QCOMPARE(displayName(ArtifactStatus::NeedsReview), QStringLiteral("Needs Review"));
    }

    void messageEqualityCoversEveryField()
    {
        const auto base = ConversationMessage::make(ConversationRole::User, std::nullopt, QStringLiteral("hi"));
        auto quiet = base;
        quiet.mode = InputMode::Quiet;
        QVERIFY(base != quiet); // absent equals only absent
        auto edited = base;
        edited.content = QStringLiteral("hello");
        QVERIFY(base != edited); // same id, other content: another value
        QVERIFY(base == ConversationMessage(base));

        QSet<ConversationMessage> set{base, quiet, edited, base};
        QCOMPARE(set.size(), 3);
    }

    void artifactAndPhotoEquality()
    {
        const auto a = Artifact::make(ArtifactKind::Note, QStringLiteral("t"), ArtifactStatus::Ready, QStringLiteral("b"));
        auto b = a;
        b.status = ArtifactStatus::NeedsReview;
        QVERIFY(a != b);
        QCOMPARE(QSet<Artifact>({a, b, a}).size(), 2);

        const ImportedPhotoAsset p{QUuid::createUuid(), QUrl::fromLocalFile(QStringLiteral("/p/a.jpg")), QStringLiteral("a")};
        auto q = p;
        q.displayName = QStringLiteral("b");
        QVERIFY(p != q);
        QCOMPARE(QSet<ImportedPhotoAsset>({p, q, p}).size(), 2);
    }
};

QTEST_GUILESS_MAIN(TestRecords)
#include "tst_records.moc"
