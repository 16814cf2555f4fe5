// The main window's widgets, driven with key and mouse events on the offscreen platform: the
// menus and their keys, the prompt composer, the microphone control in each voice state, the
// inspector button and the intent routes. The model runs on fakes (tests/model/ModelFakes.h).

#include "../model/ModelFakes.h"

#include "app/AppWindowActivation.h"
#include "app/ContentView.h"
#include "app/ConversationWorkspaceView.h"
#include "app/MainWindow.h"
#include "app/PromptComposerView.h"
#include "app/kit/PlainLabel.h"
#include "app/kit/PlainText.h"
#include "app/kit/SymbolButton.h"
#include "app/kit/Theme.h"
#include "core/model/AppIntentRouter.h"
#include "platform/simulated/SimulatedDesktop.h"

#include <QAction>
#include <QApplication>
#include <QMenuBar>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

using namespace korvane;
using namespace korvane::test;

namespace {

// A model on fakes and the main window showing it.
struct Fixture {
    FakeServices fakes;
    AppModel model{fakes.services()};
    AppIntentRouter router;
    MainWindow window{model, router};

    Fixture()
    {
        window.resize(window.minimumSizeHint());
        window.show();
        window.activateWindow();
    }
    ContentView &content() { return *window.contentView(); }
    ConversationWorkspaceView &workspace() { return *content().workspace(); }
    PromptComposerView &composer() { return *workspace().composer(); }
    PromptField &field() { return *composer().field(); }
    kit::SymbolButton &mic() { return *workspace().micControl()->button(); }
    QStringList userMessages() const
    {
        QStringList texts;
        for (const ConversationMessage &message : model.messages()) {
            if (message.role == ConversationRole::User)
                texts.append(message.content);
        }
        return texts;
    }
};

} // namespace

class TestWindow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void menusHoldTheirItemsAndKeys()
    {
        Fixture f;
        QStringList menus;
        QStringList items;
        for (QAction *menuAction : f.window.menuBar()->actions()) {
            menus.append(menuAction->text());
            for (QAction *item : menuAction->menu()->actions())
                items.append(item->isSeparator() ? QStringLiteral("-")
                                                 : item->text() + u' ' + item->shortcut().toString());
        }
        QCOMPARE(menus, QStringList({QStringLiteral("&File"), QStringLiteral("&Assistant")}));
        // No "New Window": there is one main window, and New Session stands in that place.
        QCOMPARE(items, QStringList({QStringLiteral("New Session Ctrl+N"), QStringLiteral("-"),
                                     QStringLiteral("Settings… Ctrl+,"), QStringLiteral("-"),
                                     QStringLiteral("Quit Ctrl+Q"), QStringLiteral("Focus Prompt Ctrl+L"),
                                     QStringLiteral("-"), QStringLiteral("Enable Voice Ctrl+Shift+V"),
                                     QStringLiteral("Enable Quiet Ctrl+Shift+Q")}));
    }

    // The keys work while the keyboard is in the prompt field, and they act on the model.
    void menuKeysActOnTheModelFromThePromptField()
    {
        Fixture f;
        QVERIFY(QTest::qWaitForWindowActive(&f.window));
        f.field().setFocus();
        QSignalSpy settings(&f.window, &MainWindow::settingsRequested);
        QSignalSpy quit(&f.window, &MainWindow::quitRequested);

        QTest::keyClick(&f.field(), Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(f.model.inputMode(), InputMode::Voice);
        QTRY_COMPARE(f.fakes.voice.starts, 1);
        QTest::keyClick(&f.field(), Qt::Key_Q, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(f.model.inputMode(), InputMode::Quiet);
        QCOMPARE(quit.count(), 0);

        f.model.setPromptText(QStringLiteral("next photo"));
        f.model.submitPrompt();
        QTRY_VERIFY(!f.model.messages().isEmpty());
        QTest::keyClick(&f.field(), Qt::Key_N, Qt::ControlModifier);
        QVERIFY(f.model.messages().isEmpty());

        QTest::keyClick(&f.field(), Qt::Key_Comma, Qt::ControlModifier);
        QCOMPARE(settings.count(), 1);
        QTest::keyClick(&f.field(), Qt::Key_Q, Qt::ControlModifier);
        QCOMPARE(quit.count(), 1);
    }

    // Each choice flips the flag and each flip focuses the field, whichever way it went.
    void focusPromptTwiceFocusesTwice()
    {
        Fixture f;
        QVERIFY(QTest::qWaitForWindowActive(&f.window));
        for (const bool expected : {true, false}) {
            f.composer().sendButton()->setFocus();
            QVERIFY(!f.field().hasFocus());
            QTest::keyClick(f.composer().sendButton(), Qt::Key_L, Qt::ControlModifier);
            QCOMPARE(f.model.shouldFocusPrompt(), expected);
            QVERIFY(f.field().hasFocus());
        }
    }

    void returnSubmitsAndShiftReturnStartsALine()
    {
        Fixture f;
        QVERIFY(QTest::qWaitForWindowActive(&f.window));
        f.field().setFocus();
        QTest::keyClicks(&f.field(), QStringLiteral("next"));
        QTest::keyClick(&f.field(), Qt::Key_Return, Qt::ShiftModifier);
        QTest::keyClicks(&f.field(), QStringLiteral("photo"));
        // A line feed, not Qt's line separator, goes into the model's text.
        QCOMPARE(f.model.promptText(), QStringLiteral("next\nphoto"));
        QTest::keyClick(&f.field(), Qt::Key_Return);
        QCOMPARE(f.userMessages(), QStringList{QStringLiteral("next\nphoto")});
        QCOMPARE(f.model.promptText(), QString());
        QCOMPARE(f.field().toPlainText(), QString());
    }

    void sendButtonAndCtrlReturnSubmitToo()
    {
        Fixture f;
        QVERIFY(QTest::qWaitForWindowActive(&f.window));
        f.fakes.computerUse.commandWords = {QStringLiteral("one"), QStringLiteral("two")};
        f.model.setPromptText(QStringLiteral("one"));
        QCOMPARE(f.field().toPlainText(), QStringLiteral("one"));
        QTest::mouseClick(f.composer().sendButton(), Qt::LeftButton);
        QTRY_VERIFY(!f.model.isResponding());
        // Ctrl+Return sends from anywhere in the window, here with the microphone focused.
        f.model.setPromptText(QStringLiteral("two"));
        f.mic().setFocus();
        QTest::keyClick(&f.mic(), Qt::Key_Return, Qt::ControlModifier);
        QCOMPARE(f.userMessages(), QStringList({QStringLiteral("one"), QStringLiteral("two")}));
        QCOMPARE(f.fakes.voice.starts, 0);
        QTRY_VERIFY(!f.model.isResponding());
        // And from the field itself, once, without a line break.
        f.field().setFocus();
        QTest::keyClicks(&f.field(), QStringLiteral("one"));
        QTest::keyClick(&f.field(), Qt::Key_Return, Qt::ControlModifier);
        QCOMPARE(f.userMessages(), QStringList({QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("one")}));
        QCOMPARE(f.field().toPlainText(), QString());
    }

    void nothingIsSubmittedWhileAResponseRuns()
    {
        Fixture f;
        QVERIFY(QTest::qWaitForWindowActive(&f.window));
        f.fakes.computerUse.gate.closed = true;
        f.field().setFocus();
        QTest::keyClicks(&f.field(), QStringLiteral("next photo"));
        QTest::keyClick(&f.field(), Qt::Key_Return);
        QVERIFY(f.model.isResponding());
        QTest::keyClicks(&f.field(), QStringLiteral("next photo"));
        QTest::keyClick(&f.field(), Qt::Key_Return);
        QTest::mouseClick(f.composer().sendButton(), Qt::LeftButton);
        // The second prompt stays in the field, unsent.
        QCOMPARE(f.userMessages().size(), 1);
        QCOMPARE(f.field().toPlainText(), QStringLiteral("next photo"));
        f.fakes.computerUse.gate.open();
        QTRY_VERIFY(!f.model.isResponding());
    }

    void returnWhileAnInputMethodComposesDoesNotSubmit()
    {
        Fixture f;
        QVERIFY(QTest::qWaitForWindowActive(&f.window));
        f.field().setFocus();
        f.model.setPromptText(QStringLiteral("next photo"));
        QInputMethodEvent composing(QStringLiteral("ka"), {});
        QApplication::sendEvent(&f.field(), &composing);
        QTest::keyClick(&f.field(), Qt::Key_Return);
        QVERIFY(f.userMessages().isEmpty());
        QInputMethodEvent committed;
        committed.setCommitString(QString());
        QApplication::sendEvent(&f.field(), &committed);
        QTest::keyClick(&f.field(), Qt::Key_Return);
        QCOMPARE(f.userMessages(), QStringList{QStringLiteral("next photo")});
    }

    // Up to five lines all show, none scrolled away; beyond that the text scrolls inside.
    void fieldGrowsToFiveLinesAndNoFurther()
    {
        Fixture f;
        QScrollBar *scroll = f.field().verticalScrollBar();
        f.model.setPromptText(QStringLiteral("1"));
        const int oneLine = f.field().height();
        QCOMPARE(scroll->maximum(), 0);
        f.model.setPromptText(QStringLiteral("1\n2\n3"));
        QCOMPARE(f.field().visibleLines(), 3);
        QVERIFY(f.field().height() > oneLine);
        QCOMPARE(scroll->maximum(), 0);
        f.model.setPromptText(QStringLiteral("1\n2\n3\n4\n5"));
        const int fiveLines = f.field().height();
        QCOMPARE(scroll->maximum(), 0);
        f.model.setPromptText(QStringLiteral("1\n2\n3\n4\n5\n6\n7"));
        QCOMPARE(f.field().visibleLines(), 5);
        QCOMPARE(f.field().height(), fiveLines);
        QCOMPARE(scroll->maximum(), 2);
        QCOMPARE(scroll->value(), 2);
    }

    void composerButtonsShowTheirSymbolsAndHelp()
    {
        Fixture f;
        QCOMPARE(f.composer().importButton()->symbolName(), QStringLiteral("plus"));
        QCOMPARE(kit::help(f.composer().importButton()), QStringLiteral("Import Photos"));
        QCOMPARE(f.composer().sendButton()->symbolName(), QStringLiteral("paperplane.fill"));
        QCOMPARE(kit::help(f.composer().sendButton()), QStringLiteral("Send"));
        QCOMPARE(f.field().placeholderText(), QStringLiteral("Ask Korvane"));
        // The import button opens the chooser even while a request runs.
        f.fakes.computerUse.gate.closed = true;
        f.model.setPromptText(QStringLiteral("next photo"));
        f.model.submitPrompt();
        QTest::mouseClick(f.composer().importButton(), Qt::LeftButton);
        QCOMPARE(f.fakes.folderChooser.shown().size(), 1);
        f.fakes.computerUse.gate.open();
        QTRY_VERIFY(!f.model.isResponding());
    }

    void micControlFollowsTheVoiceState_data()
    {
        QTest::addColumn<RealtimeVoiceState>("state");
        QTest::addColumn<kit::NamedColor>("color");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("subtitle");
        QTest::addColumn<QString>("help");
        const QString stop = QStringLiteral("Stop Computer Use Voice");
        QTest::newRow("connecting") << RealtimeVoiceState::Connecting << kit::NamedColor::Orange << "Connecting"
                                    << "Starting GPT Realtime 2." << stop;
        QTest::newRow("recording") << RealtimeVoiceState::Recording << kit::NamedColor::Green << "Listening"
                                   << "Speak naturally. Korvane is listening." << stop;
        QTest::newRow("speaking") << RealtimeVoiceState::Speaking << kit::NamedColor::Cyan << "Responding"
                                  << "Response is playing and updating the artifact." << stop;
        QTest::newRow("failed") << RealtimeVoiceState::Failed << kit::NamedColor::Red << "Voice Failed"
                                << "Check configuration and try again." << stop;
        QTest::newRow("idle") << RealtimeVoiceState::Idle << kit::NamedColor::Blue << "Ready"
                              << "Use voice or type a prompt." << "Start Computer Use Voice";
    }
    void micControlFollowsTheVoiceState()
    {
        QFETCH(RealtimeVoiceState, state);
        QFETCH(kit::NamedColor, color);
        QFETCH(QString, title);
        QFETCH(QString, subtitle);
        QFETCH(QString, help);
        Fixture f;
        // From idle the session first goes elsewhere, so that idle itself is a change too.
        f.fakes.voice.onStateChange(state == RealtimeVoiceState::Idle ? RealtimeVoiceState::Recording : state);
        f.fakes.voice.onStateChange(state);
        QTRY_COMPARE(f.model.realtimeVoiceState(), state);
        QCOMPARE(f.mic().symbolName(), QStringLiteral("mic.fill"));
        QCOMPARE(f.mic().symbolColor(), kit::theme::named(color));
        QCOMPARE(f.mic().ringColor(), kit::theme::named(color));
        QCOMPARE(kit::help(&f.mic()), help);
        QCOMPARE(f.workspace().titleLabel()->text(), title);
        QCOMPARE(f.workspace().subtitleLabel()->text(), subtitle);
        QCOMPARE(f.workspace().subtitleLabel()->textFormat(), Qt::PlainText);
        // Every state's click goes to the model, which decides between start and stop.
        const int before = f.fakes.voice.starts;
        QTest::mouseClick(&f.mic(), Qt::LeftButton);
        QTRY_COMPARE(f.fakes.voice.starts, before + 1);
    }

    void idleNamesTheWakePhraseWhileItListens()
    {
        Fixture f;
        f.fakes.wake->onListeningStateChange(true);
        QTRY_COMPARE(f.workspace().subtitleLabel()->text(), QStringLiteral("Say \"Hey Korva\" or type a prompt."));
        f.fakes.wake->onListeningStateChange(false);
        QTRY_COMPARE(f.workspace().subtitleLabel()->text(), QStringLiteral("Use voice or type a prompt."));
    }

    void micDiameterFollowsTheRowWidth_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("diameter");
        QTest::newRow("narrow: raised to the minimum") << 300 << 220;
        QTest::newRow("between") << 500 << 260;
        QTest::newRow("wide: lowered to the maximum") << 1000 << 310;
    }
    void micDiameterFollowsTheRowWidth()
    {
        QFETCH(int, width);
        QFETCH(int, diameter);
        QCOMPARE(MicControlView::diameterForWidth(width), diameter);
        FakeServices fakes;
        AppModel model(fakes.services());
        MicControlView row(model);
        row.resize(width, MicControlView::kRowHeight);
        row.show();
        QCOMPARE(row.button()->diameter(), diameter);
        QVERIFY(row.button()->height() <= MicControlView::kRowHeight);
    }

    void micClickOutsideTheCircleDoesNothing()
    {
        Fixture f;
        kit::SymbolButton &mic = f.mic();
        const QPoint corner(mic.width() / 2 - int(mic.diameter() * 0.48), mic.height() / 2 - int(mic.diameter() * 0.48));
        QTest::mouseClick(&mic, Qt::LeftButton, {}, corner);
        QTest::qWait(20);
        QCOMPARE(f.fakes.voice.starts, 0);
        QTest::mouseClick(&mic, Qt::LeftButton, {}, QPoint(mic.width() / 2, mic.height() / 2 - mic.diameter() / 2 + 4));
        QTRY_COMPARE(f.fakes.voice.starts, 1);
    }

    void inspectorButtonHidesAndShowsTheInspector()
    {
        Fixture f;
        kit::SymbolButton *button = f.content().inspectorButton();
        QVERIFY(f.content().inspector()->isVisible());
        QCOMPARE(button->symbolName(), QStringLiteral("arrow.down.right.and.arrow.up.left"));
        QCOMPARE(kit::help(button), QStringLiteral("Collapse Artifact"));
        // The two columns share the width.
        QVERIFY(qAbs(f.workspace().width() - f.content().inspector()->width()) <= 2);

        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(!f.content().inspector()->isVisible());
        QVERIFY(!f.content().divider()->isVisible());
        QCOMPARE(button->symbolName(), QStringLiteral("arrow.up.left.and.arrow.down.right"));
        QCOMPARE(kit::help(button), QStringLiteral("Expand Artifact"));
        QTRY_COMPARE(f.workspace().width(), f.content().width());

        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(f.content().inspector()->isVisible());
        QVERIFY(f.content().divider()->isVisible());
        QCOMPARE(button->symbolName(), QStringLiteral("arrow.down.right.and.arrow.up.left"));
    }

    void windowKeepsItsMinimumContentSize()
    {
        Fixture f;
        QCOMPARE(f.window.windowTitle(), QStringLiteral("Korvane"));
        f.window.resize(400, 300);
        QVERIFY(f.content().width() >= MainWindow::kMinimumContentSize.width());
        QVERIFY(f.content().height() >= MainWindow::kMinimumContentSize.height());
    }

    void intentRoutesReachTheModel()
    {
        FakeServices fakes;
        AppModel model(fakes.services());
        AppIntentRouter router;
        AppIntentRoute pending;
        pending.prefilledPrompt = QStringLiteral("Make a note");
        router.setPendingRoute(pending);
        // A route pending before the window appears fills the field when it does.
        MainWindow window(model, router);
        QCOMPARE(model.promptText(), QString());
        window.show();
        QCOMPARE(model.promptText(), QStringLiteral("Make a note"));
        QCOMPARE(window.contentView()->workspace()->composer()->field()->toPlainText(), QStringLiteral("Make a note"));

        // A new route while the window is shown is applied at once, even with the same text.
        model.setPromptText(QStringLiteral("typed over"));
        const bool focusBefore = model.shouldFocusPrompt();
        AppIntentRoute again;
        again.prefilledPrompt = QStringLiteral("Make a note");
        router.setPendingRoute(again);
        QCOMPARE(model.promptText(), QStringLiteral("Make a note"));
        QCOMPARE(model.shouldFocusPrompt(), !focusBefore);
        QVERIFY(fakes.computerUse.executed.isEmpty());

        // Each new appearance applies the route that stays pending.
        window.hide();
        model.setPromptText(QStringLiteral("typed over"));
        window.show();
        QCOMPARE(model.promptText(), QStringLiteral("Make a note"));
    }

    // The wake phrase brings a minimised window back and activates the application.
    void windowActivationRestoresAndRaises()
    {
        Fixture f;
        SimulatedDesktop desktop;
        SimulatedWorkspace workspace(desktop);
        AppWindowActivation activation(workspace);
        f.window.showMinimized();
        QVERIFY(f.window.isMinimized());
        activation.activateAppWindows();
        QVERIFY(!f.window.isMinimized());
        QVERIFY(f.window.isVisible());
        QCOMPARE(desktop.log().count(QStringLiteral("activate-self")), 1);
    }

    void closingTheWindowSaysSo()
    {
        Fixture f;
        QSignalSpy closed(&f.window, &MainWindow::closed);
        f.window.close();
        QCOMPARE(closed.count(), 1);
    }
};

QTEST_MAIN(TestWindow)
#include "tst_window.moc"
