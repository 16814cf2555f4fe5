#pragma once

#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace korvane {

// A panel that lets the user choose exactly one folder (no files, no multiple selection). It
// never blocks the window: the choice arrives later in the completion, on the main thread, as
// the folder's URL, or nothing when the user cancelled.
class FolderChooser {
public:
    virtual ~FolderChooser() = default;

    // `prompt` is the confirm button's title, `message` the line shown above the folders.
    virtual void chooseFolder(const QString &prompt, const QString &message,
                              std::function<void(std::optional<QUrl>)> completion) = 0;
};

} // namespace korvane
