#pragma once

#include "core/model/AppIntentRouter.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

// What the desktop sees of Korvane from outside the program: two intents that open the
// conversation (one also puts text into the prompt field), two entity types with one-item
// catalogues, the section enumeration and the two shortcuts with their phrases. The intents touch
// nothing but the pending route of the intent router; they send no prompt and store nothing.
namespace korvane::intents {

struct KorvaneSessionEntity {
    QString id;
    QString title;

    static QString typeDisplayName() { return QStringLiteral("Korvane Session"); }
    QString displayTitle() const { return title; }
    std::optional<QString> displaySubtitle() const { return std::nullopt; }
    bool operator==(const KorvaneSessionEntity &) const = default;
};

struct KorvaneArtifactEntity {
    QString id;
    QString title;
    QString kind;

    static QString typeDisplayName() { return QStringLiteral("Korvane Artifact"); }
    QString displayTitle() const { return title; }
    std::optional<QString> displaySubtitle() const { return kind; }
    bool operator==(const KorvaneArtifactEntity &) const = default;
};

// The session entity's query, over its fixed catalogue of one.
struct KorvaneSessionQuery {
    QList<KorvaneSessionEntity> suggestedEntities() const;
    // The one entity when any identifier equals its id exactly; never more than one.
    QList<KorvaneSessionEntity> entities(const QStringList &identifiers) const;
    KorvaneSessionEntity defaultResult() const;
};

struct KorvaneArtifactQuery {
    QList<KorvaneArtifactEntity> suggestedEntities() const;
    QList<KorvaneArtifactEntity> entities(const QStringList &identifiers) const;
};

// The sections an intent can open. Only the conversation exists.
enum class KorvaneSectionIntentValue { Chat };

QString rawValue(KorvaneSectionIntentValue value);
// "chat" gives the conversation, anything else nothing (exact comparison).
std::optional<KorvaneSectionIntentValue> sectionFromRawValue(const QString &raw);
QString sectionTypeDisplayName();
QString displayName(KorvaneSectionIntentValue value);
QList<KorvaneSectionIntentValue> allSections();

// What running an intent gives back: the line spoken or shown, if any.
struct IntentResult {
    std::optional<QString> dialog;
};

struct OpenKorvaneSectionIntent {
    static constexpr bool openAppWhenRun = true;
    static QString title() { return QStringLiteral("Open Korvane Section"); }
    // The one parameter: no default, any of allSections().
    static QString sectionParameterTitle() { return QStringLiteral("Section"); }

    KorvaneSectionIntentValue section = KorvaneSectionIntentValue::Chat;

    // Sets a new route to the conversation, without text. Main thread only.
    IntentResult perform(AppIntentRouter &router = AppIntentRouter::shared()) const;
};

struct CreateKorvaneNoteIntent {
    static constexpr bool openAppWhenRun = true;
    static QString title() { return QStringLiteral("Create Korvane Note"); }
    // The one parameter: no default; in a chain of shortcuts it may take the previous one's result.
    static QString textParameterTitle() { return QStringLiteral("Text"); }
    static constexpr bool textConnectsToPreviousIntentResult = true;

    QString text;

    // Sets a new route to the conversation that pre-fills the prompt with the text exactly as
    // given (empty included) and answers "Opened Korvane.". Nothing is sent. Main thread only.
    IntentResult perform(AppIntentRouter &router = AppIntentRouter::shared()) const;
};

// A shortcut phrase: its literal text, with the application's name put at its end.
struct AppShortcutPhrase {
    QString prefix;
    QString text(const QString &applicationName) const { return prefix + applicationName; }
    bool operator==(const AppShortcutPhrase &) const = default;
};

struct AppShortcut {
    std::variant<OpenKorvaneSectionIntent, CreateKorvaneNoteIntent> intent;
    QList<AppShortcutPhrase> phrases;
    QString shortTitle;
    QString systemImageName;
};

struct KorvaneShortcuts {
    static QList<AppShortcut> appShortcuts();
};

} // namespace korvane::intents
