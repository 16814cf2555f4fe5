#pragma once

#include "platform/FolderChooser.h"

#include <QList>
#include <QString>

namespace korvane {

// A folder chooser without a window: it answers with the folder set beforehand (or cancels when
// none is set) from the event loop, and remembers what each panel asked.
class SimulatedFolderChooser final : public FolderChooser {
public:
    struct Shown {
        QString prompt;
        QString message;
    };

    // The next panels answer with this folder; nothing makes them cancel.
    void setAnswer(std::optional<QUrl> folder) { m_answer = std::move(folder); }
    const QList<Shown> &shown() const { return m_shown; }

    void chooseFolder(const QString &prompt, const QString &message,
                      std::function<void(std::optional<QUrl>)> completion) override;

private:
    std::optional<QUrl> m_answer;
    QList<Shown> m_shown;
};

} // namespace korvane
