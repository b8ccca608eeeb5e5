/*
 * Puts the notes of a stored original phrase onto the events of a rhythm. RhythmMap takes a
 * working copy of the rhythm, has the original split into sections, and repeats the rhythm until
 * there is an event for each section. It then either hands the original to ApplyRhythm or moves
 * section i into the span that starts at rhythm event i. The generator function reads the two
 * rows, runs this on the instance's lists and passes on a new phrase length when the mapping
 * returns one.
 */
#include "RhythmMapper.h"

#include "GeneratorRows.h"
#include "PhraseController.h"
#include "PhraseDef.h"
#include "PhraseInstance.h"
#include "PhraseNoteList.h"
#include "TArray.h"
#include "TickSnapping.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace
{

// Row positions, which must match the order in which the initializer adds the rows.
constexpr int kRowMapping = 0;
constexpr int kRowOptions = 1;

constexpr int kOptionRhythmLength = 0x1;
constexpr int kOptionJoin = 0x2;
constexpr int kOptionRemoveUnmatched = 0x4;
constexpr int kOptionKeepAccents = 0x8;

int ClampToInt(int64_t v)
{
    // Saturates, so that sums made in 64 bits can go back into int positions without wrapping.
    return static_cast<int>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// Appends shifted copies of R's events until it has at least wanted of
// them, doubling length per pass as the tiles go on; returns the final
// length. R is not empty, so every pass doubles its count and the loop ends.
int64_t TileRhythm(PhraseNoteList& r, int wanted, int64_t length, bool variationRules)
{
    while (r.CountEvents() < wanted)
    {
        // Fixed before events are added, so a pass copies just the events that were there when it
        // began. Three events with seven wanted grow to 6 and then 12, while a length of 1024
        // grows to 2048 and then 4096.
        const int count = r.CountEvents();
        const int64_t lastEnd = r.EventAt(count - 1).End();
        // The plain shift is the pattern length. When the last event rings past it, the copy
        // starts on the next beat after that end instead: length 1024 with an end at 1100 shifts
        // by 1280.
        int64_t shift = length;
        if (variationRules)
            shift = std::max<int64_t>(length, SnapCeil(ClampToInt(lastEnd), 256));
        else if (lastEnd > length)
            shift = SnapCeil(ClampToInt(lastEnd), 256);
        // Asked before the pass adds anything. On refusal the rhythm stays at whole tiles, and the
        // mapping goes on with the events it has.
        if (!r.events.check_if_resizing_is_needed_and_resize(count))
            break;
        for (int i = 0; i < count; i++)
        {
            PhraseNoteEvent copy(r.EventAt(i));
            copy.start = ClampToInt(copy.start + shift);
            r.AddEvent(copy);
        }
        length = std::min<int64_t>(length * 2, INT32_MAX);
    }
    return length;
}

} // namespace

int RhythmMap(PhraseNoteList& out, PhraseNoteList& rhythmList, const PhraseNoteList& original,
              int mapping, int options, int instanceLength, bool variationRules)
{
    // Tiling appends to this list and not to the caller's rhythmList.
    PhraseNoteList r;
    if (variationRules)
        r = rhythmList;
    else
        rhythmList.ExtractRhythm(&r, 16, false, -1);
    // Emptied before original is read, so out and original must be different lists.
    out.MakeEmpty(-1);
    if (r.IsEmpty())
        return -1;

    TArray<PhraseNoteList::note_start> sections;
    original.GetRhythmSections(sections, 16, false);
    const int sectionCount = sections.CountItems();
    // t is where the tiled pattern ends; it closes the span of the last event, which has no
    // successor.
    const int64_t t = TileRhythm(r, sectionCount, instanceLength, variationRules);

    // The menu has two entries; a value from an envelope is held to them.
    if (std::clamp(mapping, 0, 1) == 1)
    {
        // This mode starts from the whole original and leaves the cutting to ApplyRhythm. The
        // rhythm length option plays no part here.
        out = original;
        out.ApplyRhythm(&r, (options & kOptionJoin) != 0, (options & kOptionRemoveUnmatched) != 0,
                        (options & kOptionKeepAccents) != 0);
        return -1;
    }

    // Surplus rhythm events stay unused. With 5 sections and a rhythm of 3 events, tiling gives 6,
    // five are used, and the sixth still serves as the end of the fifth span.
    const int events = std::min(r.CountEvents(), sectionCount);
    bool appended = false;
    int64_t lastEnd = 0;
    for (int i = 0; i < events; i++)
    {
        const PhraseNoteEvent& event = r.EventAt(i);
        const int64_t a = event.start;
        // A span that would run backwards (a rhythm reaching past the
        // instance) is taken as empty: its notes land on the event.
        const int64_t e = std::max(a, i + 1 < r.CountEvents() ? r.EventAt(i + 1).start : t);
        const PhraseNoteList::note_start& section = sections.ItemAt(i);
        for (int j = 0; j < section.notes.CountItems(); j++)
        {
            const int index = section.notes.ItemAt(j);
            if (index < 0 || index >= original.CountEvents())
                continue;
            PhraseNoteEvent copy(original.EventAt(index));
            int64_t start = a;
            // A section of length 0 has no span to scale: its notes go to
            // the event's start.
            if (section.length > 0 && variationRules)
            {
                // The note's place in its section as a fraction, carried over to the span. Section
                // start 512, length 256 and a note at 640 give 0.5; in a span from 1024 to 1152
                // the note lands on 1088.
                const float part = static_cast<float>(static_cast<int64_t>(copy.start) - section.start) /
                                   static_cast<float>(section.length);
                const float scaled = static_cast<float>(e - a) * part;
                // Clamped while still a float, since converting a float outside the range of
                // int64_t is undefined.
                start = a + static_cast<int64_t>(std::clamp(std::trunc(scaled), -4.0e9f, 4.0e9f));
            }
            else if (section.length > 0)
            {
                // 128 bits: span times offset may pass 64 bits on extreme
                // positions; the quotient truncates as an int division does.
                const __int128 offset = static_cast<int64_t>(copy.start) - section.start;
                // Multiplies before dividing to keep the precision: span 128, offset 85 and
                // section length 256 give 10880 / 256 = 42, where dividing first would give 0.
                start = static_cast<int64_t>(
                    std::clamp<__int128>(a + static_cast<__int128>(e - a) * offset / section.length,
                                         INT32_MIN, INT32_MAX));
            }
            copy.start = ClampToInt(start);
            // Either the rhythm event dictates the length, or the note keeps its own and is cut at
            // the end of the span. A note of 128 ticks starting at 1088 in a span ending at 1152
            // is cut to 64. Lengths are not stretched, and a note starting past the span's end
            // gets 0.
            if ((options & kOptionRhythmLength) != 0)
                copy.length = event.length;
            else if (static_cast<int64_t>(copy.start) + copy.length > e)
                copy.length = ClampToInt(std::max<int64_t>(e - copy.start, 0));
            // A refused note gives up the rest of this section; the outer loop still tries the
            // following ones.
            if (out.AddEvent(&copy) < 0)
                break;
            appended = true;
            lastEnd = copy.End();
        }
    }
    if (!appended)
        return -1;
    // The phrase is closed on a whole beat after the note added last: an end at 1800 gives 2048.
    const int length = SnapCeil(ClampToInt(lastEnd), 256);
    out.phraseLength = length;
    return length;
}

void InitializeRhythmMapperGenerator(PhraseDef* def)
{
    if (def == nullptr)
        return;
    PhraseController* c = DefinitionController(def);
    c->name = "Rhythm Mapper";
    c->flags = 0x10020000;
    c->work = rhythm_mapper_generator_function;
    AddGeneratorRow(
        c, {"mapping", "Rhythm mapping|Direct 1:1 mapping|Preserve phrase shape",
            "Direct 1:1 mapping: each phrase event is mapped to the corresponding rhythm event. "
            "The rhythm should have the same density as the phrase; when the rhythm has more "
            "events, only the first ones are used and the phrase becomes shorter.\n"
            "Preserve phrase shape: the phrase length and shape stay as they are and notes are "
            "split where needed, as the \"Apply Rhythm\" variation does.",
            "", 15, 0.0f, 1.0f, 1.0f, 0x3900000001ull});
    // The choices stand in the bit order of the kOption constants. The default of 3 sets the first
    // two, rhythm note length and join.
    AddGeneratorRow(c, {"opt",
                        "Mapping options|Use rhythm note length (Direct 1:1 mapping)|Join notes "
                        "before applying rhythm (Preserve phrase shape)|Remove unmatched notes "
                        "(Preserve phrase shape)|Preserve original accents (Preserve phrase shape)",
                        "Specify options for the rhythm mapping.", "", 17, 0.0f, 31.0f, 3.0f,
                        0x3900000201ull});
    // Not read by the work function, which is why that function asks for just two rows.
    AddGeneratorRow(c, {"restore", "Restore original phrase",
                        "Restore original phrase which is stored internally in Rhythm Mapper", "",
                        28, 0.0f, 1.0f, 0.0f, 0x3900000001ull});
}

void rhythm_mapper_generator_function(PhraseController* c, PhraseInstance* inst,
                                      controller_parameters*)
{
    if (c == nullptr || inst == nullptr || c->CountRows() < 2)
        return;
    // Written from mapperSourceNotes on each run, so repeated runs start from the same original
    // and do not map notes that were already mapped.
    PhraseNoteList& notes = inst->def.noteList;
    const int tick = inst->Position();
    const int mapping = RowInt(c, kRowMapping, tick);
    const int options = RowInt(c, kRowOptions, tick);
    // Seeded as every generator's first row is, though nothing is drawn.
    SetControllerSeedValue(c, kRowMapping);
    const int length = RhythmMap(notes, inst->def.rhythmList, inst->mapperSourceNotes, mapping,
                                 options, inst->Length());
    // -1 means the mapping set no length, and both the instance and the list then keep theirs.
    if (length >= 0)
    {
        inst->SetLength(length);
        notes.phraseLength = length;
    }
}
