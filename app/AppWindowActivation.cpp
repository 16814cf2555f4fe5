#include "app/AppWindowActivation.h"

#include "platform/Workspace.h"

#include <QApplication>
#include <QWidget>

namespace korvane {

void AppWindowActivation::activateAppWindows()
{
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (!window->isWindow() || !window->isVisible() || window->windowType() == Qt::ToolTip
            || window->windowType() == Qt::Popup)
            continue;
        if (window->isMinimized())
            window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
        window->raise();
        window->activateWindow();
    }
    m_workspace.activateSelf();
}

} // namespace korvane
