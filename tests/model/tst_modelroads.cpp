// The typed prompt's Lightroom roads end to end: the model works through the real Lightroom
// service, which installs the real plug-in into a temporary home where korvane-pluginhost runs
// it on port 54321. Each road is checked by what the model shows and by the host's catalog.

#include "LightroomRoads.h"

#include "core/model/AppModel.h"
#include "tests/support/TestSupport.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

using namespace korvane;
using namespace korvane::test;

namespace {

QJsonObject catalogPhoto(const QJsonObject &catalog, const QString &path)
{
    for (const QJsonValue value : catalog.value(QStringLiteral("photos")).toArray()) {
        if (value.toObject().value(QStringLiteral("path")).toString() == path)
            return value.toObject();
    }
    return {};
}

} // namespace

class ModelRoadsTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_photos;
    LightroomRoads m_roads;
    FakeServices m_fakes;
    std::unique_ptr<AppModel> m_model;
    PluginHostProcess *m_host = nullptr;

    // Sends a prompt and waits, for a bound of real time, until its road has reported. With
    // `passTime`, virtual time moves on meanwhile, so the bridge's pauses and time-outs pass at
    // once; without it they never fire, so a reply from the host is never overtaken by a time-out.
    bool run(const QString &prompt, bool passTime = false)
    {
        m_model->setPromptText(prompt);
        m_model->submitPrompt();
        QDeadlineTimer bound(std::chrono::seconds(20));
        while (m_model->isResponding() && !bound.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
            if (passTime)
                m_roads.clock.advance(std::chrono::milliseconds(100));
        }
        return !m_model->isResponding();
    }

    QString lastMessage() const { return m_model->messages().last().content; }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_roads.start());
        m_host = m_roads.host.get();
        m_model = std::make_unique<AppModel>(m_roads.services(m_fakes));
    }

    void cleanupTestCase()
    {
        m_model.reset();
        if (m_host)
            m_host->stop();
    }

    void connectionTestFindsThePlugin()
    {
        QVERIFY(run(QStringLiteral("Test Lightroom connection")));
        QCOMPARE(lastMessage(), QStringLiteral("Connected to Lightroom Classic plugin."));
    }

    void importFillsTheCatalogAndTheTrayThenARatingReachesTheSelectedPhotos()
    {
        for (const char *name : {"IMG_10.jpg", "IMG_2.jpg", "notes.txt"})
            QFile(m_photos.filePath(QString::fromLatin1(name))).open(QIODevice::WriteOnly);
        const QString folder = QDir::cleanPath(m_photos.path());
        const QString two = folder + QStringLiteral("/IMG_2.jpg"), ten = folder + QStringLiteral("/IMG_10.jpg");

        QVERIFY(run(QStringLiteral("Import photos from \"%1/\".").arg(folder)));
        QVERIFY2(lastMessage().startsWith(QStringLiteral("Lightroom Classic: Imported")), qPrintable(lastMessage()));
        const QList<ImportedPhotoAsset> tray = m_model->importedPhotos();
        QCOMPARE(tray.size(), 2);
        QCOMPARE(tray.at(0).url.toLocalFile(), two);
        QCOMPARE(tray.at(1).url.toLocalFile(), ten);
        QCOMPARE(m_model->selectedImportedPhotos(), tray);
        std::optional<QJsonObject> catalog = m_host->catalog();
        QVERIFY(catalog);
        QVERIFY(!catalogPhoto(*catalog, two).isEmpty());
        QVERIFY(!catalogPhoto(*catalog, ten).isEmpty());

        // Only the photo selected in the tray gets the stars, whatever Lightroom has selected.
        m_model->selectImportedPhoto(tray.at(1), false);
        QVERIFY(run(QStringLiteral("rate the selected 4 stars")));
        QVERIFY2(lastMessage().startsWith(QStringLiteral("Lightroom Classic:")), qPrintable(lastMessage()));
        QVERIFY(m_model->selectedArtifact()->body.endsWith(QStringLiteral("\n\nPhotos targeted: 1")));
        catalog = m_host->catalog();
        QVERIFY(catalog);
        QCOMPARE(catalogPhoto(*catalog, ten).value(QStringLiteral("rating")).toInt(), 4);
        QVERIFY(catalogPhoto(*catalog, two).value(QStringLiteral("rating")).toInt() != 4);
    }

    void directCommandAndAssistantActionReachThePlugin()
    {
        m_host->sendControl(QStringLiteral("select ") + QDir::cleanPath(m_photos.filePath(QStringLiteral("IMG_2.jpg"))));
        QVERIFY(m_host->waitForLine(QStringLiteral("ok: select")));
        QVERIFY(run(QStringLiteral("next photo")));
        const QList<ConversationMessage> messages = m_model->messages();
        QVERIFY2(lastMessage().startsWith(QStringLiteral("Lightroom Classic:")), qPrintable(lastMessage()));
        QCOMPARE(messages.at(messages.size() - 2).content, lastMessage());

        // The assistant's action works on Lightroom's own active photo, not on the tray.
        AssistantAction action;
        action.type = QStringLiteral(" LR_SET_RATING ");
        action.value = 2;
        m_fakes.assistant.response = {
            ConversationMessage::make(ConversationRole::Assistant, InputMode::Quiet, QStringLiteral("Rating it.")),
            {}, action};
        QVERIFY(run(QStringLiteral("give the current photo two stars please")));
        QVERIFY2(lastMessage().startsWith(QStringLiteral("Lightroom Classic:")), qPrintable(lastMessage()));
        const std::optional<QJsonObject> catalog = m_host->catalog();
        QVERIFY(catalog);
        const qint64 active = catalog->value(QStringLiteral("activePhoto")).toInteger();
        bool rated = false;
        for (const QJsonValue value : catalog->value(QStringLiteral("photos")).toArray()) {
            if (value.toObject().value(QStringLiteral("localIdentifier")).toInteger() == active)
                rated = value.toObject().value(QStringLiteral("rating")).toInt() == 2;
        }
        QVERIFY2(rated, QJsonDocument(*catalog).toJson().constData());
    }

    // Last: it stops the host.
    void connectionTestWithoutThePlugin()
    {
        QVERIFY(m_host->stop());
        QVERIFY(run(QStringLiteral("check lightroom connection"), true));
        QCOMPARE(lastMessage(), QStringLiteral("Lightroom Classic plugin is not connected. Open Korvane Settings, "
                                               "choose Reveal Installed Plugin, then add that Korvane.lrplugin folder "
                                               "in Lightroom Classic > File > Plug-in Manager."));
    }
};

QTEST_GUILESS_MAIN(ModelRoadsTest)
#include "tst_modelroads.moc"
