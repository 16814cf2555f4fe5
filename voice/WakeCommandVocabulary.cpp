#include "voice/WakeCommandVocabulary.h"

#include "lightroom/LightroomSliderPromptParser.h"

namespace korvane {

namespace {

// Measured on synthetic speech: lower thresholds find more wake phrases, higher ones make fewer
// false wakes; at 1e-50 about four in five phrases are heard and few other sentences wake it.
constexpr double kSpottingThreshold = 1e-50;
// Measured on the same speech: commands that were said score -17 to -34 per frame, questions and
// remarks after the wake phrase that the grammar forces into a command -36 to -46.
constexpr double kPoorFitScorePerFrame = -35;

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
    vocabulary.poorFitScorePerFrame = kPoorFitScorePerFrame;
    vocabulary.pronunciations = pronunciations();
    return vocabulary;
}

QString WakeCommandVocabulary::grammar(const QStringList &wakePhrases)
{
    QStringList sliders = LightroomSliderPromptParser::sliderPhrases();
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
        QStringLiteral("<whole> = <belowhundred> | <nonzero> hundred [<belowhundred>] | (<nonzero> | <teen> | <tens> "
                       "[<nonzero>]) thousand [<nonzero> hundred] [<belowhundred>];"),
        QStringLiteral("<number> = [minus | plus] <whole> [point <digit>+];"),
        QStringLiteral("<stars> = zero | one | two | three | four | five;"),
        QStringLiteral("<slider> = %1;").arg(alternatives(sliders)),
        QStringLiteral("<photo> = photo | image;"),
        QStringLiteral("<navigate> = next <photo> | previous <photo> | go next | go previous;"),
        QStringLiteral("<cull> = (pick | reject | unflag | remove flag | clear flag) [this <photo>];"),
        QStringLiteral("<rate> = rate [this <photo>] <stars> (star | stars) | set rating to <stars> | <stars> (star | "
                       "stars);"),
        QStringLiteral("<adjust> = set <slider> to <number> | (increase | raise | reduce | decrease | lower | adjust | "
                       "change) <slider> by <number>;"),
        QStringLiteral("<status> = [show] [lightroom] status | what photo is selected;"),
        QStringLiteral("<open> = (open | launch | start) lightroom [classic];"),
        QStringLiteral("<command> = (<navigate> | <cull> | <rate> | <adjust>) [in lightroom] | <status> | <open>;"),
        QStringLiteral("public <sentence> = <wake> [<command>];"),
    };
    return rules.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

QList<std::pair<QString, QString>> WakeCommandVocabulary::pronunciations()
{
    // "korva" itself is in the standard dictionary (K AO R V AA); people also end it softly.
    return {
        {QStringLiteral("korva"), QStringLiteral("K AO R V AH")},
        {QStringLiteral("korwa"), QStringLiteral("K AO R W AH")},
        {QStringLiteral("korvie"), QStringLiteral("K AO R V IY")},
        {QStringLiteral("korvy"), QStringLiteral("K AO R V IY")},
        {QStringLiteral("orwa"), QStringLiteral("AO R W AH")},
        {QStringLiteral("orwie"), QStringLiteral("AO R W IY")},
        {QStringLiteral("korv"), QStringLiteral("K AO R V")},
        {QStringLiteral("gorva"), QStringLiteral("G AO R V AH")},
        {QStringLiteral("gorwa"), QStringLiteral("G AO R W AH")},
        {QStringLiteral("korvane"), QStringLiteral("K AO R V EY N")},
        {QStringLiteral("lightroom"), QStringLiteral("L AY T R UW M")},
        {QStringLiteral("vibrance"), QStringLiteral("V AY B R AH N S")},
        {QStringLiteral("dehaze"), QStringLiteral("D IY HH EY Z")},
        {QStringLiteral("unflag"), QStringLiteral("AH N F L AE G")},
    };
}

} // namespace korvane
