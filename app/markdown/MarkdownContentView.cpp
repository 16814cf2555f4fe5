#include "app/markdown/MarkdownContentView.h"

#include "app/kit/PlainLabel.h"
#include "app/markdown/SelectableText.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace korvane {

namespace {

using Kind = markdown::MarkdownElement::Kind;
using kit::TextStyle;

const char *kindName(Kind kind)
{
    switch (kind) {
    case Kind::H1: return "h1";
    case Kind::H2: return "h2";
    case Kind::H3: return "h3";
    case Kind::Bullet: return "bullet";
    case Kind::Numbered: return "numbered";
    case Kind::Paragraph: return "paragraph";
    case Kind::Spacer: return "spacer";
    }
    return "";
}

// Headings show their text verbatim: "**" in a heading stays visible.
QWidget *heading(const QString &text, TextStyle style, int above, int below)
{
    auto *label = new kit::PlainLabel(text, style, QFont::Bold);
    label->setWordWrap(true);
    label->setContentsMargins(0, above, 0, below);
    return label;
}

SelectableText *styledText(const QString &text, qreal extraLineSpacing = 0)
{
    auto *view = new SelectableText(kit::textFont(TextStyle::Body), extraLineSpacing);
    view->setRuns(markdown::parseInlineStyles(text), kit::textFont(TextStyle::Body, QFont::Bold));
    return view;
}

} // namespace

MarkdownContentView::MarkdownContentView(const QString &markdown, QWidget *parent)
    : QWidget(parent), m_layout(new QVBoxLayout(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(10);
    setMarkdown(markdown);
}

void MarkdownContentView::setMarkdown(const QString &markdown)
{
    while (QLayoutItem *item = m_layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const markdown::MarkdownElement &element : markdown::parseMarkdownLines(markdown))
        m_layout->addWidget(elementView(element));
}

QWidget *MarkdownContentView::elementView(const markdown::MarkdownElement &element)
{
    QWidget *view = nullptr;
    switch (element.kind) {
    case Kind::H1:
        view = heading(element.text, TextStyle::Title, 12, 4);
        break;
    case Kind::H2:
        view = heading(element.text, TextStyle::Title2, 8, 2);
        break;
    case Kind::H3:
        view = heading(element.text, TextStyle::Title3, 6, 0);
        break;
    case Kind::Bullet: {
        view = new QWidget;
        auto *row = new QHBoxLayout(view);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(6);
        auto *marker = new kit::PlainLabel(tr("*"), TextStyle::Body, QFont::Bold);
        marker->setHierarchy(kit::Hierarchy::Secondary);
        marker->setObjectName(QStringLiteral("bulletMarker"));
        row->addWidget(marker, 0, Qt::AlignTop);
        row->addWidget(styledText(element.text), 1, Qt::AlignTop);
        break;
    }
    case Kind::Numbered: {
        // The number is dropped; the indent alone says this is a list item.
        view = new QWidget;
        auto *box = new QHBoxLayout(view);
        box->setContentsMargins(12, 0, 0, 0);
        box->addWidget(styledText(element.text));
        break;
    }
    case Kind::Paragraph:
        view = styledText(element.text, 3);
        break;
    case Kind::Spacer:
        view = new QWidget;
        view->setFixedHeight(4);
        break;
    }
    view->setProperty(kKindProperty, QString::fromLatin1(kindName(element.kind)));
    return view;
}

} // namespace korvane
