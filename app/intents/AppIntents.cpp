#include "app/intents/AppIntents.h"

#include <QCoreApplication>
#include <QThread>

namespace korvane::intents {

namespace {

const KorvaneSessionEntity kSession{QStringLiteral("chat"), QStringLiteral("Lightroom")};
const KorvaneArtifactEntity kArtifact{QStringLiteral("lightroom-status"), QStringLiteral("Lightroom Status"),
                                      QStringLiteral("Markdown")};

template <typename Entity>
QList<Entity> matching(const Entity &entity, const QStringList &identifiers)
{
    if (identifiers.contains(entity.id, Qt::CaseSensitive))
        return {entity};
    return {};
}

// The router is observed by the window, so routes are set where the window lives.
void assertMainThread()
{
    Q_ASSERT(!QCoreApplication::instance() || QThread::currentThread() == QCoreApplication::instance()->thread());
}

} // namespace

QList<KorvaneSessionEntity> KorvaneSessionQuery::suggestedEntities() const { return {kSession}; }
QList<KorvaneSessionEntity> KorvaneSessionQuery::entities(const QStringList &identifiers) const
{
    return matching(kSession, identifiers);
}
KorvaneSessionEntity KorvaneSessionQuery::defaultResult() const { return kSession; }

QList<KorvaneArtifactEntity> KorvaneArtifactQuery::suggestedEntities() const { return {kArtifact}; }
QList<KorvaneArtifactEntity> KorvaneArtifactQuery::entities(const QStringList &identifiers) const
{
    return matching(kArtifact, identifiers);
}

QString rawValue(KorvaneSectionIntentValue) { return QStringLiteral("chat"); }

std::optional<KorvaneSectionIntentValue> sectionFromRawValue(const QString &raw)
{
    if (raw == QLatin1String("chat"))
        return KorvaneSectionIntentValue::Chat;
    return std::nullopt;
}

QString sectionTypeDisplayName() { return QStringLiteral("Korvane Section"); }
QString displayName(KorvaneSectionIntentValue) { return QStringLiteral("Lightroom"); }
QList<KorvaneSectionIntentValue> allSections() { return {KorvaneSectionIntentValue::Chat}; }

IntentResult OpenKorvaneSectionIntent::perform(AppIntentRouter &router) const
{
    assertMainThread();
    // With one section there is nothing to choose: the route always shows the conversation.
    router.setPendingRoute(AppIntentRoute{QUuid::createUuid(), SidebarSection::Chat, std::nullopt});
    return {};
}

IntentResult CreateKorvaneNoteIntent::perform(AppIntentRouter &router) const
{
    assertMainThread();
    router.setPendingRoute(AppIntentRoute{QUuid::createUuid(), SidebarSection::Chat, text});
    return {QStringLiteral("Opened Korvane.")};
}

QList<AppShortcut> KorvaneShortcuts::appShortcuts()
{
    return {
        {OpenKorvaneSectionIntent{},
         {{QStringLiteral("Open ")}, {QStringLiteral("Open Chat in ")}},
         QStringLiteral("Open Korvane"),
         QStringLiteral("message")},
        {CreateKorvaneNoteIntent{},
         {{QStringLiteral("Create a note in ")}, {QStringLiteral("Save this to ")}},
         QStringLiteral("Create Note"),
         QStringLiteral("square.and.pencil")},
    };
}

} // namespace korvane::intents
