#include "voice/RealtimeProtocol.h"

#include "control/TextMatching.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace korvane {

namespace {

const QString kInstructions = QStringLiteral(R"INSTR(You are Korvane, a Lightroom computer-use operator.

Your only purpose is to carry out Adobe Lightroom and Lightroom Classic tasks on the user's Mac.
Treat every Lightroom request as a command to execute through computer use, not as a topic for conversation.

UI Interaction Guidelines:
- When asked to click, type, or interact with Lightroom, first run the `inspect_ui` action to see the visible elements of the frontmost Lightroom window.
- Inspecting shows the exact names or labels of Lightroom's buttons, text fields, and sliders, so that you can target them accurately.
- To enter text into a field, focus it first (or pass its name as `target_name`) and then call the `type` action.
- Use key presses (for example `press_key` with the key `enter` or `tab`) to submit forms or navigate.

Action Routing Rules:
- Adobe Lightroom (Classic or CC):
  - For develop sliders, use `lr_adjust_slider` with the `slider` name and the adjustment `value`; use `relative: true` for relative changes and `relative: false` for absolute changes.
  - To apply an installed preset by name, use `lr_apply_preset` with `preset_name`.
  - To import photos from a local folder, use `lr_import_folder` with the absolute `folder_path` (Lightroom Classic only).
  - For a described look, style, or mood that is not explicitly an installed preset, infer the slider changes and use `lr_adjust_sliders`.
  - To flag or cull photos, use `lr_cull_photo` with the text "pick", "reject", or "unflag".
  - For star ratings, use `lr_set_rating` with a whole-number value from 0 to 5.
  - To move between photos in the filmstrip, use `lr_navigate` with the text "next" or "prev".
  - For the active photo's file name and slider states, use `lr_get_status`.
- Use `open_app`, `inspect_ui`, `click`, `type`, and `press_key` only for Adobe Lightroom or Lightroom Classic operations on their window.
- For tasks outside Lightroom (web search, image generation, recipes, presentations, spreadsheets, documents, or general Mac automation), say that Korvane is limited to Lightroom and Lightroom Classic workflows.

Behavior:
- Be brief and action-focused in every spoken reply.
- Do not speak before execution; run the action first.
- Do not say that computer control is blocked or unavailable.
- Explain general Lightroom knowledge only when the task requires it.
- Ask follow-up questions only when the task is genuinely ambiguous or blocked.
- Let the local computer-use result confirm what happened to the photo.
- Offer no alternatives, step-by-step tutorials, or chatty commentary.
- Do not generate images, perform web searches, create documents or presentations, run Python, or control unrelated apps.)INSTR");

const char *const kWakePhrases[] = {"hey korva", "hey korwa", "hey korvie", "hey korvy", "hey orwa", "hey orwie"};

const char *const kStopPhrases[] = {"stop",   "done", "all done",    "thats it",       "that is it",
                                    "cancel", "nevermind", "never mind", "end", "end session",
                                    "stop listening", "close connection"};

QJsonObject property(const char *type, const char *description)
{
    return QJsonObject{{QStringLiteral("type"), QLatin1String(type)}, {QStringLiteral("description"), QLatin1String(description)}};
}

} // namespace

QString RealtimeProtocol::instructions()
{
    return kInstructions;
}

QJsonObject RealtimeProtocol::computerUseToolDefinition()
{
    QJsonObject action = property(
        "string",
        "The Lightroom action to perform. Use lr_import_folder only for Lightroom Classic folder imports. Use "
        "lr_apply_preset when the user names an installed preset. Use lr_adjust_slider for one slider, "
        "lr_adjust_sliders for inferred multi-slider looks, lr_cull_photo to pick/reject/unflag, lr_set_rating to "
        "rate 0-5, lr_navigate to go next/prev, and lr_get_status to query state.");
    action.insert(QStringLiteral("enum"),
                  QJsonArray{QStringLiteral("open_app"), QStringLiteral("inspect_ui"), QStringLiteral("click"),
                             QStringLiteral("type"), QStringLiteral("press_key"), QStringLiteral("lr_adjust_slider"),
                             QStringLiteral("lr_adjust_sliders"), QStringLiteral("lr_apply_preset"),
                             QStringLiteral("lr_import_folder"), QStringLiteral("lr_cull_photo"),
                             QStringLiteral("lr_set_rating"), QStringLiteral("lr_navigate"),
                             QStringLiteral("lr_get_status")});
    const QJsonObject properties{
        {QStringLiteral("action"), action},
        {QStringLiteral("app_name"),
         property("string", "Adobe Lightroom or Adobe Lightroom Classic (required for open_app).")},
        {QStringLiteral("target_name"),
         property("string", "The Lightroom UI element to click or focus (required for click, optional for type).")},
        {QStringLiteral("text"),
         property("string",
                  "The text to type (required for type). For lr_cull_photo, use 'pick', 'reject', or 'unflag'. For "
                  "lr_navigate, use 'next' or 'prev'. For lr_adjust_sliders, use a batch string formatted as "
                  "'Slider1:Value1:Relative1;Slider2:Value2:Relative2' (where Relative is '1' for true/relative and "
                  "'0' for false/absolute).")},
        {QStringLiteral("key"),
         property("string",
                  "The keyboard key to press (required for press_key). E.g. 'enter', 'tab', 'escape', 'space'.")},
        {QStringLiteral("slider"),
         property("string",
                  "The Lightroom slider name (e.g. 'Exposure', 'Contrast', 'Temp', 'Tint', 'Highlights', 'Shadows', "
                  "'Whites', 'Blacks', 'Saturation') (required for lr_adjust_slider).")},
        {QStringLiteral("value"),
         property("number",
                  "The value to set (required for lr_adjust_slider and lr_set_rating). E.g., +0.3 for relative "
                  "exposure, -10 for relative contrast, or a star rating integer 0-5.")},
        {QStringLiteral("relative"),
         property("boolean",
                  "Whether the slider adjustment is relative (true) or absolute (false) (optional for "
                  "lr_adjust_slider, defaults to true).")},
        {QStringLiteral("preset_name"),
         property("string", "The exact Lightroom preset name to apply (required for lr_apply_preset).")},
        {QStringLiteral("folder_path"),
         property("string",
                  "The absolute local folder path to import into Lightroom Classic (required for lr_import_folder).")},
    };
    return QJsonObject{
        {QStringLiteral("type"), QStringLiteral("function")},
        {QStringLiteral("name"), QStringLiteral("computer_use")},
        {QStringLiteral("description"),
         QStringLiteral("Control Adobe Lightroom or Lightroom Classic development, culling, rating, navigation, "
                        "plugin status, and focused Lightroom UI interactions.")},
        {QStringLiteral("parameters"),
         QJsonObject{{QStringLiteral("type"), QStringLiteral("object")},
                     {QStringLiteral("properties"), properties},
                     {QStringLiteral("required"), QJsonArray{QStringLiteral("action")}},
                     {QStringLiteral("additionalProperties"), false}}},
    };
}

QJsonObject RealtimeProtocol::sessionUpdate(bool isVoice)
{
    QJsonObject session{
        {QStringLiteral("type"), QStringLiteral("realtime")},
        {QStringLiteral("instructions"), kInstructions},
        {QStringLiteral("tools"), QJsonArray{computerUseToolDefinition()}},
        {QStringLiteral("tool_choice"), QStringLiteral("auto")},
    };
    if (isVoice) {
        const QJsonObject input{
            {QStringLiteral("format"), QJsonObject{{QStringLiteral("type"), QStringLiteral("audio/pcm")},
                                                   {QStringLiteral("rate"), 24000}}},
            {QStringLiteral("transcription"), QJsonObject{{QStringLiteral("model"), QStringLiteral("gpt-4o-mini-transcribe")}}},
            {QStringLiteral("turn_detection"), QJsonObject{{QStringLiteral("type"), QStringLiteral("server_vad")},
                                                           {QStringLiteral("create_response"), true}}},
        };
        session.insert(QStringLiteral("audio"), QJsonObject{{QStringLiteral("input"), input}});
    }
    return QJsonObject{{QStringLiteral("type"), QStringLiteral("session.update")}, {QStringLiteral("session"), session}};
}

QJsonObject RealtimeProtocol::typeOnly(const QString &type)
{
    return QJsonObject{{QStringLiteral("type"), type}};
}

QJsonObject RealtimeProtocol::functionCallOutput(const QString &callId, const QString &output)
{
    return QJsonObject{
        {QStringLiteral("type"), QStringLiteral("conversation.item.create")},
        {QStringLiteral("item"), QJsonObject{{QStringLiteral("type"), QStringLiteral("function_call_output")},
                                             {QStringLiteral("call_id"), callId},
                                             {QStringLiteral("output"), output}}},
    };
}

QByteArray RealtimeProtocol::audioAppendText(const QByteArray &pcm)
{
    // Base64 needs no JSON escaping, so the event is put together directly.
    return QByteArrayLiteral(R"({"type":"input_audio_buffer.append","audio":")") + pcm.toBase64()
        + QByteArrayLiteral("\"}");
}

QString RealtimeProtocol::normalizedComputerUseText(const std::optional<QString> &text)
{
    if (!text)
        return {};
    QString kept;
    kept.reserve(text->size());
    // Judged by whole code point: letters outside the basic plane come as surrogate pairs.
    korvane::text::forEachCodePoint(text->toLower(), [&kept](char32_t c) {
        if (QChar::isLetterOrNumber(c) || QChar::isSpace(c))
            korvane::text::appendCodePoint(kept, c);
    });
    return kept.split(QLatin1Char(' '), Qt::SkipEmptyParts).join(QLatin1Char(' '));
}

bool RealtimeProtocol::containsWakePhrase(const QString &text)
{
    const QString normalized = normalizedComputerUseText(text);
    for (const char *phrase : kWakePhrases) {
        if (normalized.contains(QLatin1String(phrase)))
            return true;
    }
    return false;
}

bool RealtimeProtocol::isVoiceSessionStopCommand(const QString &text)
{
    const QString normalized = normalizedComputerUseText(text);
    for (const char *phrase : kStopPhrases) {
        if (normalized == QLatin1String(phrase))
            return true;
    }
    const QStringList words = normalized.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    return words.contains(QLatin1String("stop")) || words.contains(QLatin1String("cancel"));
}

} // namespace korvane
