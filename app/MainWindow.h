#pragma once

#include "app/ContentView.h"

#include <QMainWindow>

class QAction;

namespace korvane {

class AppIntentRouter;
class AppModel;

// The main window "Korvane": the content view, a tool bar holding the inspector button, and the
// menus. File holds "New Session", "Settings…" and "Quit" (Linux has no application menu);
// Assistant holds "Focus Prompt", "Enable Voice" and "Enable Quiet". Each menu item acts on the
// model at the moment it is chosen and is never disabled.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    static constexpr QSize kMinimumContentSize{1120, 720};

    MainWindow(AppModel &model, AppIntentRouter &router, ContentView::InspectorFactory makeInspector = {},
               QWidget *parent = nullptr);

    ContentView *contentView() const { return m_content; }
    // The menu item with this title, in any menu.
    QAction *action(const QString &title) const;

Q_SIGNALS:
    void settingsRequested();
    void quitRequested();
    // The window was closed; the program ends with it, so no microphone listens without a
    // window to show it.
    void closed();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void buildMenus();
    QAction *addItem(QMenu *menu, const QString &title, const QKeySequence &key, std::function<void()> run);

    AppModel &m_model;
    ContentView *m_content;
    QList<QAction *> m_actions;
};

} // namespace korvane
