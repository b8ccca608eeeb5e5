/*
 * Turns the velocity level of each rendered note into an expression factor from 0 to 1, and sets
 * up the expression and audio gain controllers. The Create functions allocate a controller and let
 * the matching Init function fill it, after which it runs through its work pointer. For expression
 * that leads to one phrase or to the phrases of a track range, and each note's factor is worked
 * out afresh from its level, so repeated runs do not add up. The gain controller only carries a
 * row value, and its work function leaves the notes alone.
 */
#include "ExpressionControllers.h"

#include "GeneratorRows.h"
#include "PhraseController.h"
#include "PhraseInstance.h"
#include "PhraseNoteList.h"

#include <algorithm>
#include <climits>
#include <cstdint>

namespace
{
// Rows of "Expression", in order.
enum ExpressionRow
{
    // These numbers are used as row indexes in FindValue, so they must follow the order of the
    // AddRow calls in InitExpressionController.
    kExpressionRow = 0,
    kStrongRow = 1,
    kMiddleRow = 2,
    kWeakRow = 3,
    kOffbeatRow = 4,
};

constexpr int kRowUserInt = 48;
// The second and fourth beat of a 1024-tick bar, whatever the signature.
constexpr int kBarTicks = 1024;
constexpr int kSecondBeat = 256;
constexpr int kFourthBeat = 768;

void AddRow(PhraseController* c, const generator_row_desc& desc, const char* midText = nullptr)
{
    const int index = AddGeneratorRow(c, desc);
    phrase_control& row = c->rows.ItemAt(index);
    // Replaces the default of 100 that a new row starts with.
    row.user_int = kRowUserInt;
    if (midText != nullptr)
        row.mid_text = midText;
}

float Clamp01(float v)
{
    return std::clamp(v, 0.0f, 1.0f);
}

void ApplyExpressionToInstance(PhraseController* c, PhraseInstance* instance)
{
    PhraseNoteList& notes = instance->renderedNotes;
    const int64_t position = instance->Position();
    const int count = notes.CountEvents();
    for (int i = 0; i < count; i++)
    {
        PhraseNoteEvent& note = notes.EventAt(i);
        // Song ticks, so envelopes shape dynamics along the song.
        const int64_t songTick = position + note.start;
        // FindValue takes an int tick, so a 64-bit song position is limited to that range instead
        // of wrapping around.
        const int t = static_cast<int>(std::clamp<int64_t>(songTick, INT32_MIN, INT32_MAX));
        const float e = c->FindValue(kExpressionRow, t, nullptr);
        float g;
        switch (note.velocityLevel)
        {
        // Levels -1 to -3 name an accent and take their strength from a row: with the middle row
        // at 80, level -2 gives g = 0.8.
        case -1:
            g = c->FindValue(kStrongRow, t, nullptr) / 100.0f;
            break;
        case -2:
            g = c->FindValue(kMiddleRow, t, nullptr) / 100.0f;
            break;
        case -3:
            g = c->FindValue(kWeakRow, t, nullptr) / 100.0f;
            break;
        default:
            g = static_cast<float>(note.velocityLevel) / 127.0f;
            break;
        }
        const float m = c->FindValue(kOffbeatRow, t, nullptr) / 100.0f;
        if (m > 0.0f)
        {
            // The beat test uses the tick without the note's startOffset, so a shifted note still
            // counts for its beat. The match is exact: grid 1280 leaves 256 and is raised, 1281 is
            // lowered. With m = 0.2 and g = 0.8 that gives 1.0 or 0.6.
            const int64_t grid = songTick - note.startOffset;
            const int64_t inBar = grid % kBarTicks;
            if (grid >= 0 && (inBar == kSecondBeat || inBar == kFourthBeat))
                g = std::min(g + m, 1.0f);
            else
                g = std::max(g - m, 0.0f);
        }
        // The expression row is a percentage up to 200, so the product can pass 1: 200 % of 0.8 is
        // 1.6 and is stored as 1.0.
        note.expression = Clamp01(e * 0.01f * g);
    }
}
} // namespace

void InitExpressionController(PhraseController* c)
{
    if (c == nullptr)
        return;
    c->name = "Expression";
    c->help = "Set strong/medium/weak accent note on velocities.";
    // Contains PCF_TRACK_CAPABLE, which makes Apply2 hand a track range over whole instead of
    // splitting it into phrases.
    c->flags = 0x400005;
    c->category = 3;
    // Rows left from an earlier setup would shift the indexes that ExpressionRow relies on.
    c->rows.MakeEmpty();
    AddRow(c, {"expression", "Expression",
               "Note on expression from 0 (silence) to 200%.\n200% means the velocity values are "
               "multiplied by 2.",
               "%.0f %%", 0, 0.0f, 200.0f, 100.0f, 0x1f01000003ull, "0", "200%"});
    AddRow(c, {"strong", "Strong Accent",
               "Expression used for strong accent notes.\nThe rhythm generators create "
               "strong/middle/weak\naccent notes.",
               "%.0f %%", 0, 0.0f, 100.0f, 100.0f, 0x1f01000001ull, "0", "100%"});
    AddRow(c, {"middle", "Medium Accent",
               "Expression used for medium accent notes.\nThe rhythm generators create "
               "strong/medium/weak\naccent notes.",
               "%.0f %%", 0, 0.0f, 100.0f, 80.0f, 0x1f01000001ull, "0", "100%"});
    AddRow(c, {"weak", "Weak Accent",
               "Expression used for weak accent notes.\nThe rhythm generators create "
               "strong/middle/weak\naccent notes.",
               "%.0f %%", 0, 0.0f, 100.0f, 60.0f, 0x1f01000001ull, "0", "100%"});
    AddRow(c, {"offbeat", "Backbeat Emphasis",
               "Emphasis for 2nd and 4th beats when\n4 beats/measure is used ('1','2','3','4')",
               "%.0f", 0, 0.0f, 50.0f, 0.0f, 0x1f01000001ull, "MIN", "MAX"});
    c->work = expression_function;
}

void InitAudioVolumeController(PhraseController* c)
{
    if (c == nullptr)
        return;
    c->name = "Audio Gain";
    c->help = "Set audio gain.";
    c->flags = 0x14;
    c->category = 0;
    c->color = 0xFFFFFFFF;
    c->rows.MakeEmpty();
    AddRow(c,
           {"gain", "Gain", "Audio samples will be multiplied with the gain value.", "%.2f", 0,
            0.0f, 4.0f, 1.0f, 0x1f00000001ull, "0", "4x"},
           "2x");
    c->work = audio_gain_function;
}

PhraseController* CreateExpressionController()
{
    auto* c = new PhraseController();
    InitExpressionController(c);
    return c;
}

PhraseController* CreateAudioVolumeController()
{
    auto* c = new PhraseController();
    InitAudioVolumeController(c);
    return c;
}

void expression_function(PhraseController* c, PhraseInstance* instance,
                         controller_parameters* /*params*/)
{
    if (c == nullptr || instance == nullptr)
        return;
    // This flag decides what the second argument really is, so it has to be tested before instance
    // is used as a phrase.
    if ((c->flags & PCF_TRACK_CALL) == 0)
    {
        ApplyExpressionToInstance(c, instance);
        return;
    }
    // The callback is a plain function pointer and cannot capture, so the controller travels as
    // the cookie.
    ForEachInstanceInRange(
        AsTrackRange(instance),
        [](PhraseInstance* phrase, void* cookie) {
            ApplyExpressionToInstance(static_cast<PhraseController*>(cookie), phrase);
        },
        c);
}

void audio_gain_function(PhraseController* /*c*/, PhraseInstance* /*instance*/,
                         controller_parameters* /*params*/)
{
}

void apply_expression_for_phrase(PhraseInstance* instance, bool editing)
{
    if (instance == nullptr)
        return;
    PhraseNoteList& notes = editing ? instance->editingNotes : instance->renderedNotes;
    const int count = notes.CountEvents();
    for (int i = 0; i < count; i++)
    {
        PhraseNoteEvent& note = notes.EventAt(i);
        float factor;
        // These factors equal the starting values of the weak, middle and strong rows (60, 80,
        // 100), so a fresh Expression controller gives accents the same result.
        switch (note.velocityLevel)
        {
        case -3:
            factor = 0.6f;
            break;
        case -2:
            factor = 0.8f;
            break;
        case -1:
            factor = 1.0f;
            break;
        default:
            factor = static_cast<float>(note.velocityLevel) / 127.0f;
            break;
        }
        note.expression = Clamp01(factor);
    }
}
