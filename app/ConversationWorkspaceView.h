#pragma once

#include "core/records/Enumerations.h"

#include <QColor>
#include <QWidget>

namespace korvane {

class AppModel;
class PromptComposerView;

namespace kit {
class PlainLabel;
class SymbolButton;
} // namespace kit

// The microphone control: a row 340 pixels high across the width it is given, with a round
// button centred in it: a disc with a hairline inner ring, a ring and the "mic.fill" symbol in the
// colour of the voice state. The diameter follows the row's width, between 220 and 310, and the
// button takes clicks only inside its circle.
class MicControlView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 340;

    explicit MicControlView(AppModel &model, QWidget *parent = nullptr);

    // min(max(width × 0.52, 220), 310)
    static int diameterForWidth(int width);
    static QColor stateColor(RealtimeVoiceState state);
    static QString helpText(RealtimeVoiceState state);

    kit::SymbolButton *button() const { return m_button; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void showState();

    AppModel &m_model;
    kit::SymbolButton *m_button;
};

// The voice stage, the main pane of the window: the microphone control, a title and a status
// line that follow the voice state, and the prompt bar at the bottom. It keeps no state: it
// shows the model's voice state and wake-listening flag, and the button asks the model to start
// or end a voice session.
class ConversationWorkspaceView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaximumContentWidth = 620;

    explicit ConversationWorkspaceView(AppModel &model, QWidget *parent = nullptr);

    static QString statusTitle(RealtimeVoiceState state);
    static QString statusSubtitle(RealtimeVoiceState state, bool isWakeWordListening);

    MicControlView *micControl() const { return m_mic; }
    PromptComposerView *composer() const { return m_composer; }
    kit::PlainLabel *titleLabel() const { return m_title; }
    kit::PlainLabel *subtitleLabel() const { return m_subtitle; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void showState();
    void applyBackground();

    AppModel &m_model;
    MicControlView *m_mic;
    kit::PlainLabel *m_title;
    kit::PlainLabel *m_subtitle;
    PromptComposerView *m_composer;
};

} // namespace korvane
