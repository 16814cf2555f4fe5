// The spoken-command vocabulary: what the grammar lets the recogniser say, how its number words
// are written, and that every command it can say is one the Lightroom command parser runs.

#include "control/LightroomCommandParser.h"
#include "lightroom/LightroomSliderPromptParser.h"
#include "platform/simulated/SimulatedDesktop.h"
#include "platform/speech/SpokenNumbers.h"
#include "voice/WakeCommandVocabulary.h"
#include "voice/WakeWordVoiceService.h"

#include <QSet>
#include <QTest>

#include <sphinxbase/err.h>
#include <sphinxbase/fsg_model.h>
#include <sphinxbase/jsgf.h>
#include <sphinxbase/logmath.h>

using namespace korvane;
using namespace korvane::lightroom_command;

namespace {

// Whether the JSGF grammar can produce exactly `sentence`, by walking the finite-state graph
// that the recogniser builds from it.
class GrammarWalker {
public:
    explicit GrammarWalker(const QString &grammar)
    {
        m_logmath = logmath_init(1.0001, 0, 0);
        m_fsg = jsgf_read_string(grammar.toUtf8().constData(), m_logmath, 1.0);
    }
    ~GrammarWalker()
    {
        if (m_fsg)
            fsg_model_free(m_fsg);
        logmath_free(m_logmath);
    }
    bool isValid() const { return m_fsg != nullptr; }

    bool accepts(const QString &sentence) const
    {
        QSet<int> states = closure({fsg_model_start_state(m_fsg)});
        for (const QString &word : sentence.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            QSet<int> next;
            for (int state : states) {
                forEachArc(state, [&](fsg_link_t *link) {
                    const int wid = fsg_link_wid(link);
                    if (wid >= 0 && QLatin1String(fsg_model_word_str(m_fsg, wid)) == word)
                        next.insert(fsg_link_to_state(link));
                });
            }
            states = closure(next);
        }
        return states.contains(fsg_model_final_state(m_fsg));
    }

private:
    template <typename F>
    void forEachArc(int state, F f) const
    {
        for (fsg_arciter_t *it = fsg_model_arcs(m_fsg, state); it; it = fsg_arciter_next(it))
            f(fsg_arciter_get(it));
    }

    QSet<int> closure(QSet<int> states) const
    {
        QList<int> pending(states.begin(), states.end());
        while (!pending.isEmpty()) {
            const int state = pending.takeLast();
            forEachArc(state, [&](fsg_link_t *link) {
                if (fsg_link_wid(link) < 0 && !states.contains(fsg_link_to_state(link))) {
                    states.insert(fsg_link_to_state(link));
                    pending.append(fsg_link_to_state(link));
                }
            });
        }
        return states;
    }

    logmath_t *m_logmath = nullptr;
    fsg_model_t *m_fsg = nullptr;
};

struct SpokenCommand {
    const char *words;      // as the recogniser says them after the wake phrase
    bool lightroomInFront;  // whether Lightroom must be the frontmost application for it to run
    LightroomComputerUseCommand command;
};

} // namespace

class TestWakeVocabulary : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { err_set_logfp(nullptr); }

    void numberWordsBecomeDigits_data()
    {
        QTest::addColumn<QString>("words");
        QTest::addColumn<QString>("written");
        QTest::newRow("decimal with sign") << "set exposure to minus zero point five" << "set exposure to -0.5";
        QTest::newRow("plus and several decimals") << "raise tint by plus one point two five" << "raise tint by +1.25";
        QTest::newRow("tens and units") << "increase contrast by thirty five" << "increase contrast by 35";
        QTest::newRow("teen") << "lower shadows by fifteen" << "lower shadows by 15";
        QTest::newRow("thousands and hundreds") << "set temperature to five thousand five hundred"
                                                << "set temperature to 5500";
        QTest::newRow("hundred and tens") << "set temperature to two hundred forty" << "set temperature to 240";
        QTest::newRow("two numbers in a row stay two") << "one two" << "1 2";
        QTest::newRow("tens then tens") << "twenty thirty" << "20 30";
        QTest::newRow("words around a number") << "rate this photo three stars" << "rate this photo 3 stars";
        QTest::newRow("sign or point without a number") << "minus point the end" << "minus point the end";
        QTest::newRow("no numbers") << "next photo" << "next photo";
    }

    void numberWordsBecomeDigits()
    {
        QFETCH(QString, words);
        QFETCH(QString, written);
        QCOMPARE(formatSpokenNumbers(words), written);
    }

    // Every command form of the grammar, said after a wake phrase, reaches the parser as a command
    // it runs, and means what was said.
    void everySpokenCommandIsADirectCommand()
    {
        const GrammarWalker grammar(WakeCommandVocabulary::grammar(WakeWordVoiceService::wakePhrases()));
        QVERIFY(grammar.isValid());

        SimulatedDesktop background;
        SimulatedWorkspace noLightroom(background);
        SimulatedDesktop front;
        front.launch(QStringLiteral("Adobe Lightroom Classic"), QStringLiteral("com.adobe.LightroomClassicCC7"));
        SimulatedWorkspace lightroomInFront(front);

        const SpokenCommand commands[] = {
            {"next photo", true, Navigate{"next"}},
            {"previous image", true, Navigate{"prev"}},
            {"go next", true, Navigate{"next"}},
            {"go previous in lightroom", false, Navigate{"prev"}},
            {"pick", true, CullPhoto{"pick"}},
            {"reject this photo", true, CullPhoto{"reject"}},
            {"unflag this image in lightroom", false, CullPhoto{"unflag"}},
            {"remove flag", true, CullPhoto{"unflag"}},
            {"clear flag", true, CullPhoto{"unflag"}},
            {"rate this photo four stars", true, SetRating{4}},
            {"set rating to zero", true, SetRating{0}},
            {"one star in lightroom", false, SetRating{1}},
            {"set exposure to minus zero point five", false, AdjustSlider{"exposure", -0.5, false}},
            {"increase contrast by twenty", false, AdjustSlider{"contrast", 20, true}},
            {"reduce highlights by thirty five", false, AdjustSlider{"highlights", -35, true}},
            {"lower grain size by ten", false, AdjustSlider{"grainsize", -10, true}},
            {"set temp to five thousand five hundred", false, AdjustSlider{"temperature", 5500, false}},
            {"change vibrance by plus seven", false, AdjustSlider{"vibrance", 7, true}},
            {"raise dehaze by one point five", false, AdjustSlider{"dehaze", 1.5, true}},
            {"lightroom status", false, GetStatus{}},
            {"show status", true, GetStatus{}},
            {"what photo is selected", true, GetStatus{}},
            {"open lightroom", false, OpenLightroom{"lightroom"}},
            {"launch lightroom classic", false, OpenLightroom{"lightroom classic"}},
        };
        for (const SpokenCommand &spoken : commands) {
            const QString words = QString::fromLatin1(spoken.words);
            QVERIFY2(grammar.accepts(QStringLiteral("hey korva ") + words), spoken.words);
            const QString written = formatSpokenNumbers(words);
            const LightroomCommandParser parser(spoken.lightroomInFront ? &lightroomInFront : &noLightroom);
            const auto parsed = parser.parse(written);
            QVERIFY2(parsed && *parsed == spoken.command, spoken.words);
        }

        // Every slider name of the slider parser can be said.
        for (const QString &slider : LightroomSliderPromptParser::sliderPhrases())
            QVERIFY2(grammar.accepts(QStringLiteral("hey gorwa set ") + slider + QStringLiteral(" to ten")),
                     qPrintable(slider));
        // Each wake phrase alone, and nothing else.
        for (const QString &phrase : WakeWordVoiceService::wakePhrases())
            QVERIFY(grammar.accepts(phrase));
        QVERIFY(!grammar.accepts(QStringLiteral("next photo")));
        QVERIFY(!grammar.accepts(QStringLiteral("hey korva next")));
        QVERIFY(!grammar.accepts(QStringLiteral("hey korva set exposure to")));
        // A verb that gives the direction takes no sign, which a misheard verb would flip; only
        // the commands that need Lightroom in front may say so; each slider takes only the
        // numbers it can have.
        for (const char *sentence : {"hey korva reduce vibrance by plus twenty", "hey korva increase contrast by minus ten",
                                     "hey korva lower shadows by plus five", "hey korva set exposure to one in lightroom",
                                     "hey korva change tint by two in lightroom", "hey korva open lightroom in lightroom",
                                     // Thousands are for the temperature alone; the other sliders go
                                     // no further than 150, and decimals follow small numbers only.
                                     "hey korva set whites to five thousand", "hey korva raise clarity by two hundred",
                                     "hey korva set exposure to one hundred point five",
                                     "hey korva set temperature to five thousand point five"})
            QVERIFY2(!grammar.accepts(QString::fromLatin1(sentence)), sentence);
    }
};

QTEST_GUILESS_MAIN(TestWakeVocabulary)
#include "tst_wakevocabulary.moc"
