// Rhythm-side operations of PhraseNoteList: extracting a rhythm, re-timing
// notes onto a rhythm, stretching or repeating a list to a new length,
// joining continuing notes, and the overlap passes that bring a list back
// into shape after such edits. All of them rely on start order unless said.
#include "PhraseNoteList.h"
#include "PhraseNoteListRemove.h"

#include "IntegerMath.h"
#include "TList.h"
#include "TickSnapping.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <set>
#include <vector>

int midi_analysis_allowed_imprecision = 24;

namespace
{
constexpr int kTicksPerBeat = 256;
constexpr NoteFlag kRhythmNoteFlags = kNoteAbsolute | kNoteSemitoneDistance; // 0x4010
// The kind and pitch-mode bits that the second same-note test compares.
constexpr NoteFlag kLowFlagBits = 0x3FF;

// Second same-note test (overlaps): the four pitch fields and the kind bits.
bool SameNoteByPitchFields(const PhraseNoteEvent& a, const PhraseNoteEvent& b)
{
    return a.noteValue == b.noteValue && a.scaleSteps == b.scaleSteps &&
           a.semitoneOffset == b.semitoneOffset && a.octave == b.octave &&
           (a.flags & kLowFlagBits) == (b.flags & kLowFlagBits);
}

// Span intersection where a note of length 0 counts when its start lies
// inside the other span.
bool SpansMeet(const PhraseNoteEvent& a, const PhraseNoteEvent& b)
{
    if (a.length == 0)
        return b.start <= a.start && a.start < b.End();
    if (b.length == 0)
        return a.start <= b.start && b.start < a.End();
    return a.start < b.End() && b.start < a.End();
}

// Appends the notes of source whose start lies before limit, each cut to
// end at limit; stops at the first note at or after it.
void AppendCutAt(PhraseNoteList& target, const PhraseNoteList& source, int64_t offset,
                 int64_t limit)
{
    for (const PhraseNoteEvent& note : source.events)
    {
        const int64_t start = note.start + offset;
        if (start >= limit)
            break;
        PhraseNoteEvent copy(note);
        copy.start = ClampToInt(start);
        if (start + note.length > limit)
            copy.length = ClampToInt(limit - start);
        target.AddEvent(copy);
    }
}

// The same-note test of joining compares the rendered notes when the
// earlier note has one (above 0), otherwise the four pitch fields and the
// whole flags word. These are the keys of the two tests.
uint64_t RenderedKey(const PhraseNoteEvent& note)
{
    return static_cast<uint16_t>(note.renderedNote);
}

uint64_t FieldsKey(const PhraseNoteEvent& note)
{
    return (static_cast<uint64_t>(static_cast<uint8_t>(note.noteValue)) << 56) |
           (static_cast<uint64_t>(static_cast<uint8_t>(note.scaleSteps)) << 48) |
           (static_cast<uint64_t>(static_cast<uint8_t>(note.semitoneOffset)) << 40) |
           (static_cast<uint64_t>(static_cast<uint8_t>(note.octave)) << 32) | note.flags;
}

// The notes that may join onto an earlier one, in one bucket per pitch key,
// each bucket ordered by nominal start, then index. A joined note leaves
// through links to the next remaining place, so later searches step over it
// at once.
class JoinCandidates
{
public:
    void Add(uint64_t key, int64_t start, int index)
    {
        m_keyOf.push_back(key);
        m_added.push_back({start, index});
    }

    void Prepare(int noteCount)
    {
        m_keys = m_keyOf;
        std::sort(m_keys.begin(), m_keys.end());
        m_keys.erase(std::unique(m_keys.begin(), m_keys.end()), m_keys.end());
        // Bucket by bucket in the order added (list order), then by start
        // where the list was not in start order already.
        m_begin.assign(m_keys.size() + 1, 0);
        std::vector<int> bucketOf(m_added.size());
        for (size_t i = 0; i < m_added.size(); i++)
        {
            bucketOf[i] = Bucket(m_keyOf[i]);
            m_begin[static_cast<size_t>(bucketOf[i]) + 1]++;
        }
        for (size_t b = 1; b < m_begin.size(); b++)
            m_begin[b] += m_begin[b - 1];
        std::vector<int> fill(m_begin.begin(), m_begin.end() - 1);
        m_entries.resize(m_added.size());
        for (size_t i = 0; i < m_added.size(); i++)
            m_entries[static_cast<size_t>(fill[static_cast<size_t>(bucketOf[i])]++)] = m_added[i];
        for (size_t b = 0; b + 1 < m_begin.size(); b++)
        {
            const auto first = m_entries.begin() + m_begin[b];
            const auto last = m_entries.begin() + m_begin[b + 1];
            if (!std::is_sorted(first, last, Before))
                std::sort(first, last, Before);
        }
        m_finger.assign(m_begin.begin(), m_begin.end() - 1);
        m_next.resize(m_entries.size() + 1);
        for (size_t place = 0; place < m_next.size(); place++)
            m_next[place] = static_cast<int>(place);
        m_placeOf.assign(static_cast<size_t>(noteCount), -1);
        for (size_t place = 0; place < m_entries.size(); place++)
            m_placeOf[static_cast<size_t>(m_entries[place].index)] = static_cast<int>(place);
    }

    // The lowest index above `after` among the remaining notes of key whose
    // nominal start lies in [lo, hi]; -1 when there is none. Each start in
    // the window costs a search, not each note.
    int Find(uint64_t key, int after, int64_t lo, int64_t hi)
    {
        const int bucket = Bucket(key);
        if (bucket < 0)
            return -1;
        const int end = m_begin[static_cast<size_t>(bucket) + 1];
        int best = -1;
        int64_t start = lo;
        while (start <= hi)
        {
            const int place = Live(LowerBound(bucket, {start, after + 1}));
            if (place >= end)
                break;
            const Entry& found = m_entries[static_cast<size_t>(place)];
            if (found.start > hi)
                break;
            if (found.start == start)
            {
                // The first remaining note of this start past `after`.
                if (best < 0 || found.index < best)
                    best = found.index;
                start++;
            }
            else
            {
                start = found.start;
            }
        }
        return best;
    }

    void Remove(int index)
    {
        const int place = m_placeOf[static_cast<size_t>(index)];
        if (place >= 0)
            m_next[static_cast<size_t>(place)] = place + 1;
    }

private:
    struct Entry
    {
        int64_t start;
        int index;
    };

    static bool Before(const Entry& a, const Entry& b)
    {
        return a.start != b.start ? a.start < b.start : a.index < b.index;
    }

    // The first place of the bucket not before probe. The search starts
    // from where the bucket's last search ended (notes are joined in list
    // order, which is mostly start order) and widens from there.
    int LowerBound(int bucket, const Entry& probe)
    {
        const int first = m_begin[static_cast<size_t>(bucket)];
        const int last = m_begin[static_cast<size_t>(bucket) + 1];
        int& finger = m_finger[static_cast<size_t>(bucket)];
        int lo = first;
        int hi = last;
        if (finger < last && Before(m_entries[static_cast<size_t>(finger)], probe))
        {
            lo = finger + 1;
            for (int step = 1; lo < last; step *= 2)
            {
                const int at = std::min(lo + step, last) - 1;
                if (!Before(m_entries[static_cast<size_t>(at)], probe))
                {
                    hi = at + 1;
                    break;
                }
                lo = at + 1;
            }
        }
        else if (finger < last)
        {
            hi = finger + 1;
            for (int step = 1; hi > first; step *= 2)
            {
                const int at = std::max(hi - step, first + 1) - 1;
                if (Before(m_entries[static_cast<size_t>(at)], probe))
                {
                    lo = at + 1;
                    break;
                }
                hi = at + 1;
                if (at == first)
                    break;
            }
        }
        const auto found =
            std::lower_bound(m_entries.begin() + lo, m_entries.begin() + hi, probe, Before);
        finger = static_cast<int>(found - m_entries.begin());
        return finger;
    }

    int Bucket(uint64_t key) const
    {
        const auto found = std::lower_bound(m_keys.begin(), m_keys.end(), key);
        if (found == m_keys.end() || *found != key)
            return -1;
        return static_cast<int>(found - m_keys.begin());
    }

    // The first remaining place at or after place.
    int Live(int place)
    {
        int root = place;
        while (m_next[static_cast<size_t>(root)] != root)
            root = m_next[static_cast<size_t>(root)];
        while (m_next[static_cast<size_t>(place)] != root)
        {
            const int next = m_next[static_cast<size_t>(place)];
            m_next[static_cast<size_t>(place)] = root;
            place = next;
        }
        return root;
    }

    std::vector<uint64_t> m_keyOf; // per added note
    std::vector<Entry> m_added;
    std::vector<uint64_t> m_keys; // the distinct keys, ascending
    std::vector<int> m_begin;     // first place of each bucket, and the end
    std::vector<Entry> m_entries;
    std::vector<int> m_finger; // per bucket, where its last search ended
    std::vector<int> m_next;
    std::vector<int> m_placeOf;
};

// The notes of a rhythm sorted by start, with the latest end over each span
// of that order, so the notes meeting a time span are found without a scan
// of the whole rhythm.
class RhythmIndex
{
public:
    explicit RhythmIndex(const TArray<PhraseNoteEvent>& beats)
    {
        const int count = beats.CountItems();
        m_order.resize(static_cast<size_t>(count));
        for (int r = 0; r < count; r++)
            m_order[static_cast<size_t>(r)] = r;
        std::sort(m_order.begin(), m_order.end(),
                  [&beats](int a, int b)
                  {
                      const int sa = beats.ItemAt(a).start;
                      const int sb = beats.ItemAt(b).start;
                      return sa != sb ? sa < sb : a < b;
                  });
        m_starts.resize(static_cast<size_t>(count));
        m_leaves = 1;
        while (m_leaves < count)
            m_leaves *= 2;
        m_latestEnd.assign(static_cast<size_t>(2 * m_leaves), INT64_MIN);
        for (int place = 0; place < count; place++)
        {
            const PhraseNoteEvent& beat = beats.ItemAt(m_order[static_cast<size_t>(place)]);
            m_starts[static_cast<size_t>(place)] = beat.start;
            m_latestEnd[static_cast<size_t>(m_leaves + place)] = beat.End();
        }
        for (int node = m_leaves - 1; node >= 1; node--)
            m_latestEnd[static_cast<size_t>(node)] =
                std::max(m_latestEnd[static_cast<size_t>(2 * node)],
                         m_latestEnd[static_cast<size_t>(2 * node + 1)]);
    }

    // First place in start order whose start is at least value.
    int LowerBound(int64_t value) const
    {
        return static_cast<int>(std::lower_bound(m_starts.begin(), m_starts.end(), value) -
                                m_starts.begin());
    }

    int Count() const { return static_cast<int>(m_order.size()); }
    int NoteAt(int place) const { return m_order[static_cast<size_t>(place)]; }

    // Calls visit(note) for every note among the first `places` in start
    // order that ends after time.
    template <class Visit> void EndingAfter(int places, int64_t time, Visit visit) const
    {
        struct Span
        {
            int node;
            int first; // the first place below the node
            int width; // places below the node
        };
        Span stack[64]; // one pending sibling per level at most
        int depth = 0;
        stack[depth++] = {1, 0, m_leaves};
        while (depth > 0)
        {
            const Span span = stack[--depth];
            if (span.first >= places || m_latestEnd[static_cast<size_t>(span.node)] <= time)
                continue;
            if (span.width == 1)
            {
                visit(NoteAt(span.first));
                continue;
            }
            const int half = span.width / 2;
            stack[depth++] = {2 * span.node + 1, span.first + half, half};
            stack[depth++] = {2 * span.node, span.first, half};
        }
    }

private:
    std::vector<int> m_order;
    std::vector<int64_t> m_starts;
    std::vector<int64_t> m_latestEnd; // a tree over the start order, leaves from m_leaves
    int m_leaves = 1;
};
} // namespace

void PhraseNoteList::ExtractRhythm(PhraseNoteList* out, int tolerance, bool overlapBy16,
                                   short pitch)
{
    if (out == nullptr)
        return;
    // Extracting into this very list reads a snapshot, as out is emptied first.
    const PhraseNoteList snapshot = out == this ? *this : PhraseNoteList();
    const PhraseNoteList& from = out == this ? snapshot : *this;
    if (tolerance < 0)
        tolerance = 0;
    out->MakeEmpty();
    out->phraseLength = from.phraseLength;

    const int count = from.events.CountItems();
    int i = 0;
    while (i < count)
    {
        const PhraseNoteEvent& note = from.events.ItemAt(i);
        if (pitch >= 0 && note.renderedNote != pitch)
        {
            i++;
            continue;
        }
        PhraseNoteEvent copy(note);
        // The group takes in every note (of any pitch) starting within
        // tolerance; the chord becomes one rhythm note.
        int next = i + 1;
        while (next < count && std::llabs(static_cast<int64_t>(from.events.ItemAt(next).start) -
                                          note.start) <= tolerance)
        {
            const PhraseNoteEvent& member = from.events.ItemAt(next);
            copy.length = std::max(copy.length, member.length);
            copy.velocityLevel = std::max(copy.velocityLevel, member.velocityLevel);
            next++;
        }
        i = next;

        copy.noteValue = 60;
        copy.scaleSteps = 0;
        copy.semitoneOffset = 0;
        copy.octave = 0;
        copy.flags = kRhythmNoteFlags | (note.flags & kNoteLocked);

        if (!out->events.IsEmpty())
        {
            PhraseNoteEvent& last = out->events.ItemAt(out->events.CountItems() - 1);
            const int64_t endAt = static_cast<int64_t>(copy.start) + (overlapBy16 ? 16 : 0);
            if (last.End() > endAt)
                last.length = ClampToInt(endAt - last.start);
        }
        out->AddEvent(copy);
    }
}

void PhraseNoteList::ConvertToRhythm()
{
    for (PhraseNoteEvent& note : events)
    {
        note.noteValue = 60;
        note.scaleSteps = 0;
        note.semitoneOffset = 0;
        note.octave = 0;
        note.flags = kRhythmNoteFlags;
    }
    // Compared with the original neighbour, so one note per start remains.
    int previousStart = 0;
    bool first = true;
    RemoveWhere(
        [&previousStart, &first](const PhraseNoteEvent& note)
        {
            const bool drop = !first && note.start == previousStart;
            previousStart = note.start;
            first = false;
            return drop;
        });
}

void PhraseNoteList::ApplyRhythm(PhraseNoteList* rhythm, bool joinFirst, bool removeUnmatched,
                                 bool keepVelocity)
{
    // The rhythm's length is its repeat period: without one there is nothing
    // to map onto, and the notes stay as they are.
    if (rhythm == nullptr || rhythm->phraseLength <= 0)
        return;
    if (joinFirst)
        JoinAllNotes(false, 32);

    // The pieces GetCommonNoteSections would cut from each note in turn,
    // found through the rhythm's start order rather than by trying every
    // rhythm note in every cycle. Inserting them one by one into the emptied
    // list would place each after the notes of the same start: sorting by
    // start, then by note, cycle and rhythm note (the order they were made
    // in) gives the same order.
    struct Piece
    {
        int32_t start;
        int note;
        int64_t cycle;
        int beat;
        bool head; // starts on the beat; otherwise a whole copy of a tied-in note
    };
    const TArray<PhraseNoteEvent>& beats = rhythm->events;
    const RhythmIndex index(beats);
    const int64_t period = rhythm->phraseLength;
    std::vector<Piece> pieces;
    const int count = events.CountItems();
    pieces.reserve(static_cast<size_t>(count) * 2);
    for (int i = 0; i < count; i++)
    {
        const PhraseNoteEvent& note = events.ItemAt(i);
        const int64_t noteStart = note.start;
        const int64_t noteEnd = note.End();
        auto meets = [&](int64_t cycle, int r)
        {
            const PhraseNoteEvent& beat = beats.ItemAt(r);
            const int64_t at = cycle + beat.start;
            return at < noteEnd && noteStart < at + beat.length;
        };
        for (int64_t cycle = noteStart - noteStart % period; cycle < noteEnd; cycle += period)
        {
            const int first = index.LowerBound(noteStart - cycle);
            for (int place = first; place < index.Count(); place++)
            {
                const int r = index.NoteAt(place);
                if (cycle + beats.ItemAt(r).start >= noteEnd)
                    break;
                if (meets(cycle, r))
                    pieces.push_back(
                        {ClampToInt(cycle + beats.ItemAt(r).start), i, cycle, r, true});
            }
            if (!removeUnmatched)
            {
                index.EndingAfter(first, noteStart - cycle,
                                  [&](int r)
                                  {
                                      if (meets(cycle, r))
                                          pieces.push_back({note.start, i, cycle, r, false});
                                  });
            }
        }
    }
    std::sort(pieces.begin(), pieces.end(),
              [](const Piece& a, const Piece& b)
              {
                  if (a.start != b.start)
                      return a.start < b.start;
                  if (a.note != b.note)
                      return a.note < b.note;
                  if (a.cycle != b.cycle)
                      return a.cycle < b.cycle;
                  return a.beat < b.beat;
              });

    TArray<PhraseNoteEvent> cut;
    cut.resize(static_cast<int>(pieces.size()), false);
    for (const Piece& p : pieces)
    {
        const PhraseNoteEvent& beat = beats.ItemAt(p.beat);
        // Copied by the note's copy rule, as the note-by-note cut made them.
        PhraseNoteEvent piece(events.ItemAt(p.note));
        if (p.head)
        {
            const int64_t at = p.cycle + beat.start;
            const int64_t noteEnd = piece.End();
            piece.start = p.start;
            piece.length = ClampToInt(std::min<int64_t>(beat.length, noteEnd - at));
        }
        if (!keepVelocity)
            piece.velocityLevel = beat.velocityLevel;
        cut.AddItem(std::move(piece));
    }
    events = std::move(cut);
    CheckOverlappingNotesAndSetLengths();
}

void PhraseNoteList::GetCommonNoteSections(PhraseNoteEvent* note, PhraseNoteList* rhythm,
                                           TList<PhraseNoteEvent*>* out, bool removeUnmatched,
                                           bool keepVelocity)
{
    if (note == nullptr || rhythm == nullptr || out == nullptr || rhythm->phraseLength <= 0)
        return;
    const int64_t period = rhythm->phraseLength;
    const int64_t noteStart = note->start;
    const int64_t noteEnd = note->End();
    // The remainder truncates, as in the plain note list: for a start before 0
    // the first cycle begins at or after the start, and no onset of the cycle
    // below can keep the note's head.
    const int64_t remainder = noteStart % period;
    // Taken once: the note may belong to the rhythm itself.
    const PhraseNoteEvent source(*note);
    for (int64_t cycle = noteStart - remainder; cycle < noteEnd; cycle += period)
    {
        for (int r = 0; r < rhythm->events.CountItems(); r++)
        {
            const PhraseNoteEvent& beat = rhythm->events.ItemAt(r);
            const int64_t at = cycle + beat.start;
            if (!(at < noteEnd && noteStart < at + beat.length))
                continue;
            PhraseNoteEvent* piece = nullptr;
            if (at >= noteStart)
            {
                piece = new (std::nothrow) PhraseNoteEvent(source);
                if (piece == nullptr)
                    continue;
                piece->start = ClampToInt(at);
                piece->length = ClampToInt(std::min<int64_t>(beat.length, noteEnd - at));
            }
            else if (!removeUnmatched)
            {
                // The later overlap pass trims the head where the next piece starts.
                piece = new (std::nothrow) PhraseNoteEvent(source);
                if (piece == nullptr)
                    continue;
            }
            else
            {
                continue;
            }
            if (!keepVelocity)
                piece->velocityLevel = beat.velocityLevel;
            out->AddItem(piece);
        }
    }
}

namespace
{
// Each note in list order takes the first later note of the same pitch that
// starts where it ends (within tolerance), grows by it, and goes on looking
// after that note: notes passed over are not looked at again. A note leads
// when `leads` says so; a later note may join when `joins` does. The
// candidates are found by pitch and start instead of by a scan, and each
// kind of search is prepared only when some note uses it.
template <class Leads, class Joins>
void JoinContinuingNotes(TArray<PhraseNoteEvent>& events, int tolerance, Leads leads, Joins joins)
{
    const int count = events.CountItems();
    // A negative tolerance admits no distance at all.
    if (count < 2 || tolerance < 0)
        return;
    bool anyRendered = false;
    bool anyFields = false;
    for (const PhraseNoteEvent& note : events)
    {
        if (leads(note))
            (note.renderedNote > 0 ? anyRendered : anyFields) = true;
    }
    JoinCandidates byRendered;
    JoinCandidates byFields;
    for (int i = 0; i < count; i++)
    {
        const PhraseNoteEvent& note = events.ItemAt(i);
        if (!joins(note))
            continue;
        if (anyRendered)
            byRendered.Add(RenderedKey(note), note.NominalStart(), i);
        if (anyFields)
            byFields.Add(FieldsKey(note), note.NominalStart(), i);
    }
    byRendered.Prepare(count);
    byFields.Prepare(count);

    std::vector<char> joined(static_cast<size_t>(count), 0);
    for (int i = 0; i < count; i++)
    {
        PhraseNoteEvent& first = events.ItemAt(i);
        if (joined[static_cast<size_t>(i)] || !leads(first))
            continue;
        const bool rendered = first.renderedNote > 0;
        JoinCandidates& candidates = rendered ? byRendered : byFields;
        const uint64_t key = rendered ? RenderedKey(first) : FieldsKey(first);
        int after = i;
        while (true)
        {
            const int64_t endI = first.NominalStart() + first.length;
            const int j = candidates.Find(key, after, endI - tolerance, endI + tolerance);
            if (j < 0)
                break;
            const PhraseNoteEvent& later = events.ItemAt(j);
            const int64_t laterEnd = later.NominalStart() + later.length;
            if (laterEnd >= endI)
                first.length = ClampToInt(laterEnd - first.NominalStart());
            joined[static_cast<size_t>(j)] = 1;
            byRendered.Remove(j);
            byFields.Remove(j);
            after = j;
        }
    }
    phrase_notes::RemoveFlagged(events, joined);
}
} // namespace

void PhraseNoteList::JoinAllNotes(bool selectedOnly, int tolerance)
{
    auto taken = [selectedOnly](const PhraseNoteEvent& note)
    { return !selectedOnly || note.IsSelected(); };
    JoinContinuingNotes(events, tolerance, taken, taken);
}

void PhraseNoteList::JoinAllNotesExceptForChordBoundaries(const TArray<int>& chordPositions,
                                                          int tolerance)
{
    // A note that starts where a chord begins stays a note of its own; a
    // note rendered below 0 continues nothing (it may still continue an
    // unrendered note of the same fields).
    std::vector<int> chords(chordPositions.begin(), chordPositions.end());
    std::sort(chords.begin(), chords.end());
    JoinContinuingNotes(
        events, tolerance, [](const PhraseNoteEvent& note) { return note.renderedNote >= 0; },
        [&chords](const PhraseNoteEvent& note)
        {
            const int64_t start = note.NominalStart();
            const auto at = std::lower_bound(chords.begin(), chords.end(), start,
                                             [](int chord, int64_t s) { return chord < s; });
            return at == chords.end() || *at != start;
        });
}

void PhraseNoteList::ApplyScaling(int newLength, PhraseNoteList* source)
{
    if (source == nullptr)
        return;
    if (newLength == source->phraseLength)
    {
        if (source != this)
            *this = *source;
        return;
    }
    // Scaling a list into itself reads a snapshot instead of the emptied list.
    const PhraseNoteList snapshot = source == this ? *this : PhraseNoteList();
    const PhraseNoteList& from = source == this ? snapshot : *source;

    RemoveAllEvents();
    if (newLength >= 0)
        phraseLength = newLength;
    // A source without length scales by 1 (f would be infinite or NaN).
    float factor = from.phraseLength != 0
                       ? static_cast<float>(newLength) / static_cast<float>(from.phraseLength)
                       : 1.0f;
    if (!(factor > 0.0f))
        factor = 1.0f;
    for (const PhraseNoteEvent& note : from.events)
    {
        const int start = TruncToInt(static_cast<float>(note.start) * factor);
        if (start >= newLength)
            break;
        PhraseNoteEvent copy(note);
        copy.start = start;
        copy.length = TruncToInt(static_cast<float>(note.length) * factor);
        if (static_cast<int64_t>(start) + copy.length > newLength)
            copy.length = ClampToInt(static_cast<int64_t>(newLength) - start);
        AddEvent(copy);
    }
}

void PhraseNoteList::ApplyRepeatOrCut(int newLength, PhraseNoteList* source)
{
    if (source == nullptr)
        return;
    if (newLength == source->phraseLength)
    {
        if (source != this)
            *this = *source;
        return;
    }
    const PhraseNoteList snapshot = source == this ? *this : PhraseNoteList();
    const PhraseNoteList& from = source == this ? snapshot : *source;

    RemoveAllEvents();
    if (newLength >= 0)
        phraseLength = newLength;
    const int sourceLength = from.phraseLength;
    if (newLength < sourceLength)
    {
        AppendCutAt(*this, from, 0, newLength);
        return;
    }
    events = from.events;
    phraseLength = sourceLength;
    // A source without length has no period to repeat: it is copied once.
    if (sourceLength > 0)
    {
        for (int64_t offset = sourceLength; offset < newLength; offset += sourceLength)
            AppendCutAt(*this, from, offset, newLength);
    }
    phraseLength = newLength;
}

void PhraseNoteList::SetStartTimeOffsets(int grid, int imprecision)
{
    if (grid <= 0)
        grid = kTicksPerBeat;
    if (imprecision <= 0)
        imprecision = midi_analysis_allowed_imprecision;
    for (PhraseNoteEvent& note : events)
    {
        const int64_t up = static_cast<int64_t>(SnapCeil(note.start, grid)) - note.start;
        const int64_t down = static_cast<int64_t>(note.start) - SnapFloor(note.start, grid);
        if (up < down)
            note.startOffset = up <= imprecision ? ClampToInt(-up) : 0;
        else
            note.startOffset = down <= imprecision ? ClampToInt(down) : 0;
    }
}

void PhraseNoteList::AdjustStartTimeOffsetOfNotesBeforeAnalysis(int imprecision)
{
    for (PhraseNoteEvent& note : events)
    {
        const int remainder = note.start % kTicksPerBeat;
        if (remainder > kTicksPerBeat - imprecision)
            note.startOffset =
                ClampToInt(static_cast<int64_t>(note.startOffset) + remainder - kTicksPerBeat);
    }
}

int PhraseNoteList::AdjustStartTimeOffsetOfNotesBeforeAnalysis(int position, int imprecision)
{
    if (imprecision < 0)
        imprecision = midi_analysis_allowed_imprecision;
    if (position % kTicksPerBeat > kTicksPerBeat - imprecision)
        return ClampToInt(static_cast<int64_t>(position / kTicksPerBeat) * kTicksPerBeat +
                          kTicksPerBeat);
    return position;
}

void PhraseNoteList::CheckOverlappingNotesAndSetLengths()
{
    // The pass compares each note with the notes after it until one starts
    // past its end. It walks the list as it shrinks: removing the later note
    // of a pair goes on with the note after it; removing the earlier one
    // steps back to the note before it while the later position stays, so
    // that it names the note after the pair's second (at the front, the walk
    // restarts with the first two). Links between the remaining notes replay
    // that walk without moving the notes at every removal.
    const int count = events.CountItems();
    if (count < 2)
        return;
    std::vector<int> next(static_cast<size_t>(count));
    std::vector<int> previous(static_cast<size_t>(count));
    std::vector<char> removed(static_cast<size_t>(count), 0);
    for (int i = 0; i < count; i++)
    {
        next[static_cast<size_t>(i)] = i + 1;
        previous[static_cast<size_t>(i)] = i - 1;
    }
    int head = 0;
    auto unlink = [&](int x)
    {
        const int before = previous[static_cast<size_t>(x)];
        const int after = next[static_cast<size_t>(x)];
        if (before >= 0)
            next[static_cast<size_t>(before)] = after;
        else
            head = after;
        if (after < count)
            previous[static_cast<size_t>(after)] = before;
        removed[static_cast<size_t>(x)] = 1;
    };

    for (int a = head; a < count; a = next[static_cast<size_t>(a)])
    {
        int b = next[static_cast<size_t>(a)];
        while (b < count)
        {
            PhraseNoteEvent& first = events.ItemAt(a);
            const PhraseNoteEvent& second = events.ItemAt(b);
            if (first.End() < second.start)
                break;
            if (first.start == second.start && SameNoteByPitchFields(first, second))
            {
                // The shorter copy stays; at equal lengths the later one.
                const int afterB = next[static_cast<size_t>(b)];
                if (first.length < second.length)
                {
                    unlink(b);
                    b = afterB;
                    continue;
                }
                const int before = previous[static_cast<size_t>(a)];
                unlink(a);
                if (before >= 0)
                {
                    a = before;
                    b = afterB;
                }
                else
                {
                    a = head;
                    b = next[static_cast<size_t>(a)];
                }
                continue;
            }
            if (second.start > first.start && second.start < first.End() &&
                (SameNoteByPitchFields(first, second) ||
                 (first.renderedNote >= 1 && first.renderedNote <= 127 &&
                  first.renderedNote == second.renderedNote)))
                first.length = second.start - first.start;
            b = next[static_cast<size_t>(b)];
        }
    }
    phrase_notes::RemoveFlagged(events, removed);
}

void PhraseNoteList::CheckOverlappingNotesAndSetLengthsOnRenderedDef()
{
    // Notes come out of start order, so scanning every later note is
    // quadratic. A note only meets later notes of its own rendered note: each
    // note links to the next one of the same rendered note, and notes turned
    // None join an ordered set, so each pass visits what the plain scan over
    // all later notes would have matched, in the same order.
    const int count = events.CountItems();
    if (count < 2)
        return;
    std::vector<uint64_t> keys(static_cast<size_t>(count));
    for (int i = 0; i < count; i++)
        keys[static_cast<size_t>(i)] =
            (static_cast<uint64_t>(static_cast<uint16_t>(events.ItemAt(i).renderedNote)) << 32) |
            static_cast<uint32_t>(i);
    std::sort(keys.begin(), keys.end());
    std::vector<int> next(static_cast<size_t>(count), -1);
    std::set<int> none;
    for (size_t k = 0; k < keys.size(); k++)
    {
        const int index = static_cast<int>(keys[k] & 0xFFFFFFFFu);
        if (k + 1 < keys.size() && (keys[k] >> 32) == (keys[k + 1] >> 32))
            next[static_cast<size_t>(index)] = static_cast<int>(keys[k + 1] & 0xFFFFFFFFu);
        if (events.ItemAt(index).renderedNote == kRenderedNoteNone)
            none.insert(index);
    }
    for (int i = 0; i < count; i++)
    {
        const int16_t pitch = events.ItemAt(i).renderedNote;
        const int64_t end = events.ItemAt(i).End();
        // True where the plain scan stops.
        auto meet = [&](int j)
        {
            PhraseNoteEvent& note = events.ItemAt(i);
            PhraseNoteEvent& later = events.ItemAt(j);
            if (later.start >= end)
                return true;
            if (later.start == note.start)
            {
                if (note.length >= later.length)
                    note.renderedNote = kRenderedNoteNone;
                else if (later.renderedNote != kRenderedNoteNone)
                {
                    later.renderedNote = kRenderedNoteNone;
                    none.insert(j);
                }
            }
            else if (later.start > note.start)
            {
                // A note ends where the next note of its pitch begins.
                note.length = later.start - note.start;
                return true;
            }
            return false;
        };
        if (pitch == kRenderedNoteNone)
        {
            // Notes turned None never change again.
            for (auto it = none.upper_bound(i); it != none.end(); ++it)
                if (meet(*it))
                    break;
            continue;
        }
        // The note still has its first rendered note, so it is in that chain;
        // later ones turned None since are unlinked as they are met.
        int previous = i;
        for (int j = next[static_cast<size_t>(i)]; j >= 0; j = next[static_cast<size_t>(j)])
        {
            if (events.ItemAt(j).renderedNote != pitch)
            {
                next[static_cast<size_t>(previous)] = next[static_cast<size_t>(j)];
                continue;
            }
            if (meet(j))
                break;
            previous = j;
        }
    }
}

void PhraseNoteList::CheckOverlappingNotesAndSetLengths2()
{
    const int count = events.CountItems();
    for (int i = 0; i < count; i++)
    {
        {
            PhraseNoteEvent& note = events.ItemAt(i);
            if (note.End() > phraseLength)
                note.length = ClampToInt(static_cast<int64_t>(phraseLength) - note.start);
        }
        const int16_t pitch = events.ItemAt(i).renderedNote;
        for (int j = i + 1; j < count; j++)
        {
            PhraseNoteEvent& note = events.ItemAt(i);
            PhraseNoteEvent& later = events.ItemAt(j);
            if (later.start >= note.End())
                break;
            if (later.renderedNote != pitch)
                continue;
            if (later.start == note.start)
            {
                if (note.length >= later.length)
                    note.renderedNote = kRenderedNoteNone;
                else
                    later.renderedNote = kRenderedNoteNone;
            }
            else if (later.start > note.start)
            {
                note.length = later.start - note.start;
                break;
            }
        }
    }
    RemoveInvalidRenderedNotes();
}

void PhraseNoteList::RemoveOverlappedNotes(int tolerance, bool earlierStart, bool earlierEnd)
{
    auto overlapping = [](const PhraseNoteEvent& a, const PhraseNoteEvent& b)
    {
        if (a.length == 0)
            return b.start <= a.start && a.start < b.End();
        return a.start < b.End() && b.start < a.End();
    };
    auto close = [tolerance](const PhraseNoteEvent& a, const PhraseNoteEvent& b)
    {
        if (tolerance == 0)
            return b.start == a.start;
        return static_cast<int64_t>(a.start) - tolerance <= b.start &&
               b.start < static_cast<int64_t>(a.start) + tolerance;
    };
    // Each round marks one note, so the search ends.
    bool found = true;
    while (found)
    {
        found = false;
        const int count = events.CountItems();
        for (int i = 0; i < count && !found; i++)
        {
            if (!events.ItemAt(i).IsValid())
                continue;
            for (int j = i + 1; j < count; j++)
            {
                PhraseNoteEvent& note = events.ItemAt(i);
                PhraseNoteEvent& other = events.ItemAt(j);
                if (!other.IsValid() || other.renderedNote != note.renderedNote ||
                    !overlapping(note, other) || !close(note, other))
                    continue;
                const int64_t start = earlierStart ? std::min(note.start, other.start)
                                                   : std::max(note.start, other.start);
                const int64_t end = earlierEnd ? std::min(note.End(), other.End())
                                               : std::max(note.End(), other.End());
                note.start = ClampToInt(start);
                note.length = ClampToInt(end - start);
                other.flags = kNoteInvalid;
                found = true;
                break;
            }
        }
    }
    RemoveWhere([](const PhraseNoteEvent& note) { return !note.IsValid(); });
}

bool PhraseNoteList::HasOverlappingNotes(bool /*unused*/) const
{
    const int count = events.CountItems();
    for (int i = 0; i < count; i++)
    {
        const PhraseNoteEvent& note = events.ItemAt(i);
        for (int j = i + 1; j < count; j++)
        {
            const PhraseNoteEvent& later = events.ItemAt(j);
            if (later.start >= note.End())
                break;
            if (later.renderedNote == note.renderedNote && later.start >= note.start)
                return true;
        }
    }
    return false;
}

bool PhraseNoteList::HasParallelNotesFor(int index) const
{
    const int count = events.CountItems();
    if (count == 0)
        return false;
    const int reference = std::clamp(index, 0, count - 1);
    const PhraseNoteEvent& span = events.ItemAt(reference);
    for (int i = 0; i < count; i++)
    {
        if (i == reference)
            continue;
        // Only the other note gets the point rule: a reference of length 0
        // meets a note that starts before it and ends after it.
        const PhraseNoteEvent& other = events.ItemAt(i);
        const bool meets = other.length == 0 ? span.start <= other.start && other.start < span.End()
                                             : other.start < span.End() && span.start < other.End();
        if (meets)
            return true;
    }
    return false;
}

bool PhraseNoteList::HasOverlappingNotesRhythm() const
{
    const int count = events.CountItems();
    for (int i = 0; i < count; i++)
    {
        for (int j = i + 1; j < count; j++)
        {
            if (SpansMeet(events.ItemAt(i), events.ItemAt(j)))
                return true;
        }
    }
    return false;
}

void PhraseNoteList::RemoveOverlappingNotesFromRhythm()
{
    const int count = events.CountItems();
    for (int i = 0; i < count; i++)
    {
        PhraseNoteEvent& note = events.ItemAt(i);
        const int64_t limit = i + 1 < count ? events.ItemAt(i + 1).start : phraseLength;
        if (note.End() > limit)
            note.length = ClampToInt(limit - note.start);
    }
}
