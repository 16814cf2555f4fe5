#pragma once

#include "platform/speech/SpeechRecognition.h"

#include <QStringList>

namespace korvane {

// What the on-device recogniser listens for after a wake phrase: the direct commands that the
// Lightroom command parser understands and that can be said without free words (preset names,
// folder paths and typed text cannot be listed in a grammar):
//   navigation     "next photo", "previous image", "go next", "go previous"
//   flags          "pick", "reject", "unflag", "remove flag", "clear flag", each with an optional
//                  "this photo" / "this image"
//   ratings        "rate this photo three stars", "set rating to four", "five stars"
//   sliders        "set exposure to minus zero point five", "increase contrast by twenty",
//                  for every slider name of the slider parser
//   status         "status", "show status", "lightroom status", "what photo is selected"
//   opening        "open lightroom", "launch lightroom classic", "start lightroom"
// Navigation, flags and ratings may end in "in lightroom", which lets the command run when
// Lightroom is not the frontmost application; sliders and opening always run. Increase, raise,
// reduce, decrease and lower take a number without a sign.
class WakeCommandVocabulary {
public:
    // `wakePhrases` are spotted in running speech and open every sentence of the grammar.
    static SpeechVocabulary make(const QStringList &wakePhrases);

    // The JSGF grammar: a wake phrase, optionally followed by one command.
    static QString grammar(const QStringList &wakePhrases);
    // Pronunciations of the wake words, the contextual strings and Lightroom's words that the
    // standard dictionary lacks or says differently.
    static QList<std::pair<QString, QString>> pronunciations();
};

} // namespace korvane
