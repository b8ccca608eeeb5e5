// BasicChord: comparisons in their several strengths, note membership, note
// editing, the extension notes (7th, 9th, 11th, 13th) and the guess of a
// chord note's degree from its interval.
#include "BasicChord.h"

#include "ChordDB.h"
#include "PitchClass.h"
#include "Scale.h"

#include <cstring>

namespace
{

// The comparisons resolve degree-form chords through the scale with
// ResolvedRoot and ResolvedBass rather than on converted copies: the
// conversion leaves the notes as they are, and a copy costs two allocations
// when the names are long.

bool SameNotes(const BasicChord& a, const BasicChord& b)
{
    // Both lists must have equal length before the loop, since only this chord's count bounds it.
    // The comparison goes slot by slot, so {0, 4, 7} and {0, 7, 4} differ.
    if (a.noteCount != b.noteCount)
        return false;
    for (int i = 0; i < a.noteCount && i < BasicChord::kMaxNotes; ++i)
    {
        if (a.notes[i] != b.notes[i])
            return false;
    }
    return true;
}

// A missing name or a missing note list is enough to make a chord empty; the root is not looked
// at.
bool IsEmptyChord(const BasicChord& chord)
{
    return chord.name.Length() == 0 || chord.noteCount == 0;
}

// Degree and alteration by semitones 1..21 above the root.
constexpr signed char kOffsetDegrees[22] = {1, 2, 2, 3, 3, 4,  5,  5,  5,  6,  7,
                                            7, 8, 9, 9, 9, 11, 11, 11, 13, 13, 13};
// Read with the same index as the degree table: 10 semitones give degree 7 with -1, a flat
// seventh, and 15 give degree 9 with +1. Both tables have 22 entries, so an index must be folded
// into 0..21 first.
constexpr signed char kOffsetAlterations[22] = {0, -1, 0,  -1, 0, 0,  -1, 0, 1,  0, -1,
                                                0, 0,  -1, 0,  1, -1, 0,  1, -1, 0, 1};

// The offsets each extension kind is made of; the first of them is what the
// out-parameter of HasExtensionNote prefers, in the order it is listed.
struct ExtensionSet
{
    int kind;
    int count;
    int offsets[3];    // every offset of the kind
    int preference[3]; // what HasExtensionNote reports, best first
    // This order can differ from the preference: with both sevenths possible, HasExtensionNote
    // reports 11 while SetExtensionNote adds 10.
    int candidates[3]; // what SetExtensionNote adds, best first
    // False for the kinds with a single offset, where the caller learns nothing from the number;
    // its variable then keeps its old value.
    bool reports;      // whether HasExtensionNote writes its out-parameter
};

const ExtensionSet kExtensions[] = {
    {2, 1, {2}, {2}, {2}, false},
    {3, 2, {3, 4}, {4, 3}, {4, 3}, true},
    {4, 1, {5}, {5}, {5}, false},
    {5, 3, {6, 7, 8}, {7, 8, 6}, {7, 8, 6}, true},
    {6, 1, {9}, {9}, {9}, false},
    {7, 2, {10, 11}, {11, 10}, {10, 11}, true},
    {9, 3, {13, 14, 15}, {14, 15, 13}, {14, 13, 15}, true},
    {11, 3, {16, 17, 18}, {17, 18, 16}, {17, 16, 18}, true},
    {13, 3, {20, 21, 22}, {21, 22, 20}, {21, 20, 22}, true},
};

// Returns a pointer into the constant table, or null for a kind without a row, such as 8.
const ExtensionSet* FindExtension(int kind)
{
    for (const ExtensionSet& set : kExtensions)
    {
        if (set.kind == kind)
            return &set;
    }
    return nullptr;
}

} // namespace

// The strictest comparison: stored fields are compared without a scale, so a chord in degree form
// never matches a non-empty one in pitch-class form, even if both sound alike.
bool BasicChord::SameAs(BasicChord* other)
{
    if (other == nullptr)
        return false;
    const bool empty = IsEmptyChord(*this);
    const bool otherEmpty = IsEmptyChord(*other);
    // Two empty chords are the same whatever root or bass they still hold; an empty one never
    // matches a filled one.
    if (empty || otherEmpty)
        return empty && otherEmpty;
    return SameNotes(*this, *other) && bass == other->bass &&
           bassAlteration == other->bassAlteration && root == other->root &&
           rootAlteration == other->rootAlteration && absoluteNotes == other->absoluteNotes &&
           degreeForm == other->degreeForm && GetUniversalVoicing() == other->GetUniversalVoicing();
}

// Compares resolved root and offsets only; bass, octave, voicing and name play no part. With a
// scale, a degree chord can equal a pitch-class chord.
bool BasicChord::EqualsTo(BasicChord* other, Scale* scale) const
{
    if (other == nullptr)
        return false;
    return ResolvedRoot(scale) == other->ResolvedRoot(scale) && SameNotes(*this, *other);
}

// Having no bass is the value -1, so a chord without a separate bass differs from one whose bass
// is set to its own root.
bool BasicChord::EqualsToWithBassNote(BasicChord* other, Scale* scale) const
{
    if (other == nullptr)
        return false;
    return ResolvedRoot(scale) == other->ResolvedRoot(scale) && SameNotes(*this, *other) &&
           ResolvedBass(scale) == other->ResolvedBass(scale);
}

// EqualsTo also turns down a null pointer, so other can be used after it. It gets no scale here,
// so the roots are compared as stored.
bool BasicChord::EqualsToWithInversion(BasicChord* other) const
{
    if (!EqualsTo(other, nullptr))
        return false;
    char mine[kNameBufferSize];
    char theirs[kNameBufferSize];
    ConvertInversionToText(inversion, mine);
    ConvertInversionToText(other->inversion, theirs);
    return std::strcmp(mine, theirs) == 0;
}

// Compares only the root's pitch class and the long name. A chord without notes counts as root 0,
// so its leftover root cannot matter.
bool BasicChord::EqualsToWithInversion(BasicChord* other, Scale* scale) const
{
    if (other == nullptr)
        return false;
    const int rootA = noteCount > 0 ? PitchClass(ResolvedRoot(scale)) : 0;
    const int rootB = other->noteCount > 0 ? PitchClass(other->ResolvedRoot(scale)) : 0;
    return rootA == rootB && name == other->name;
}

bool BasicChord::Contains(BasicChord* other, Scale* scale) const
{
    if (other == nullptr)
        return false;
    if (EqualsTo(other, scale))
        return true;
    // This test comes before the copies, so a chord with too few notes is turned down without
    // their cost.
    if (noteCount < other->noteCount)
        return false;
    // Converting and rendering write into the chord, so both run on copies and leave the two
    // originals as they were.
    BasicChord a(*this);
    BasicChord b(*other);
    a.ConvertFromScaleRelativeMode(scale, false);
    b.ConvertFromScaleRelativeMode(scale, false);
    a.RenderNotes(scale);
    b.RenderNotes(scale);
    // Octaves are ignored. Rendered plainly, {0, 4, 7, 10} on C contains {0, 3, 6} on E, because
    // 4, 7 and 10 all occur in it.
    for (int i = 0; i < b.renderedCount && i < kMaxRenderedNotes; ++i)
    {
        bool found = false;
        for (int j = 0; j < a.renderedCount && j < kMaxRenderedNotes && !found; ++j)
            found = PitchClass(a.renderedNotes[j]) == PitchClass(b.renderedNotes[i]);
        if (!found)
            return false;
    }
    return true;
}

// The other chord's offsets must be the first ones here, in order: {0, 4, 7, 10} extends {0, 4, 7}
// but not {0, 4, 10}. An equal chord passes too.
bool BasicChord::IsExtensionOf(BasicChord* other, Scale* scale) const
{
    if (other == nullptr)
        return false;
    if (ResolvedRoot(scale) != other->ResolvedRoot(scale) || noteCount < other->noteCount)
        return false;
    for (int i = 0; i < other->noteCount && i < kMaxNotes; ++i)
    {
        if (notes[i] != other->notes[i])
            return false;
    }
    return true;
}

// Needs strictly more notes than the other chord but ignores both roots and the order of notes.
// {0, 4, 7, 14} is a child of {0, 2, 7}, as 14 stands in for 2, and added becomes 1. On false,
// added is left untouched.
bool BasicChord::IsChildOf(BasicChord* other, int* added) const
{
    if (other == nullptr || other->noteCount >= noteCount)
        return false;
    for (int i = 0; i < other->noteCount && i < kMaxNotes; ++i)
    {
        if (LocateNoteIndexDoNotUseBaseNote(other->notes[i]) < 0)
            return false;
    }
    if (added != nullptr)
        *added = noteCount - other->noteCount;
    return true;
}

bool BasicChord::IncludesNote(short note, Scale* scale, int* index) const
{
    // A degree chord without a scale is tested on its raw root.
    const int r = ResolvedRoot(scale);
    // Any octave matches: on root 7 with {0, 4, 7}, note 62 has pitch class 2, as does 7 + 7, so
    // the index is 2.
    const int wanted = PitchClass(note);
    for (int i = 0; i < noteCount && i < kMaxNotes; ++i)
    {
        if (PitchClass(r + notes[i]) == wanted)
        {
            if (index != nullptr)
                *index = i;
            return true;
        }
    }
    return false;
}

int BasicChord::CountCommonNotes(const BasicChord* a, const BasicChord* b, const Scale* scale)
{
    if (a == nullptr || b == nullptr || a->noteCount <= 0 || b->noteCount <= 0)
        return 0;
    // A degree root is taken as the scale's offset at that degree, without
    // the scale's root or the alteration: both chords are then measured
    // against the same reference when they share a form.
    auto rootOf = [scale](const BasicChord* c) -> int
    {
        if (!c->degreeForm || scale == nullptr || scale->noteCount <= 0)
            return c->root;
        // Degrees outside the scale wrap round: with seven notes, 8 becomes 1 and -1 becomes 6.
        // The lost octave does not matter, since only pitch classes are compared.
        int degree = c->root % scale->noteCount;
        if (degree < 0)
            degree += scale->noteCount;
        return scale->notes[degree];
    };
    const int rootA = rootOf(a);
    const int rootB = rootOf(b);
    int common = 0;
    for (int i = 0; i < a->noteCount && i < kMaxNotes; ++i)
    {
        const int pc = PitchClass(rootA + a->notes[i]);
        for (int j = 0; j < b->noteCount && j < kMaxNotes; ++j)
        {
            if (PitchClass(rootB + b->notes[j]) == pc)
            {
                ++common;
                // Stops at the first partner, so a note of a counts once even if b doubles it. {0,
                // 4, 7} on 0 and {0, 3, 7} on 9 share pitch classes 0 and 4, giving 2.
                break;
            }
        }
    }
    return common;
}

// Matches the exact offset, so 14 is not found as 2; the extension and triad tests rely on this.
bool BasicChord::HasNote(short offset) const
{
    for (int i = 0; i < noteCount && i < kMaxNotes; ++i)
    {
        if (notes[i] == offset)
            return true;
    }
    return false;
}

// Keeps the offsets ascending and without duplicates, and relies on them being so already, because
// the scan stops at the first larger one. Adding 5 to {0, 4, 7} gives {0, 4, 5, 7}.
void BasicChord::AddNote(short offset)
{
    const int count = noteCount < 0 ? 0 : noteCount > kMaxNotes ? kMaxNotes : noteCount;
    int at = count;
    for (int i = 0; i < count; ++i)
    {
        if (notes[i] == offset)
            return;
        if (notes[i] > offset)
        {
            at = i;
            break;
        }
    }
    // A full chord takes no further note.
    if (count >= kMaxNotes)
        return;
    // Moves from the top down so that no offset is overwritten before it has been copied.
    for (int i = count; i > at; --i)
        notes[i] = notes[i - 1];
    notes[at] = offset;
    noteCount = count + 1;
}

void BasicChord::RemoveNote(short offset)
{
    const int count = noteCount < 0 ? 0 : noteCount > kMaxNotes ? kMaxNotes : noteCount;
    for (int i = 0; i < count; ++i)
    {
        if (notes[i] == offset)
        {
            // Closing the gap keeps the remaining offsets in order.
            for (int j = i; j + 1 < count; ++j)
                notes[j] = notes[j + 1];
            noteCount = count - 1;
            return;
        }
    }
}

int BasicChord::LocateNoteIndexDoNotUseBaseNote(short offset) const
{
    for (int i = 0; i < noteCount && i < kMaxNotes; ++i)
    {
        if (notes[i] == offset)
            return i;
    }
    // Pitch classes are tried only after the whole list failed an exact match. In {0, 2, 7, 14} a
    // search for 14 must give 3, where a single pass would stop at 2 and give 1.
    const int pc = PitchClass(offset);
    for (int i = 0; i < noteCount && i < kMaxNotes; ++i)
    {
        if (PitchClass(notes[i]) == pc)
            return i;
    }
    return -1;
}

bool BasicChord::HasExtensionNote(int kind, int* which) const
{
    const ExtensionSet* set = FindExtension(kind);
    if (set == nullptr)
        return false;
    for (int i = 0; i < set->count; ++i)
    {
        if (HasNote(static_cast<short>(set->preference[i])))
        {
            if (which != nullptr && set->reports)
                *which = set->preference[i];
            return true;
        }
    }
    return false;
}

void BasicChord::SetExtensionNote(int kind, bool add, Scale* scale)
{
    // Each of these four kinds has a table row, so the pointer fetched below is not null.
    if (kind != 7 && kind != 9 && kind != 11 && kind != 13)
        return;
    const ExtensionSet* set = FindExtension(kind);
    if (!add)
    {
        for (int i = 0; i < set->count; ++i)
            RemoveNote(static_cast<short>(set->offsets[i]));
    }
    else if (scale != nullptr)
    {
        const int r = ResolvedRoot(scale);
        // Adds the first candidate the scale holds. In C major a seventh on G takes 10, an F,
        // while on C the 10 would be B flat, so 11 is taken. If none fits, nothing is added.
        for (int i = 0; i < set->count; ++i)
        {
            if (scale->IncludesNote(static_cast<short>(r + set->candidates[i])))
            {
                AddNote(static_cast<short>(set->candidates[i]));
                break;
            }
        }
    }
    // The chord is named anew from its notes, on the root the note was
    // chosen from: a degree chord's root holds its degree, not a pitch.
    if (chord_database != nullptr)
    {
        ConvertFromScaleRelativeMode(scale, false);
        chord_database->FindChordByChordNotes(this, this, false, false, false);
    }
}

// Judges by the span from first to last offset, so the list must be ascending: {0, 4, 7} spans 7
// and gives 5, {0, 4, 7, 10, 14} gives 9. No notes, or a span above 22, give 0.
int BasicChord::GetDegree() const
{
    if (noteCount <= 0)
        return 0;
    const int count = noteCount > kMaxNotes ? kMaxNotes : noteCount;
    const int d = notes[count - 1] - notes[0];
    if (d < 9)
        return 5;
    if (d == 9)
        return 6;
    if (d <= 11)
        return 7;
    if (d == 12)
        return 8;
    if (d <= 15)
        return 9;
    if (d <= 18)
        return 11;
    if (d <= 22)
        return 13;
    return 0;
}

int BasicChord::GuessChordNoteDegreeForOffset(int offset, signed char& alteration)
{
    // Folds the offset into the tables' range: -1 becomes 11, and larger ones land in 10..21, so
    // 26 becomes 14, a ninth.
    if (offset < 0)
        offset = offset % 12 + (offset % 12 < 0 ? 12 : 0);
    else if (offset >= 22)
        offset = 10 + (offset - 10) % 12;
    alteration = kOffsetAlterations[offset];
    return kOffsetDegrees[offset];
}

// Reads the rendered notes, so the chord must have been rendered since its last change.
int BasicChord::GuessChordNoteDegree(int index, signed char& alteration) const
{
    alteration = 0;
    if (noteCount <= 0)
        return 1;
    // Negative indices count back from the last chord note: -1 with four notes is 3. Larger ones
    // are not wrapped, so they can reach the extension slots.
    if (index < 0)
        index = (index % noteCount + noteCount) % noteCount;
    if (index == 0 || index >= kMaxRenderedNotes)
        return 1;
    int a = renderedNotes[index] - renderedNotes[0];
    // Wide intervals drop to within one octave here, so 26 becomes 2 and counts as a second, not
    // as the ninth the offset function alone would give.
    if (a > 21)
        a %= 12;
    return GuessChordNoteDegreeForOffset(a, alteration);
}
