#include "platform/simulated/SimulatedFolderChooser.h"

#include <QCoreApplication>
#include <QTimer>

namespace korvane {

void SimulatedFolderChooser::chooseFolder(const QString &prompt, const QString &message,
                                          std::function<void(std::optional<QUrl>)> completion)
{
    m_shown.append({prompt, message});
    // Like a real panel, the answer comes after the call has returned.
    QTimer::singleShot(0, QCoreApplication::instance(),
                       [answer = m_answer, completion = std::move(completion)]() { completion(answer); });
}

} // namespace korvane
