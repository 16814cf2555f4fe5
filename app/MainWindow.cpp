#include "app/MainWindow.h"

#include "app/ConversationWorkspaceView.h"
#include "app/PromptComposerView.h"
#include "app/kit/SymbolButton.h"
#include "core/model/AppModel.h"

#include <QAction>
#include <QCloseEvent>
#include <QMenuBar>
#include <QToolBar>

namespace korvane {

MainWindow::MainWindow(AppModel &model, AppIntentRouter &router, ContentView::InspectorFactory makeInspector,
                       QWidget *parent)
    : QMainWindow(parent), m_model(model)
{
    setWindowTitle(QStringLiteral("Korvane"));
    m_content = new ContentView(model, router, std::move(makeInspector), this);
    m_content->setMinimumSize(kMinimumContentSize);
    setCentralWidget(m_content);

    auto *toolBar = new QToolBar(this);
    toolBar->setObjectName(QStringLiteral("mainToolBar"));
    toolBar->setMovable(false);
    toolBar->setFloatable(false);
    toolBar->toggleViewAction()->setVisible(false);
    setContextMenuPolicy(Qt::NoContextMenu);
    auto *spacer = new QWidget(toolBar);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    toolBar->addWidget(spacer);
    toolBar->addWidget(m_content->inspectorButton());
    addToolBar(Qt::TopToolBarArea, toolBar);

    buildMenus();
    // The keyboard starts in the prompt field: typing is what a new window is for.
    m_content->workspace()->composer()->field()->setFocus(Qt::OtherFocusReason);
}

QAction *MainWindow::addItem(QMenu *menu, const QString &title, const QKeySequence &key, std::function<void()> run)
{
    QAction *item = menu->addAction(title);
    item->setShortcut(key);
    // The keys work wherever the keyboard is in the window, the prompt field included.
    item->setShortcutContext(Qt::WindowShortcut);
    connect(item, &QAction::triggered, this, [run = std::move(run)] { run(); });
    m_actions.append(item);
    return item;
}

void MainWindow::buildMenus()
{
    QMenu *file = menuBar()->addMenu(tr("&File"));
    // "New Session" stands where a desktop program's "New Window" would: there is one main window.
    addItem(file, tr("New Session"), QKeySequence(Qt::CTRL | Qt::Key_N), [this] { m_model.startNewSession(); });
    file->addSeparator();
    addItem(file, tr("Settings…"), QKeySequence(Qt::CTRL | Qt::Key_Comma), [this] { Q_EMIT settingsRequested(); });
    file->addSeparator();
    QAction *quit = addItem(file, tr("Quit"), QKeySequence(Qt::CTRL | Qt::Key_Q), [this] { Q_EMIT quitRequested(); });
    quit->setMenuRole(QAction::QuitRole);

    QMenu *assistant = menuBar()->addMenu(tr("&Assistant"));
    addItem(assistant, tr("Focus Prompt"), QKeySequence(Qt::CTRL | Qt::Key_L),
            [this] { m_model.setShouldFocusPrompt(!m_model.shouldFocusPrompt()); });
    assistant->addSeparator();
    addItem(assistant, tr("Enable Voice"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_V),
            [this] { m_model.setMode(InputMode::Voice); });
    addItem(assistant, tr("Enable Quiet"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Q),
            [this] { m_model.setMode(InputMode::Quiet); });
}

QAction *MainWindow::action(const QString &title) const
{
    for (QAction *item : m_actions) {
        if (item->text() == title)
            return item;
    }
    return nullptr;
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    QMainWindow::closeEvent(event);
    if (event->isAccepted())
        Q_EMIT closed();
}

} // namespace korvane
