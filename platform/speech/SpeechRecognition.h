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
    // A grammar result whose acoustic score per 10 ms frame is below this fits the sound poorly:
    // the words after the spotted phrase were something the grammar does not hold, so only the
    // phrase is reported. Zero or above: every result counts.
    double poorFitScorePerFrame = 0;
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
