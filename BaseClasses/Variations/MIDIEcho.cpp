/*
 * Adds delayed repetitions of notes, with expression scaled by a growing power of the decay. The
 * set-up adds its rows in the order of EchoRow, and the work function picks the phrase or track
 * form. Both forms gather the repetitions in a vector, shorten the original notes to the delay and
 * insert the copies last, because a copy refers to its note by index and the list must not shift
 * before then. The phrase form reads its settings once at the phrase position, the track form at
 * every echoed note.
 */
#include "MIDIEcho.h"

#include "GeneratorRows.h"
#include "IntegerMath.h"
#include "PhraseController.h"
#include "PhraseInstance.h"
#include "PhraseNoteList.h"
#include "TArray.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace
{
// These are row indexes, so they must follow the order of the rows table in InitMIDIEcho.
enum EchoRow
{
    kDelayRow = 0,
    kSliderDelayRow = 1,
    kRepetitionsRow = 2,
    kDecayRow = 3,
    kSwingRow = 4,
};

constexpr int kRowUserInt = 48;
constexpr int kSliderItem = 12;
// Also the size of the decays array; the clamp in ReadSettings keeps the repetition count within
// it.
constexpr int kMaxRepetitions = 16;
// A copy that would leave a sounding equal note shorter is dropped.
constexpr int kMinimumCutLength = 32;

// Ticks by menu item, with 256 to a quarter note: item 5 is 128, an eighth. The order must match
// the choices in the delay row, and the item after the last entry is the slider.
constexpr int kDelayTable[] = {512, 384, 256, 192, 170, 128, 85, 64, 51, 42, 32, 16};
constexpr int kTableItems = static_cast<int>(sizeof(kDelayTable) / sizeof(kDelayTable[0]));

float ValueAt(PhraseController* c, int n, int64_t tick, float low, float high)
{
    const float v = c->FindValue(n, ClampToInt(tick), nullptr);
    // Only NaN differs from itself. It has to be caught here, because clamp would pass it on to
    // the integer conversions.
    if (v != v)
        return 0.0f;
    return std::clamp(v, low, high);
}

// The menu item at song tick 0, rounded down; NaN counts as item 0 and
// anything beyond int as the slider item.
int DelayItem(PhraseController* c)
{
    const float v = c->FindValue(kDelayRow, 0, nullptr);
    if (v != v)
        return 0;
    // Clamped before conversion so that infinities become usable numbers; a result of -1 is later
    // raised to the first table entry.
    return TruncToInt(std::floor(std::clamp(v, -1.0f, 1000.0f)));
}

int SliderDelay(PhraseController* c, int64_t tick)
{
    // The slider is in beats: 0.5 gives 128 ticks and the maximum of 2 gives 512.
    return TruncToInt(ValueAt(c, kSliderDelayRow, tick, 0.0f, 2.0f) * 256.0f);
}

struct EchoSettings
{
    int delay = 0;
    int reps = 0;
    float factor = 0.0f;
    int swing = 0;
    // factor to the power j + 1 for repetition j, worked out once
    float decays[kMaxRepetitions] = {};
};

EchoSettings ReadSettings(PhraseController* c, int64_t tick, int delay)
{
    EchoSettings e;
    e.delay = delay;
    e.reps = TruncToInt(ValueAt(c, kRepetitionsRow, tick, 0.0f, kMaxRepetitions));
    e.factor = ValueAt(c, kDecayRow, tick, 0.0f, 200.0f) / 100.0f;
    const float swing = ValueAt(c, kSwingRow, tick, 0.0f, 100.0f);
    // Swing is a percentage of the delay: 50 with a delay of 128 adds 64 ticks.
    e.swing = TruncToInt(static_cast<float>(delay) / 256.0f * swing / 100.0f * 256.0f);
    // A decay of 90 percent gives 0.9, 0.81, 0.729 and so on; above 100 percent the values grow.
    for (int j = 0; j < e.reps; j++)
        e.decays[j] = std::pow(e.factor, static_cast<float>(j + 1));
    return e;
}

// Appends the repetitions of the note at index; the track form caps the
// factor at 1.0 and keeps the note's own factor in it. Reads the note before
// its own length is cut.
void MakeCopies(const PhraseNoteEvent& note, int index, const EchoSettings& e, bool onTrack,
                std::vector<NoteRepeat>& copies)
{
    for (int j = 0; j < e.reps; j++)
    {
        NoteRepeat copy;
        copy.note = index;
        int64_t start = static_cast<int64_t>(note.start) + static_cast<int64_t>(e.delay) * (j + 1);
        // Index 0 is the first repetition, so swing moves the first, third and fifth. A note at 0
        // with delay 128 and swing 32 repeats at 160, 256 and 416.
        if (j % 2 == 0)
            start += e.swing;
        copy.start = ClampToInt(start);
        const float decay = e.decays[j];
        copy.expression = onTrack ? std::min(1.0f, note.expression * decay) : decay;
        // Copies of a long note are cut to the delay so they do not run over one another, but the
        // last keeps the full length. A 300-tick note with delay 128 and three repetitions gives
        // 128, 128 and 300.
        copy.length = note.length > e.delay && j != e.reps - 1 ? e.delay : note.length;
        copies.push_back(copy);
    }
}

void InsertCopies(PhraseNoteList& notes, const std::vector<NoteRepeat>& copies)
{
    if (!copies.empty())
        notes.InsertRepeatsSpecial(copies.data(), static_cast<int>(copies.size()),
                                   kMinimumCutLength);
}

void EchoInstance(PhraseController* c, PhraseInstance* instance)
{
    PhraseNoteList& notes = instance->renderedNotes;
    const int count = notes.CountEvents();
    if (count == 0)
        return;
    const int64_t position = instance->Position();
    const int item = DelayItem(c);
    const int delay = item >= kSliderItem ? SliderDelay(c, position) : MIDIEchoTableDelay(item);
    const EchoSettings e = ReadSettings(c, position, delay);
    // Leaving before the loop keeps the original lengths when there is nothing to repeat.
    if (e.reps <= 0)
        return;
    std::vector<NoteRepeat> copies;
    copies.reserve(static_cast<size_t>(count) * static_cast<size_t>(e.reps)); // at most 16 per note
    for (int i = 0; i < count; i++)
    {
        PhraseNoteEvent& note = notes.EventAt(i);
        // Must precede the cut below, since the last copy takes the note's uncut length.
        MakeCopies(note, i, e, false, copies);
        if (note.length > delay)
            note.length = delay;
    }
    InsertCopies(notes, copies);
}

void EchoTrack(PhraseController* c, track_range* range)
{
    if (range == nullptr || range->phrases == nullptr)
        return;
    const int item = DelayItem(c);
    // Carried from instance to instance: what the last echoed note added.
    int64_t grown = 0;
    std::vector<NoteRepeat> copies;
    for (PhraseInstance* phrase : *range->phrases)
    {
        if (phrase == nullptr)
            continue;
        const int64_t position = phrase->Position();
        const int place = TrackRangePlace(range, phrase);
        if (place > 0)
            break;
        if (place < 0)
            continue;
        PhraseNoteList& notes = phrase->renderedNotes;
        // The indexes in the copies belong to one phrase's note list, so nothing may carry over to
        // the next.
        copies.clear();
        const int count = notes.CountEvents();
        for (int i = 0; i < count; i++)
        {
            PhraseNoteEvent& note = notes.EventAt(i);
            // The range is in song ticks and note starts are relative to the phrase. A phrase can
            // overlap the range's edge, so its notes are tested one by one.
            const int64_t at = position + note.start;
            if (at < range->start)
                continue;
            // Stopping at the first note past the range relies on events being in start order.
            if (at >= range->end)
                break;
            int delay = 0;
            if (item == kSliderItem)
                delay = SliderDelay(c, at);
            else if (item < kSliderItem)
                delay = MIDIEchoTableDelay(item);
            const EchoSettings e = ReadSettings(c, at, delay);
            MakeCopies(note, i, e, true, copies);
            if (e.reps > 0 && note.length > delay)
                note.length = delay;
            // Assigned rather than summed, so the last echoed note decides: delay 128 with 4
            // repetitions gives 512 extra ticks.
            grown = static_cast<int64_t>(delay) * e.reps;
        }
        notes.phraseLength = ClampToInt(notes.phraseLength + grown);
        InsertCopies(notes, copies);
    }
}
} // namespace

// Out-of-range items use the nearest end of the table: -1 gives 512 and 20 gives 16.
int MIDIEchoTableDelay(int item)
{
    return kDelayTable[std::clamp(item, 0, kTableItems - 1)];
}

void InitMIDIEcho(PhraseController* c)
{
    if (c == nullptr)
        return;
    c->name = "MIDI Echo";
    c->help = "Repeat notes delayed";
    c->flags = PCF_RENDER_AFTER | PCF_TRACK_CAPABLE;
    c->category = 5;
    c->rows.MakeEmpty();
    // The position in this table becomes the row index that EchoRow names, so a new row belongs at
    // the end of both.
    const struct
    {
        generator_row_desc desc;
        const char* mid;
        const char* tooltip;
    } rows[] = {
        {{"delay",
          "Delay|2/4|3/8|1/4|3/16|2/3 Quarter Note|1/8|1/3 Quarter Note|1/16|1/5 Quarter "
          "Note|1/6 Quarter Note|1/32|1/64|Use Slider:",
          nullptr, "%.0f", 3, 0.0f, 13.0f, 5.0f, 0x101000001ull},
         nullptr,
         "Specify note delay. Delay can be expressed in beats or\narbitrary values can be set by "
         "using the slider."},
        {{"sdelay", "Delay", nullptr, "%.3f", 0, 0.0f, 2.0f, 0.5f, 0x1f01000001ull, "None",
          "2 Beats"},
         "1",
         "Delay from 0 to 2 beats"},
        {{"numreps", "Repetitions", nullptr, "%.0f", 0, 0.0f, 16.0f, 4.0f, 0x1f01000001ull, "0",
          "16"},
         nullptr,
         "Note repetition count."},
        {{"decay", "Decay", nullptr, "%.0f %%", 0, 0.0f, 200.0f, 90.0f, 0x1f01000001ull, "0",
          "200%"},
         nullptr,
         "Change of note on velocity between each echo in percent."},
        {{"swing", "Swing", nullptr, "%.0f", 0, 0.0f, 100.0f, 0.0f, 0x1f01000001ull, "0", "+1/2"},
         "+1/4",
         "Delays every 2nd echo with the amount specified."},
    };
    for (const auto& row : rows)
    {
        const int index = AddGeneratorRow(c, row.desc);
        phrase_control& added = c->rows.ItemAt(index);
        added.user_int = kRowUserInt;
        // A null entry is stored as an empty string, so mid_text is set for all these rows.
        added.mid_text = row.mid != nullptr ? row.mid : "";
        added.tooltip = row.tooltip;
    }
    c->work = midiecho_function;
}

void midiecho_function(PhraseController* c, PhraseInstance* inst, controller_parameters*)
{
    if (c == nullptr || inst == nullptr)
        return;
    // The flag decides what inst really points to, so it is tested before the pointer is used
    // either way.
    if ((c->flags & PCF_TRACK_CALL) != 0)
        EchoTrack(c, AsTrackRange(inst));
    else
        EchoInstance(c, inst);
}
