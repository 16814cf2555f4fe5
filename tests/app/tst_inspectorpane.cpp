#include "app/inspector/ArtifactInspectorView.h"
#include "app/inspector/ElidedLabel.h"
#include "app/kit/ShapeFrame.h"
#include "app/kit/SymbolButton.h"
#include "app/kit/SymbolView.h"
#include "app/markdown/MarkdownContentView.h"
#include "app/markdown/SelectableText.h"
#include "app/tray/ImportedPhotoGridView.h"
#include "tests/app/PaneFixtures.h"

#include <QApplication>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

using namespace korvane;
using namespace korvane::test;

namespace {

Artifact artifact(const QString &title, const QString &body = QStringLiteral("Body"),
                  ArtifactKind kind = ArtifactKind::Markdown, ArtifactStatus status = ArtifactStatus::Ready)
{
    return Artifact::make(kind, title, status, body);
}

// The kinds of the markdown view's lines, in order.
QStringList lineKinds(const MarkdownContentView *view)
{
    QStringList kinds;
    for (QWidget *child : view->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        kinds.append(child->property(MarkdownContentView::kKindProperty).toString());
    return kinds;
}

QWidget *line(const MarkdownContentView *view, int index)
{
    return view->findChildren<QWidget *>(Qt::FindDirectChildrenOnly).at(index);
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

        // A new session empties the pane; the header waits again.
        f->model.startNewSession();
        QCOMPARE(view->headerTitle(), QStringLiteral("Waiting for Response"));
        QVERIFY(!view->detailView() && !view->messageView());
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
        QCOMPARE(lineKinds(body), QStringList{"spacer"});
        QCOMPARE(line(body, 0)->height(), 4);
    }

    void bodyIsDrawnAsMarkdownNeverHtml()
    {
        f->reply(QStringLiteral("x"), {artifact(QStringLiteral("Doc"),
                                               QStringLiteral("# Title **kept**\n- **bold** item\n3. Third\n\n"
                                                              "<b>not bold</b> <img src=\"file:///etc/passwd\">"))});
        MarkdownContentView *body = view->detailView()->body();
        QCOMPARE(lineKinds(body), (QStringList{"h1", "bullet", "numbered", "spacer", "paragraph"}));

        auto *heading = qobject_cast<QLabel *>(line(body, 0));
        QCOMPARE(heading->text(), QStringLiteral("Title **kept**"));
        QCOMPARE(heading->textFormat(), Qt::PlainText);

        QWidget *bullet = line(body, 1);
        QCOMPARE(bullet->findChild<QLabel *>(QStringLiteral("bulletMarker"))->text(), QStringLiteral("*"));
        const auto item = bullet->findChild<SelectableText *>()->runs();
        QCOMPARE(item, (QList<markdown::InlineRun>{{"bold", true}, {" item", false}}));

        SelectableText *numbered = line(body, 2)->findChild<SelectableText *>();
        QCOMPARE(numbered->text(), QStringLiteral("Third"));
        QCOMPARE(numbered->mapTo(body, QPoint(0, 0)).x(), 12);

        auto *paragraph = qobject_cast<SelectableText *>(line(body, 4));
        QCOMPARE(paragraph->text(), QStringLiteral("<b>not bold</b> <img src=\"file:///etc/passwd\">"));
        QCOMPARE(paragraph->runs().size(), 1);
        QVERIFY(!paragraph->runs().first().bold);
        QVERIFY(paragraph->document()->allFormats().size() > 0);
        QCOMPARE(paragraph->extraLineSpacing(), 3.0);
        QVERIFY(paragraph->textInteractionFlags() & Qt::TextSelectableByMouse);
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
