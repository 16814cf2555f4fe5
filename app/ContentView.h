#pragma once

#include <QWidget>

#include <functional>

namespace korvane {

class AppIntentRouter;
class AppModel;
class ConversationWorkspaceView;

namespace kit {
class SymbolButton;
}

// The main window's content: the conversation workspace on the left and, while shown, a divider
// and the inspector on the right, the two columns sharing the width. A button (placed in the
// window's tool bar) shows or hides the inspector. It is also where shortcuts of the system reach
// the model: every route the intent router publishes, and the one pending when the view
// appears, is handed to the model.
class ContentView : public QWidget {
    Q_OBJECT
public:
    // Builds the inspector column for the model.
    using InspectorFactory = std::function<QWidget *(AppModel &, QWidget *parent)>;

    ContentView(AppModel &model, AppIntentRouter &router, InspectorFactory makeInspector = {},
                QWidget *parent = nullptr);

    bool isArtifactVisible() const { return m_isArtifactVisible; }
    void setArtifactVisible(bool visible);

    // The show-or-hide button, for the window's tool bar.
    kit::SymbolButton *inspectorButton() const { return m_inspectorButton; }
    ConversationWorkspaceView *workspace() const { return m_workspace; }
    QWidget *inspector() const { return m_inspector; }
    QWidget *divider() const { return m_divider; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void applyPendingRoute();
    void showInspectorButton();

    AppModel &m_model;
    AppIntentRouter &m_router;
    bool m_isArtifactVisible = true;
    ConversationWorkspaceView *m_workspace;
    QWidget *m_divider;
    QWidget *m_inspector;
    kit::SymbolButton *m_inspectorButton;
};

} // namespace korvane
