#include "app/PromptComposerView.h"

#include "app/kit/PlainText.h"
#include "app/kit/SymbolButton.h"
#include "app/kit/TextStyles.h"
#include "app/kit/Theme.h"
#include "core/model/AppModel.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QShortcut>
#include <QTextBlock>
#include <QTextLayout>

#include <cmath>

namespace korvane {

using kit::Hierarchy;
namespace theme = kit::theme;

namespace {

constexpr int kIconDiameter = 38;
constexpr int kIconFontSize = 14;

bool isReturn(const QKeyEvent *event)
{
    return event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
}

kit::SymbolButton *makeComposerIcon(const QString &symbol, const QString &help, QWidget *parent)
{
    auto *button = new kit::SymbolButton(symbol, kIconFontSize, parent);
    button->setRoundFace(kIconDiameter, theme::controlBackground(), theme::hierarchical(Hierarchy::Quaternary));
    button->setSymbolColor(theme::hierarchical(Hierarchy::Primary));
    kit::setHelp(button, help);
    return button;
}

} // namespace

PromptField::PromptField(QWidget *parent) : QPlainTextEdit(parent)
{
    setFrameShape(QFrame::NoFrame);
    setPlaceholderText(tr("Ask Korvane"));
    setTabChangesFocus(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    document()->setDocumentMargin(0);
    setViewportMargins(0, kVerticalPadding, 0, kVerticalPadding);
    // No background of its own: the capsule behind shows through.
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            &PromptField::updateHeight);
    updateHeight();
}

int PromptField::contentLines() const
{
    int lines = 0;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        const QTextLayout *layout = block.layout();
        lines += layout && layout->lineCount() > 0 ? layout->lineCount() : 1;
    }
    return std::max(lines, 1);
}

int PromptField::visibleLines() const
{
    return std::clamp(contentLines(), 1, kMaximumLines);
}

QSize PromptField::sizeHint() const
{
    // The field lays out each line at the font's line spacing rounded up, and counts a line as
    // shown only when one pixel is left below it; any less, and the top line scrolls away, even
    // when the text is a single line.
    const int lineHeight = int(std::ceil(QFontMetricsF(font()).lineSpacing()));
    const int height = visibleLines() * lineHeight + 1 + 2 * kVerticalPadding + 2 * frameWidth();
    return {QPlainTextEdit::sizeHint().width(), height};
}

QSize PromptField::minimumSizeHint() const
{
    return {40, sizeHint().height()};
}

void PromptField::updateHeight()
{
    const int height = sizeHint().height();
    if (height != this->height()) {
        setFixedHeight(height);
        updateGeometry();
    }
}

void PromptField::resizeEvent(QResizeEvent *event)
{
    QPlainTextEdit::resizeEvent(event);
    updateHeight();
}

void PromptField::keyPressEvent(QKeyEvent *event)
{
    if (isReturn(event) && !m_composing) {
        const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
        if (modifiers == Qt::ShiftModifier) {
            // Qt would insert a line separator (U+2028); the prompt wants a plain line feed.
            insertPlainText(QStringLiteral("\n"));
            event->accept();
            return;
        }
        if (modifiers == Qt::NoModifier) {
            event->accept();
            Q_EMIT submitted();
            return;
        }
    }
    QPlainTextEdit::keyPressEvent(event);
}

void PromptField::inputMethodEvent(QInputMethodEvent *event)
{
    m_composing = !event->preeditString().isEmpty();
    QPlainTextEdit::inputMethodEvent(event);
}

PromptComposerView::PromptComposerView(AppModel &model, QWidget *parent)
    : kit::ShapeFrame(kit::ShapeFrame::Shape::Capsule, parent), m_model(model)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 6, 8, 6);
    layout->setSpacing(12);

    m_importButton = makeComposerIcon(QStringLiteral("plus"), tr("Import Photos"), this);
    m_field = new PromptField(this);
    m_field->setFont(kit::textFont(kit::TextStyle::Body));
    m_sendButton = makeComposerIcon(QStringLiteral("paperplane.fill"), tr("Send"), this);
    layout->addWidget(m_importButton, 0, Qt::AlignVCenter);
    layout->addWidget(m_field, 1, Qt::AlignVCenter);
    layout->addWidget(m_sendButton, 0, Qt::AlignVCenter);

    connect(m_importButton, &QAbstractButton::clicked, this, [this] { m_model.importPhotosFromFolder(); });
    connect(m_sendButton, &QAbstractButton::clicked, this, [this] { m_model.submitPrompt(); });
    connect(m_field, &PromptField::submitted, this, [this] { m_model.submitPrompt(); });
    // Ctrl+Return sends from anywhere in the window while it has the keyboard.
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto *send = new QShortcut(QKeySequence(Qt::CTRL | key), this);
        send->setContext(Qt::WindowShortcut);
        connect(send, &QShortcut::activated, this, [this] { m_model.submitPrompt(); });
    }

    // The field edits the model's text; the model's own changes (cleared after a send, filled by
    // a shortcut) come back into the field.
    connect(m_field, &QPlainTextEdit::textChanged, this, [this] {
        if (m_field->toPlainText() != m_model.promptText())
            m_model.setPromptText(m_field->toPlainText());
    });
    connect(&m_model, &AppModel::promptTextChanged, this, &PromptComposerView::showPromptText);
    // Every change of the request focuses the field, whichever way the flag flipped.
    connect(&m_model, &AppModel::shouldFocusPromptChanged, this,
            [this] { m_field->setFocus(Qt::OtherFocusReason); });

    applyColors();
    showPromptText();
}

void PromptComposerView::showPromptText()
{
    const QString text = m_model.promptText();
    if (m_field->toPlainText() == text)
        return;
    m_field->setPlainText(text);
    m_field->moveCursor(QTextCursor::End);
}

void PromptComposerView::applyColors()
{
    // The material is the window's colour over whatever pane the bar sits on, so it is taken
    // from the application's palette, not from the pane's.
    setFillColor(theme::material(kit::Material::Regular, QApplication::palette()));
    setStroke(theme::hierarchical(Hierarchy::Quaternary, palette()), 1);
}

void PromptComposerView::changeEvent(QEvent *event)
{
    kit::ShapeFrame::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange)
        applyColors();
}

} // namespace korvane
