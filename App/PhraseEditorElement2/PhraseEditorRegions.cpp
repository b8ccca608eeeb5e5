// Regions of the phrase editor: the owner's generic regions, the chord and
// scale regions that colour and shade the rows, and the current chord and
// scale new notes are related to.
#include "PhraseEditorElement2.h"

#include "ChordProgression.h"

#include <algorithm>
#include <climits>

namespace
{
// Keeps spans of ticks that can be looked up by position, and the chord and scale that other code
// renders notes against. Chord and scale regions are worked out when added: each stores a mark per
// pitch class, so IsChordNote and IsScaleNote only find the region at a tick and read one entry.
// These regions are allocated here and live until ClearChordAndScaleRegions. The current chord is
// converted using the current scale, so the scale has to be set before the chord.
int PitchClass(int note)
{
    // The remainder keeps the sign of a negative note, hence the second step: -1 gives -1, then
    // 11, while 60 gives 0, then 12, then 0.
    return ((note % 12) + 12) % 12;
}

bool Contains(int start, int length, int ticks)
{
    // The end is exclusive: start 0 and length 256 hold tick 255 but not 256, so adjoining regions
    // never share a tick. A length of 0 holds nothing. Widening keeps the end from overflowing.
    return start <= ticks && static_cast<long long>(ticks) < static_cast<long long>(start) + length;
}

const chord_region* FindRegionAt(const TList<chord_region*>& regions, int ticks)
{
    // Where regions overlap, the one added first wins.
    for (const chord_region* region : regions)
        if (region != nullptr && Contains(region->region_start, region->region_length, ticks))
            return region;
    return nullptr;
}
} // namespace

// ---- Generic regions ----

void PhraseEditorElement2::ClearRegions()
{
    generic_regions.MakeEmpty();
    // The index would otherwise point into a list that is now empty or is being refilled with
    // other regions.
    current_region = -1;
}

void PhraseEditorElement2::AddRegion(int start, int length, void* data, unsigned colorToken)
{
    generic_region region;
    region.region_start = start;
    region.region_length = length;
    region.color_token = colorToken;
    region.owner_data = data;
    generic_regions.AddItem(region);
}

int PhraseEditorElement2::FindRegionIndex(int ticks) const
{
    for (int i = 0; i < generic_regions.CountItems(); i++)
    {
        const generic_region& region = generic_regions.ItemAt(i);
        // A region of length 0 acts as a marker and is hit only on its exact tick; Contains alone
        // could never match it.
        if (region.region_length == 0 ? ticks == region.region_start
                                      : Contains(region.region_start, region.region_length, ticks))
            return i;
    }
    return -1;
}

bool PhraseEditorElement2::GetCurrentRegion(int& start, int& length, void** data) const
{
    if (current_region < 0 || generic_regions.IsEmpty())
        return false;
    // An index past the end falls back to the last region: with 3 regions and current_region 5,
    // index 2 is used. The outputs are written only when the answer is true.
    const int index = std::min(current_region, generic_regions.CountItems() - 1);
    const generic_region& region = generic_regions.ItemAt(index);
    start = region.region_start;
    length = region.region_length;
    if (data != nullptr)
        *data = region.owner_data;
    return true;
}

void PhraseEditorElement2::SetRegionHighlightColor(unsigned argb)
{
    region_highlight = argb;
}

void PhraseEditorElement2::OnRegionChange(std::function<void(int)> callback)
{
    region_change_callback = std::move(callback);
}

// ---- Chord and scale regions ----

void PhraseEditorElement2::AddChordRegion(int start, int length, BasicChord* chord, Scale* scale)
{
    // A null chord still adds a region for its span, with the note fields left at their defaults.
    auto* region = new chord_region;
    region->region_start = start;
    region->region_length = length;
    if (chord != nullptr)
    {
        // Rendered in a copy: the caller's chord is left as it is.
        BasicChord copy(*chord);
        copy.RenderNotes(scale);
        const int count = std::clamp(int(copy.renderedCount), 0, BasicChord::kMaxRenderedNotes);
        const int16_t* rendered = copy.renderedNotes;
        // Only the stored note list is cut to the region's capacity; the marks below are set from
        // the full rendered count.
        region->pitch_count = std::min(count, chord_region::kMaxNotes);
        for (int i = 0; i < region->pitch_count; i++)
            region->region_notes[i] = rendered[i];
        if (count > 0)
        {
            region->first_chord_note = rendered[0];
            // Mark 2 means more than an octave above the first note, 1 anything else. With a first
            // note of 48, 60 gets 1 and 62 gets 2. Notes of the same class overwrite each other,
            // so the last one rendered decides.
            for (int i = 0; i < count; i++)
                region->pitch_class_marks[PitchClass(rendered[i])] =
                    rendered[i] > rendered[0] + 12 ? 2 : 1;
        }
        region->region_bass = chord->BassNoteAbsolute(scale);
    }
    chord_regions.AddItem(region);
}

void PhraseEditorElement2::AddChordRegions(int start, ChordProgression* progression, Scale* scale)
{
    if (progression == nullptr)
        return;
    long long position = start;
    for (int i = 0; i < progression->CountChords(); i++)
    {
        BasicChord* chord = progression->ChordAt(i);
        // A null chord takes no time: lengths 1024, null, 512 from tick 0 give regions at 0, 1024
        // and 1024. The running position is a long long and is clamped only when passed on, so a
        // long progression cannot wrap.
        const int duration = chord != nullptr ? chord->length : 0;
        AddChordRegion(int(std::clamp<long long>(position, INT_MIN, INT_MAX)), duration, chord,
                       scale);
        position += duration;
    }
}

void PhraseEditorElement2::AddScaleRegion(int start, int length, Scale* scale)
{
    auto* region = new chord_region;
    region->region_start = start;
    region->region_length = length;
    if (scale != nullptr)
    {
        region->pitch_count = std::clamp(int(scale->noteCount), 0, int(Scale::kMaxNotes));
        // Scale notes are offsets from the base note, folded into one octave: base 9 and offset 4
        // give 13, stored as 1.
        for (int i = 0; i < region->pitch_count; i++)
            region->region_notes[i] = int16_t(PitchClass(scale->BaseNote() + scale->notes[i]));
        for (int pc = 0; pc < 12; pc++)
            region->pitch_class_marks[pc] = scale->IncludesNote(short(pc)) ? 1 : 0;
        region->region_bass = scale->BaseNote();
    }
    scale_regions.AddItem(region);
}

void PhraseEditorElement2::ClearChordAndScaleRegions()
{
    // The lists hold plain pointers, so the regions have to be deleted before the pointers are
    // dropped.
    for (chord_region* region : chord_regions)
        delete region;
    chord_regions.MakeEmpty();
    for (chord_region* region : scale_regions)
        delete region;
    scale_regions.MakeEmpty();
}

bool PhraseEditorElement2::IsChordNote(int ticks, short note) const
{
    const chord_region* region = FindRegionAt(chord_regions, ticks);
    // Either mark, 1 or 2, counts as a chord note. A tick outside the chord regions answers false.
    return region != nullptr && region->pitch_class_marks[PitchClass(note)] != 0;
}

bool PhraseEditorElement2::IsScaleNote(int ticks, short note) const
{
    const chord_region* region = FindRegionAt(scale_regions, ticks);
    return region != nullptr && region->pitch_class_marks[PitchClass(note)] != 0;
}

void PhraseEditorElement2::SetChordNoteColoring(int mode)
{
    chord_coloring_mode = mode;
}

void PhraseEditorElement2::SetScaleNoteShading(int mode)
{
    scale_shading_mode = mode;
}

// ---- Current chord and scale ----

void PhraseEditorElement2::SetCurrentChord(BasicChord* chord)
{
    if (chord != nullptr)
        current_chord = *chord;
    else
        current_chord = BasicChord("tmp");
    // A chord given in scale degrees is resolved against current_scale as it is at this moment,
    // working on the element's copy and not the caller's chord.
    if (current_chord.degreeForm)
        current_chord.ConvertFromScaleRelativeMode(&current_scale, true);
    current_chord.MakeAbsolute();
}

void PhraseEditorElement2::SetCurrentScale(Scale* scale)
{
    // A null scale keeps the old one, unlike a null chord, which resets to a placeholder. The
    // current chord is not converted again here.
    if (scale != nullptr)
        current_scale = *scale;
}
