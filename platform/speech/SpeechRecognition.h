#pragma once

#include "platform/speech/SpeechRecognizer.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <utility>

namespace korvane {

// What a small-vocabulary recogniser listens for: phrases it spots in running speech, and a
// grammar that the stretch of speech around a spotted phrase is then recognised with. Words are
// lower case; those the standard dictionary lacks come with a pronunciation (phones as in the
// CMU dictionary: "korwa" -> "K AO R W AH"). A word may have several pronunciations.
struct SpeechVocabulary {
    QStringList spottedPhrases;
    double spottingThreshold = 1e-50;
    QString grammar; // JSGF, one public rule
    // Spotting also fires on words that merely sound alike, and a grammar forces whatever follows
    // into its nearest sentence. A spotted phrase is reported only when it passes these checks;
    // otherwise nothing is. A check whose bound is zero is not made.
    struct SpotChecks {
        // The phrase must begin within this many seconds of the start of the speech: a command
        // opens with it, while false spots in running speech come later in a sentence.
        double maxStartSeconds = 0;
        // The grammar's sentence must score at least this per 10 ms frame.
        double minScorePerFrame = 0;
        // The same stretch is also decoded as a free loop of phones, which fits any speech. The
        // grammar's sentence must not score worse than that loop by more than this per frame,
        // over the whole stretch and over the phrase's own frames.
        double minRatioPerFrame = 0;
        double minPhraseRatioPerFrame = 0;
    } spotChecks;
    QList<std::pair<QString, QString>> pronunciations;
};

namespace platform {

SpeechAuthorizer &speechAuthorizer();

struct SpeechRecognizerAvailability {
    std::unique_ptr<SpeechRecognizer> recognizer; // none when this system has no recogniser
    QString reason;                               // why there is none
};
// The system's on-device recogniser for American English, listening for `vocabulary`.
SpeechRecognizerAvailability makeSpeechRecognizer(const SpeechVocabulary &vocabulary);

} // namespace platform

} // namespace korvane
