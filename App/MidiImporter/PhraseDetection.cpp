// Phrase detection of imported tracks: regions that start on a beat and end
// where no note sounds across, grouped by bars, with very short regions
// absorbed by a neighbour; and the note-set comparison of one definition.
#include "MidiImportContext.h"

#include "PhraseDef.h"
#include "PhraseInstance.h"
#include "PhraseNoteEvent.h"
#include "PhraseNoteList.h"
#include "Signature.h"
#include "Song.h"
#include "SongFragment.h"
#include "Track.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace
{
// Bars tried as the phrase grid; the import never changes it.
constexpr int pa_try_1bar_phrases_first = 1;

// A stretch of one track in song ticks: start and end lie on the beat grid of the phrase it was
// cut from, first_note and last_note_end on its notes. The entries of notes index that phrase's
// list. After a merge they can stem from different lists, so the code below relies on their number
// alone.
struct PhraseRegion
{
    int64_t start = 0;
    int64_t end = 0;
    int64_t first_note = 0;
    int64_t last_note_end = 0;
    TArray<int> notes;
};

constexpr int64_t kShortRegion = 512;

bool Usable(Signature signature)
{
    return signature.IsValid();
}

// The follower's end and notes go to the region; the follower stays.
void Absorb(PhraseRegion& into, const PhraseRegion& follower)
{
    into.end = follower.end;
    into.last_note_end = follower.last_note_end;
    for (int i = 0; i < follower.notes.CountItems(); i++)
        into.notes.AddItem(follower.notes.ItemAt(i));
}

// Erasing moves the later regions down by one and invalidates references to them, so a caller that
// merges several in a row keeps passing the same follower index.
void MergeInto(std::vector<PhraseRegion>& regions, size_t into, size_t follower)
{
    Absorb(regions[into], regions[follower]);
    regions.erase(regions.begin() + static_cast<std::ptrdiff_t>(follower));
}

// C's truncating remainder, as the grid is counted from from.
int64_t Remainder(int64_t value, int64_t divisor)
{
    // A negative value gives a negative remainder: -100 with 256 gives -100, so value minus
    // remainder is 0, rounded towards zero and not down to -256.
    return value % divisor;
}

// The latest end of the notes sounding across tick (start before it, end
// after it); -1 when none does.
int64_t LatestEndAcross(const PhraseNoteList& list, int64_t tick)
{
    int64_t latest = -1;
    for (int i = 0; i < list.CountEvents(); i++)
    {
        const PhraseNoteEvent& note = list.EventAt(i);
        if (note.start < tick && tick < note.End() && note.End() > latest)
            latest = note.End();
    }
    return latest;
}

// Cuts each phrase that touches from..to into regions, working in the definition's own ticks and
// adding the phrase position at the end. Regions are not clipped, so one can reach outside the
// range.
void CollectRegions(Track* track, int64_t beat, int from, int to,
                    std::vector<PhraseRegion>& regions)
{
    for (int p = 0; p < track->CountPhrases(); p++)
    {
        PhraseInstance* instance = track->PhraseAt(p);
        const int64_t position = instance->position;
        if (position >= to || position + instance->Length() <= from)
            continue;
        const PhraseNoteList& list = instance->def.noteList;
        const int64_t definitionLength = instance->def.length;
        const int count = list.CountEvents();
        int i = 0;
        while (i < count)
        {
            const int64_t s = list.EventAt(i).start;
            // With a beat of 256 and a definition of 1024 ticks, a note from 300 to 700 gives w =
            // 256 and l = 512. The note sounds across 512, so l moves to 768, and if nothing
            // crosses there the region is 256 to 768.
            const int64_t w = s - Remainder(s, beat);
            int64_t l = w + beat;
            // Stepping beat by beat while a note sounds across: every beat
            // before the latest end of the notes crossing l is crossed too,
            // so the walk jumps there, and stops at the first beat at or
            // after the definition's end as the stepping would.
            const int64_t lastBeat =
                definitionLength > w ? w + (definitionLength - w + beat - 1) / beat * beat : l;
            // Each jump lands beyond l, as crossingEnd is greater than l, or on lastBeat, which is
            // at or after the definition's end. Either way the loop comes to an end.
            while (l < definitionLength)
            {
                const int64_t crossingEnd = LatestEndAcross(list, l);
                if (crossingEnd < 0)
                    break;
                l = std::min(w + (crossingEnd - w + beat - 1) / beat * beat, lastBeat);
            }
            TArray<int> inside;
            if (w >= INT32_MIN && l <= INT32_MAX)
                list.GetEventsInRange(inside, static_cast<int>(w), static_cast<int>(l));
            // A region without a complete note only comes from a note that
            // runs past its definition's end: it is left out.
            if (!inside.IsEmpty())
            {
                int64_t latest = list.EventAt(inside.ItemAt(0)).End();
                for (int k = 1; k < inside.CountItems(); k++)
                {
                    const int64_t end = list.EventAt(inside.ItemAt(k)).End();
                    if (end > latest)
                        latest = end;
                }
                PhraseRegion region;
                region.start = position + w;
                region.end = position + l;
                region.first_note = position + s;
                region.last_note_end = position + latest;
                region.notes = std::move(inside);
                regions.push_back(std::move(region));
            }
            // The next note at or after the region's end; later indexes
            // only, so an unsorted list still ends.
            int next = i + 1;
            while (next < count && list.EventAt(next).start < l)
                next++;
            i = next;
        }
    }
}

// Merges regions that start in the same bar, with bars counted from from; cell is the end of the
// bar in which region m starts. With bars of 1024 from 0, the regions 0-256, 512-768 and 1024-1280
// become 0-768 and 1024-1280.
void GroupByBars(std::vector<PhraseRegion>& regions, int64_t group, int from)
{
    for (size_t m = 0; m < regions.size(); m++)
    {
        const int64_t start = regions[m].start;
        const int64_t cell = start - Remainder(start - from, group) + group;
        int64_t t = -1;
        // The search covers the whole list, not just what follows m. Once region 0 ends before
        // cell, t is 0 for later cells as well, and followers are then gathered by their start
        // alone.
        for (size_t k = 0; k < regions.size(); k++)
        {
            if (regions[k].start < cell && regions[k].end < cell)
            {
                t = static_cast<int64_t>(k);
                break;
            }
        }
        if (t == 0)
        {
            while (m + 1 < regions.size() && regions[m + 1].start < cell)
                MergeInto(regions, m, m + 1);
        }
        else if (t > static_cast<int64_t>(m) + 1)
        {
            // Regions m to t - 1 all reach cell or beyond, as t is the first that does not. Each
            // merge erases index m + 1, so k merely counts, and t itself is left out.
            for (int64_t k = static_cast<int64_t>(m) + 1; k < t; k++)
                MergeInto(regions, m, m + 1);
        }
    }
}

// A region stays as it is with two or more notes and more than 512 ticks. Otherwise it joins the
// neighbour across the smaller silence, the previous one on a tie. If the previous notes end at
// 900, its own span 1024 to 1100 and the next begin at 1536, the gaps are 124 and 436, so it joins
// the previous one.
void AbsorbShortRegions(std::vector<PhraseRegion>& regions, int64_t bar)
{
    size_t o = 0;
    while (o < regions.size())
    {
        PhraseRegion& region = regions[o];
        if (region.notes.IsEmpty())
        {
            regions.erase(regions.begin() + static_cast<std::ptrdiff_t>(o));
            continue;
        }
        if (region.notes.CountItems() >= 2 && region.end - region.start > kShortRegion)
        {
            o++;
            continue;
        }
        bool hasGap = false;
        int64_t u = 0;
        // A previous region of two bars or more takes in nothing further, which limits how long it
        // can grow by absorbing.
        if (o >= 1 && regions[o - 1].end - regions[o - 1].start < 2 * bar)
        {
            hasGap = true;
            u = region.first_note - regions[o - 1].last_note_end;
        }
        if (o + 1 == regions.size())
        {
            if (hasGap)
                MergeInto(regions, o - 1, o);
            else
                o++;
            continue;
        }
        const int64_t v = regions[o + 1].first_note - region.last_note_end;
        if (hasGap && v >= u)
        {
            // o is not advanced, since the next region has moved to this index. The reference
            // region is no longer valid for the old one after the erase.
            MergeInto(regions, o - 1, o);
        }
        else
        {
            MergeInto(regions, o, o + 1);
            o++;
        }
    }
}

int ClampTick(int64_t value)
{
    if (value < INT32_MIN)
        return INT32_MIN;
    if (value > INT32_MAX)
        return INT32_MAX;
    return static_cast<int>(value);
}
} // namespace

// Replaces the track's phrases in from..to with phrases cut anew from their notes. An unusable
// signature gives way to the one found at the song's root, and failing that to 4/4.
void AnalysePhrases(Track* track, Signature signature, int from, int to)
{
    if (track == nullptr)
        return;
    if (!Usable(signature))
    {
        Signature songSignature(4, 4);
        Song* song = track->GetSong();
        if (song != nullptr && song->TopFragment() != nullptr)
        {
            const Signature found =
                song->TopFragment()->FindSignature(SongFragment::kMasterTrackDefault);
            if (Usable(found))
                songSignature = found;
        }
        signature = songSignature;
    }
    // A whole note is 1024 ticks: 6/8 gives a beat of 128 and a bar of 768. The signature must be
    // settled before this, as its denominator is the divisor.
    const int64_t beat = 1024 / signature.denominator;
    const int64_t bar = signature.numerator * beat;

    std::vector<PhraseRegion> regions;
    CollectRegions(track, beat, from, to, regions);
    const int64_t group = pa_try_1bar_phrases_first != 0 ? pa_try_1bar_phrases_first * bar : 1024;
    GroupByBars(regions, group, from);
    AbsorbShortRegions(regions, bar);

    // Read before the old phrases go: the index of the first phrase at or after from, or the count
    // when there is none. With three phrases ahead of it, the new names begin at 4.
    int numberBase = track->CountPhrases();
    for (int p = 0; p < track->CountPhrases(); p++)
    {
        if (track->PhraseAt(p)->position >= from)
        {
            numberBase = p;
            break;
        }
    }
    const char* trackName = track->Name();
    if (trackName == nullptr || trackName[0] == '\0')
        trackName = "MIDI";

    // Every new phrase takes its notes from the old ones, so all are made
    // before the old ones go.
    std::vector<PhraseInstance*> made;
    made.reserve(regions.size());
    for (size_t k = 0; k < regions.size(); k++)
    {
        const PhraseRegion& region = regions[k];
        const int start = ClampTick(region.start);
        const int length = ClampTick(region.end - region.start);
        auto* instance = new PhraseInstance(nullptr);
        char name[256];
        std::snprintf(name, sizeof(name), "%s %d", trackName, numberBase + static_cast<int>(k) + 1);
        instance->def.name = name;
        instance->def.length = length;
        instance->position = start;
        // Notes are gathered again by song position, not through region.notes. The offset of
        // -start below makes them relative to the new phrase: in a region starting at 2048, a note
        // at 2100 goes to 52.
        const TArray<PhraseNoteEvent> notes =
            track->CollectNotesFromPhrases(start, ClampTick(region.end));
        // Room for these notes alone: a file cut into a thousand phrases of a
        // few notes would otherwise hold 128 places (12 KB) in each.
        instance->def.noteList.events.resize(notes.CountItems(), false);
        instance->def.noteList.AddNotesFromArray(notes, -start, -1);
        instance->def.noteList.phraseLength = length;
        instance->SetLength(length);
        made.push_back(instance);
    }
    track->RemoveAllPhrasesInternal(from, to);
    for (PhraseInstance* instance : made)
    {
        if (!track->AddPhrase(instance, instance->position))
            delete instance;
    }
}

void AnalysePercussionPhrases(Track* track, Signature signature, int from, int to)
{
    AnalysePhrases(track, signature, from, to);
}

// Consolidates first, as the positions and lengths of the parts are read right after. Each child
// of the root is analysed by itself, so bars are counted from the start of that part and use the
// signature there.
void AnalysePhrasesFromSong(Track* track, Song* song)
{
    if (song == nullptr)
        return;
    song->Consolidate();
    SongFragment* root = song->TopFragment();
    if (root == nullptr)
        return;
    for (int i = 0; i < root->CountChildren(); i++)
    {
        SongFragment* part = root->ChildAt(i);
        if (part == nullptr)
            continue;
        const int position = part->position;
        AnalysePhrases(track, song->SignatureAt(position), position,
                       ClampTick(static_cast<int64_t>(position) + part->length));
    }
}

void AnalysePercussionPhrasesFromSong(Track* track, Song* song)
{
    AnalysePhrasesFromSong(track, song);
}

// Tells whether the half-open ranges a..b and c..d overlap. 0..256 and 256..512 merely touch and
// do not count; an empty range counts when it lies within the other, start included.
bool ATFEDES(int a, int b, int c, int d)
{
    return (c >= a && c < b) || (a >= c && a < d);
}

// The flags of e1 choose the comparison: chord, scale, bass, then absolute. A code of 4 means the
// notes cannot be compared; otherwise 1 is added for different steps or semitone offset and 2 for
// the octave, so chord notes that differ in octave alone give 2. Time, length and velocity play no
// part.
bool SameNoteParameters(PhraseNoteEvent* e1, PhraseNoteEvent* e2, int* code)
{
    int result = 4;
    bool same = false;
    const auto pitchCode = [&](bool octaveBitWhenEqual)
    {
        int value = 0;
        if (e1->scaleSteps != e2->scaleSteps || e1->semitoneOffset != e2->semitoneOffset)
            value |= 1;
        const bool octaveEqual = e1->octave == e2->octave;
        // A bass note sets bit 1 for an equal octave, unlike the others;
        // callers read the codes as they are.
        if (octaveEqual == octaveBitWhenEqual)
            value |= 2;
        return value;
    };
    const bool allEqual = e1->scaleSteps == e2->scaleSteps &&
                          e1->semitoneOffset == e2->semitoneOffset && e1->octave == e2->octave;
    if ((e1->flags & kNoteChord) != 0 || (e1->flags & kNoteScale) != 0)
    {
        const NoteFlag kind = (e1->flags & kNoteChord) != 0 ? kNoteChord : kNoteScale;
        if ((e2->flags & kind) == 0 || e1->noteValue != e2->noteValue)
            result = 4;
        else if (allEqual)
        {
            same = true;
            result = 0;
        }
        else
            result = pitchCode(false);
    }
    else if ((e1->flags & kNoteBass) != 0)
    {
        if ((e2->flags & kNoteBass) == 0)
            result = 4;
        else if (allEqual)
        {
            same = true;
            result = 0;
        }
        else
            result = pitchCode(true);
    }
    else if ((e1->flags & kNoteAbsolute) != 0 && (e2->flags & kNoteAbsolute) != 0)
    {
        // The code is 0 here even when the pitches differ, so a caller has to look at the returned
        // bool as well.
        same = e1->noteValue == e2->noteValue;
        result = 0;
    }
    if (code != nullptr)
        *code = result;
    return same;
}

namespace
{
// Marks live in the high bits of the index entries themselves, so an index has to fit in the low
// 28 bits and be masked before use.
constexpr int kIndexMask = 0x0FFFFFFF;
constexpr int kExactMark = 1 << 30;
constexpr int kPartialMark = 1 << 29;
constexpr int kMarks = kExactMark | kPartialMark;
constexpr int64_t kCloseTicks = 15;

void ClearMarks(TArray<int>& set)
{
    for (int i = 0; i < set.CountItems(); i++)
        set.ItemAt(i) &= ~kMarks;
}

// The note an entry names, or null for an index outside the list.
PhraseNoteEvent* NoteOf(PhraseNoteList& list, int entry)
{
    const int index = entry & kIndexMask;
    if (index >= list.CountEvents())
        return nullptr;
    return &list.EventAt(index);
}

struct MatchCounts
{
    int exact = 0;
    int partial = 0;
    int unmatched = 0;
};

MatchCounts Count(const TArray<int>& set)
{
    MatchCounts counts;
    for (int i = 0; i < set.CountItems(); i++)
    {
        const int entry = set.ItemAt(i);
        if ((entry & kExactMark) != 0)
            counts.exact++;
        else if ((entry & kPartialMark) != 0)
            counts.partial++;
        else
            counts.unmatched++;
    }
    return counts;
}
} // namespace

// Compares two sets of indexes into the same note list and returns 1 when all notes pair exactly,
// 2 when the sets are alike and 0 otherwise. The passes begin with the strictest rule, so exact
// pairs are taken before a looser rule can use up their notes. The marks put into a and b are
// cleared again at the end.
int MatchPhrase(PhraseDef* def, TArray<int>& a, int offsetA, TArray<int>& b, int offsetB)
{
    if (def == nullptr)
        return 0;
    PhraseNoteList& list = def->noteList;
    ClearMarks(a);
    ClearMarks(b);

    for (int pass = 1; pass <= 6; pass++)
    {
        for (int i = 0; i < a.CountItems(); i++)
        {
            if (pass > 1 && (a.ItemAt(i) & kMarks) != 0)
                continue;
            PhraseNoteEvent* x = NoteOf(list, a.ItemAt(i));
            if (x == nullptr)
                continue;
            // The offsets bring both sets to a common origin: 256 with offset 0 and 1280 with
            // offset 1024 both give 256.
            const int64_t xStart = static_cast<int64_t>(x->start) - offsetA;
            for (int j = 0; j < b.CountItems(); j++)
            {
                // In pass 1 a marked x goes on searching, so one note can mark several equal ones
                // in b, and the exact counts of the two sets may differ.
                if ((b.ItemAt(j) & kMarks) != 0)
                    continue;
                // A partial mark given to x in this pass ends its search.
                if (pass > 1 && (a.ItemAt(i) & kMarks) != 0)
                    break;
                PhraseNoteEvent* y = NoteOf(list, b.ItemAt(j));
                if (y == nullptr)
                    continue;
                const int64_t yStart = static_cast<int64_t>(y->start) - offsetB;
                const int64_t startDifference = yStart - xStart;
                // If y starts 10 ticks later and is 20 ticks longer, its end is 30 later: the
                // start is within 15 and the end is not, a case for pass 2.
                const int64_t endDifference =
                    startDifference + static_cast<int64_t>(y->length) - x->length;
                const bool startClose = std::llabs(startDifference) <= kCloseTicks;
                const bool endClose = std::llabs(endDifference) <= kCloseTicks;
                int code = 0;
                const bool same = SameNoteParameters(x, y, &code);
                bool match = false;
                switch (pass)
                {
                case 1:
                    match = startClose && endClose && same;
                    break;
                case 2:
                    match = startClose && !endClose && same;
                    break;
                case 3:
                    match = !startClose && endClose && same;
                    break;
                case 4:
                    match = same && ATFEDES(ClampTick(xStart), ClampTick(xStart + x->length),
                                            ClampTick(yStart), ClampTick(yStart + y->length));
                    break;
                case 5:
                    // Same timing but another pitch: this pass needs a code with 1 or 2 in it, and
                    // the last pass takes notes that cannot be compared. Two absolute notes of
                    // different pitch have code 0 and pair in neither.
                    match = startClose && endClose && !same && (code & 3) != 0;
                    break;
                default:
                    match = startClose && endClose && !same && code == 4;
                    break;
                }
                if (!match)
                    continue;
                const int mark = pass == 1 ? kExactMark : kPartialMark;
                a.ItemAt(i) |= mark;
                b.ItemAt(j) |= mark;
            }
        }
    }

    const MatchCounts countA = Count(a);
    const MatchCounts countB = Count(b);
    ClearMarks(a);
    ClearMarks(b);

    const double ea = countA.exact, pa = countA.partial, ua = countA.unmatched;
    const double eb = countB.exact, pb = countB.partial, ub = countB.unmatched;
    // Both sets need an exact pair to get a result other than 0, so two empty sets do not match.
    if (countA.exact >= 1 && countB.exact >= 1)
    {
        if (countA.partial == 0 && countB.partial == 0 && countA.unmatched == 0 &&
            countB.unmatched == 0)
            return 1;
        if (countA.unmatched == 0 && countB.unmatched == 0)
        {
            if (countA.partial <= 1 && countB.partial <= 1)
                return 2;
            if (countA.partial <= 2 && countB.partial <= 2 && countA.exact + countA.partial > 4)
                return 2;
            // With 8 exact and 3 partial on each side the share is 3/11, about 0.27, and the sets
            // are alike; 6 and 3 give 0.33 and fail.
            if ((countA.partial > 2 || countB.partial > 2) && pa / (ea + pa) < 0.3 &&
                pb / (eb + pb) < 0.3)
                return 2;
        }
    }
    // Unmatched notes are accepted here while they and the partial ones stay below a fifth: 9
    // exact, 1 partial and 1 unmatched give 2/11, about 0.18, but 8, 1 and 1 give 0.2 and fail.
    // Testing the exact counts first also keeps the divisors above 0.
    if (countA.exact != 0 && countB.exact != 0 && (pa + ua) / (ea + pa + ua) < 0.2 &&
        (pb + ub) / (eb + pb + ub) < 0.2)
        return 2;
    return 0;
}
