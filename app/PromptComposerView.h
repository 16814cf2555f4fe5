#pragma once

#include "app/kit/ShapeFrame.h"

#include <QPlainTextEdit>

namespace korvane {

class AppModel;

namespace kit {
class SymbolButton;
}

// The prompt field: plain multi-line text, one to five lines high (longer text scrolls inside),
// with a placeholder. Return submits and Shift+Return starts a new line; while an input method
// is composing, Return belongs to the input method.
class PromptField : public QPlainTextEdit {
    Q_OBJECT
public:
    static constexpr int kMaximumLines = 5;
    static constexpr int kVerticalPadding = 9;

    explicit PromptField(QWidget *parent = nullptr);

    // The number of lines the field is tall enough to show now.
    int visibleLines() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void submitted();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    int contentLines() const;
    void updateHeight();

    bool m_composing = false;
};

// The prompt bar at the bottom of the conversation: a round import button, the prompt field and
// a round send button inside one capsule. The field shows and edits the model's prompt text; the
// buttons, Return and Ctrl+Return hand over to the model, which decides what to do; and each
// change of the model's focus request moves the keyboard focus into the field.
class PromptComposerView : public kit::ShapeFrame {
    Q_OBJECT
public:
    explicit PromptComposerView(AppModel &model, QWidget *parent = nullptr);

    PromptField *field() const { return m_field; }
    kit::SymbolButton *importButton() const { return m_importButton; }
    kit::SymbolButton *sendButton() const { return m_sendButton; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void showPromptText();
    void applyColors();

    AppModel &m_model;
    PromptField *m_field;
    kit::SymbolButton *m_importButton;
    kit::SymbolButton *m_sendButton;
};

} // namespace korvane
