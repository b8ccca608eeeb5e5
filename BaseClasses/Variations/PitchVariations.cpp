#include "PitchVariations.h"

#include "BasicChord.h"
#include "GeneratorRows.h"
#include "NoteRendering.h"
#include "PhraseController.h"
#include "PhraseInstance.h"
#include "PhraseNoteList.h"
#include "Scale.h"
#include "controller_parameters.h"
#include "rnd_context.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <new>
#include <vector>

namespace
{
constexpr int kRangeUserInt = 48;
constexpr int kOctave = 12;
constexpr int kHighestPitch = 127;
// Copies 2 to 11 hang from five lower octaves, two per octave.
constexpr int kMaxPoly = 12;
constexpr int kLastIntervalItem = 13;
constexpr int kLastChordItem = 5;
constexpr int kOctaveInterval = 7;
constexpr int kExtensionCount = 8;

constexpr const char* kSpreadSchemes[kExtensionCount] = {
    "[0,-1;1;0]",    "[0,-2;-1;0]",        "[-2;0;0,-1]",      "[-1,1;0;-1]",
    "[-1,-2;0;0,1]", "[1,0,-1,-2;0,-1;0]", "[1;0,-1,-2,-3;0]", "[0;0;-1,-2,-3]",
};

int ClampToInt(int64_t v)
{
    return static_cast<int>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

int16_t ClampToShort(int64_t v)
{
    return static_cast<int16_t>(std::clamp<int64_t>(v, INT16_MIN, INT16_MAX));
}

// Rounded down; NaN reads as 0 and out-of-range values saturate.
int FloorToInt(float v)
{
    return rnd_context::TruncateToInt32(std::floor(v));
}

int TruncToInt(float v)
{
    return rnd_context::TruncateToInt32(v);
}

float ValueAt(PhraseController* c, int n, int64_t tick)
{
    return c->FindValue(n, ClampToInt(tick), nullptr);
}

void AddRow(PhraseController* c, const generator_row_desc& desc, const char* midText, int userInt)
{
    const int index = AddGeneratorRow(c, desc);
    phrase_control& row = c->rows.ItemAt(index);
    if (midText != nullptr)
        row.mid_text = midText;
    row.user_int = userInt;
}

void StartController(PhraseController* c, const char* name, const char* help, uint32_t flags)
{
    c->name = name;
    c->help = help;
    c->flags = flags;
    c->category = 1;
    c->rows.MakeEmpty();
}

// Instances of a range that reach into [start, end), in list order.
template <class F> void WalkRange(track_range* range, F&& apply)
{
    if (range == nullptr || range->phrases == nullptr)
        return;
    for (PhraseInstance* phrase : *range->phrases)
    {
        if (phrase == nullptr)
            continue;
        const int place = TrackRangePlace(range, phrase);
        if (place > 0)
            break;
        if (place < 0)
            continue;
        apply(phrase);
    }
}

bool IsTrackCall(const PhraseController* c)
{
    return (c->flags & PCF_TRACK_CALL) != 0;
}

// The scale in force at tick; a "tmp" default without a bag.
Scale* ScaleAt(controller_parameters* bag, int64_t tick, Scale& fallback)
{
    return bag != nullptr ? bag->GetScale(ClampToInt(tick)) : &fallback;
}

// ---- Transpose ----
enum TransposeRow
{
    kSemitoneRow = 0,
    kOctaveRow = 1,
    kStepsRow = 2,
};

// Transposes one instance's notes; returns the total in semitones of its
// last note, 0 without notes.
int TransposeInstance(PhraseController* c, PhraseInstance* instance)
{
    PhraseNoteList& notes = instance->renderedNotes;
    const int64_t position = instance->Position();
    int total = 0;
    const int count = notes.CountEvents();
    for (int i = 0; i < count; i++)
    {
        PhraseNoteEvent& note = notes.EventAt(i);
        const int64_t tick = position + note.start;
        const auto semitones = static_cast<signed char>(FloorToInt(ValueAt(c, kSemitoneRow, tick)));
        const auto octaves = static_cast<signed char>(FloorToInt(ValueAt(c, kOctaveRow, tick)));
        const auto steps = static_cast<signed char>(FloorToInt(ValueAt(c, kStepsRow, tick)));
        note.octave = static_cast<signed char>(note.octave + octaves);
        note.scaleSteps = static_cast<signed char>(note.scaleSteps + steps);
        note.semitoneOffset = static_cast<signed char>(note.semitoneOffset + semitones);
        instance->variationTransposition[0] = octaves;
        instance->variationTransposition[1] = steps;
        instance->variationTransposition[2] = semitones;
        total = octaves * kOctave + steps * 2 + semitones;
    }
    return total;
}

// ---- Limit Note Range ----
enum RangeRow
{
    kLowRow = 0,
    kHighRow = 1,
    kModeRow = 2,
};

void SilenceNote(PhraseNoteEvent& note)
{
    note.renderedNote = kRenderedNoteNone;
    note.flags |= kNoteMarkedForDeletion;
}

void LimitInstance(PhraseController* c, PhraseInstance* instance, bool transposeMode)
{
    const int64_t position = instance->Position();
    const int low = ClampToShort(FloorToInt(ValueAt(c, kLowRow, position)));
    const int high = ClampToShort(FloorToInt(ValueAt(c, kHighRow, position)));
    PhraseNoteList& notes = instance->renderedNotes;
    const int count = notes.CountEvents();
    for (int i = 0; i < count; i++)
    {
        PhraseNoteEvent& note = notes.EventAt(i);
        if (!note.IsValid())
            continue;
        // Any negative rendered note means the note has none.
        const int n = note.renderedNote;
        if (n < 0)
            continue;
        bool keep = true;
        if (n < low)
        {
            keep = false;
            if (transposeMode)
            {
                // Whole octaves up until at or above low, computed at once.
                const int octaves = (low - n + kOctave - 1) / kOctave;
                const int moved = n + octaves * kOctave;
                note.renderedNote = ClampToShort(moved);
                note.octave = static_cast<signed char>(note.octave + octaves);
                keep = moved <= high;
            }
        }
        else if (n > high)
        {
            keep = false;
            if (transposeMode)
            {
                const int octaves = (n - high + kOctave - 1) / kOctave;
                const int moved = n - octaves * kOctave;
                note.renderedNote = ClampToShort(moved);
                note.octave = static_cast<signed char>(note.octave - octaves);
                keep = moved >= low;
            }
        }
        if (!keep)
            SilenceNote(note);
    }
}

// ---- Add Interval and Add Chord Notes ----
enum IntervalRow
{
    kIntervalRow = 0,
    kPolyRow = 1,
    kMuteRow = 2,
};

// Which copies 2 .. poly-1 exist and which of each octave pair comes first.
int CopyOctave(int copy)
{
    return copy / 2;
}

bool IsFirstOfPair(int copy)
{
    return copy % 2 == 0;
}

int ClampPoly(int poly)
{
    return std::min(poly, kMaxPoly);
}

// Room for every copy up front: growing step by step would move the notes
// again and again.
void ReserveCopies(PhraseNoteList& notes, int copies)
{
    const int64_t perNote = 1 + (std::max(copies, 2) - 2);
    const int64_t total = notes.CountEvents() * (1 + perNote);
    if (total <= INT32_MAX / 4)
        notes.events.resize(static_cast<int>(total), false);
}

void AddIntervalToList(PhraseNoteList& notes, int steps, int poly, bool mute)
{
    const int count = notes.CountEvents();
    const int copies = ClampPoly(poly);
    ReserveCopies(notes, copies);
    for (int i = 0; i < count; i++)
    {
        // A copy: appending may move the list's storage.
        const PhraseNoteEvent note = notes.EventAt(i);
        if (!note.IsValid())
            continue;
        PhraseNoteEvent withInterval = note;
        withInterval.scaleSteps = static_cast<signed char>(note.scaleSteps + steps);
        withInterval.renderedNote = ClampToShort(static_cast<int64_t>(note.renderedNote) + steps);
        notes.AddEvent(withInterval);
        for (int copy = 2; copy < copies; copy++)
        {
            const int octave = CopyOctave(copy);
            const bool carries = IsFirstOfPair(copy) == (steps > 0);
            PhraseNoteEvent lower = carries ? withInterval : note;
            lower.octave = static_cast<signed char>(-octave);
            lower.renderedNote =
                ClampToShort(static_cast<int64_t>(lower.renderedNote) - kOctave * octave);
            notes.AddEvent(lower);
        }
        if (mute)
            notes.MarkEventInvalid(i);
    }
    notes.RemoveInvalidEvents();
    notes.SortEvents();
}

struct IntervalSettings
{
    int steps = 0;
    int poly = 0;
    bool mute = false;
};

IntervalSettings ReadIntervalSettings(PhraseController* c, controller_parameters* bag, int64_t tick)
{
    IntervalSettings s;
    const int item = std::clamp(TruncToInt(ValueAt(c, kIntervalRow, tick)), 0, kLastIntervalItem);
    s.poly = TruncToInt(ValueAt(c, kPolyRow, tick));
    s.mute = ValueAt(c, kMuteRow, tick) != 0.0f;
    int steps = item <= 6 ? item + 1 : 6 - item;
    if (steps == kOctaveInterval || steps == -kOctaveInterval)
    {
        Scale fallback("tmp", 0, nullptr);
        const int size = ScaleAt(bag, tick, fallback)->noteCount;
        steps = steps > 0 ? size : -size;
    }
    s.steps = steps;
    return s;
}

// True when pitch renders as a chord note with neither scale steps nor a
// semitone offset.
bool IsPureChordNote(int pitch, Scale* scale, BasicChord* chord, NoteFlag* flags,
                     signed char* index, signed char* octave)
{
    signed char steps = 0;
    signed char offset = 0;
    ConvertToRelativeNoteV2(kRelativeChordScaleSteps, static_cast<short>(pitch), scale, chord,
                            flags, index, &steps, &offset, octave);
    return steps == 0 && offset == 0;
}

// Whether each pitch is a pure chord note of one chord, found as asked. The
// answer depends only on the chord and the scale, so the notes under one
// chord share it instead of converting every pitch again for every note.
class PureChordPitches
{
public:
    explicit PureChordPitches(Scale* scale) : scale_(scale) {}

    bool IsPure(int pitch, BasicChord* chord, NoteFlag* kind, signed char* index,
                signed char* octave)
    {
        if (chord != chord_)
        {
            chord_ = chord;
            std::fill(std::begin(known_), std::end(known_), false);
        }
        Entry& e = entries_[pitch];
        if (!known_[pitch])
        {
            e.pure = IsPureChordNote(pitch, scale_, chord, &e.kind, &e.index, &e.octave);
            known_[pitch] = true;
        }
        *kind = e.kind;
        *index = e.index;
        *octave = e.octave;
        return e.pure;
    }

private:
    struct Entry
    {
        NoteFlag kind = 0;
        signed char index = 0;
        signed char octave = 0;
        bool pure = false;
    };
    Scale* scale_;
    BasicChord* chord_ = nullptr;
    bool known_[kHighestPitch + 1] = {};
    Entry entries_[kHighestPitch + 1];
};

// The kind bits a relative conversion decides.
constexpr NoteFlag kKindBits = kNoteChord | kNoteScale | kNoteSemitone | kNoteSemitoneDistance |
                               kNoteStepDistance | kNoteBass | kNoteExtendedChord | kNoteFromTop |
                               kNoteAbsolute;

// Appends the chord-note copies of the notes; false when a note found no
// chord note, which ends the pass. Sets anyInvalid when it leaves an invalid
// note in the list.
bool AddChordNotesToList(PhraseNoteList& notes, int64_t position, controller_parameters* bag,
                         Scale* scale, int wanted, int poly, bool mute, bool& anyInvalid)
{
    const int count = notes.CountEvents();
    const int copies = ClampPoly(poly);
    ReserveCopies(notes, copies);
    BasicChord fallbackChord("tmp");
    if (bag == nullptr)
        fallbackChord.RenderNotes(scale);
    PureChordPitches pure(scale);
    for (int i = 0; i < count; i++)
    {
        PhraseNoteEvent& original = notes.EventAt(i);
        anyInvalid = anyInvalid || !original.IsValid();
        if (!original.IsValid() || original.renderedNote < 0)
            continue;
        BasicChord* chord =
            bag != nullptr ? bag->GetChord(ClampToInt(position + original.start)) : &fallbackChord;
        const int p =
            RenderSingleEventV2(&original, chord, scale, false, false, kTransposeOff, 0, true);
        const PhraseNoteEvent note = original;
        // The |wanted|-th pure chord pitch above or below p, within 0..127.
        const int direction = wanted > 0 ? 1 : -1;
        int remaining = wanted > 0 ? wanted : -wanted;
        int pitch = std::clamp(p + direction, -1, kHighestPitch + 1);
        NoteFlag kind = 0;
        signed char index = 0;
        signed char octave = 0;
        bool found = false;
        for (; pitch >= 0 && pitch <= kHighestPitch; pitch += direction)
        {
            if (pure.IsPure(pitch, chord, &kind, &index, &octave) && --remaining == 0)
            {
                found = true;
                break;
            }
        }
        if (!found)
        {
            anyInvalid = true; // the notes after this one were not looked at
            return false;
        }
        PhraseNoteEvent chordNote = note;
        chordNote.flags = (note.flags & ~kKindBits) | (kind & kKindBits);
        chordNote.noteValue = index;
        chordNote.octave = octave;
        chordNote.scaleSteps = 0;
        chordNote.semitoneOffset = 0;
        chordNote.renderedNote = static_cast<int16_t>(pitch);
        anyInvalid = anyInvalid || mute || !chordNote.IsValid();
        notes.AddEvent(chordNote);
        for (int copy = 2; copy < copies; copy++)
        {
            const int o = CopyOctave(copy);
            const bool chordFirst = IsFirstOfPair(copy) == (wanted > 0);
            PhraseNoteEvent lower = chordFirst ? chordNote : note;
            if (chordFirst)
                lower.octave = static_cast<signed char>(chordNote.octave - o);
            else
                lower.octave = static_cast<signed char>(-o);
            lower.renderedNote =
                ClampToShort(static_cast<int64_t>(lower.renderedNote) - kOctave * o);
            notes.AddEvent(lower);
        }
        if (mute)
            notes.MarkEventInvalid(i);
    }
    return true;
}

// Only notes of one rendered pitch can merge.
template <class Note> bool HasSamePitchPair(const Note* notes, int count)
{
    // Playable pitches by bit; any other pitch takes the pairwise look.
    uint64_t seen[2] = {};
    for (int i = 0; i < count; i++)
    {
        const int pitch = notes[i].renderedNote;
        if (pitch < 0 || pitch > kHighestPitch)
        {
            for (int a = 0; a < count; a++)
            {
                for (int b = a + 1; b < count; b++)
                {
                    if (notes[a].renderedNote == notes[b].renderedNote)
                        return true;
                }
            }
            return false;
        }
        const uint64_t bit = uint64_t{1} << (pitch & 63);
        if ((seen[pitch >> 6] & bit) != 0)
            return true;
        seen[pitch >> 6] |= bit;
    }
    return false;
}

// What the overlap cleaning reads and writes of a note.
struct Voice
{
    int32_t start = 0;
    int32_t length = 0;
    int16_t renderedNote = 0;
    bool valid = true;
    bool copiedBack = false; // by the cleaning, which drops its velocity curve
    uint32_t source = 0;     // (original << 4 | copy), see below

    int64_t End() const { return static_cast<int64_t>(start) + length; }
};

// PhraseNoteList::RemoveOverlappedNotes(0, true, true) on the voices of one
// start, step for step, marking the merged ones invalid instead of removing
// them.
void MergeOverlaps(Voice* voices, int count)
{
    auto overlapping = [](const Voice& a, const Voice& b)
    {
        if (a.length == 0)
            return b.start <= a.start && a.start < b.End();
        return a.start < b.End() && b.start < a.End();
    };
    bool found = true;
    while (found)
    {
        found = false;
        for (int i = 0; i < count && !found; i++)
        {
            if (!voices[i].valid)
                continue;
            for (int j = i + 1; j < count; j++)
            {
                Voice& note = voices[i];
                Voice& other = voices[j];
                if (!other.valid || other.renderedNote != note.renderedNote ||
                    !overlapping(note, other) || other.start != note.start)
                    continue;
                const int64_t start = std::min(note.start, other.start);
                const int64_t end = std::min(note.End(), other.End());
                note.start = ClampToInt(start);
                note.length = ClampToInt(end - start);
                other.valid = false;
                found = true;
                break;
            }
        }
    }
}

// The chord note one original gives: its fields that differ from the
// original's.
struct ChordNoteOf
{
    NoteFlag flags = 0;
    int16_t pitch = 0;
    signed char index = 0;
    signed char octave = 0;
};

// A note of the list before sorting, as (original << 4 | copy): copy 0 is the
// original itself, 1 its chord note, 2 and on the octave copies.
constexpr int kCopyBits = 4;
static_assert(kMaxPoly < (1 << kCopyBits));

// How copy `copy` (1 and up) of an original differs from it, as
// AddChordNotesToList makes it: built on the chord note or on the original,
// with its own octave and rendered note.
struct CopyShape
{
    bool onChord = true;
    signed char octave = 0;
    int16_t renderedNote = 0;
};

CopyShape ShapeOf(const PhraseNoteEvent& original, const ChordNoteOf& chord, int copy, int wanted)
{
    const int o = CopyOctave(copy);
    if (copy >= 2 && IsFirstOfPair(copy) != (wanted > 0))
        return {false, static_cast<signed char>(-o),
                ClampToShort(static_cast<int64_t>(original.renderedNote) - kOctave * o)};
    return {true, static_cast<signed char>(chord.octave - o),
            ClampToShort(static_cast<int64_t>(chord.pitch) - kOctave * o)};
}

// The copy made in place, which holds no note yet.
PhraseNoteEvent& MakeCopy(PhraseNoteEvent* place, const PhraseNoteEvent& original,
                          const ChordNoteOf& chord, const CopyShape& shape)
{
    // Copied, not moved: the copies deep-copy the curve list and leave the
    // velocity curve to the original.
    PhraseNoteEvent& target = *new (place) PhraseNoteEvent(original);
    if (shape.onChord)
    {
        target.flags = chord.flags;
        target.noteValue = chord.index;
        target.scaleSteps = 0;
        target.semitoneOffset = 0;
    }
    target.octave = shape.octave;
    target.renderedNote = shape.renderedNote;
    return target;
}

// AddChordNotesToList, the removal of invalid notes, SortEvents and
// RemoveOverlapsByStart, with each note written once at its place: a phrase
// of thousands of notes and eleven copies each is too large to append, sort
// and compact note by note. The list before sorting is described by
// (original, copy) and order keys, which SortOrderOfKeys sorts exactly as
// SortEvents sorts the notes. False, with the list untouched, for flags that
// a rendering or a chord note could turn into the invalid mark and for lists
// too long to reserve, and when no storage could be had: the caller then
// appends and sorts.
bool AddChordNotesInOrder(PhraseNoteList& notes, int64_t position, controller_parameters* bag,
                          Scale* scale, int wanted, int poly, bool mute)
{
    const int count = notes.CountEvents();
    const int copies = ClampPoly(poly);
    const int perNote = 1 + (std::max(copies, 2) - 2);
    if (static_cast<int64_t>(count) * (1 + perNote) > INT32_MAX / 4 ||
        count >= (INT32_MAX >> kCopyBits))
        return false;
    for (int i = 0; i < count; i++)
    {
        const NoteFlag flags = notes.EventAt(i).flags;
        if (flags != kNoteInvalid && (flags | kNoteRenderedAsExtension | kKindBits) == kNoteInvalid)
            return false;
    }
    BasicChord fallbackChord("tmp");
    if (bag == nullptr)
        fallbackChord.RenderNotes(scale);
    PureChordPitches pure(scale);
    std::vector<ChordNoteOf> chordOf(static_cast<size_t>(count));
    // The list before sorting: the originals that stay (in list order), then
    // the copies of each original that found a chord note.
    std::vector<uint32_t> kept;
    std::vector<int> found;
    kept.reserve(static_cast<size_t>(count));
    found.reserve(static_cast<size_t>(count));
    PhraseNoteEvent* const originals = notes.events.Items();
    int i = 0;
    for (; i < count; i++)
    {
        PhraseNoteEvent& original = originals[i];
        if (!original.IsValid())
            continue;
        if (original.renderedNote < 0)
        {
            kept.push_back(static_cast<uint32_t>(i) << kCopyBits);
            continue;
        }
        BasicChord* chord =
            bag != nullptr ? bag->GetChord(ClampToInt(position + original.start)) : &fallbackChord;
        const int p =
            RenderSingleEventV2(&original, chord, scale, false, false, kTransposeOff, 0, true);
        const int direction = wanted > 0 ? 1 : -1;
        int remaining = wanted > 0 ? wanted : -wanted;
        int pitch = std::clamp(p + direction, -1, kHighestPitch + 1);
        NoteFlag kind = 0;
        ChordNoteOf& c = chordOf[static_cast<size_t>(i)];
        bool hit = false;
        for (; pitch >= 0 && pitch <= kHighestPitch; pitch += direction)
        {
            if (pure.IsPure(pitch, chord, &kind, &c.index, &c.octave) && --remaining == 0)
            {
                hit = true;
                break;
            }
        }
        // A note without a chord note ends the pass, itself and the notes
        // after it staying as they are.
        if (!hit)
            break;
        c.flags = (original.flags & ~kKindBits) | (kind & kKindBits);
        c.pitch = static_cast<int16_t>(pitch);
        found.push_back(i);
        if (!mute)
            kept.push_back(static_cast<uint32_t>(i) << kCopyBits);
    }
    for (; i < count; i++)
    {
        if (originals[i].IsValid())
            kept.push_back(static_cast<uint32_t>(i) << kCopyBits);
    }
    const size_t total = kept.size() + found.size() * static_cast<size_t>(perNote);
    // Each note as it stands before sorting, with its order key.
    // Filled in turn rather than cleared first: they are long.
    std::vector<Voice> arranged;
    std::vector<uint64_t> keys;
    arranged.reserve(total);
    keys.reserve(total);
    for (const uint32_t k : kept)
    {
        const PhraseNoteEvent& original = originals[k >> kCopyBits];
        arranged.push_back(
            {original.start, original.length, original.renderedNote, true, false, k});
        keys.push_back(PhraseNoteEventOrderKey(original));
    }
    for (const int f : found)
    {
        const PhraseNoteEvent& original = originals[f];
        const ChordNoteOf& c = chordOf[static_cast<size_t>(f)];
        for (int copy = 1; copy <= perNote; copy++)
        {
            const CopyShape shape = ShapeOf(original, c, copy, wanted);
            arranged.push_back(
                {original.start, original.length, shape.renderedNote, true, false,
                 (static_cast<uint32_t>(f) << kCopyBits) | static_cast<uint32_t>(copy)});
            keys.push_back(
                shape.onChord ? PhraseNoteEventOrderKey(original.start, c.index, 0, 0, shape.octave)
                              : PhraseNoteEventOrderKey(original.start, original.noteValue,
                                                        original.scaleSteps,
                                                        original.semitoneOffset, shape.octave));
        }
    }
    std::vector<Voice> voices;
    std::vector<int32_t> order(total);
    if (PhraseNoteList::SortOrderOfKeys(keys.data(), static_cast<int>(total), order.data()))
    {
        voices.reserve(total);
        for (const int32_t place : order)
            voices.push_back(arranged[static_cast<size_t>(place)]);
    }
    else
    {
        voices.swap(arranged);
    }
    // RemoveOverlappedNotes on each start's notes, as RemoveOverlapsByStart
    // runs it, before any note is made. The notes of a start that has two of
    // one pitch are copied back there, so they keep no velocity curve.
    size_t survivors = 0;
    for (size_t first = 0; first < total;)
    {
        size_t end = first + 1;
        while (end < total && voices[end].start == voices[first].start)
            end++;
        const int n = static_cast<int>(end - first);
        if (HasSamePitchPair(voices.data() + first, n))
        {
            MergeOverlaps(voices.data() + first, n);
            for (size_t k = first; k < end; k++)
                voices[k].copiedBack = true;
        }
        for (size_t k = first; k < end; k++)
            survivors += voices[k].valid ? 1 : 0;
        first = end;
    }
    // Each note is made once at its place: the copies first, as an original
    // moves only once its copies are made. Without room the step-by-step way
    // adds what fits; rendering the notes again gives them the same marks.
    constexpr uint32_t kCopyMask = (1u << kCopyBits) - 1;
    TArray<PhraseNoteEvent> sorted;
    const bool built = sorted.BuildInPlace(
        static_cast<int>(survivors),
        [&](PhraseNoteEvent* out)
        {
            size_t written = 0;
            for (const Voice& v : voices)
            {
                if (!v.valid)
                    continue;
                PhraseNoteEvent* const place = out + written++;
                const int copy = static_cast<int>(v.source & kCopyMask);
                const uint32_t o = v.source >> kCopyBits;
                PhraseNoteEvent* target = nullptr;
                if (copy != 0)
                    target = &MakeCopy(place, originals[o], chordOf[o],
                                       ShapeOf(originals[o], chordOf[o], copy, wanted));
                else if (v.copiedBack)
                    target = new (place) PhraseNoteEvent(originals[o]);
                else
                    continue;
                if (v.copiedBack)
                {
                    target->start = v.start;
                    target->length = v.length;
                }
            }
            written = 0;
            for (const Voice& v : voices)
            {
                if (!v.valid)
                    continue;
                if ((v.source & kCopyMask) == 0 && !v.copiedBack)
                    new (out + written)
                        PhraseNoteEvent(std::move(originals[v.source >> kCopyBits]));
                written++;
            }
        });
    if (!built)
        return false;
    notes.events = std::move(sorted);
    return true;
}

// RemoveOverlappedNotes(0, true, true) on a sorted list. With no tolerance
// only notes of one start meet, so each start's group is cleaned on its own:
// the same result, without rescanning the whole list after every merge (an
// octave of chord notes doubles many voices).
void RemoveOverlapsByStart(PhraseNoteList& notes)
{
    const int count = notes.CountEvents();
    const PhraseNoteEvent* const all = notes.events.Items();
    PhraseNoteList group;
    // The long list is compacted only when it holds an invalid note.
    bool anyInvalid = false;
    int first = 0;
    while (first < count)
    {
        const int start = all[first].start;
        anyInvalid = anyInvalid || !all[first].IsValid();
        int end = first + 1;
        while (end < count && all[end].start == start)
        {
            anyInvalid = anyInvalid || !all[end].IsValid();
            end++;
        }
        if (HasSamePitchPair(all + first, end - first))
        {
            // Emptied with its storage kept: the next group's notes replace
            // what is left in it.
            group.events.MakeEmpty();
            for (int i = first; i < end; i++)
                group.AddEvent(notes.EventAt(i));
            // The survivors keep their order; the places left over go.
            group.RemoveOverlappedNotes(0, true, true);
            const int kept = group.CountEvents();
            for (int i = first; i < end; i++)
            {
                if (i - first < kept)
                    notes.EventAt(i) = group.EventAt(i - first);
                else
                    notes.MarkEventInvalid(i);
            }
            anyInvalid = anyInvalid || kept < end - first;
        }
        first = end;
    }
    if (anyInvalid)
        notes.RemoveInvalidEvents();
}

// ---- Spread Out Chord Notes ----
constexpr int kMaxGroups = BasicChord::kInversionSize;

struct SpreadGroup
{
    int first = 0; // offset of its octaves in the inversion
    int count = 0;
};

// The groups of a parsed scheme, in order; returns their number.
int ReadGroups(const signed char* inversion, SpreadGroup* groups)
{
    constexpr unsigned char kLeftOut = 0xFF;
    int pos = 0;
    int n = 0;
    while (pos < BasicChord::kInversionSize && inversion[pos] != 0 && n < kMaxGroups)
    {
        const auto header = static_cast<unsigned char>(inversion[pos]);
        const int entries = header == kLeftOut ? 0 : (header & 0x1F);
        if (pos + 1 + entries > BasicChord::kInversionSize)
            break;
        groups[n].first = pos + 1;
        groups[n].count = entries;
        n++;
        pos += 1 + entries;
    }
    return n;
}

void SpreadInstance(PhraseNoteList& notes, int extension, bool onRange)
{
    if (extension == 0)
        return;
    const char* scheme = extension >= 1 && extension <= kExtensionCount
                             ? kSpreadSchemes[extension - 1]
                             : kSpreadSchemes[0];
    signed char inversion[BasicChord::kInversionSize] = {};
    BasicChord::ConvertTextToInversion(scheme, inversion);
    SpreadGroup groups[kMaxGroups];
    const int groupCount = ReadGroups(inversion, groups);
    const int count = notes.CountEvents();
    // Room for the copies up front, grown as the array grows itself but
    // without its 128-place floor: a phrase of a few notes on a track range
    // would get far more fresh storage than it fills, phrase after phrase.
    int64_t total = count;
    for (int i = 0; i < count; i++)
    {
        const PhraseNoteEvent& note = notes.EventAt(i);
        if (note.IsValid() && (note.flags & kNoteChord) != 0 && note.noteValue >= 0 &&
            note.noteValue < groupCount)
            total += groups[note.noteValue].count;
    }
    const int64_t grown = static_cast<int64_t>(notes.events.Capacity()) * 5 / 2;
    if (total > notes.events.Capacity() && total <= INT32_MAX / 4)
        notes.events.resize(
            static_cast<int>(std::min<int64_t>(std::max(total, grown), INT32_MAX / 4)), false);
    for (int i = 0; i < count; i++)
    {
        const PhraseNoteEvent note = notes.EventAt(i);
        if (!note.IsValid() || (note.flags & kNoteChord) == 0)
            continue;
        const int index = note.noteValue;
        if (index < 0 || index >= groupCount)
            continue;
        const SpreadGroup& group = groups[index];
        for (int k = 0; k < group.count; k++)
        {
            const int g = inversion[group.first + k];
            PhraseNoteEvent copy = note;
            if (onRange)
            {
                copy.octave = static_cast<signed char>(note.octave + g);
                copy.renderedNote =
                    ClampToShort(static_cast<int64_t>(note.renderedNote) + kOctave * g);
            }
            else
                copy.octave = static_cast<signed char>(g);
            notes.AddEvent(copy);
        }
        notes.MarkEventInvalid(i);
    }
    notes.RemoveInvalidEvents();
    notes.SortEvents();
}
} // namespace

PhraseController* CreateTransposeController()
{
    auto* c = new PhraseController();
    InitTransposeController(c);
    return c;
}

void InitTransposeController(PhraseController* c)
{
    if (c == nullptr)
        return;
    StartController(c, "Transpose",
                    "Transposes notes with the specified\nnumber of semitones, scale steps or "
                    "octaves.",
                    0x80000001u);
    AddRow(c,
           {"transpose", "Semitone Transpose",
            "Transposes notes with the specified\nnumber of semitones.", "%.0f", 0, -36.0f, 36.0f,
            0.0f, 0x3b01000001ull, "-36", "+36"},
           "0", kRangeUserInt);
    AddRow(c,
           {"octavexpose", "Octave Transpose",
            "Transposes notes with the specified number of octaves.", "%.0f", 0, -4.0f, 4.0f, 0.0f,
            0x3b01000001ull, "-4", "+4"},
           "0", kRangeUserInt);
    AddRow(c,
           {"stepsxpose", "Scale Steps Transpose",
            "Transposes notes with the specified number of scale steps.", "%.0f", 0, -14.0f, 14.0f,
            0.0f, 0x3b01000001ull, "-14", "+14"},
           "0", kRangeUserInt);
    c->work = transpose_function;
}

void InitLimitNoteRangeController(PhraseController* c)
{
    if (c == nullptr)
        return;
    StartController(c, "Limit Note Range",
                    "You can limit the rendered note range with this variation.\nNotes outside the "
                    "range can be ignored, or transposed into the range ",
                    0x80000021u);
    AddRow(c,
           {"rangelow", "Lowest Note", "Lowest note in the range.", "%s", 0, 0.0f, 127.0f, 0.0f,
            0x1f01000001ull, "C-1", "G9"},
           nullptr, kRangeUserInt);
    AddRow(c,
           {"rangehi", "Highest Note", "Highest note in the range.", "%s", 0, 0.0f, 127.0f, 127.0f,
            0x1f01000001ull, "C-1", "G9"},
           nullptr, kRangeUserInt);
    AddRow(c,
           {"rangemode", "Out-of-range Notes|Remove|Transpose",
            "Specify what to do with notes out of range.", "%.0f", 3, 0.0f, 1.0f, 1.0f,
            0x101000001ull},
           nullptr, kRangeUserInt);
    c->work = limitnoterange_function;
}

namespace
{
constexpr int kDefaultUserInt = 100;
constexpr const char* kPolyTooltip = "Specify polyphony.";

void AddPolyAndMuteRows(PhraseController* c, const char* muteTooltip)
{
    AddRow(c,
           {"poly", "Polyphony", kPolyTooltip, "%.0f", 0, 2.0f, 12.0f, 2.0f, 0x101000001ull, "2",
            "12"},
           nullptr, kDefaultUserInt);
    AddRow(c,
           {"muteorig", "Mute Original Notes", muteTooltip, "%.0f", 2, 0.0f, 1.0f, 0.0f,
            0x3901000001ull},
           nullptr, kDefaultUserInt);
}
} // namespace

void InitAddIntervalChordController(PhraseController* c)
{
    if (c == nullptr)
        return;
    StartController(c, "Add Chord Notes", "Add chord notes above or below the note.", 0x80002040u);
    AddRow(c,
           {"numchnotes",
            "Interval|1 Chord Note Interval Above|2 Chord Notes Interval Above|3 Chord Notes "
            "Interval Above|1 Chord Note Interval Below|2 Chord Notes Interval Below|3 Chord "
            "Notes Interval Below",
            "Specify number of chord note interval to add.", "", 3, 0.0f, 5.0f, 3.0f,
            0x3901000001ull},
           nullptr, kDefaultUserInt);
    AddPolyAndMuteRows(c, "The original notes will be removed, and only added chord notes will "
                          "sound.");
    c->work = addintervalchord_function;
}

void InitAddIntervalController(PhraseController* c)
{
    if (c == nullptr)
        return;
    StartController(c, "Add Interval", "Duplicate notes at the selected interval below the note.",
                    0x80002041u);
    AddRow(c,
           {"interval",
            "Interval|Second Above|Third Above|Fourth Above|Fifth Above|Sixth Above|Seventh "
            "Above|Octave Above|Second Below|Third Below|Fourth Below|Fifth Below|Sixth "
            "Below|Seventh Below|Octave Below",
            "Specify interval.", "", 3, 0.0f, 13.0f, 1.0f, 0x3901000001ull},
           nullptr, kDefaultUserInt);
    AddPolyAndMuteRows(c, "The original notes will be removed, and only the newly added notes "
                          "will sound.");
    c->work = addinterval_function;
}

void InitSpreadOutChordNotesController(PhraseController* c)
{
    if (c == nullptr)
        return;
    StartController(c, "Spread Out Chord Notes",
                    "Duplicate certain chord notes according to the selected scheme.", 0x80002041u);
    AddRow(c,
           {"extension",
            "Extension|None|Extension 1 [0,-1;1;0]|Extension 2 [0,-2;-1;0]|Extension 3 "
            "[-2;0;0,-1]|Extension 4 [-1,1;0;-1]|Extension 5 [-1,-2;0;0,1]|Extension 6 "
            "[1,0,-1,-2;0,-1;0]|Extension 7 [1;0,-1,-2,-3;0]|Extension 8 [0;0;-1,-2,-3]",
            "Specify the way chord notes are spread out.", "", 3, 0.0f, 8.0f, 1.0f,
            0x3901000001ull},
           nullptr, kDefaultUserInt);
    c->work = spreadoutchordnotes_function;
}

void transpose_function(PhraseController* c, PhraseInstance* instance, controller_parameters*)
{
    if (c == nullptr || instance == nullptr)
        return;
    if (!IsTrackCall(c))
    {
        TransposeInstance(c, instance);
        return;
    }
    int total = 0;
    WalkRange(AsTrackRange(instance),
              [&](PhraseInstance* phrase)
              {
                  total = TransposeInstance(c, phrase);
                  // The track widens its own extremes by the shift it reads back.
                  phrase->editingHighestNote = ClampToShort(phrase->editingHighestNote + total);
                  phrase->editingLowestNote = ClampToShort(phrase->editingLowestNote + total);
                  phrase->playbackHighestNote = ClampToShort(phrase->playbackHighestNote + total);
                  phrase->playbackLowestNote = ClampToShort(phrase->playbackLowestNote + total);
              });
    c->flags |= PCF_SHIFTS_RANGE;
    c->transpose = total;
}

void limitnoterange_function(PhraseController* c, PhraseInstance* instance, controller_parameters*)
{
    // Only rendered notes can be limited, so a single phrase is left alone.
    if (c == nullptr || instance == nullptr || !IsTrackCall(c))
        return;
    const bool transposeMode = FloorToInt(c->FindValue(kModeRow, 0, nullptr)) != 0;
    WalkRange(AsTrackRange(instance),
              [&](PhraseInstance* phrase) { LimitInstance(c, phrase, transposeMode); });
}

void addinterval_function(PhraseController* c, PhraseInstance* instance, controller_parameters* bag)
{
    if (c == nullptr || instance == nullptr)
        return;
    if (!IsTrackCall(c))
    {
        const IntervalSettings s = ReadIntervalSettings(c, bag, instance->Position());
        AddIntervalToList(instance->renderedNotes, s.steps, s.poly, s.mute);
        return;
    }
    track_range* range = AsTrackRange(instance);
    // Read once, at the start of the range.
    const IntervalSettings s = ReadIntervalSettings(c, bag, range->start);
    WalkRange(range, [&](PhraseInstance* phrase)
              { AddIntervalToList(phrase->renderedNotes, s.steps, s.poly, s.mute); });
}

void AddChordNotes(PhraseNoteList& notes, int64_t position, controller_parameters* bag,
                   Scale* scale, int wanted, int poly, bool mute, bool appendAndSort)
{
    notes.RemoveEventsWithInvalidRenderedNotes();
    if (appendAndSort || !AddChordNotesInOrder(notes, position, bag, scale, wanted, poly, mute))
    {
        // A note without a chord note above or below ends the pass; what was
        // added so far is still sorted and cleaned. The long list is scanned
        // for invalid notes only when some may be left.
        bool anyInvalid = false;
        AddChordNotesToList(notes, position, bag, scale, wanted, poly, mute, anyInvalid);
        if (anyInvalid)
            notes.RemoveInvalidEvents();
        notes.SortEvents();
        RemoveOverlapsByStart(notes);
    }
}

void addintervalchord_function(PhraseController* c, PhraseInstance* instance,
                               controller_parameters* bag)
{
    if (c == nullptr || instance == nullptr)
        return;
    const int64_t position = instance->Position();
    const int item = std::clamp(TruncToInt(ValueAt(c, kIntervalRow, position)), 0, kLastChordItem);
    const int wanted = item <= 2 ? item + 1 : 2 - item;
    const int poly = TruncToInt(ValueAt(c, kPolyRow, position));
    const bool mute = ValueAt(c, kMuteRow, position) != 0.0f;
    Scale fallback("tmp", 0, nullptr);
    Scale* scale = ScaleAt(bag, position, fallback);
    AddChordNotes(instance->renderedNotes, position, bag, scale, wanted, poly, mute);
}

void spreadoutchordnotes_function(PhraseController* c, PhraseInstance* instance,
                                  controller_parameters*)
{
    if (c == nullptr || instance == nullptr)
        return;
    if (!IsTrackCall(c))
    {
        SpreadInstance(instance->renderedNotes, TruncToInt(ValueAt(c, 0, instance->Position())),
                       false);
        return;
    }
    track_range* range = AsTrackRange(instance);
    const int extension = TruncToInt(ValueAt(c, 0, range->start));
    WalkRange(range, [&](PhraseInstance* phrase)
              { SpreadInstance(phrase->renderedNotes, extension, true); });
}
