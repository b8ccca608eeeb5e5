// Rendering of an instance's relative notes against the chord and scale in
// force, the lock to the scale, conversions, note extremes, accent
// velocities and the MIDI events of one host block.
#include "PhraseInstance.h"

#include "BasicChord.h"
#include "IntegerMath.h"
#include "MIDICCCurveList.h"
#include "PhraseController.h"
#include "Scale.h"
#include "Song.h"
#include "SongFragment.h"
#include "TAMIDIEventList.h"
#include "Track.h"

#include <algorithm>
#include <climits>
#include <cstdint>

namespace
{

// Rendered pitches that still count for the note extremes: far enough
// outside the MIDI range to be a mistake, not an octave of a real note.
constexpr int kLowestTrackedPitch = -64;
// The tracked range reaches 64 semitones past either end of the MIDI range 0 to 127.
constexpr int kHighestTrackedPitch = 191;

// Transpositions beyond this many semitones render as this many.
constexpr int kMaxRenderedTransposition = 10000;

// Keyswitch notes sound this long, in ticks.
constexpr int kKeyswitchLength = 32;

// Whether a note is rendered in a window: it sounds across the song's start,
// or its nominal start lies in the window.
bool InWindow(const PhraseNoteEvent& note, int64_t position, int64_t start, int64_t length)
{
    // The sum is made in 64 bits, so a far position plus a far note start cannot overflow.
    const int64_t sounding = position + note.start;
    // A note sounding from -10 with length 20 ends at 10 and is rendered whatever the window; with
    // length 10 it ends exactly at 0 and gets no such exception.
    if (sounding < 0 && sounding + note.length > 0)
        return true;
    // The position is not added here, so start and length count from the instance's own start. The
    // window is half open: a note at start + length belongs to the next window, and adjoining
    // windows do not both claim it.
    const int64_t nominal = note.NominalStart();
    return nominal >= start && nominal < start + length;
}

// Pitches outside the tracked range leave both extremes alone. From the empty state 200 and -200,
// a first pitch of 60 sets both to 60.
void Widen(int16_t& lowest, int16_t& highest, int pitch)
{
    if (pitch < kLowestTrackedPitch || pitch > kHighestTrackedPitch)
        return;
    lowest = static_cast<int16_t>(std::min<int>(lowest, pitch));
    highest = static_cast<int16_t>(std::max<int>(highest, pitch));
}

// Widens the caller's pair by one of the instance's; 255 marks an unset
// value of the caller's.
void WidenPair(short* lowest, short* highest, int16_t low, int16_t high)
{
    // Either pointer may be null. The test for 255 matters most for the highest value, where an
    // unset 255 would otherwise beat every real pitch.
    if (lowest != nullptr && (*lowest == 255 || low < *lowest))
        *lowest = low;
    if (highest != nullptr && (*highest == 255 || high > *highest))
        *highest = high;
}

// One articulation word at tick t: a keyswitch note for a non-negative
// code, a control change when its low 16 bits are non-negative.
void AddArticulation(TAMIDIEventList* list, int32_t code, int t, NoteExtraInfo extra, int trackID)
{
    // From the top byte down, the word holds key, velocity, controller number and controller
    // value. 0x1864FFFF gives key 24 at velocity 100 and no control change, since its low half
    // reads as -1. A code of -1 fails both tests and adds nothing.
    const uint32_t word = static_cast<uint32_t>(code);
    if (code >= 0)
    {
        const auto key = static_cast<uint8_t>(word >> 24);
        const auto velocity = static_cast<uint8_t>(word >> 16);
        list->AddEvent(t, kKeyswitchLength, 0x90, velocity, key, extra, trackID);
        list->AddEvent(t + kKeyswitchLength, 0, 0x80, 0, key, extra, trackID);
    }
    // The two halves are tested separately, so one word can give a keyswitch, a control change or
    // both. A clear top bit in each half also keeps the key and the controller number within 127.
    if (static_cast<int16_t>(word & 0xFFFF) >= 0)
        list->AddEvent(t, 0, 0xB0, static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8),
                       extra, trackID);
}

// Moves a pitch outside the scale onto it: mode 1 to the nearest scale
// note, 2 to the scale note above and 3 to the one below (each taking the
// nearest when that already lies on its side).
int LockToScale(const Scale& scale, int r, int mode)
{
    // The offset is how far r lies above the nearest scale note, negative when below, so r - d is
    // that note. Callers pass only pitches outside the scale: with d at 0, modes 2 and 3 would
    // walk away from a note that already fits.
    signed char offset = 0;
    signed char octave = 0;
    const int degree = scale.FindNearestScaleNote(static_cast<short>(r), &offset, &octave);
    const int d = offset;
    if (mode == 1 || (mode == 2 && d < 0) || (mode == 3 && d >= 1))
        return r - d;
    // Walk on while the nearest scale note stays the same one; the first
    // probe that finds another gives that note. A scale has a note in every
    // octave, so an octave's walk is enough.
    const int direction = mode == 2 ? 1 : -1;
    // Say r is 61 and the nearest note is 60, so d is 1. Modes 1 and 3 return 60 at once; mode 2
    // probes 62, and if that is a scale note of its own it returns 62.
    int probe = r + direction;
    for (int i = 0; i < 13; i++, probe += direction)
    {
        signed char probeOffset = 0;
        signed char probeOctave = 0;
        const int probeDegree =
            scale.FindNearestScaleNote(static_cast<short>(probe), &probeOffset, &probeOctave);
        // The octave is compared as well as the degree, because in a scale of one note the next
        // scale note has the same degree an octave away.
        if (probeDegree != degree || probeOctave != octave)
            return probe - probeOffset;
    }
    // When no probe finds another note, the nearest one is used after all.
    return r - d;
}

// A note of the instance against the chord and scale of the song at the
// note's start; extensions adds the 7th, 9th, 11th and 13th the chord lacks.
short RenderAgainstSong(PhraseInstance& self, PhraseNoteEvent* note, bool allowOutOfRange,
                        bool extensions)
{
    // 0 is returned when the note is missing, and further down when song, fragment, chord or scale
    // is. Callers cannot tell it from a rendered pitch of 0.
    if (note == nullptr)
        return 0;
    const int amount =
        std::clamp(self.transposition, -kMaxRenderedTransposition, kMaxRenderedTransposition);
    // Absolute notes need no chord or scale, so they are settled before the song is looked up and
    // render even without a track. Neither allowOutOfRange nor extensions affects them.
    if ((note->flags & kNoteAbsolute) != 0)
    {
        if (self.transposeMode == kTransposeOff)
            return note->noteValue;
        return static_cast<short>(note->noteValue + amount);
    }
    Track* track = self.track;
    Song* song = track != nullptr ? track->GetSong() : nullptr;
    if (song == nullptr)
        return 0;
    // The chord is looked up at the note's own start, not the instance's, so one phrase can cross
    // several chords.
    const int tick = static_cast<int>(std::clamp<int64_t>(
        static_cast<int64_t>(self.position) + note->start, INT32_MIN, INT32_MAX));
    // A tick that no fragment covers falls back to the nearest fragment, so a note there still
    // gets a chord and scale.
    SongFragment* fragment = song->LocateFragmentByTime(tick, -1);
    if (fragment == nullptr)
        fragment = song->LocateNearestFragmentByTime(tick, -1).first;
    if (fragment == nullptr)
        return 0;
    BasicChord* songChord = fragment->FindChord(SongFragment::kMasterTrackDefault);
    Scale* scale = fragment->FindScale(SongFragment::kMasterTrackDefault);
    if (songChord == nullptr || scale == nullptr)
        return 0;
    // Extensions and voicing are applied to this copy, not to the chord object the song's fragment
    // holds.
    BasicChord copy(*songChord);
    if (extensions)
    {
        for (int kind : {7, 9, 11, 13})
        {
            if (!copy.HasExtensionNote(kind))
                copy.SetExtensionNote(kind, true, scale);
        }
    }
    const bool guitar = track->UsesGuitarVoicing();
    // A guitar chord would be located on the fretboard; until chords can be
    // fingered it takes the empty universal voicing. It is never transposed.
    if (guitar)
        copy.SetUniversalVoicing(PString(""));
    else
        copy.MakeAbsolute();
    return ::RenderSingleEventV2(note, &copy, scale, !guitar, allowOutOfRange,
                                 self.GetTransposeMode(), amount, true);
}

} // namespace

// The leading :: in this and the following forwarding methods is essential: without it the name
// would resolve to the member itself, which would call itself without end.
short PhraseInstance::RenderSingleEventV2(PhraseNoteEvent* note, BasicChord* chord, Scale* scale,
                                          bool transpose, bool allowOutOfRange, TransposeMode mode,
                                          int amount, bool renderChord)
{
    return ::RenderSingleEventV2(note, chord, scale, transpose, allowOutOfRange, mode, amount,
                                 renderChord);
}

void PhraseInstance::ConvertToRelativeNoteV2(RelativeMode mode, short pitch, Scale* scale,
                                             BasicChord* chord, NoteFlag* flags,
                                             signed char* noteValue, signed char* scaleSteps,
                                             signed char* semitoneOffset, signed char* octave)
{
    ::ConvertToRelativeNoteV2(mode, pitch, scale, chord, flags, noteValue, scaleSteps,
                              semitoneOffset, octave);
}

void PhraseInstance::ConvertToRelativeNoteV21(RelativeMode mode, short pitch, Scale* scale,
                                              Scale* testScale, BasicChord* chord, NoteFlag* flags,
                                              signed char* noteValue, signed char* scaleSteps,
                                              signed char* semitoneOffset, signed char* octave)
{
    ::ConvertToRelativeNoteV21(mode, pitch, scale, testScale, chord, flags, noteValue, scaleSteps,
                               semitoneOffset, octave);
}

void PhraseInstance::ConvertToRelativeNoteForceChordIndex(short pitch, int index, bool fromTop,
                                                          Scale* scale, BasicChord* chord,
                                                          NoteFlag* flags, signed char* outIndex,
                                                          signed char* offset)
{
    ::ConvertToRelativeNoteForceChordIndex(pitch, index, fromTop, scale, chord, flags, outIndex,
                                           offset);
}

void PhraseInstance::RenderV2(int start, int length, BasicChord* chord, Scale* scale,
                              bool transpose, bool allowOutOfRange, bool editing)
{
    // INT_MAX stands for the end of the list, as the range is cut to the note count later.
    RenderV2Notes(start, length, chord, scale, transpose, allowOutOfRange, editing, 0, INT_MAX);
}

// Renders only the notes with indices from first up to but not including end, and always in the
// playback list, never the editing one.
void PhraseInstance::RenderV2(int start, int length, BasicChord* chord, Scale* scale,
                              bool transpose, bool allowOutOfRange, int first, int end)
{
    RenderV2Notes(start, length, chord, scale, transpose, allowOutOfRange, false, first, end);
}

// Prepares chord, scale and bass once, transposes them if asked, then derives the pitch of each
// note in the window from that shared context. Without a scale or any chord notes it returns early
// and the notes keep the pitches they had.
void PhraseInstance::RenderV2Notes(int start, int length, BasicChord* chord, Scale* scale,
                                   bool transpose, bool allowOutOfRange, bool editing, int first,
                                   int end)
{
    if (scale == nullptr)
        return;
    BasicChord work = chord != nullptr ? *chord : BasicChord("tmp");
    // The rendered notes and their count are filled in here, so this must come before the count is
    // read and before the transposition, which works on the rendered notes.
    work.RenderNotes(scale);
    const int n = std::clamp<int>(work.renderedCount, 0, BasicChord::kMaxRenderedNotes);
    if (n <= 0)
        return;

    const TransposeMode mode = GetTransposeMode();
    // A stored amount far beyond any pitch only has to keep the arithmetic
    // (and the 16-bit rendered notes) in range.
    const int amount =
        std::clamp(transposition, -kMaxRenderedTransposition, kMaxRenderedTransposition);
    // Only this copy of the scale is transposed. The caller's scale still serves for the pitch
    // mask and the note degrees below.
    Scale workScale(*scale);
    int bass = work.BassNoteAbsolute(scale);
    if (transpose)
    {
        const bool guitar = track != nullptr && track->UsesGuitarVoicing();
        ::ApplyTransposeV2(mode, amount, n, work.renderedNotes, guitar);
        ApplyTransposeToScaleV2(
            mode, amount, std::clamp<int>(scale->noteCount, 0, Scale::kMaxNotes), workScale.notes);
        // The bass follows by whole octaves only: an amount of 14 raises it by 12, leaving its
        // pitch class as the chord gave it.
        bass += 12 * FloorDiv(amount, 12);
    }

    NoteRenderContext in;
    // The context points into work and workScale, so both must outlive the loop.
    in.chordNotes = work.renderedNotes;
    in.chordCount = n;
    in.degreeScale = &workScale;
    in.bass = bass;
    // Absolute notes follow the transposition whatever the argument says.
    in.absoluteShift = amount;
    // Scale steps and snapping go by the scale as passed in, while degrees are taken from the
    // possibly transposed workScale.
    in.scaleMask = ScalePitchClasses(scale);
    in.allowOutOfRange = allowOutOfRange;
    in.window = true;

    PhraseNoteList& list = editing ? editingNotes : renderedNotes;
    // These references make the loop update the members of the chosen list. Extremes are only
    // widened here, so a pitch that no longer occurs still counts until
    // RescanLowestAndHighestNoteInRenderedDef rebuilds the playback pair.
    int16_t& lowest = editing ? editingLowestNote : playbackLowestNote;
    int16_t& highest = editing ? editingHighestNote : playbackHighestNote;
    const int last = std::min(end, list.CountEvents());
    for (int i = std::max(first, 0); i < last; i++)
    {
        PhraseNoteEvent& note = list.events.ItemAt(i);
        if (!InWindow(note, position, start, length))
            continue;
        bool ended = false;
        int pitch = NotePitchByKind(&note, in, &ended);
        if (ended)
        {
            // The marker replaces any pitch from an earlier pass, keeps the note out of the
            // extremes and makes RenderLockedNotes pass over it.
            note.renderedNote = kRenderedNoteNone;
            continue;
        }
        // Each stage works on the pitch the one before it returned: kind of note first, then scale
        // steps and offset, then snap and octave.
        pitch = ApplyScaleStepsAndOffset(note, pitch, in.scaleMask);
        pitch = ApplySnapAndOctave(note, pitch, in.scaleMask);
        note.renderedNote = static_cast<int16_t>(pitch);
        note.CalculateNoteDegree(&work, scale);
        Widen(lowest, highest, pitch);
    }
}

short PhraseInstance::RenderSingleEvent(PhraseNoteEvent* note, bool allowOutOfRange)
{
    return RenderAgainstSong(*this, note, allowOutOfRange, false);
}

short PhraseInstance::RenderSingleEventAdd7_9_11_13(PhraseNoteEvent* note, bool allowOutOfRange)
{
    return RenderAgainstSong(*this, note, allowOutOfRange, true);
}

// Finds the octave and inversion of the chord that lie closest to the reference, so that
// successive chords move little. The two leading integers are ignored. Without a reference the
// chord is returned as rendered; without chord, scale or rendered notes an empty one is.
BasicChord PhraseInstance::GetTransposedChordForLockedNotes(int, int, BasicChord* chord,
                                                            Scale* scale, BasicChord* reference)
{
    if (chord == nullptr || scale == nullptr)
        return BasicChord();
    BasicChord rendered(*chord);
    rendered.RenderNotes(scale);
    const int n = std::clamp<int>(rendered.renderedCount, 0, BasicChord::kMaxRenderedNotes);
    if (n <= 0)
        return BasicChord();
    if (reference == nullptr)
        return rendered;

    // The distance compares voiced notes: every candidate sounds exactly its
    // rendered notes.
    BasicChord candidate(rendered);
    candidate.voicedCount = n;
    BasicChord best(rendered);
    // Larger than any distance expected; should no candidate get below it, the chord as rendered
    // is returned.
    int bestDistance = 100000000;
    for (int k = -5; k <= 4; k++)
    {
        // The first notes of the chord go up an octave one more at a time: 60 64 67 with one
        // raised becomes 64 67 72. Raising all n would only repeat the next k with none raised, so
        // the count stops at n - 1.
        for (int raised = 0; raised < n; raised++)
        {
            // Every candidate is built from the untouched rendered chord, because the sort below
            // reorders the candidate's own notes.
            for (int j = 0; j < n; j++)
                candidate.renderedNotes[j] = static_cast<int16_t>(rendered.renderedNotes[j] +
                                                                  12 * k + (j < raised ? 12 : 0));
            if (raised > 0)
                std::sort(candidate.renderedNotes, candidate.renderedNotes + n);
            // The copy follows the sort and precedes the distance, which would otherwise judge the
            // previous candidate's voicing.
            std::copy(candidate.renderedNotes, candidate.renderedNotes + n, candidate.voicedNotes);
            const int distance = BasicChord::GetChordDistance(&candidate, reference, nullptr);
            // The strict comparison keeps the first of equal candidates, that is the lower octave
            // shift and then the fewer raised notes.
            if (distance < bestDistance)
            {
                bestDistance = distance;
                best = candidate;
            }
        }
    }
    return best;
}

void PhraseInstance::RenderLockedNotes(int start, int length, BasicChord* chord, Scale* scale,
                                       BasicChord* reference)
{
    RenderLockedNotes(start, length, chord, scale, reference, 0, INT_MAX);
}

// A second pass over notes that already have a pitch: it voices the chord near the reference,
// renders the notes again if a lock mode is set, and updates their degrees. The index last is
// exclusive.
void PhraseInstance::RenderLockedNotes(int start, int length, BasicChord* chord, Scale* scale,
                                       BasicChord* reference, int first, int last)
{
    BasicChord voiced = GetTransposedChordForLockedNotes(start, length, chord, scale, reference);
    const bool locking = lockToScaleMode >= 1 && lockToScaleMode <= 3;
    const int amount =
        std::clamp(transposition, -kMaxRenderedTransposition, kMaxRenderedTransposition);
    const int64_t end = static_cast<int64_t>(start) + length;
    const int stop = std::min(last, renderedNotes.CountEvents());
    for (int i = std::max(first, 0); i < stop; i++)
    {
        PhraseNoteEvent& note = renderedNotes.events.ItemAt(i);
        // Unlike RenderV2Notes, the window is tested against the actual start, not the nominal
        // one.
        if (note.start < start || note.start >= end || note.renderedNote == kRenderedNoteNone)
            continue;
        if (locking && scale != nullptr)
        {
            // The pitch is worked out anew from the note's relative values, not from its previous
            // rendered pitch. The chord already holds its rendered and revoiced notes, so
            // renderChord is false.
            int r = ::RenderSingleEventV2(&note, &voiced, scale, true, false, GetTransposeMode(),
                                          amount, false);
            // Notes tied to the chord, the bass or a fixed pitch keep their pitch even when it
            // lies outside the scale.
            const bool movable = (note.flags & (kNoteChord | kNoteBass | kNoteFixedPitch)) == 0;
            if (movable && r >= 0 && r <= 127 && !scale->IncludesNote(static_cast<short>(r)))
                r = LockToScale(*scale, r, lockToScaleMode);
            note.renderedNote = static_cast<int16_t>(r);
        }
        // Degrees are updated without a lock too, since the revoiced chord can differ from the one
        // the note was first rendered against.
        note.CalculateNoteDegree(&voiced, scale);
    }
}

// Turns the definition's notes into plain pitches as they sound now, dropping those outside 0 to
// 127. A second call changes no pitch, because the notes are then absolute and the transposition
// is 0.
void PhraseInstance::RestorePhraseToAbsolute()
{
    PhraseNoteList& notes = def.noteList;
    for (int i = 0; i < notes.CountEvents(); i++)
    {
        PhraseNoteEvent& note = notes.events.ItemAt(i);
        if (!note.IsValid())
            continue;
        // A kept original pitch wins over rendering, and the transposition is not added to it.
        const int r = (note.flags & kNoteOriginalKept) != 0 ? note.originalNote
                                                            : RenderSingleEvent(&note, false);
        if (r < 0 || r > 127)
        {
            // Notes are only marked inside the loop and removed together after it, so the indices
            // stay valid while walking.
            notes.MarkEventInvalid(i);
            continue;
        }
        if ((note.flags & kNoteOriginalKept) == 0)
            note.renderedNote = static_cast<int16_t>(r);
        note.noteValue = static_cast<signed char>(r);
        // The pitch now contains steps, offset and octave, so these are cleared.
        note.scaleSteps = 0;
        note.semitoneOffset = 0;
        note.octave = 0;
        // Assigning rather than adding flags also drops the mark for a kept original, so later
        // renderings go by noteValue.
        note.flags = kNoteAbsolute | kNoteSemitoneDistance;
    }
    notes.RemoveInvalidEvents();
    // This must come last, as RenderSingleEvent reads the transposition for every note. Left at 2,
    // it would count twice: a 60 stored as 62 would then sound as 64.
    transposition = 0;
}

void PhraseInstance::RescanLowestAndHighestNoteInRenderedDef(short* lowest, short* highest)
{
    // If no note has a valid pitch, low stays above high, which is the empty state
    // GetLowestAndHighestNote tests for.
    int16_t low = 200;
    int16_t high = -200;
    for (const PhraseNoteEvent& note : renderedNotes.events)
    {
        if (!note.HasValidRenderedNote())
            continue;
        low = std::min(low, note.renderedNote);
        high = std::max(high, note.renderedNote);
    }
    playbackLowestNote = low;
    playbackHighestNote = high;
    WidenPair(lowest, highest, low, high);
}

void PhraseInstance::GetLowestAndHighestNote(bool editing, short* lowest, short* highest)
{
    int16_t& low = editing ? editingLowestNote : playbackLowestNote;
    int16_t& high = editing ? editingHighestNote : playbackHighestNote;
    const int16_t otherLow = editing ? playbackLowestNote : editingLowestNote;
    const int16_t otherHigh = editing ? playbackHighestNote : editingHighestNote;
    // An empty pair borrows the other list's extremes. As low and high are references, the
    // borrowed values are stored: an editing pair of 200 and -200 becomes 48 and 72 if playback
    // has those.
    if (high < low && otherHigh >= otherLow)
    {
        low = otherLow;
        high = otherHigh;
    }
    WidenPair(lowest, highest, low, high);
}

// Of equal lowest notes the first one's index is reported. With no notes the result is 1000 and
// the index 0, so the index means something only when a note was found.
short PhraseInstance::GetLowestChordNote(int n, short* notes, int* index)
{
    short lowest = 1000;
    int at = 0;
    for (int i = 0; i < n && notes != nullptr; i++)
    {
        if (notes[i] < lowest)
        {
            lowest = notes[i];
            at = i;
        }
    }
    if (index != nullptr)
        *index = at;
    return lowest;
}

// Mirrors GetLowestChordNote, with -1000 as the result for no notes.
short PhraseInstance::GetHighestChordNote(int n, short* notes, int* index)
{
    short highest = -1000;
    int at = 0;
    for (int i = 0; i < n && notes != nullptr; i++)
    {
        if (notes[i] > highest)
        {
            highest = notes[i];
            at = i;
        }
    }
    if (index != nullptr)
        *index = at;
    return highest;
}

// Levels from 0 up are velocities already and returned unchanged; -1, -2 and -3 name accents from
// strong to weak, looked up in the track's "Expression" variation if it has one.
int PhraseInstance::FindVelocityFromLevel(signed char level)
{
    if (level >= 0)
        return level;
    PhraseController* expression = nullptr;
    for (int i = 0; track != nullptr && i < track->variations.CountItems(); i++)
    {
        PhraseController* variation = track->variations.ItemAt(i);
        if (variation != nullptr && variation->name == "Expression")
        {
            expression = variation;
            break;
        }
    }
    if (expression == nullptr)
    {
        // Without that variation fixed velocities apply: 127, 100 and 76 for the three accents,
        // and 100 for other negative levels.
        switch (level)
        {
        case -1:
            return 127;
        case -3:
            return 76;
        default:
            return 100;
        }
    }
    const char* label = level == -1   ? "Strong Accent"
                        : level == -2 ? "Medium Accent"
                        : level == -3 ? "Weak Accent"
                                      : nullptr;
    for (int i = 0; label != nullptr && i < expression->rows.CountItems(); i++)
    {
        if (expression->rows.ItemAt(i).label == label)
        {
            // A percentage becomes a velocity by the factor 1.27, so 80 gives 101.6 and is cut to
            // 101. It is read at the instance's position, so an accent has the same strength for
            // all notes of the instance.
            const double v = expression->FindValue(i, position, nullptr) * 1.27;
            // The percentage row may hold anything a record brought.
            const int velocity = v > -1e9 && v < 1e9 ? static_cast<int>(v) : 0;
            return velocity & 0xFF;
        }
    }
    // Reached when the level has no label or the variation has no row of that label.
    return 100;
}

void PhraseInstance::RenderMIDI(int from, int to, TAMIDIEventList* list)
{
    RenderMIDI(from, to, list, nullptr);
}

// Adds the events from from up to but not including to. The optional done is a cursor kept by the
// caller between blocks: the index of the first note that may still matter. It must go back to 0
// when from moves backwards or the notes change, or notes before it stay silent.
void PhraseInstance::RenderMIDI(int from, int to, TAMIDIEventList* list, int* done)
{
    if (list == nullptr || muted != 0)
        return;
    const int count = renderedNotes.CountEvents();
    // A note over before from stays over for every later from; a window
    // ending before it starts walks from the first note.
    int first = 0;
    if (done != nullptr && from <= to)
    {
        // The clamp covers a cursor left over from a longer list.
        first = std::clamp(*done, 0, count);
        while (first < count)
        {
            const PhraseNoteEvent& note = renderedNotes.events.ItemAt(first);
            const int64_t t = static_cast<int64_t>(position) + note.start;
            // The cursor stops at the first note that has not started, has not ended or carries
            // curves. A note ending exactly at from is not over yet, since its note-off belongs to
            // this window.
            if (t >= from || t + note.length >= from || note.Curves() != nullptr)
                break;
            ++first;
        }
        *done = first;
    }
    // Audio thread: the list is taken once for the whole instance, and only
    // when nobody else holds it; then each add takes the lock-free path.
    if (!list->TryLock())
        return;
    // Notes out of start order, and note-offs after later onsets, add out of
    // time order: placed all at once at the end.
    list->BeginUnordered();
    const int trackID = track != nullptr ? track->id : 0;
    if (def.ccCurves != nullptr)
        def.ccCurves->RenderMIDI(position, from, to, list);
    // A window shorter than two ticks starts no notes but still sends note-offs and curves.
    const bool onsets = static_cast<int64_t>(to) - from >= 2;
    const bool silentOffs = midi_export_always_use_0_noteoff_velocity != 0;
    for (int i = first; i < count; i++)
    {
        const PhraseNoteEvent& note = renderedNotes.events.ItemAt(i);
        const int64_t t = static_cast<int64_t>(position) + note.start;
        // The walk ends at the first note starting at or after to; notes further down the list are
        // not looked at.
        if (t >= to)
            break;
        // A negative pitch silences the note's curves as well, whereas a pitch above 127 or a
        // velocity of 0 drops only its note events.
        if (note.renderedNote < 0)
            continue;
        const double scaled = note.expression * 127.0;
        // An expression of 0.8 gives 101.6 and is cut to 101. The range test comes before the cast
        // because converting a double too large for int is undefined.
        const auto velocity =
            static_cast<uint8_t>(scaled > -1e9 && scaled < 1e9 ? static_cast<int>(scaled) : 0);
        if (note.renderedNote <= 127 && velocity != 0)
        {
            const NoteExtraInfo extra = note.ExtraInfo();
            const auto key = static_cast<uint8_t>(note.renderedNote);
            const int at = static_cast<int>(t);
            if (t >= from && onsets)
            {
                // The instance's articulation goes with the first note of the list, not the first
                // in the window, so it is sent once per pass. Articulations are added ahead of the
                // note-on they should affect.
                if (i == 0 && articulation != -1)
                    AddArticulation(list, articulation, at, extra, trackID);
                if (note.articulation != -1)
                    AddArticulation(list, note.articulation, at, extra, trackID);
                if (note.articulation2 != -1)
                    AddArticulation(list, note.articulation2, at, extra, trackID);
                list->AddEvent(at, note.length, 0x90, velocity, key, extra, trackID);
            }
            const int64_t end = t + note.length;
            // The note-off depends only on where the end falls, so a note begun in an earlier
            // block is still closed: start 400 and length 100 end at 500, within a window of 480
            // to 960. An end exactly at to is left to the next window.
            if (end >= from && end < to)
                list->AddEvent(static_cast<int>(end), 0, 0x80, silentOffs ? 0 : velocity, key,
                               extra, trackID);
        }
        if (note.Curves() != nullptr)
            note.Curves()->RenderMIDI(static_cast<int>(t), from, to, list);
    }
    // The events are put in order while the lock is still held. No path between BeginUnordered and
    // here returns early, and a new one would have to make both calls.
    list->EndUnordered();
    list->Unlock();
}
