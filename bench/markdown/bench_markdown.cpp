// Shows the inspector with long artifact bodies, a long title and long assistant messages (all
// made here) and prints for each: the time from the model publishing it to the first paint of
// its text, the main thread's longest stall meanwhile (the longest gap between ticks of a 1 ms
// timer, until the pane has been quiet for a while), the cost of a repaint while scrolling (the
// pane scrolled and repainted at 40 places from top to bottom and 20 wheel steps in the middle),
// and the resident memory before it was shown, while shown, and after New Session; each case is
// run three times and the run with the middle time to first paint is printed. Then a session of
// 20 artifacts, clicked through twice, and how the time grows with ten times the input.
//
// Run: build/release/bench/markdown/bench_markdown   (QT_QPA_PLATFORM=offscreen without a display)

#include "app/inspector/ArtifactInspectorView.h"
#include "app/markdown/SelectableText.h"
#include "bench/StallMeter.h"
#include "tests/model/ModelFakes.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>


#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using namespace korvane;

namespace {

using bench::StallMeter;

// Notices the first paint of a document's text after it is armed: the time when that paint
// ended (the next event of any kind on the main thread comes after it).
class PaintWatch : public QObject {
public:
    explicit PaintWatch(QApplication &app) { app.installEventFilter(this); }
    // Waiting for the next arm(): nothing painted yet.
    void reset()
    {
        m_clock.invalidate();
        m_paintedMs = -1;
    }
    void arm()
    {
        m_clock.start();
        m_inPaint = false;
        m_paintedMs = -1;
    }
    double paintedMs() const { return m_paintedMs; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (m_paintedMs >= 0 || !m_clock.isValid())
            return false;
        if (m_inPaint) {
            m_paintedMs = m_clock.nsecsElapsed() / 1e6;
            return false;
        }
        if (event->type() == QEvent::Paint) {
            // A long text is filled in once its widget is shown: an empty paint before is none.
            auto *text = qobject_cast<SelectableText *>(watched->parent());
            m_inPaint = text && text->viewport() == watched && !text->document()->isEmpty();
        }
        return false;
    }

private:
    QElapsedTimer m_clock;
    bool m_inPaint = false;
    double m_paintedMs = -1;
};

double residentMB()
{
    return double(test::processMemoryKiB(QCoreApplication::applicationPid(), "VmRSS")) / 1024;
}

// Runs the event loop for at least `ms`, and until `done` or a minute has passed.
void runFor(int ms, const std::function<bool()> &done = [] { return true; })
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms || (!done() && clock.elapsed() < 60000))
        QApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Bodies in the artifacts' markdown: headings, items, paragraphs with bold spans, blank lines,
// about 22 bytes a line on average.
QString mixedBody(int lines)
{
    QString body;
    body.reserve(lines * 24);
    for (int i = 0; i < lines; ++i) {
        const QString n = QString::number(i);
        switch (i % 8) {
        case 0: body += QStringLiteral("## Section ") + n; break;
        case 1: body += QStringLiteral("- item ") + n + QStringLiteral(" with **bold** text"); break;
        case 2:
            body += QStringLiteral("Paragraph ") + n +
                    QStringLiteral(" holds a few more words than the others and a **bold** span in it.");
            break;
        case 3: break;
        case 4: body += QStringLiteral("1. step ") + n; break;
        case 5: body += QStringLiteral("### Part ") + n; break;
        case 6: body += QStringLiteral("Plain line ") + n + QStringLiteral(" of text"); break;
        case 7: break;
        }
        body += QLatin1Char('\n');
    }
    return body;
}

QString words(int count)
{
    QRandomGenerator random(11);
    QString text;
    text.reserve(count * 6);
    for (int i = 0; i < count; ++i) {
        const int length = 2 + int(random.bounded(7));
        for (int c = 0; c < length; ++c)
            text += QChar(u'a' + char16_t(random.bounded(26)));
        text += i % 15 == 14 ? QStringLiteral(". ") : QStringLiteral(" ");
    }
    return text;
}

struct Figures {
    double firstPaintMs = -1;
    double stallMs = 0;
    double scrollRepaintMaxMs = 0;
    double scrollRepaintMedianMs = 0;
    double memoryBeforeMB = 0;
    double memoryShownMB = 0;
    double memoryAfterMB = 0;
};

class Bench {
public:
    Bench(QApplication &app) : m_watch(app)
    {
        m_inspector.resize(560, 820);
        m_inspector.show();
        runFor(200);
    }

    // The assistant's next reply brings this content and these artifacts: shown, scrolled
    // through, and gone with New Session.
    Figures show(const QString &content, const QList<Artifact> &artifacts)
    {
        Figures figures = deliver(content, artifacts);
        scroll(figures);
        endSession(figures);
        return figures;
    }

    Figures deliver(const QString &content, const QList<Artifact> &artifacts)
    {
        Figures figures;
        figures.memoryBeforeMB = residentMB();
        m_fakes.assistant.response = {ConversationMessage::make(ConversationRole::Assistant, InputMode::Quiet, content),
                                      artifacts, std::nullopt};
        // Armed when the model publishes the reply; the inspector hears of it after this.
        m_armed = false;
        m_watch.reset();
        const auto arm = [this] {
            if (!m_armed && !m_model.messages().isEmpty() &&
                m_model.messages().last().role == ConversationRole::Assistant) {
                m_armed = true;
                m_watch.arm();
                m_meter.start();
            }
        };
        const QMetaObject::Connection armed = QObject::connect(&m_model, &AppModel::messagesChanged, arm);
        const QMetaObject::Connection armedToo = QObject::connect(&m_model, &AppModel::artifactsChanged, arm);
        m_model.setPromptText(QStringLiteral("show me"));
        m_model.submitPrompt();
        settle(figures);
        QObject::disconnect(armed);
        QObject::disconnect(armedToo);
        figures.memoryShownMB = residentMB();
        return figures;
    }

    void endSession(Figures &figures)
    {
        m_model.startNewSession();
        runFor(300);
        figures.memoryAfterMB = residentMB();
    }

    // Clicks from one artifact to the next, as in the list of artifacts.
    Figures select(const QUuid &id)
    {
        Figures figures;
        m_watch.arm();
        m_meter.start();
        m_model.setSelectedArtifactID(id);
        settle(figures);
        return figures;
    }

    void scroll(Figures &figures)
    {
        QScrollBar *bar = m_inspector.scrollArea()->verticalScrollBar();
        QWidget *viewport = m_inspector.scrollArea()->viewport();
        std::vector<double> costs;
        const auto step = [&](int value) {
            QElapsedTimer clock;
            clock.start();
            bar->setValue(value);
            viewport->repaint();
            costs.push_back(clock.nsecsElapsed() / 1e6);
            QApplication::processEvents();
        };
        constexpr int kPlaces = 40;
        for (int i = 0; i <= kPlaces; ++i)
            step(int(qint64(bar->maximum()) * i / kPlaces));
        // Small steps, as a wheel scrolls, in the middle of the document.
        const int middle = bar->maximum() / 2;
        for (int i = 0; i < 20; ++i)
            step(middle + 40 * i);
        std::sort(costs.begin(), costs.end());
        figures.scrollRepaintMaxMs = costs.back();
        figures.scrollRepaintMedianMs = costs.at(costs.size() / 2);
        bar->setValue(0);
    }

private:
    // Until the text has been painted and the pane was then quiet for 300 ms.
    void settle(Figures &figures)
    {
        runFor(0, [&] { return m_watch.paintedMs() >= 0; });
        runFor(300);
        figures.firstPaintMs = m_watch.paintedMs();
        figures.stallMs = m_meter.stop();
    }

    test::FakeServices m_fakes;
    AppModel m_model{m_fakes.services()};
    StallMeter m_meter;
    PaintWatch m_watch;
    bool m_armed = false;
    // Built after the model and the watch, so the watch is armed before the inspector redraws.
    ArtifactInspectorView m_inspector{m_model};
};

void printHeader()
{
    std::printf("| case | input | first paint ms | longest stall ms | scroll repaint max / median ms | RSS before / shown / "
                "after New Session MB |\n|---|---|---|---|---|---|\n");
}

void printRow(const char *name, const QString &input, const Figures &f)
{
    std::printf("| %s | %s | %.1f | %.1f | %.2f / %.2f | %.0f / %.0f / %.0f |\n", name, qPrintable(input), f.firstPaintMs,
                f.stallMs, f.scrollRepaintMaxMs, f.scrollRepaintMedianMs, f.memoryBeforeMB, f.memoryShownMB, f.memoryAfterMB);
    std::fflush(stdout);
}

QString size(const QString &text)
{
    return text.size() >= 1000000 ? QStringLiteral("%1 MB").arg(text.toUtf8().size() / 1e6, 0, 'f', 2)
                                  : QStringLiteral("%1 KB").arg(text.toUtf8().size() / 1e3, 0, 'f', 1);
}

Artifact document(const QString &title, const QString &body)
{
    return Artifact::make(ArtifactKind::Markdown, title, ArtifactStatus::Ready, body);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    Bench bench(app);
    // The first text drawn in the process loads the fonts: not part of any row.
    bench.show(QStringLiteral("warm up"), {document(QStringLiteral("Warm up"), mixedBody(50))});

    printHeader();
    std::vector<std::pair<QString, double>> scaling;
    // Each case three times; the run with the middle time to first paint is printed.
    const auto median = [](const std::function<Figures()> &run) {
        std::vector<Figures> runs;
        for (int i = 0; i < 3; ++i)
            runs.push_back(run());
        std::sort(runs.begin(), runs.end(), [](const Figures &a, const Figures &b) { return a.firstPaintMs < b.firstPaintMs; });
        return runs.at(1);
    };
    const auto body = [&](const char *name, const QString &text, const QString &label) {
        const Figures f = median([&] { return bench.show(QStringLiteral("x"), {document(QStringLiteral("Long body"), text)}); });
        printRow(name, label + QStringLiteral(", ") + size(text), f);
        scaling.emplace_back(QString::fromLatin1(name) + u' ' + label, f.firstPaintMs);
    };

    for (int lines : {5000, 15000, 46581})
        body("mixed lines", mixedBody(lines), QStringLiteral("%1 lines").arg(lines));
    for (int length : {10000, 30000, 100000})
        body("one line without blanks", QStringLiteral("abcdefghij").repeated(length / 10), QStringLiteral("%1 chars").arg(length));
    for (int spans : {2000, 5000, 20000})
        body("one line of bold spans", QStringLiteral("**a** ").repeated(spans), QStringLiteral("%1 spans").arg(spans));
    {
        const QString title = QStringLiteral("A long title ").repeated(80000).left(1000000);
        const Figures f = median([&] { return bench.show(QStringLiteral("x"), {document(title, mixedBody(20))}); });
        printRow("title", QStringLiteral("1 title, ") + size(title), f);
    }
    const auto message = [&](const char *name, const QString &text, const QString &label) {
        const Figures f = median([&] { return bench.show(text, {}); });
        printRow(name, label + QStringLiteral(", ") + size(text), f);
        scaling.emplace_back(QString::fromLatin1(name) + u' ' + label, f.firstPaintMs);
    };
    for (int count : {10000, 100000, 400000})
        message("message", words(count), QStringLiteral("%1 words").arg(count));
    message("message of brackets", QString(100000, u'[') + QString(100000, u']'), QStringLiteral("no blanks"));

    // A session of 20 artifacts of about 2,000 lines each in one reply, then clicks from one to
    // the next, twice round, each followed by scrolling through the one shown.
    {
        QList<Artifact> artifacts;
        for (int i = 0; i < 20; ++i)
            artifacts.append(document(QStringLiteral("Artifact %1").arg(i + 1), mixedBody(2000 + 100 * i)));
        Figures session = bench.deliver(QStringLiteral("x"), artifacts);
        bench.scroll(session);
        Figures clicks;
        double paintSum = 0;
        int count = 0;
        for (int round = 0; round < 2; ++round) {
            for (const Artifact &artifact : artifacts) {
                Figures click = bench.select(artifact.id);
                bench.scroll(click);
                clicks.firstPaintMs = std::max(clicks.firstPaintMs, click.firstPaintMs);
                clicks.stallMs = std::max(clicks.stallMs, click.stallMs);
                clicks.scrollRepaintMaxMs = std::max(clicks.scrollRepaintMaxMs, click.scrollRepaintMaxMs);
                clicks.scrollRepaintMedianMs = std::max(clicks.scrollRepaintMedianMs, click.scrollRepaintMedianMs);
                paintSum += click.firstPaintMs;
                ++count;
            }
        }
        clicks.memoryBeforeMB = session.memoryBeforeMB;
        clicks.memoryShownMB = residentMB();
        bench.endSession(clicks);
        session.memoryAfterMB = clicks.memoryAfterMB;
        printRow("20 artifacts in one reply", QStringLiteral("the newest shown"), session);
        printRow("clicks between the 20 (worst)", QStringLiteral("%1 clicks, mean first paint %2 ms").arg(count).arg(paintSum / count, 0, 'f', 1),
                 clicks);
    }

    std::printf("\nTen times the input (first paint):\n");
    const auto ratio = [&](int small, int large) {
        std::printf("  %s -> %s: %.1f times the time\n", qPrintable(scaling.at(small).first), qPrintable(scaling.at(large).first),
                    scaling.at(large).second / std::max(0.01, scaling.at(small).second));
    };
    ratio(0, 2); // 5,000 -> 46,581 lines
    ratio(3, 5);
    ratio(6, 8);
    ratio(9, 10);
    return 0;
}
