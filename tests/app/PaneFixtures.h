#pragma once

// A model wired to fakes for the panes' widget tests, with helpers that put replies, artifacts
// and imported photos into it the way the application does.

#include "tests/app/PhotoFixtures.h"
#include "tests/model/ModelFakes.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QTemporaryDir>

#include <memory>

namespace korvane::test {

struct PaneFixture {
    FakeServices fakes;
    AppModel model{fakes.services()};
    QTemporaryDir folder;

    void submit(const QString &prompt)
    {
        model.setPromptText(prompt);
        model.submitPrompt();
        VirtualClock::settle();
    }

    // The text assistant answers the next prompt with `content` and these artifacts.
    void reply(const QString &content, const QList<Artifact> &artifacts = {})
    {
        fakes.assistant.response = {ConversationMessage::make(ConversationRole::Assistant, InputMode::Quiet, content),
                                    artifacts, std::nullopt};
        submit(QStringLiteral("tell me something"));
    }

    // Writes the files into the folder and imports it; the plug-in reports success.
    void importPhotos(const QList<std::pair<QString, QByteArray>> &files)
    {
        for (const auto &[name, content] : files)
            writeFile(folder.filePath(name), content);
        fakes.lightroom.reply = QStringLiteral("Lightroom Classic: Imported %1 photos from folder").arg(files.size());
        submit(QStringLiteral("import photos from ") + folder.path());
    }

    QString photoPath(const QString &name) const { return QDir::cleanPath(folder.filePath(name)); }
};

// A small JPEG, as a file's content.
inline QByteArray jpegBytes(int width = 120, int height = 80)
{
    return jpegWithOrientation(halvesImage(width, height), 1);
}

} // namespace korvane::test
