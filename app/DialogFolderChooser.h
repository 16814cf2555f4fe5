#pragma once

#include "platform/FolderChooser.h"

#include <QPointer>

class QFileDialog;
class QWidget;

namespace korvane {

// The folder chooser of the window: a file dialog for exactly one folder, shown over the main
// window without blocking it. The choice arrives in the completion when the dialog closes.
class DialogFolderChooser final : public FolderChooser {
public:
    // The dialog opens over `window`'s window, when given.
    void setWindow(QWidget *window) { m_window = window; }

    void chooseFolder(const QString &prompt, const QString &message,
                      std::function<void(std::optional<QUrl>)> completion) override;

private:
    QPointer<QWidget> m_window;
};

} // namespace korvane
