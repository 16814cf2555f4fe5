#include "app/DialogFolderChooser.h"

#include <QDir>
#include <QFileDialog>

namespace korvane {

void DialogFolderChooser::chooseFolder(const QString &prompt, const QString &message,
                                       std::function<void(std::optional<QUrl>)> completion)
{
    auto *dialog = new QFileDialog(m_window, message, QDir::homePath());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    dialog->setLabelText(QFileDialog::Accept, prompt);
    dialog->setWindowModality(Qt::WindowModal);
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, completion = std::move(completion)](int result) {
        const QList<QUrl> chosen = dialog->selectedUrls();
        if (result == QDialog::Accepted && chosen.size() == 1)
            completion(chosen.first());
        else
            completion(std::nullopt);
    });
    dialog->open();
}

} // namespace korvane
