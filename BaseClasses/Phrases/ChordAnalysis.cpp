// The chord candidate search (every database chord on twelve roots against
// the sounding pitch classes), the window and fragment analyses built on it,
// the chord analysis of absolute phrases with its measure division, and the
// reharmonisation of a structure fragment.
#include "ChordAnalysis.h"

#include "ChordDB.h"
#include "PhraseInstance.h"
#include "Scale.h"
#include "Signature.h"
#include "Song.h"
#include "SongFragment.h"
#include "TList.h"
#include "Track.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

// The four candidate tables and counters are scratch state shared by the whole process. Each
// search resets the counts and overwrites the entries, so results must be copied into a record
// before the next search runs, and two searches must not overlap.
BasicChord* possible_chords = nullptr;
BasicChord* possible_subchords = nullptr;
// Runs parallel to possible_chords: entry i repeats the savedOctave count of candidate i, so the
// unsorted search can find the minimum without touching the chords.
int32_t possible_chords_notes_unused[kMaxChordCandidates];
int32_t possible_chords_count = 0;
int32_t possible_subchords_count = 0;
int64_t chord_candidate_search_count = 0;

// Both arrays are filled to full size at once, because the analysis writes chords by index,
// including slot 0 when no database chord was found.
chdinfo::chdinfo() : chords(kMaxChords), subchords(kMaxChords) {}

// Orders by savedOctave, which during a search holds the count of unused notes, then by fewer
// chord notes, then by the lower first note. Remaining ties give 0, and the stable sort then keeps
// them in scan order: database index first, root second.
int compare_chords_by_unused_notes(const void* a, const void* b)
{
    const auto* x = static_cast<const BasicChord*>(a);
    const auto* y = static_cast<const BasicChord*>(b);
    if (x->savedOctave != y->savedOctave)
        return x->savedOctave < y->savedOctave ? -1 : 1;
    if (x->noteCount != y->noteCount)
        return x->noteCount < y->noteCount ? -1 : 1;
    const int fx = x->noteCount > 0 ? x->notes[0] : 0;
    const int fy = y->noteCount > 0 ? y->notes[0] : 0;
    if (fx != fy)
        return fx < fy ? -1 : 1;
    return 0;
}

namespace
{

constexpr int kNoteFlagCount = 128;
// Notes shorter than this that start in a window do not count.
constexpr int kShortestCountedNote = 16;
// A note started before a window counts when it sounds this far into it.
constexpr int kLongestReachingNote = 192;
// Unused-note count of a sorted search.
constexpr int kSortedUnused = 13;
// Marks an empty division table.
constexpr int kEmptyDivision = 32767;
// Measures longer than this are not divided (2^(beats-1) divisions).
constexpr int kMaxDividedBeats = 16;
// Capacity of a division path. A path has one entry per piece and a piece is at least one beat
// long, so depth plus beats bounds the entries needed.
constexpr int kPathEntries = 128;
constexpr int kWholeTrackEnd = 8388607;

int PitchClass(int note)
{
    // The remainder takes the sign of the dividend in C++, so -1 gives -1 here and is moved up to
    // 11.
    const int pc = note % 12;
    return pc < 0 ? pc + 12 : pc;
}

// Pitch-class bits of the notes -256 .. 255, and bit counts of 12-bit
// masks (the build targets no popcount instruction).
constexpr std::array<uint16_t, 512> kClassBits = []
{
    std::array<uint16_t, 512> bits{};
    for (int i = 0; i < 512; i++)
        bits[static_cast<size_t>(i)] = static_cast<uint16_t>(1 << (((i - 256) % 12 + 12) % 12));
    return bits;
}();
constexpr std::array<uint8_t, 4096> kBitCounts = []
{
    std::array<uint8_t, 4096> counts{};
    // The count of i is that of i shifted right by one plus its lowest bit, so smaller entries
    // must be filled first. For 13 (1101 in binary): the count of 6 is 2, plus 1, gives 3.
    for (int i = 1; i < 4096; i++)
        counts[static_cast<size_t>(i)] =
            static_cast<uint8_t>(counts[static_cast<size_t>(i / 2)] + (i & 1));
    return counts;
}();

int ClassBit(int note)
{
    // The table covers the notes normally met without a division; values outside it take the
    // slower route to the same bit.
    if (note >= -256 && note < 256)
        return kClassBits[static_cast<size_t>(note + 256)];
    return 1 << PitchClass(note);
}

bool StableLess(const BasicChord& a, const BasicChord& b)
{
    return compare_chords_by_unused_notes(&a, &b) < 0;
}

// One pass of the scan over the database; sixth: -1 every chord, 0 those
// without a sixth, 1 those with one. False once a table is full.
bool ScanDatabase(ChordDB* db, int classMask, int n, int bass, int sixth, BasicChord& work,
                  Scale& tmp)
{
    for (int index = 0;; index++)
    {
        BasicChord* stored = db->ChordAt(index);
        if (stored == nullptr)
            return true;
        // With sixth at -1 the filter is off. With 0 or 1 the two passes split the database
        // between them, so no chord is tried twice.
        if (sixth >= 0 && stored->HasExtensionNote(6) != (sixth == 1))
            continue;
        // One working copy serves all twelve roots, so the stored chord is never altered by the
        // new base note or by the rendering.
        work = *stored;
        for (int root = 0; root < 12; root++)
        {
            work.SetBaseNote(static_cast<short>(root));
            work.RenderNotes(&tmp);
            const int rendered =
                std::clamp<int>(work.renderedCount, 0, BasicChord::kMaxRenderedNotes);
            // The first rendered note of a pitch class is the one matched,
            // so the matched notes are the distinct classes found. A fourth
            // miss ends the comparison, which then records nothing.
            int renderedMask = 0;
            for (int j = 0; j < rendered; j++)
                renderedMask |= ClassBit(work.renderedNotes[j]);
            // Misses are sounding classes the chord lacks. With C, E, G and B flat sounding (n =
            // 4), a C major triad renders classes 0, 4 and 7, so there is 1 miss and 3 classes
            // matched.
            const int misses = kBitCounts[static_cast<size_t>(classMask & ~renderedMask & 0xFFF)];
            const int matchedCount = n - misses;
            if (misses == 0)
            {
                // Every sounding class is in the chord. savedOctave is borrowed for the chord
                // notes nobody plays: with only C and E sounding, a three-note C major triad gets
                // 3 - 2 = 1. Whoever takes a candidate out of this table has to put a real value
                // back.
                BasicChord& copy = possible_chords[possible_chords_count];
                copy = work;
                copy.savedOctave = work.noteCount - matchedCount;
                copy.bass = static_cast<int16_t>(bass);
                possible_chords_notes_unused[possible_chords_count] = copy.savedOctave;
                if (++possible_chords_count >= kMaxChordCandidates)
                    return false;
            }
            else if (misses < 4 && matchedCount == rendered && n - rendered <= 3)
            {
                // A subchord is the opposite case: all its rendered notes sound, but one to three
                // sounding classes are left over. Here savedOctave counts those leftovers, so the
                // triad under C, E, G and B flat gets 4 - 3 = 1.
                BasicChord& copy = possible_subchords[possible_subchords_count];
                copy = work;
                copy.savedOctave = n - rendered;
                copy.bass = static_cast<int16_t>(bass);
                // A full subchord table ends the scan as well, even while possible_chords still
                // has room. The test follows the increment, so the index used above stays within
                // the table.
                if (++possible_subchords_count >= kMaxChordCandidates)
                    return false;
            }
        }
    }
}

// The collection rule of a window: marks the rendered pitches of the notes
// that count. False when a note that would count is not rendered.
bool CollectWindow(const PhraseNoteList& notes, int64_t ts, int64_t te, int32_t* flags)
{
    // Flags are cleared here, so the caller may pass an uninitialised array. After a false return
    // they are only partly filled and must not be used.
    std::fill(flags, flags + kNoteFlagCount, 0);
    for (const PhraseNoteEvent& note : notes.events)
    {
        if (!note.IsValid())
            continue;
        const int64_t e = note.NominalStart();
        const bool inside = ts <= e && e < te;
        // For a window starting at 0, a note starting at -64 counts with length 256, since it ends
        // at 192, but not with length 255. Such a note is longer than 192 ticks, so the short-note
        // test further down matters only for notes starting inside.
        const bool reaching = e < ts && e + note.length >= ts + kLongestReachingNote;
        if (!inside && !reaching)
            continue;
        // The unsigned cast turns negative note values into 128 and above, so one comparison
        // catches them. It comes before the length test: even a very short note with such a value
        // makes the whole window fail.
        const int pitch = static_cast<uint8_t>(note.noteValue);
        if (pitch >= kNoteFlagCount)
            return false;
        if (inside && note.length < kShortestCountedNote)
            continue;
        flags[pitch] = 1;
    }
    return true;
}

int64_t FloorDiv(int64_t a, int64_t b)
{
    // Integer division rounds toward zero, which would put positions before 0 on the wrong grid
    // line: -1 / 256 is 0, while the line at or below it is -1. The correction applies only when
    // there is a remainder and the signs differ.
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        q--;
    return q;
}

// Ticks of one beat of the analysis grid.
int BeatTicks(Signature signature)
{
    // A numerator out of range discards the denominator too and falls back to 256 ticks, the
    // quarter note. In 6/8 a beat is 128 ticks.
    if (signature.numerator < 1 || signature.numerator > 16)
        return 256;
    switch (signature.denominator)
    {
    case 1:
        return 1024;
    case 2:
        return 512;
    case 4:
        return 256;
    case 8:
        return 128;
    case 16:
        return 64;
    default:
        return 256;
    }
}

// Whether the phrase instance overlaps the fragment, as the fragment
// analysis walks it: -1 not yet, 0 overlaps, 1 past the fragment.
int Overlap(PhraseInstance* phrase, int64_t fragmentStart, int64_t fragmentEnd)
{
    const int64_t position = phrase->Position();
    // Tested first so that callers can stop walking a track at the first phrase past the fragment,
    // which relies on phrases being in order of position.
    if (position >= fragmentEnd)
        return 1;
    // A phrase that ends exactly at the fragment start still counts as overlapping; callers that
    // care about single notes have to test each note's own time.
    if (position + phrase->Length() < fragmentStart)
        return -1;
    return 0;
}

bool SkippedTrack(Track* track)
{
    return track == nullptr || track->GetTrackType() == kTrackDrum ||
           track->GetTrackType() == kTrackAudio;
}

// The phrases of the song's pitched tracks that overlap the span, track by
// track in phrase order, as the fragment analyses walk them.
std::vector<PhraseInstance*> PhrasesOverlapping(Song* song, int64_t from, int64_t to)
{
    std::vector<PhraseInstance*> out;
    if (song == nullptr)
        return out;
    for (int t = 0; t < song->CountTracks(); t++)
    {
        Track* track = song->TrackAt(t);
        if (SkippedTrack(track))
            continue;
        for (int p = 0; p < track->CountPhrases(); p++)
        {
            PhraseInstance* phrase = track->PhraseAt(p);
            if (phrase == nullptr)
                continue;
            const int where = Overlap(phrase, from, to);
            // Leaves only this track; the next track starts again from its first phrase.
            if (where > 0)
                break;
            if (where == 0)
                out.push_back(phrase);
        }
    }
    return out;
}

// Whether RenderSingleEvent has a chord and scale to render the note
// against (an absolute note needs none).
bool CanRender(PhraseInstance& phrase, const PhraseNoteEvent& note)
{
    if ((note.flags & kNoteAbsolute) != 0)
        return true;
    Track* track = phrase.GetTrack();
    Song* song = track != nullptr ? track->GetSong() : nullptr;
    if (song == nullptr)
        return false;
    // The sum is made in 64 bits and clamped, so a phrase near the int limit cannot wrap to a tick
    // at the other end of the song.
    const int tick = static_cast<int>(std::clamp<int64_t>(
        static_cast<int64_t>(phrase.Position()) + note.start, INT32_MIN, INT32_MAX));
    // A tick that no fragment covers falls back to the nearest one. Both a chord and a scale must
    // be found there, since either one missing means the note cannot be rendered.
    SongFragment* fragment = song->LocateFragmentByTime(tick, -1);
    if (fragment == nullptr)
        fragment = song->LocateNearestFragmentByTime(tick, -1).first;
    if (fragment == nullptr)
        return false;
    return fragment->FindChord(SongFragment::kMasterTrackDefault) != nullptr &&
           fragment->FindScale(SongFragment::kMasterTrackDefault) != nullptr;
}

// The division search of one measure. Each piece of the measure is
// analysed at most once: its result depends only on its first beat and its
// number of beats.
struct Division
{
    PhraseInstance* phrase = nullptr;
    short bassThreshold = 0;
    ChordDB* db = nullptr;
    // The two tables hold the best division found so far, apart for divisions in which every piece
    // has a chord and for those with failed pieces. Record 0 of each also carries the totals of
    // the whole division.
    TArray<chdinfo>* withoutFailures = nullptr;
    TArray<chdinfo>* withFailures = nullptr;
    // One entry per piece, first beat in the upper 16 bits and number of beats in the lower: beat
    // 5 for 3 beats is 0x00050003. The recursion reuses the array, so entries past the current
    // depth are stale.
    int32_t* path = nullptr;
    int offset = 0;
    int beat = 256;
    int measureStart = 0;
    int measureBeats = 0;
    // Flat array with 17 slots per first beat, so that lengths 1 to 16 can be used directly as the
    // column.
    std::vector<std::unique_ptr<chdinfo>> cache; // [first - start][beats]
    std::vector<signed char> found;              // analysis result per cache slot
    std::vector<signed char> holds;              // note start per beat of the measure

    // Turns a beat number into a tick relative to the phrase. Beat 0 is the grid line at or before
    // the phrase start, offset ticks earlier: with a beat of 256 and an offset of 64, beat 1
    // starts at tick 192.
    int64_t WindowStart(int64_t beatIndex) const { return beatIndex * beat - offset; }

    // Answers from the precomputed table inside the measure, because the recursion asks about the
    // same beats over and over; other beats are looked up in the note list.
    bool HoldsNoteStart(int beatIndex) const
    {
        const int rel = beatIndex - measureStart;
        if (rel >= 0 && rel < measureBeats)
            return holds[static_cast<size_t>(rel)] != 0;
        const int64_t from = WindowStart(beatIndex);
        const int64_t to = from + beat;
        return phrase->def.noteList.HasEvent(
            static_cast<int>(std::clamp<int64_t>(from, INT_MIN, INT_MAX)),
            static_cast<int>(std::clamp<int64_t>(to, INT_MIN, INT_MAX)));
    }

    // Start and length are set here because AnalyzePhraseForChord fills in only the counts and
    // chords. They are what later places the piece in the segment list.
    void Analyse(chdinfo& record, int first, int beats, bool& ok)
    {
        record.start = first;
        record.length = beats;
        const int64_t ts = WindowStart(first);
        const int64_t te = WindowStart(static_cast<int64_t>(first) + beats);
        ok = phrase->AnalyzePhraseForChord(
            static_cast<int>(std::clamp<int64_t>(ts, INT_MIN, INT_MAX)),
            static_cast<int>(std::clamp<int64_t>(te, INT_MIN, INT_MAX)), bassThreshold, db, nullptr,
            &record);
        if (!ok)
            record.chord_count = 0;
    }

    // The analysed record of a piece: from the cache for pieces of this
    // measure, else a new record kept in outside.
    const chdinfo* Piece(int first, int beats, bool& ok,
                         std::vector<std::unique_ptr<chdinfo>>& outside)
    {
        const int rel = first - measureStart;
        if (rel < 0 || beats < 1 || rel + beats > measureBeats)
        {
            // Records are held by pointer, so growth of the vector does not move them, and the
            // addresses already collected by Evaluate stay valid.
            outside.push_back(std::make_unique<chdinfo>());
            Analyse(*outside.back(), first, beats, ok);
            return outside.back().get();
        }
        // For the second beat of the measure and a length of 3 the slot is 1 * 17 + 3 = 20. The
        // range test above keeps this below beats * 17, the size given to the cache.
        const size_t key = static_cast<size_t>(rel * (kMaxDividedBeats + 1) + beats);
        if (cache[key] == nullptr)
        {
            cache[key] = std::make_unique<chdinfo>();
            bool result = false;
            Analyse(*cache[key], first, beats, result);
            found[key] = result ? 1 : 0;
        }
        ok = found[key] != 0;
        return cache[key].get();
    }

    // Scores the division described by path[0] to path[depth] and keeps it if it beats the best so
    // far. Called once for each complete division, after Divide has written the last piece.
    void Evaluate(int depth)
    {
        const int pieces = depth + 1;
        const chdinfo* records[kPathEntries];
        std::vector<std::unique_ptr<chdinfo>> outside; // pieces of a prefix outside the measure
        int failed = 0;
        int total = 0;
        for (int i = 0; i < pieces; i++)
        {
            const int32_t entry = path[i];
            // The cast to int16_t restores the sign of a negative first beat after the unsigned
            // shift.
            const int first = static_cast<int16_t>(static_cast<uint32_t>(entry) >> 16);
            const int beats = entry & 0xFFF;
            bool ok = false;
            records[i] = Piece(first, beats, ok, outside);
            if (!ok)
                failed++;
            else
                total += records[i]->unused;
        }
        TArray<chdinfo>* target = nullptr;
        if (failed == 0)
        {
            // Strictly less, so among equal divisions the one tried first stays. Divide tries
            // short first pieces before long ones, so ties go to the finer cut at the front.
            if (total < withoutFailures->ItemAt(0).total_unused)
                target = withoutFailures;
        }
        else
        {
            // Fewer failed pieces win regardless of unused notes; the total decides only between
            // equal failure counts. Failed pieces add nothing to that total.
            const chdinfo& best = withFailures->ItemAt(0);
            if (failed < best.failed_pieces ||
                (failed == best.failed_pieces && total < best.total_unused))
                target = withFailures;
        }
        if (target == nullptr)
            return;
        // The local table: one record per beat, at least one per piece;
        // records past the last piece keep what they held.
        const int size = std::max(pieces, kMaxDividedBeats);
        if (target->CountItems() < size)
            target->SetSize(size);
        for (int i = 0; i < pieces; i++)
            target->ItemAt(i) = *records[i];
        // Must follow the copy loop, which overwrites record 0 together with the totals kept in
        // it.
        target->ItemAt(0).failed_pieces = failed;
        target->ItemAt(0).total_unused = total;
    }

    // Tries the ways of cutting the beats from start to end into pieces that each begin on a beat
    // holding a note start. Each call fixes the piece at index depth and recurses for the rest.
    void Divide(int start, int end, int depth)
    {
        // Leading beats without a note start belong to no piece; the gap is closed later by
        // stretching the segment before it. If no beat is left, the branch ends without an
        // evaluation, because the same notes are covered by a longer last piece.
        int first = start;
        while (first < end && !HoldsNoteStart(first))
            first++;
        if (first >= end)
            return;
        const int remaining = end - first;
        // The shortest piece reaches to the next beat with a note start, and if there is none the
        // piece takes everything. With starts on beats 0 and 2 of four, length 2 leads to 2 + 2,
        // length 3 is dropped since beat 3 has no start, and the whole 4 is tried last.
        int minLength = remaining;
        if (remaining == 1)
            minLength = 1;
        else
        {
            for (int b = first + 1; b < end; b++)
            {
                if (HoldsNoteStart(b))
                {
                    minLength = b - first;
                    break;
                }
            }
        }
        for (int length = minLength; length < remaining; length++)
        {
            // The shift is done unsigned, so a negative first beat keeps its bit pattern and is
            // sign-extended again when read.
            path[depth] = static_cast<int32_t>((static_cast<uint32_t>(first) << 16) |
                                               static_cast<uint32_t>(length));
            Divide(first + length, end, depth + 1);
        }
        // Written after the recursion, which had used this slot for the shorter lengths; the piece
        // that takes all the rest completes the path.
        path[depth] = static_cast<int32_t>((static_cast<uint32_t>(first) << 16) |
                                           static_cast<uint32_t>(remaining));
        Evaluate(depth);
    }
};

// The work record that replaces a segment in a merge.
void Replace(chdinfo& segment, const chdinfo& work, int start, int length)
{
    // The whole record is copied first and the position set after it, because work comes from an
    // analysis that leaves start and length alone. The division totals are cleared as they no
    // longer describe this segment.
    segment = work;
    segment.start = start;
    segment.length = length;
    segment.failed_pieces = 0;
    segment.total_unused = 0;
    segment.subchord_count = 0;
}

// Puts a total above real scores into record 0, so the first evaluated division is accepted. It
// also has to run before each measure, or the best division of the previous one would compete.
void MarkEmpty(TArray<chdinfo>& table)
{
    if (table.CountItems() < kMaxDividedBeats)
        table.SetSize(kMaxDividedBeats);
    table.ItemAt(0).failed_pieces = kEmptyDivision;
    table.ItemAt(0).total_unused = kEmptyDivision;
}

} // namespace

// noteFlags is both input and output: on entry one flag per pitch 0 to 127, on return its first n
// entries are the distinct pitch classes in rising order. Returns n. Bit 0 of searchFlags asks for
// the sorted list with subchords; without it only the chords with the fewest unused notes are
// kept.
int PhraseInstance::AnalyzeNotesForChord(int32_t* noteFlags, uint32_t searchFlags,
                                         short bassThreshold, ChordDB* db, chdinfo* record)
{
    chord_candidate_search_count++;
    // Made once, kept for the process like the rest of the search's state.
    static const bool tablesMade = []
    {
        possible_chords = new BasicChord[kMaxChordCandidates];
        possible_subchords = new BasicChord[kMaxChordCandidates];
        return true;
    }();
    (void)tablesMade;
    // Reset before the early returns, so a search that stops at once leaves empty tables, not
    // those of the previous search.
    possible_chords_count = 0;
    possible_subchords_count = 0;
    std::fill(possible_chords_notes_unused, possible_chords_notes_unused + kMaxChordCandidates, 0);
    if (record != nullptr)
    {
        record->note_count = 0;
        record->chord_count = 0;
        record->unused = 0;
        record->candidate_count = 0;
        record->subchord_count = 0;
    }
    if (noteFlags == nullptr)
        return 0;

    // The lowest note is kept out of the mask at first, so that it can be seen whether a higher
    // note doubles its class.
    int lowest = -1;
    int mask = 0;
    for (int note = 0; note < kNoteFlagCount; note++)
    {
        if (noteFlags[note] == 0)
            continue;
        if (lowest < 0)
            lowest = note;
        else
            mask |= 1 << (note % 12);
    }
    // With a threshold of 48 and notes 38, 60, 64 and 67, class 2 is not doubled, so it becomes
    // the bass and the search sees only C, E and G. With 36 in place of 38, class 0 is doubled by
    // 60 and bass stays -1.
    int bass = -1;
    if (lowest >= 0)
    {
        const int pc = lowest % 12;
        if ((mask & (1 << pc)) == 0 && lowest < bassThreshold)
            bass = pc;
        else
            mask |= 1 << pc;
    }
    int classes[12];
    int n = 0;
    for (int pc = 0; pc < 12; pc++)
    {
        if ((mask & (1 << pc)) != 0)
            classes[n++] = pc;
    }
    // Overwrites the flags, so it must come after the last read of them. At most twelve entries
    // are written.
    for (int i = 0; i < n; i++)
        noteFlags[i] = classes[i];
    if (record != nullptr)
        record->note_count = static_cast<uint32_t>(n);
    // n can be 0 although a note sounds: a single note below the threshold goes to the bass and
    // leaves the mask empty.
    if (n == 0 || db == nullptr)
        return n;

    Scale tmp("tmp", 0, nullptr);
    BasicChord work;
    // Scanning chords without a sixth first puts them ahead in the table, and both selection
    // methods below keep table order among equals. The second pass is skipped once a table is
    // full.
    if (seventh_chord_has_higher_priority != 0)
    {
        if (ScanDatabase(db, mask, n, bass, 0, work, tmp))
            ScanDatabase(db, mask, n, bass, 1, work, tmp);
    }
    else
        ScanDatabase(db, mask, n, bass, -1, work, tmp);

    // Subchords are reported only alongside at least one full chord; without one the record keeps
    // its zero counts even if subchords were found.
    if (possible_chords_count == 0 || record == nullptr)
        return n;
    // A record whose arrays were shrunk still receives up to 20 chords.
    if (record->chords.CountItems() < chdinfo::kMaxChords)
        record->chords.SetSize(chdinfo::kMaxChords);
    if (record->subchords.CountItems() < chdinfo::kMaxChords)
        record->subchords.SetSize(chdinfo::kMaxChords);

    if ((searchFlags & 1) == 0)
    {
        // Keeps only candidates tied for the fewest unused notes, in scan order, up to the
        // capacity of the record. candidate_count still reports all that were found.
        int smallest = INT_MAX;
        for (int i = 0; i < possible_chords_count; i++)
            smallest = std::min(smallest, possible_chords_notes_unused[i]);
        int copied = 0;
        for (int i = 0; i < possible_chords_count && copied < chdinfo::kMaxChords; i++)
        {
            if (possible_chords_notes_unused[i] != smallest)
                continue;
            BasicChord& chord = record->chords.ItemAt(copied++);
            chord = possible_chords[i];
            // The borrowed unused-note count must not leave the search as an octave, so it is
            // replaced in each copied chord.
            chord.savedOctave = BasicChord::kMagnetOff;
        }
        record->chord_count = copied;
        record->unused = smallest;
        record->candidate_count = possible_chords_count;
        return n;
    }

    std::stable_sort(possible_chords, possible_chords + possible_chords_count, StableLess);
    const int count = std::min(possible_chords_count, chdinfo::kMaxChords);
    for (int i = 0; i < count; i++)
    {
        BasicChord& chord = record->chords.ItemAt(i);
        chord = possible_chords[i];
        chord.savedOctave = BasicChord::kMagnetOff;
    }
    record->chord_count = count;
    // A fixed value in place of a count, since the sorted list mixes chords with different numbers
    // of unused notes.
    record->unused = kSortedUnused;
    record->candidate_count = possible_chords_count;
    // The cut comes before the sort here: the subchords found first are taken and then ordered
    // among themselves, whereas the full chords were sorted before being cut. Their savedOctave
    // keeps the count of left-over notes.
    const int subcount = std::min(possible_subchords_count, chdinfo::kMaxChords);
    for (int i = 0; i < subcount; i++)
        record->subchords.ItemAt(i) = possible_subchords[i];
    BasicChord* subchords = record->subchords.Items();
    if (subchords != nullptr && subcount > 1)
        std::stable_sort(subchords, subchords + subcount, StableLess);
    record->subchord_count = static_cast<uint32_t>(subcount);
    return n;
}

// True only when a database chord explains all the counted notes apart from a split-off bass. The
// tick range is relative to the phrase and excludes endTick; chord may be null and is written only
// on success.
bool PhraseInstance::AnalyzePhraseForChord(int startTick, int endTick, short bassThreshold,
                                           ChordDB* db, BasicChord* chord, chdinfo* record)
{
    if (record == nullptr)
        return false;
    record->note_count = 0;
    record->chord_count = 0;
    record->unused = 0;
    record->candidate_count = 0;
    int32_t flags[kNoteFlagCount];
    // A failed collection leaves all counts at 0 and the record's chords as they were.
    if (!CollectWindow(def.noteList, startTick, endTick, flags))
        return false;
    const int n = AnalyzeNotesForChord(flags, 0, bassThreshold, db, record);
    if (record->chord_count > 0)
    {
        if (chord != nullptr)
        {
            *chord = record->chords.ItemAt(0);
            chord->savedOctave = BasicChord::kMagnetOff;
        }
        return true;
    }
    // The chord of the notes themselves, which no database chord explains.
    BasicChord& own = record->chords.ItemAt(0);
    // Slot 0 receives the plain notes while chord_count stays 0, so callers that go by the count
    // treat the record as having no chord.
    own.bass = -1;
    own.savedOctave = BasicChord::kMagnetOff;
    own.absoluteNotes = 0;
    own.octave = -1;
    own.MakeAbsolute();
    own.noteCount = std::clamp(n, 0, 12);
    // By now flags holds pitch classes, not pitch flags, because AnalyzeNotesForChord has
    // rewritten its beginning.
    for (int i = 0; i < own.noteCount; i++)
        own.notes[i] = static_cast<int16_t>(flags[i]);
    own.name = "New";
    own.shortNames = "new";
    return false;
}

int PhraseInstance::AnalyzeFragmentForChord(SongFragment* fragment, bool working,
                                            short bassThreshold, ChordDB* db, chdinfo* record)
{
    int32_t flags[kNoteFlagCount] = {};
    Song* song = fragment != nullptr ? fragment->song : nullptr;
    if (song != nullptr)
    {
        const int64_t from = fragment->position;
        const int64_t to = from + fragment->length;
        for (PhraseInstance* phrase : PhrasesOverlapping(song, from, to))
        {
            // Both lists carry rendered pitches; the flag picks which state of the phrase is
            // analysed.
            const PhraseNoteList& notes = working ? phrase->editingNotes : phrase->renderedNotes;
            for (const PhraseNoteEvent& note : notes.events)
            {
                // Only a note's start decides: one held over from before the fragment does not
                // count, unlike in the phrase window analysis.
                const int64_t at = static_cast<int64_t>(phrase->Position()) + note.start;
                // Negative rendered notes become large unsigned values and fall out with those
                // above 127.
                const auto pitch = static_cast<uint16_t>(note.renderedNote);
                if (at >= from && at < to && pitch <= 127)
                    flags[pitch] = 1;
            }
        }
    }
    return AnalyzeNotesForChord(flags, 1, bassThreshold, db, record);
}

void PhraseInstance::DivideMeasure(int first, int beats, short bassThreshold, ChordDB* db,
                                   TArray<chdinfo>* withoutFailures, TArray<chdinfo>* withFailures,
                                   int depth, int32_t* path, int offset, int beat)
{
    // The limits protect the fixed-size path and its packing: first must fit 16 signed bits with
    // room for the whole measure, and one entry per beat must fit behind depth.
    if (withoutFailures == nullptr || withFailures == nullptr || path == nullptr || beats < 1 ||
        beats > kMaxDividedBeats || depth < 0 || depth + beats > kPathEntries || beat < 1 ||
        first < INT16_MIN || first > INT16_MAX - kMaxDividedBeats)
        return;
    // Only a table without records is initialised. One that already holds a division keeps it, and
    // the new divisions have to beat it.
    if (withoutFailures->CountItems() == 0)
        MarkEmpty(*withoutFailures);
    if (withFailures->CountItems() == 0)
        MarkEmpty(*withFailures);
    Division division;
    division.phrase = this;
    division.bassThreshold = bassThreshold;
    division.db = db;
    division.withoutFailures = withoutFailures;
    division.withFailures = withFailures;
    division.path = path;
    division.offset = offset;
    division.beat = beat;
    division.measureStart = first;
    division.measureBeats = beats;
    const size_t slots = static_cast<size_t>(beats) * (kMaxDividedBeats + 1);
    division.cache.resize(slots);
    division.found.assign(slots, 0);
    division.holds.assign(static_cast<size_t>(beats), 0);
    for (int b = 0; b < beats; b++)
    {
        // One look at the note list per beat, done before the recursion, which then reads only the
        // table.
        const int64_t from = division.WindowStart(int64_t{first} + b);
        division.holds[static_cast<size_t>(b)] =
            def.noteList.HasEvent(
                static_cast<int>(std::clamp<int64_t>(from, INT_MIN, INT_MAX)),
                static_cast<int>(std::clamp<int64_t>(from + beat, INT_MIN, INT_MAX)))
                ? 1
                : 0;
    }
    division.Divide(first, first + beats, depth);
}

// Works in four steps: one segment per measure, division of measures with many pitch classes,
// merging of neighbours, then one new chord appended for each segment that has one. The notes are
// kept, but their startOffset may be changed.
void PhraseInstance::AnalyzeAbsolutePhraseForChordsAndFragment(Signature signature, int pickup,
                                                               ChordDB* db,
                                                               TObjectList<BasicChord*>* chords,
                                                               bool mergeEqual, short bassThreshold)
{
    if (chords == nullptr)
        return;
    const int beat = BeatTicks(signature);
    const int numerator =
        signature.numerator >= 1 && signature.numerator <= 16 ? signature.numerator : 4;
    // A pickup of a whole measure or more (or below 0) is taken modulo the
    // measure.
    pickup = ((pickup % numerator) + numerator) % numerator;
    const int64_t position = Position();
    const int64_t len = std::max(0, Length());
    // The grid runs from the line at or before the phrase start to the line at or after its end.
    // The ceiling is a negated floor: an end at 1000 with a beat of 256 gives -(-4) * 256 = 1024.
    const int64_t gridStart = FloorDiv(position, beat) * beat;
    const int64_t gridEnd = -FloorDiv(-(position + len), beat) * beat;
    const int64_t o = (gridEnd - gridStart) / beat;
    const int offset = static_cast<int>(position - gridStart);

    // Notes just before a quarter note count as starting on it.
    const int imprecision = midi_analysis_allowed_imprecision;
    for (PhraseNoteEvent& note : def.noteList.events)
    {
        // Masking gives the place within a quarter note for negative positions too. With an
        // imprecision of 20, a note at 250 is above 236 and gets startOffset -6. The step is
        // always 256, even where the beat is shorter, and must be done before any window is
        // analysed.
        const int v = static_cast<int>((static_cast<int64_t>(note.start) + position) & 255);
        if (v > 256 - imprecision)
            note.startOffset = v - 256;
    }

    short used[12];
    int usedCount = 0;
    {
        // Collects the pitch classes of the whole phrase into a scale, used only when equal
        // neighbouring chords are compared near the end.
        int mask = 0;
        for (const PhraseNoteEvent& note : def.noteList.events)
        {
            const int pitch = static_cast<uint8_t>(note.noteValue);
            if (note.IsValid() && pitch < kNoteFlagCount)
                mask |= 1 << (pitch % 12);
        }
        for (int pc = 0; pc < 12; pc++)
        {
            if ((mask & (1 << pc)) != 0)
                used[usedCount++] = static_cast<short>(pc);
        }
    }
    Scale usedScale("used", usedCount, used);

    auto window = [&](int64_t s)
    { return static_cast<int>(std::clamp<int64_t>(s * beat - offset, INT_MIN, INT_MAX)); };

    // Measures that start after every note has ended hold nothing: no
    // chord, and no merge reaches them.
    int64_t lastTick = INT64_MIN;
    // The extra 1 lets a note of length 0 still reach past its own start.
    for (const PhraseNoteEvent& note : def.noteList.events)
        lastTick = std::max({lastTick, note.NominalStart() + 1, note.NominalStart() + note.length});

    TArray<chdinfo> segments;
    for (int64_t k = 0;; k++)
    {
        // With four beats and a pickup of 1 the measures start at -1, 3, 7 and so on. The first is
        // cut to begin at beat 0 and, in a long enough phrase, lasts 3 beats.
        const int64_t n = k * numerator - pickup;
        if (n >= o || std::max<int64_t>(n, 0) * beat - offset >= lastTick)
            break;
        chdinfo segment;
        if (n >= 0)
        {
            segment.start = static_cast<int32_t>(n);
            segment.length = static_cast<int32_t>(std::min<int64_t>(n + numerator, o) - n);
        }
        else
        {
            segment.start = 0;
            segment.length =
                static_cast<int32_t>(std::min<int64_t>(numerator - pickup, o + pickup));
        }
        AnalyzePhraseForChord(window(segment.start),
                              window(int64_t{segment.start} + segment.length), bassThreshold, db,
                              nullptr, &segment);
        segments.AddItem(std::move(segment));
    }

    TArray<chdinfo> withoutFailures;
    TArray<chdinfo> withFailures;
    int32_t path[kPathEntries] = {};
    for (int i = 0; i < segments.CountItems(); i++)
    {
        chdinfo& segment = segments.ItemAt(i);
        // note_count is the number of distinct pitch classes, not of notes. Measures with fewer
        // than four stay whole.
        if (segment.note_count < 4)
            continue;
        MarkEmpty(withoutFailures);
        MarkEmpty(withFailures);
        const int segmentEnd = segment.start + segment.length;
        DivideMeasure(segment.start, segment.length, bassThreshold, db, &withoutFailures,
                      &withFailures, 0, path, offset, beat);
        TArray<chdinfo>* table = nullptr;
        // A division in which each piece has a chord is preferred over one with failures, however
        // many unused notes it has.
        if (withoutFailures.ItemAt(0).total_unused != kEmptyDivision)
            table = &withoutFailures;
        else if (withFailures.ItemAt(0).total_unused != kEmptyDivision)
            table = &withFailures;
        if (table != nullptr)
        {
            // The table can hold records of earlier divisions behind the last piece, so its size
            // does not tell the number of pieces. The last piece is the first one that ends where
            // the measure ends.
            int n = table->CountItems();
            for (int r = 0; r < table->CountItems(); r++)
            {
                const chdinfo& record = table->ItemAt(r);
                if (record.start + record.length == segmentEnd)
                {
                    n = r;
                    break;
                }
            }
            n = std::min(n, table->CountItems() - 1);
            // The first piece takes the place of the measure and the others are inserted behind
            // it; the index then skips them, so pieces are not divided again.
            segments.ItemAt(i) = table->ItemAt(0);
            for (int r = 1; r <= n; r++)
                segments.AddItem(table->ItemAt(r), i + r);
            i += n;
            continue;
        }
        // Reached when no division was evaluated, as when the measure holds only notes sounding
        // over from before. Without a chord of its own it lengthens the previous segment, and the
        // index steps back since the list has closed up.
        if (i > 0 && segment.chord_count == 0)
        {
            segments.ItemAt(i - 1).length += segment.length;
            segments.RemoveItem(i);
            i--;
        }
    }

    for (int i = 1; i < segments.CountItems(); i++)
    {
        chdinfo& previous = segments.ItemAt(i - 1);
        const chdinfo& segment = segments.ItemAt(i);
        // Closes gaps left by beats without a note start: pieces covering beats 0 to 2 and 3 to 4
        // make the first one 3 beats long. This must precede merging, which adds lengths and
        // assumes neighbours touch.
        if (segment.start != previous.start + previous.length)
            previous.length = segment.start - previous.start;
    }

    chdinfo work;
    auto analyse = [&](int64_t s, int64_t beats) {
        return AnalyzePhraseForChord(window(s), window(s + beats), bassThreshold, db, nullptr,
                                     &work);
    };

    // Repeats until a full pass merges nothing, since a merged segment may now fit its other
    // neighbour. Each merge shortens the list, so the loop ends.
    for (bool removed = true; removed;)
    {
        removed = false;
        for (int i = 0; i < segments.CountItems(); i++)
        {
            // A segment without a chord also has unused 0, so it is passed over here but can still
            // serve as a neighbour below.
            if (segments.ItemAt(i).unused <= 0)
                continue;
            if (i > 0 && segments.ItemAt(i - 1).unused == 0)
            {
                chdinfo& p = segments.ItemAt(i - 1);
                const chdinfo& s = segments.ItemAt(i);
                // Besides leaving no unused notes, the merged span must have as many pitch classes
                // as the previous segment alone, so the absorbed segment adds none.
                if (analyse(p.start, int64_t{p.length} + s.length) && work.unused == 0 &&
                    work.note_count == p.note_count)
                {
                    Replace(p, work, p.start, p.length + s.length);
                    segments.RemoveItem(i);
                    i--;
                    removed = true;
                    continue;
                }
            }
            if (i + 1 < segments.CountItems() && segments.ItemAt(i + 1).unused == 0)
            {
                chdinfo& s = segments.ItemAt(i);
                const chdinfo& q = segments.ItemAt(i + 1);
                // Toward the next segment the number of classes may grow; it is enough that the
                // joint chord has no unused notes.
                if (analyse(s.start, int64_t{s.length} + q.length) && work.unused == 0)
                {
                    Replace(s, work, s.start, s.length + q.length);
                    segments.RemoveItem(i + 1);
                    removed = true;
                }
            }
        }
    }

    // A failed pair fails again while neither side changes, so after a merge
    // the sweep resumes at the pair before it.
    for (int i = 0; i + 1 < segments.CountItems();)
    {
        chdinfo& s = segments.ItemAt(i);
        const chdinfo& q = segments.ItemAt(i + 1);
        // Both sides are imperfect here, and the joint chord must be no worse than either: with 2
        // and 1 unused notes it may have at most 1.
        if (s.unused > 0 && q.unused > 0 && analyse(s.start, int64_t{s.length} + q.length) &&
            work.unused <= s.unused && work.unused <= q.unused)
        {
            Replace(s, work, s.start, s.length + q.length);
            segments.RemoveItem(i + 1);
            // The grown segment may now fit the one before it, so that pair is tried again.
            i = std::max(0, i - 1);
            continue;
        }
        i++;
    }

    if (mergeEqual)
    {
        for (int i = 0; i + 1 < segments.CountItems();)
        {
            chdinfo& s = segments.ItemAt(i);
            chdinfo& q = segments.ItemAt(i + 1);
            // The left segment keeps its chord and only grows. The index stays put, so a run of
            // equal chords collapses into one.
            if (s.chord_count > 0 && q.chord_count > 0 &&
                s.chords.ItemAt(0).EqualsTo(&q.chords.ItemAt(0), &usedScale))
            {
                s.length += q.length;
                segments.RemoveItem(i + 1);
                continue;
            }
            i++;
        }
    }

    // The list may already hold chords from elsewhere; the final correction must touch only the
    // first one added here.
    const int first = chords->CountItems();
    for (int i = 0; i < segments.CountItems(); i++)
    {
        const chdinfo& segment = segments.ItemAt(i);
        if (segment.chord_count <= 0)
            continue;
        auto* chord = new (std::nothrow) BasicChord(segment.chords.ItemAt(0));
        if (chord == nullptr)
            break;
        // Positions are counted from the grid line at or before the phrase start, not from the
        // phrase start itself.
        chord->position = static_cast<int32_t>(
            std::clamp<int64_t>(int64_t{segment.start} * beat, INT32_MIN, INT32_MAX));
        chord->length = static_cast<int32_t>(
            std::clamp<int64_t>(int64_t{segment.length} * beat, INT32_MIN, INT32_MAX));
        chords->AddItem(chord);
    }
    // When the phrase starts 128 ticks or more after its grid line, the first chord moves up by
    // 128 and its end stays: position 0 with length 1024 becomes 128 with length 896. As offset is
    // below one beat, this needs beats longer than 128 ticks.
    if (chords->CountItems() > first && offset > 127)
    {
        BasicChord* chord = chords->ItemAt(first);
        chord->position += 128;
        chord->length -= 128;
    }
}

// Keeps what sounds while the chord changes: notes are first fixed as absolute pitches, then the
// chord is replaced, then the phrases are converted back to their relative mode. Overlapping
// phrases are handled whole, including notes outside the fragment.
void PhraseInstance::ReharmonizeFragment(SongFragment* fragment, bool, BasicChord* chord)
{
    Song* song = fragment != nullptr ? fragment->song : nullptr;
    if (fragment == nullptr)
        return;
    const int64_t from = fragment->position;
    const int64_t to = from + fragment->length;
    for (PhraseInstance* phrase : PhrasesOverlapping(song, from, to))
    {
        PhraseNoteList& notes = phrase->def.noteList;
        // The index moves only when a note is kept, because a removal brings the next note to the
        // same place.
        for (int i = 0; i < notes.CountEvents();)
        {
            PhraseNoteEvent& note = notes.EventAt(i);
            const bool absolute = (note.flags & kNoteOriginalKept) != 0;
            // Without a chord and scale to render against, the
            // renderer answers 0: such a note keeps what it is.
            if (!absolute && !CanRender(*phrase, note))
            {
                i++;
                continue;
            }
            // A note that kept its original pitch uses that one instead of being rendered. The
            // unsigned cast sends negative results above 127, so they are removed with the other
            // pitches out of range.
            const int pitch =
                absolute ? static_cast<uint16_t>(note.originalNote)
                         : static_cast<uint16_t>(phrase->RenderSingleEvent(&note, false));
            if (pitch >= kNoteFlagCount)
            {
                notes.RemoveEvent(i);
                continue;
            }
            // Assigning the flags drops all others, and the relative parts are zeroed with them,
            // so the value alone now gives the pitch.
            note.flags = kNoteAbsolute | kNoteSemitoneDistance;
            note.noteValue = static_cast<signed char>(pitch);
            note.scaleSteps = 0;
            note.semitoneOffset = 0;
            note.octave = 0;
            if (!absolute)
                note.renderedNote = static_cast<int16_t>(pitch);
            i++;
        }
        phrase->transposition = 0;
    }
    if (chord != nullptr)
    {
        // Must come after the loop above, which renders notes against the fragment's existing
        // chord. The assignment also copies the given chord's position and length, so those of the
        // fragment are put back.
        fragment->chord = *chord;
        fragment->chord.position = fragment->position;
        fragment->chord.length = fragment->length;
    }
    if (song == nullptr)
        return;
    for (int t = 0; t < song->CountTracks(); t++)
    {
        Track* track = song->TrackAt(t);
        if (track == nullptr)
            continue;
        if (!SkippedTrack(track))
        {
            for (int p = 0; p < track->CountPhrases(); p++)
            {
                PhraseInstance* phrase = track->PhraseAt(p);
                if (phrase == nullptr)
                    continue;
                // The same walk as before, made a second time because conversion needs the track
                // and must wait until the new chord is in place.
                const int where = Overlap(phrase, from, to);
                if (where > 0)
                    break;
                if (where == 0)
                    track->ConvertPhraseToRelative(static_cast<RelativeMode>(phrase->relativeMode),
                                                   phrase);
            }
        }
        // Drum and audio tracks are not converted but are still invalidated, over the whole track
        // and not just the fragment.
        track->InvalidatePhrases(0, kWholeTrackEnd, true);
    }
}
