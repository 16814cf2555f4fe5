#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

namespace korvane {

// The JSON of the realtime session: the client events Korvane sends and the phrase tests it runs
// on the user's transcribed speech. Every client event is one compact JSON object in one text
// frame; member order carries no meaning.
class RealtimeProtocol {
public:
    RealtimeProtocol() = delete;

    // The fixed English instructions of every session.
    static QString instructions();
    // The one function tool the voice model may call.
    static QJsonObject computerUseToolDefinition();

    // "session.update": instructions, the tool and, for a voice session only, the audio set-up
    // (24 kHz PCM in, transcription, server-side turn detection that answers by itself).
    static QJsonObject sessionUpdate(bool isVoice);
    // An event with no member but its type ("input_audio_buffer.clear", "response.create").
    static QJsonObject typeOnly(const QString &type);
    // The result of one tool call, returned to the voice model.
    static QJsonObject functionCallOutput(const QString &callId, const QString &output);
    // "input_audio_buffer.append" already serialised, for the audio path, which builds one per
    // captured block off the main thread.
    static QByteArray audioAppendText(const QByteArray &pcm);

    // Lower case, letters, digits and white space only, blanks squeezed (line feeds and tabs are
    // kept inside the words); nothing gives the empty text.
    static QString normalizedComputerUseText(const std::optional<QString> &text);
    // A wake phrase anywhere in the normalised text ("Hey, Korva!" counts, "heykorva" does not).
    static bool containsWakePhrase(const QString &text);
    // The whole normalised text is a stop phrase, or one of its words is "stop" or "cancel".
    static bool isVoiceSessionStopCommand(const QString &text);
};

} // namespace korvane
