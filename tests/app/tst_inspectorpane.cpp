#include "app/inspector/ArtifactInspectorView.h"
#include "app/inspector/ElidedLabel.h"
#include "app/kit/ShapeFrame.h"
#include "app/kit/TextStyles.h"
#include "app/kit/SymbolButton.h"
#include "app/kit/SymbolView.h"
#include "app/markdown/MarkdownContentView.h"
#include "app/markdown/SelectableText.h"
#include "app/tray/ImportedPhotoGridView.h"
#include "tests/app/PaneFixtures.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QPointer>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

using namespace korvane;
using namespace korvane::test;

namespace {

Artifact artifact(const QString &title, const QString &body = QStringLiteral("Body"),
                  ArtifactKind kind = ArtifactKind::Markdown, ArtifactStatus status = ArtifactStatus::Ready)
{
    return Artifact::make(kind, title, status, body);
}

// Where a block's lines start and end in its document, the extra spacing after them included.
struct BlockExtent {
    qreal top = 0;
    qreal bottom = 0;
};

BlockExtent extent(const QTextBlock &block)
{
    const QTextLayout *layout = block.layout();
    const QTextBlockFormat format = block.blockFormat();
    // A line of fixed height is placed by its baseline; it fills its height from the block's top.
    if (format.lineHeightType() == QTextBlockFormat::FixedHeight) {
        const qreal top = layout->position().y();
        return {top, top + layout->lineCount() * format.lineHeight()};
    }
    const qreal extra = format.lineHeightType() == QTextBlockFormat::LineDistanceHeight ? format.lineHeight() : 0;
    const QTextLine first = layout->lineAt(0);
    const QTextLine last = layout->lineAt(layout->lineCount() - 1);
    return {layout->position().y() + first.y(), layout->position().y() + last.y() + last.height() + extra};
}

// The pane's scrolling column fits its viewport and nothing in the document reaches past it.
void verifyFitsThePane(ArtifactInspectorView &view, const SelectableText *text)
{
    QScrollArea *scroll = view.scrollArea();
    QVERIFY2(scroll->widget()->width() <= scroll->viewport()->width(),
             qPrintable(QStringLiteral("%1 > %2").arg(scroll->widget()->width()).arg(scroll->viewport()->width())));
    QVERIFY(text->mapTo(scroll->viewport(), QPoint(text->width(), 0)).x() <= scroll->viewport()->width() - 28);
    QVERIFY2(text->document()->idealWidth() <= text->width(),
             qPrintable(QStringLiteral("%1 > %2").arg(text->document()->idealWidth()).arg(text->width())));
}

} // namespace

class TestInspectorPane : public QObject {
    Q_OBJECT

    std::unique_ptr<PaneFixture> f;
    std::unique_ptr<ArtifactInspectorView> view;

private Q_SLOTS:
    void init()
    {
        f = std::make_unique<PaneFixture>();
        view = std::make_unique<ArtifactInspectorView>(f->model);
        view->resize(560, 800);
        view->show();
    }
    void cleanup()
    {
        view.reset();
        f.reset();
    }

    void freshStartWaitsWithNoDocument()
    {
        QCOMPARE(view->captionText(), QStringLiteral("LIGHTROOM OUTPUT"));
        QCOMPARE(view->headerTitle(), QStringLiteral("Waiting for Response"));
        QVERIFY(!view->detailView() && !view->messageView() && !view->photoTray());

        // A running request with only the user's message still waits.
        f->fakes.assistant.gate.closed = true;
        f->submit(QStringLiteral("hello"));
        QCOMPARE(view->headerTitle(), QStringLiteral("Waiting for Response"));
        QVERIFY(!view->messageView());
        f->fakes.assistant.gate.open();
    }

    // A spoken answer streams in thousands of pieces: the message view shows each stretch of
    // them at once instead of laying the whole text out again for every piece, and ends showing
    // all of it.
    void streamedAnswerIsNotRebuiltPerPiece()
    {
        constexpr int kPieces = 5000;
        int rebuilds = 0;
        QPointer<MessageArtifactView> shown;
        const auto noteRebuild = [&] {
            if (view->messageView() && view->messageView() != shown.data()) {
                shown = view->messageView();
                ++rebuilds;
            }
        };
        f->fakes.voice.onAssistantTranscript({QStringLiteral("word"), false});
        QCoreApplication::processEvents();
        noteRebuild();
        for (int i = 1; i < kPieces; ++i) {
            f->fakes.voice.onAssistantTranscript({QStringLiteral(" word"), true});
            QCoreApplication::processEvents();
            noteRebuild();
        }
        const QString whole = QStringList(kPieces, QStringLiteral("word")).join(u' ');
        QCOMPARE(f->model.messages().last().content, whole);
        QTRY_COMPARE(view->messageView()->content()->text(), whole);
        noteRebuild();
        QVERIFY2(rebuilds < kPieces / 10, qPrintable(QStringLiteral("%1 rebuilds").arg(rebuilds)));
    }

    void latestAssistantMessageShownLiterally()
    {
        f->reply(QStringLiteral("first"));
        f->reply(QStringLiteral("**not bold** <img src=x> # nor a heading"));
        QCOMPARE(view->headerTitle(), QStringLiteral("Realtime Output"));
        QVERIFY(view->messageView() && !view->detailView());
        QCOMPARE(view->messageView()->caption(), QStringLiteral("ASSISTANT RESPONSE"));
        SelectableText *content = view->messageView()->content();
        QCOMPARE(content->text(), QStringLiteral("**not bold** <img src=x> # nor a heading"));
        QCOMPARE(content->runs().size(), 1);
        QVERIFY(content->textInteractionFlags() & Qt::TextSelectableByMouse);
        QCOMPARE(content->extraLineSpacing(), 5.0);

        // A user message after it does not hide the reply.
        f->fakes.assistant.gate.closed = true;
        f->submit(QStringLiteral("and then?"));
        QCOMPARE(view->messageView()->message().content, QStringLiteral("**not bold** <img src=x> # nor a heading"));
        f->fakes.assistant.gate.open();
    }

    void selectedArtifactTitlesTheHeader()
    {
        const Artifact first = artifact(QStringLiteral("First"));
        const Artifact second = artifact(QStringLiteral("Second"));
        f->reply(QStringLiteral("two documents"), {first, second});
        // The reply's artifact is selected, and an artifact outranks the message.
        QCOMPARE(view->headerTitle(), QStringLiteral("Second"));
        QVERIFY(view->detailView() && !view->messageView());
        QCOMPARE(view->detailView()->artifact().id, second.id);

        f->model.setSelectedArtifactID(first.id);
        QCOMPARE(view->headerTitle(), QStringLiteral("First"));
        QCOMPARE(view->detailView()->artifact().id, first.id);

        // An id that matches nothing falls back to the oldest artifact.
        f->model.setSelectedArtifactID(QUuid::createUuid());
        QCOMPARE(view->detailView()->artifact().id, first.id);

        // A new session empties the pane and lets go of the document; the header waits again.
        const QPointer<QTextDocument> shown = view->detailView()->body()->document();
        f->model.startNewSession();
        QCOMPARE(view->headerTitle(), QStringLiteral("Waiting for Response"));
        QVERIFY(!view->detailView() && !view->messageView());
        QVERIFY(shown.isNull());
    }

    void detailRows_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<QString>("kindLabel");
        QTest::addColumn<QString>("statusLabel");
        QTest::newRow("markdown") << int(ArtifactKind::Markdown) << int(ArtifactStatus::Ready) << "doc.text" << "Markdown"
                                  << "Ready";
        QTest::newRow("note") << int(ArtifactKind::Note) << int(ArtifactStatus::Running) << "square.and.pencil" << "Note"
                              << "Running";
        QTest::newRow("progress") << int(ArtifactKind::Progress) << int(ArtifactStatus::NeedsReview) << "circle.dotted"
                                  << "Progress" << "Needs Review";
    }
    void detailRows()
    {
        QFETCH(int, kind);
        QFETCH(int, status);
        QFETCH(QString, symbol);
        QFETCH(QString, kindLabel);
        QFETCH(QString, statusLabel);
        f->reply(QStringLiteral("x"), {artifact(QStringLiteral("T"), QStringLiteral("B"), ArtifactKind(kind), ArtifactStatus(status))});
        ArtifactDetailView *detail = view->detailView();
        QCOMPARE(detail->kindIcon()->symbolName(), symbol);
        QCOMPARE(detail->kindLabel(), kindLabel);
        QCOMPARE(detail->statusLabel(), statusLabel);
        // The badge's capsule stands out from the pane it sits on.
        const auto frames = detail->findChildren<kit::ShapeFrame *>();
        QCOMPARE(frames.size(), 1);
        const kit::ShapeFrame *badge = frames.first();
        const QImage shot = view->grab().toImage();
        const qreal scale = shot.devicePixelRatio();
        const auto pixel = [&](QPoint at) { return shot.pixelColor((badge->mapTo(view.get(), at) * scale)); };
        const QColor inside = pixel(QPoint(4, badge->height() / 2));
        const QColor beside = pixel(QPoint(-4, badge->height() / 2));
        QVERIFY2(qAbs(inside.red() - beside.red()) + qAbs(inside.green() - beside.green()) +
                         qAbs(inside.blue() - beside.blue()) >= 12,
                 qPrintable(inside.name() + u' ' + beside.name()));
    }

    void titlesWrapAndElide()
    {
        const QString longTitle = QStringLiteral("A very long title ").repeated(30).trimmed();
        f->reply(QStringLiteral("x"), {artifact(longTitle)});
        QTRY_VERIFY(view->headerTitleLabel()->width() > 0);
        // The header cuts it to one line; the detail wraps it to three and cuts the rest.
        QCOMPARE(view->headerTitleLabel()->shownLines().size(), 1);
        QVERIFY(view->headerTitleLabel()->isElided());
        ElidedLabel *title = view->detailView()->titleLabel();
        QCOMPARE(title->text(), longTitle);
        QCOMPARE(title->shownLines().size(), 3);
        QVERIFY(title->isElided());
        QVERIFY(title->shownLines().last().endsWith(QChar(0x2026)));
        QCOMPARE(title->height(), 3 * title->fontMetrics().lineSpacing());

        // An empty title: empty header and title, the kind row and body still there.
        f->reply(QStringLiteral("y"), {artifact(QString(), QString())});
        QCOMPARE(view->headerTitle(), QString());
        QCOMPARE(view->detailView()->titleLabel()->text(), QString());
        QCOMPARE(view->detailView()->kindLabel(), QStringLiteral("Markdown"));
        // An empty body is one blank-line gap of four pixels.
        MarkdownContentView *body = view->detailView()->body();
        QCOMPARE(body->elementKinds(), QStringList{"spacer"});
        QTRY_COMPARE(body->height(), 4);
    }

    void bodyIsDrawnAsMarkdownNeverHtml()
    {
        f->reply(QStringLiteral("x"), {artifact(QStringLiteral("Doc"),
                                               QStringLiteral("# Title **kept**\n- **bold** item\n3. Third\n\n"
                                                              "<b>not bold</b> <img src=\"file:///etc/passwd\">"))});
        MarkdownContentView *body = view->detailView()->body();
        QCOMPARE(body->elementKinds(), (QStringList{"h1", "bullet", "numbered", "spacer", "paragraph"}));
        // One document, shown as typed: no markup was read, not even in the heading.
        QCOMPARE(body->text(), QStringLiteral("Title **kept**\nbold item\nThird\n\n<b>not bold</b> <img src=\"file:///etc/passwd\">"));
        const QList<QTextFormat> formats = body->document()->allFormats();
        QVERIFY(std::none_of(formats.begin(), formats.end(), [](const QTextFormat &format) { return format.isImageFormat(); }));
        QVERIFY(body->textInteractionFlags() & Qt::TextSelectableByMouse);
        QVERIFY(body->isReadOnly());

        QCOMPARE(SelectableText::runs(body->elementBlock(1)), (QList<markdown::InlineRun>{{"bold", true}, {" item", false}}));
        const QList<markdown::InlineRun> paragraph = SelectableText::runs(body->elementBlock(4));
        QCOMPARE(paragraph.size(), 1);
        QVERIFY(!paragraph.first().bold);

        // The bullet's marker is drawn in the indent before the item, not as part of its text.
        QTRY_VERIFY(body->height() > 0);
        const QImage shot = body->grab().toImage();
        const BlockExtent item = extent(body->elementBlock(1));
        const QColor background = shot.pixelColor(QPoint(body->bulletIndent() - 2, int(item.top)) * shot.devicePixelRatio());
        bool marked = false;
        for (int y = int(item.top); y < int(item.bottom); ++y) {
            for (int x = 0; x < body->bulletIndent() - 6; ++x)
                marked = marked || shot.pixelColor(QPoint(x, y) * shot.devicePixelRatio()) != background;
        }
        QVERIFY(marked);
    }

    // Every kind keeps its text style, its indent and its line spacing.
    void elementStyles_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("style");
        QTest::addColumn<bool>("bold");
        QTest::addColumn<int>("indent");
        QTest::addColumn<int>("lineSpacing");
        QTest::newRow("h1") << "# A" << int(kit::TextStyle::Title) << true << 0 << 0;
        QTest::newRow("h2") << "## A" << int(kit::TextStyle::Title2) << true << 0 << 0;
        QTest::newRow("h3") << "### A" << int(kit::TextStyle::Title3) << true << 0 << 0;
        QTest::newRow("bullet") << "- A" << int(kit::TextStyle::Body) << false << -1 << 0;
        QTest::newRow("numbered") << "1. A" << int(kit::TextStyle::Body) << false << 12 << 0;
        QTest::newRow("paragraph") << "A" << int(kit::TextStyle::Body) << false << 0 << 3;
    }
    void elementStyles()
    {
        QFETCH(QString, line);
        QFETCH(int, style);
        QFETCH(bool, bold);
        QFETCH(int, indent);
        QFETCH(int, lineSpacing);
        MarkdownContentView body(line);
        const QTextBlock block = body.elementBlock(0);
        const QFont font = block.begin().fragment().charFormat().font();
        QCOMPARE(font.pixelSize(), kit::textFont(kit::TextStyle(style)).pixelSize());
        QCOMPARE(font.bold(), bold);
        QCOMPARE(block.blockFormat().leftMargin(), indent < 0 ? body.bulletIndent() : indent);
        QCOMPARE(block.blockFormat().lineHeightType() == QTextBlockFormat::LineDistanceHeight ? block.blockFormat().lineHeight() : 0.0,
                 qreal(lineSpacing));
    }

    // Each element takes its line, the space it keeps above and below it, and 10 pixels to
    // the next; a blank line is a 4-pixel gap of its own. A heading's text sits centred in its
    // line as a label's would, at most a pixel below the line's top.
    void elementsAreSpacedAsBefore_data()
    {
        QTest::addColumn<QString>("body");
        QTest::newRow("every kind") << "# One\n## Two\n### Three\ntext\n\n- item\n2. item";
        QTest::newRow("headings last") << "text\n### Three\n## Two\n# One";
    }
    void elementsAreSpacedAsBefore()
    {
        QFETCH(QString, body);
        const QHash<QString, std::pair<int, int>> space{{"h1", {12, 4}}, {"h2", {8, 2}}, {"h3", {6, 0}}};
        MarkdownContentView view(body);
        const int height = view.heightForWidth(420);
        const QStringList kinds = view.elementKinds();
        qreal y = 0;
        for (int i = 0; i < kinds.size(); ++i) {
            const auto [above, below] = space.value(kinds.at(i));
            y += above;
            const BlockExtent line = extent(view.elementBlock(i));
            const QString where = QStringLiteral("line %1 at %2, not %3").arg(i).arg(line.top).arg(y);
            if (above > 0)
                QVERIFY2(line.top >= y && line.top <= y + 1, qPrintable(where));
            else
                QVERIFY2(line.top == y, qPrintable(where));
            if (kinds.at(i) == QStringLiteral("spacer"))
                QCOMPARE(line.bottom - line.top, 4.0);
            y += (line.bottom - line.top) + below + MarkdownContentView::kElementSpacing;
        }
        QCOMPARE(height, qCeil(y - MarkdownContentView::kElementSpacing));
    }

    // One word of 60 characters never makes the pane's column wider than a 420-pixel pane.
    void longWordsWrapInsideThePane_data()
    {
        const QString word = QStringLiteral("Wedding_Selects_2024-06-01_Final_Export_").repeated(2).left(60);
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("message");
        QTest::newRow("h1") << "T" << "# " + word << "";
        QTest::newRow("h2") << "T" << "## " + word << "";
        QTest::newRow("h3") << "T" << "### " + word << "";
        QTest::newRow("bullet") << "T" << "- " + word << "";
        QTest::newRow("numbered") << "T" << "1. " + word << "";
        QTest::newRow("paragraph") << "T" << "**" + word + "**" << "";
        QTest::newRow("title") << word << "text" << "";
        QTest::newRow("message") << "" << "" << word;
    }
    void longWordsWrapInsideThePane()
    {
        QFETCH(QString, title);
        QFETCH(QString, body);
        QFETCH(QString, message);
        view->resize(420, 800);
        f->reply(message.isEmpty() ? QStringLiteral("x") : message,
                 title.isEmpty() ? QList<Artifact>{} : QList<Artifact>{artifact(title, body)});
        SelectableText *text = view->detailView() ? static_cast<SelectableText *>(view->detailView()->body())
                                                  : view->messageView()->content();
        QTRY_VERIFY(text->width() > 0 && text->height() > text->fontMetrics().height());
        verifyFitsThePane(*view, text);
        if (view->detailView())
            QVERIFY(view->detailView()->titleLabel()->width() <= text->width());
    }

    // A word of thousands of characters wraps like any other long word, and the text, the bold
    // runs and a copy of it are exactly what was typed.
    void veryLongWordsAreKeptAsTyped()
    {
        QString word;
        for (int i = 0; i < 4500; ++i)
            word += QChar(u'a' + i % 26);
        const QString line = QStringLiteral("**") + word + QStringLiteral("** and ") + word;
        MarkdownContentView body(line);
        body.resize(420, 10);
        QCOMPARE(body.text(), word + QStringLiteral(" and ") + word);
        QCOMPARE(SelectableText::runs(body.elementBlock(0)), markdown::parseInlineStyles(line));
        QVERIFY(body.heightForWidth(420) > 20 * body.fontMetrics().height());
        body.selectAll();
        body.copy();
        QCOMPARE(QApplication::clipboard()->text(), body.text());

        // A selection inside the word copies just that part.
        QTextCursor part(body.document());
        part.setPosition(1990);
        part.setPosition(2020, QTextCursor::KeepAnchor);
        body.setTextCursor(part);
        body.copy();
        QCOMPARE(QApplication::clipboard()->text().size(), 29);
        QVERIFY(word.contains(QApplication::clipboard()->text()));

        SelectableText message(kit::textFont(kit::TextStyle::Title3), 5);
        message.setText(word + QStringLiteral("\n") + word);
        QCOMPARE(message.text(), word + QStringLiteral("\n") + word);
    }

    // Bold spans stay where they were typed, however many there are in one line.
    void boldSpansKeepTheirPlacesInALongLine()
    {
        const QString line = QStringLiteral("x **a** ").repeated(3000) + QStringLiteral("**end");
        MarkdownContentView body(line);
        const QList<markdown::InlineRun> runs = SelectableText::runs(body.elementBlock(0));
        QCOMPARE(runs, markdown::parseInlineStyles(line));
        QCOMPARE(runs.size(), 6001);
        QCOMPARE(runs.at(1), (markdown::InlineRun{QStringLiteral("a"), true}));
        QCOMPARE(runs.at(2), (markdown::InlineRun{QStringLiteral(" x "), false}));
        QCOMPARE(runs.last(), (markdown::InlineRun{QStringLiteral(" **end"), false}));
    }

    void paneScrollsOnlyWhenItsContentOverflows()
    {
        QList<std::pair<QString, QByteArray>> files;
        for (int i = 0; i < 12; ++i)
            files.append({QStringLiteral("IMG_%1.jpg").arg(i), jpegBytes(8, 8)});
        f->importPhotos(files);
        // Two rows of tiles and a short artifact fit; the tray's one-column height must not count.
        QTRY_COMPARE(view->scrollArea()->verticalScrollBar()->maximum(), 0);
        f->reply(QStringLiteral("x"), {artifact(QStringLiteral("Long"), QStringLiteral("line\n").repeated(80))});
        QTRY_VERIFY(view->scrollArea()->verticalScrollBar()->maximum() > 0);
    }

    void trayShowsWhilePhotosAreImported()
    {
        f->importPhotos({{QStringLiteral("IMG_1.jpg"), jpegBytes()}});
        QVERIFY(view->photoTray());
        // The import's artifact is shown below the tray.
        QCOMPARE(view->headerTitle(), QStringLiteral("Imported Photos"));
        QVERIFY(view->photoTray()->y() < view->detailView()->y());

        // A new session keeps the tray.
        f->model.startNewSession();
        QVERIFY(view->photoTray());
        QCOMPARE(view->headerTitle(), QStringLiteral("Waiting for Response"));

        // Removing the last photo from its own button drops the tray, caption and all.
        ImportedPhotoGridView *tray = view->photoTray();
        QTest::mouseClick(tray->grid(), Qt::LeftButton, {}, tray->tile(0).removeButton.center());
        QVERIFY(!view->photoTray());
        QVERIFY(f->model.importedPhotos().isEmpty());
    }
};

QTEST_MAIN(TestInspectorPane)
#include "tst_inspectorpane.moc"
