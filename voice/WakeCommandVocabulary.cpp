#include "voice/WakeCommandVocabulary.h"

#include "lightroom/LightroomSliderPromptParser.h"

namespace korvane {

namespace {

// Every threshold of the listener's recognition is here; docs/wake.md explains how each was
// measured. They come from synthetic speech (espeak-ng and flite voices) and want checking
// against real microphones and speakers. Scores are pocketsphinx's log scores per 10 ms frame.
//
// Spotting: lower thresholds find more wake phrases and more words that merely sound alike; the
// checks below throw the latter out.
constexpr double kSpottingThreshold = 1e-50;
// A spoken command opens with the wake phrase; false spots in running speech mostly come later
// in a sentence ("... she said, hey Cora ..."). Said first, the phrase began -0.05 to 0.32 s
// after the voice detector heard the speech begin (it hears a little late).
constexpr double kMaxSpotStartSeconds = 0.5;
// No one of the three scores below tells a command from talk: each overlaps. Together they do.
// Figures are median and the value 95 % of commands that were said stay above, against the
// median of talk that the grammar forced into a command.
// The grammar's sentence: commands -22 (95 % above -31), talk -33.
constexpr double kMinScorePerFrame = -32;
// The sentence against a free loop of phones over the same sound, which fits any speech:
// commands -18 (95 % above -27), talk -30.
constexpr double kMinRatioPerFrame = -28;
// The same over the wake phrase's own frames: true phrases -17 (95 % above -34), names and words
// that sound alike ("hey Dora", "Korea") -45. On the tuning half no sound-alike that passed the
// other checks scored between -40 and -32, so the bound sits at -40.
constexpr double kMinPhraseRatioPerFrame = -40;

QString alternatives(const QStringList &items)
{
    return items.join(QStringLiteral(" | "));
}

} // namespace

SpeechVocabulary WakeCommandVocabulary::make(const QStringList &wakePhrases)
{
    SpeechVocabulary vocabulary;
    vocabulary.spottedPhrases = wakePhrases;
    vocabulary.spottingThreshold = kSpottingThreshold;
    vocabulary.grammar = grammar(wakePhrases);
    vocabulary.pronunciations = pronunciations();
    vocabulary.spotChecks.maxStartSeconds = kMaxSpotStartSeconds;
    vocabulary.spotChecks.minScorePerFrame = kMinScorePerFrame;
    vocabulary.spotChecks.minRatioPerFrame = kMinRatioPerFrame;
    vocabulary.spotChecks.minPhraseRatioPerFrame = kMinPhraseRatioPerFrame;
    return vocabulary;
}

QString WakeCommandVocabulary::grammar(const QStringList &wakePhrases)
{
    // Only the white balance temperature goes into the thousands (kelvin); every other slider
    // stays within 150 either way. Long numbers are how a grammar makes a command out of
    // ordinary speech, so each slider gets only the numbers it can take.
    QStringList sliders;
    QStringList temperature;
    for (const QString &phrase : LightroomSliderPromptParser::sliderPhrases())
        (phrase.startsWith(QLatin1String("temp")) ? temperature : sliders).append(phrase);
    QStringList rules{
        QStringLiteral("#JSGF V1.0;"),
        QStringLiteral("grammar korvane;"),
        QStringLiteral("<wake> = %1;").arg(alternatives(wakePhrases)),
        QStringLiteral("<digit> = zero | one | two | three | four | five | six | seven | eight | nine;"),
        QStringLiteral("<nonzero> = one | two | three | four | five | six | seven | eight | nine;"),
        QStringLiteral("<teen> = ten | eleven | twelve | thirteen | fourteen | fifteen | sixteen | seventeen | eighteen "
                       "| nineteen;"),
        QStringLiteral("<tens> = twenty | thirty | forty | fifty | sixty | seventy | eighty | ninety;"),
        QStringLiteral("<belowhundred> = <digit> | <teen> | <tens> [<nonzero>];"),
        QStringLiteral("<kelvin> = <belowhundred> | <nonzero> hundred [<belowhundred>] | (<nonzero> | <teen> | <tens> "
                       "[<nonzero>]) thousand [<nonzero> hundred] [<belowhundred>];"),
        // Decimals only after a small number, and two at most: as fine as any slider goes.
        QStringLiteral("<amount> = <belowhundred> | one hundred [<belowhundred>] | <belowhundred> point <digit> "
                       "[<digit>];"),
        QStringLiteral("<sign> = minus | plus;"),
        QStringLiteral("<stars> = zero | one | two | three | four | five;"),
        QStringLiteral("<slider> = %1;").arg(alternatives(sliders)),
        QStringLiteral("<temperature> = %1;").arg(alternatives(temperature)),
        QStringLiteral("<photo> = photo | image;"),
        QStringLiteral("<navigate> = next <photo> | previous <photo> | go next | go previous;"),
        QStringLiteral("<cull> = (pick | reject | unflag | remove flag | clear flag) [this <photo>];"),
        QStringLiteral("<rate> = rate [this <photo>] <stars> (star | stars) | set rating to <stars> | <stars> (star | "
                       "stars);"),
        // A verb that gives the direction takes no sign: with one, a misheard verb ("adjust" as
        // "reduce") would turn "+20" into a step the other way.
        QStringLiteral("<adjust> = set (<slider> to [<sign>] <amount> | <temperature> to <kelvin>) | (adjust | change) "
                       "(<slider> by [<sign>] <amount> | <temperature> by [<sign>] <kelvin>) | (increase | raise | "
                       "reduce | decrease | lower) (<slider> by <amount> | <temperature> by <kelvin>);"),
        QStringLiteral("<status> = [show] [lightroom] status | what photo is selected;"),
        QStringLiteral("<open> = (open | launch | start) lightroom [classic];"),
        // Only the commands that need Lightroom in front may say "in lightroom"; sliders and
        // opening run anyway, and an ending they do not need is one more way to fit a command
        // onto words that were none.
        QStringLiteral("<command> = (<navigate> | <cull> | <rate>) [in lightroom] | <adjust> | <status> | <open>;"),
        QStringLiteral("public <sentence> = <wake> [<command>];"),
    };
    return rules.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

QList<std::pair<QString, QString>> WakeCommandVocabulary::pronunciations()
{
    // "korva" itself is in the standard dictionary (K AO R V AA); people also end it softly.
    // British and Caribbean speakers say the wake words without their R ("kaw-va"); the standard
    // dictionary has no such forms, and without them those voices were seldom heard.
    return {
        {QStringLiteral("korva"), QStringLiteral("K AO R V AH")},
        {QStringLiteral("korva"), QStringLiteral("K AO V AH")},
        {QStringLiteral("korwa"), QStringLiteral("K AO R W AH")},
        {QStringLiteral("korwa"), QStringLiteral("K AO W AH")},
        {QStringLiteral("korvie"), QStringLiteral("K AO R V IY")},
        {QStringLiteral("korvie"), QStringLiteral("K AO V IY")},
        {QStringLiteral("korvy"), QStringLiteral("K AO R V IY")},
        {QStringLiteral("orwa"), QStringLiteral("AO R W AH")},
        {QStringLiteral("orwie"), QStringLiteral("AO R W IY")},
        {QStringLiteral("korv"), QStringLiteral("K AO R V")},
        {QStringLiteral("gorva"), QStringLiteral("G AO R V AH")},
        {QStringLiteral("gorva"), QStringLiteral("G AO V AH")},
        {QStringLiteral("gorwa"), QStringLiteral("G AO R W AH")},
        {QStringLiteral("carver"), QStringLiteral("K AA V AH")},
        {QStringLiteral("korvane"), QStringLiteral("K AO R V EY N")},
        {QStringLiteral("lightroom"), QStringLiteral("L AY T R UW M")},
        {QStringLiteral("vibrance"), QStringLiteral("V AY B R AH N S")},
        {QStringLiteral("dehaze"), QStringLiteral("D IY HH EY Z")},
        {QStringLiteral("unflag"), QStringLiteral("AH N F L AE G")},
    };
}

} // namespace korvane
