#include "PhraseNoteList.h"

#include "IntegerMath.h"
#include "PBuffer.h"
#include "RankSort.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <climits>
#include <cstdint>
#include <new>
#include <utility>
#include <vector>

uint64_t NoteListStamp::Fresh()
{
    static std::atomic<uint64_t> lists{0};
    return (lists.fetch_add(1, std::memory_order_relaxed) + 1) << 32;
}

PhraseNoteList::PhraseNoteList(int length) : phraseLength(length) {}

PhraseNoteList::PhraseNoteList(int length, int step) : phraseLength(length)
{
    if (step < 1)
        return;
    // 64-bit sums: a length near the top of int must not wrap the loop.
    for (int64_t at = 0; at + step <= length; at += step)
        AddEvent(PhraseNoteEvent(static_cast<int>(at), step, 60, -1));
}

PhraseNoteList& PhraseNoteList::operator=(const PhraseNoteList& other)
{
    if (this == &other)
        return *this;
    phraseLength = other.phraseLength;
    events = other.events;
    stamp.Renew();
    return *this;
}

void PhraseNoteList::MakeEmpty(int length)
{
    stamp.Renew();
    events.freemem();
    if (length >= 0)
        phraseLength = length;
}

void PhraseNoteList::RemoveAllEvents()
{
    stamp.Renew();
    events.freemem();
}

int PhraseNoteList::AddEvent(const PhraseNoteEvent* event)
{
    if (event == nullptr)
        return -1;
    stamp.Renew();
    const int before = events.CountItems();
    // The item is copied before the array may move, so a note of this very
    // list can be appended.
    events.AddItem(*event);
    return events.CountItems() > before ? events.CountItems() - 1 : -1;
}

void PhraseNoteList::AddEvent(const PhraseNoteEvent& event)
{
    AddEvent(&event);
}

namespace
{
// A copy of note moved by offset, its start pinned into int.
PhraseNoteEvent MovedBy(const PhraseNoteEvent& note, int offset, int64_t& movedStart)
{
    PhraseNoteEvent moved(note);
    movedStart = static_cast<int64_t>(note.start) + offset;
    moved.start = ClampToInt(movedStart);
    return moved;
}
} // namespace

void PhraseNoteList::ShortenToEndAt(int index, int time)
{
    PhraseNoteEvent& earlier = events.ItemAt(index);
    if (earlier.End() > time)
        earlier.length = ClampToInt(static_cast<int64_t>(time) - earlier.start);
}

int PhraseNoteList::StoreInFreeRun(int freeIndex, PhraseNoteEvent& event, bool cut)
{
    if (cut && freeIndex > 0 && events.ItemAt(freeIndex - 1).start == event.start)
    {
        events.ItemAt(freeIndex - 1) = event;
        return freeIndex - 1;
    }
    const int newStart = event.start;
    events.ItemAt(freeIndex) = std::move(event);
    if (cut && freeIndex > 0)
        ShortenToEndAt(freeIndex - 1, newStart);
    return freeIndex;
}

int PhraseNoteList::InsertEvent(const PhraseNoteEvent* source, bool cut)
{
    if (source == nullptr)
        return -1;
    // Work on a copy: the source may live in this list's own storage.
    PhraseNoteEvent event(*source);
    const int newStart = event.start;
    const int count = events.CountItems();
    int freeIndex = -1;
    for (int i = 0; i < count; i++)
    {
        const PhraseNoteEvent& existing = events.ItemAt(i);
        if (!existing.IsValid())
        {
            if (freeIndex < 0)
                freeIndex = i;
            continue;
        }
        if (existing.start <= newStart)
        {
            freeIndex = -1;
            continue;
        }
        // The first later-starting note fixes the place.
        if (freeIndex >= 0)
            return StoreInFreeRun(freeIndex, event, cut);
        if (cut && i > 0 && events.ItemAt(i - 1).start == newStart)
        {
            events.ItemAt(i - 1) = event;
            return i - 1;
        }
        const int before = events.CountItems();
        events.AddItem(std::move(event), i);
        if (events.CountItems() == before)
            return -1;
        if (cut && i > 0)
            ShortenToEndAt(i - 1, newStart);
        return i;
    }
    if (freeIndex >= 0)
        return StoreInFreeRun(freeIndex, event, cut);
    if (cut && count > 0 && events.ItemAt(count - 1).start == newStart)
    {
        events.ItemAt(count - 1) = event;
        return count - 1;
    }
    events.AddItem(std::move(event));
    if (events.CountItems() == count)
        return -1;
    if (cut && events.CountItems() >= 2)
        ShortenToEndAt(events.CountItems() - 2, newStart);
    return events.CountItems() - 1;
}

void PhraseNoteList::AppendMoved(const PhraseNoteList& source, int offset, int64_t limit,
                                 TArray<PhraseNoteEvent>& out)
{
    for (const PhraseNoteEvent& note : source.events)
    {
        int64_t movedStart = 0;
        PhraseNoteEvent moved = MovedBy(note, offset, movedStart);
        if (movedStart >= limit)
            break;
        out.AddItem(std::move(moved));
    }
}

void PhraseNoteList::InsertEventsInOrder(TArray<PhraseNoteEvent>& notes)
{
    // Into a list in start order without free slots, each insert lands after
    // the notes starting at or before it, so the list stays in order and the
    // inserts come out as a stable sort by start merged in behind the notes
    // already there. Anything else goes note by note.
    bool inOrder = true;
    for (int i = 0; i < events.CountItems() && inOrder; i++)
    {
        const PhraseNoteEvent& note = events.ItemAt(i);
        inOrder = note.IsValid() && (i == 0 || events.ItemAt(i - 1).start <= note.start);
    }
    for (int i = 0; i < notes.CountItems() && inOrder; i++)
        inOrder = notes.ItemAt(i).IsValid();
    const auto byStart = [](const PhraseNoteEvent& a, const PhraseNoteEvent& b)
    { return a.start < b.start; };
    if (inOrder && events.IsEmpty())
    {
        std::stable_sort(notes.begin(), notes.end(), byStart);
        events = std::move(notes);
        return;
    }
    const int total = events.CountItems() + notes.CountItems();
    TArray<PhraseNoteEvent> merged;
    if (inOrder)
        merged.resize(total, false);
    if (!inOrder || merged.Capacity() < total)
    {
        for (PhraseNoteEvent& note : notes)
            InsertEvent(&note, false);
        return;
    }
    std::stable_sort(notes.begin(), notes.end(), byStart);
    PhraseNoteEvent* old = events.begin();
    PhraseNoteEvent* added = notes.begin();
    while (old != events.end() || added != notes.end())
    {
        if (added == notes.end() || (old != events.end() && old->start <= added->start))
            merged.AddItem(std::move(*old++));
        else
            merged.AddItem(std::move(*added++));
    }
    events = std::move(merged);
}

void PhraseNoteList::InsertEvents2(const PhraseNoteList* source, int offset, int limit)
{
    if (source == nullptr)
        return;
    // Collected first, so that a list inserted into itself is read as it was.
    TArray<PhraseNoteEvent> moved;
    AppendMoved(*source, offset, limit, moved);
    InsertEventsInOrder(moved);
}

void PhraseNoteList::InsertEvents(const PhraseNoteList* source, int offset)
{
    if (source == nullptr)
        return;
    DeselectAllEvents();
    // A list inserted into itself has just been deselected: the copies are
    // taken after that, as the note-by-note walk over a snapshot took them.
    TArray<PhraseNoteEvent> moved;
    AppendMoved(*source, offset, phraseLength, moved);
    for (PhraseNoteEvent& note : moved)
        note.flags |= kNoteSelected;
    InsertEventsInOrder(moved);
}

void PhraseNoteList::InsertEvents(const PhraseNoteEvent* source, int count)
{
    DeselectAllEvents();
    if (source == nullptr || count < 1)
        return;
    // The notes may lie in this list's storage, which the inserts move.
    TArray<PhraseNoteEvent> copies;
    copies.resize(count, false);
    for (int i = 0; i < count; i++)
    {
        PhraseNoteEvent copy(source[i]);
        copy.flags |= kNoteSelected;
        copies.AddItem(std::move(copy));
    }
    InsertEventsInOrder(copies);
}

int PhraseNoteList::InsertEventSpecial(const PhraseNoteEvent* source, int minimumLength)
{
    if (source == nullptr)
        return -1;
    PhraseNoteEvent event(*source);
    const int newStart = event.start;
    const int count = events.CountItems();
    // A later equal note that starts while the new one sounds ends it there.
    auto limitBy = [&](int from)
    {
        for (int i = from; i < count; i++)
        {
            const PhraseNoteEvent& other = events.ItemAt(i);
            if (event.SameNoteAs(other) && newStart < other.start &&
                static_cast<int64_t>(other.start) < static_cast<int64_t>(newStart) + event.length)
            {
                event.length = other.start - newStart;
                return;
            }
        }
    };
    int sounding = -1;
    for (int i = 0; i < count; i++)
    {
        const PhraseNoteEvent& other = events.ItemAt(i);
        if (other.start <= newStart &&
            static_cast<int64_t>(newStart) < static_cast<int64_t>(other.start) + other.length &&
            event.SameNoteAs(other))
        {
            sounding = i;
            break;
        }
    }
    if (sounding >= 0)
    {
        PhraseNoteEvent& cutNote = events.ItemAt(sounding);
        const int64_t kept = static_cast<int64_t>(newStart) - cutNote.start;
        if (kept < minimumLength)
            return -1;
        cutNote.length = ClampToInt(kept);
        limitBy(sounding + 1);
    }
    else
    {
        limitBy(0);
    }
    return InsertEvent(&event, false);
}

namespace
{
// A list in which InsertEvent (without cut) places every note after all notes
// that start no later: all notes valid and in start order.
bool InStartOrderAllValid(const TArray<PhraseNoteEvent>& events)
{
    for (int i = 0; i < events.CountItems(); i++)
    {
        const PhraseNoteEvent& note = events.ItemAt(i);
        if (!note.IsValid() || (i > 0 && events.ItemAt(i - 1).start > note.start))
            return false;
    }
    return true;
}

// SameNoteAs(a, b) holds when b carries the kind bit that decides a's kind
// and agrees with a in that kind's fields. So each note is filed once under
// every kind bit it carries, keyed by that kind and its fields, and the notes
// that are the same note as a are exactly those filed under a's own key.
constexpr NoteFlag kKindBits[] = {kNoteChord, kNoteScale, kNoteBass, kNoteAbsolute};

uint64_t SameNoteKey(const PhraseNoteEvent& note, int kind)
{
    auto byte = [](signed char v) { return static_cast<uint64_t>(static_cast<uint8_t>(v)); };
    if (kKindBits[kind] == kNoteAbsolute)
        return (static_cast<uint64_t>(kind) << 32) | byte(note.noteValue);
    return (static_cast<uint64_t>(kind) << 32) | (byte(note.noteValue) << 24) |
           (byte(note.scaleSteps) << 16) | (byte(note.semitoneOffset) << 8) | byte(note.octave);
}

// The kind SameNoteAs gives a note, as an index into kKindBits; -1 for a
// note that is the same as no other.
int DecidingKind(const PhraseNoteEvent& note)
{
    for (int kind = 0; kind < 4; kind++)
    {
        if ((note.flags & kKindBits[kind]) != 0)
            return kind;
    }
    return -1;
}

// The work arrays of the long-phrase paths, kept from call to call: a render
// runs these once per phrase, and fresh pages are slow to touch the first
// time. One caller at a time borrows the kept set; a second one at the same
// time gets a set of its own.
struct Filed
{
    uint64_t key; // the kind above bit 32, so the kind comes back from it
    int32_t start;
    int32_t note;
};

struct Keyed
{
    uint64_t key;
    int place;
};

struct WorkArrays
{
    std::vector<Filed> files;
    std::vector<Filed> filesSpare;
    std::vector<uint32_t> keyBegin;
    std::vector<uint32_t> keyEnd;
    std::vector<uint32_t> placeOf;
    std::vector<int64_t> tree;
    std::vector<uint64_t> presentWords;
    std::vector<uint64_t> presentSummary;
    std::vector<int32_t> addedLength;
    std::vector<uint8_t> inserted;
    std::vector<uint64_t> order;
    std::vector<uint64_t> orderSpare;
    std::vector<Keyed> keyed;
    std::vector<Keyed> radix;
    std::vector<uint32_t> rankOf;
    std::vector<uint32_t> packed;
    std::vector<uint32_t> runEnds;

    size_t Bytes() const
    {
        return (files.capacity() + filesSpare.capacity()) * sizeof(Filed) +
               (keyBegin.capacity() + keyEnd.capacity() + placeOf.capacity()) * 4 +
               tree.capacity() * 8 + addedLength.capacity() * 4 + inserted.capacity() +
               (presentWords.capacity() + presentSummary.capacity()) * 8 +
               (order.capacity() + orderSpare.capacity()) * 8 +
               (keyed.capacity() + radix.capacity()) * sizeof(Keyed) +
               (rankOf.capacity() + packed.capacity() + runEnds.capacity()) * 4;
    }
};

// What is kept between calls at most; a larger set goes after its call.
constexpr size_t kKeptWorkBytes = size_t{8} << 20;

std::atomic<bool> keptWorkBusy{false};

// Once the kept set is gone (the module unloading), later callers use sets
// of their own.
struct KeptWork
{
    WorkArrays arrays;
    ~KeptWork() { keptWorkBusy.store(true, std::memory_order_release); }
};
KeptWork keptWork;

class BorrowedWork
{
public:
    BorrowedWork() : m_kept(!keptWorkBusy.exchange(true, std::memory_order_acquire)) {}
    ~BorrowedWork()
    {
        if (!m_kept)
            return;
        if (keptWork.arrays.Bytes() > kKeptWorkBytes)
            keptWork.arrays = WorkArrays();
        keptWorkBusy.store(false, std::memory_order_release);
    }
    BorrowedWork(const BorrowedWork&) = delete;
    BorrowedWork& operator=(const BorrowedWork&) = delete;

    WorkArrays& operator*() { return m_kept ? keptWork.arrays : m_own; }

private:
    bool m_kept;
    WorkArrays m_own;
};

// Sorts items stably by the bytes that byteOf gives, the least significant
// (byte 0) first; a byte that is the same in every item costs one count.
template <int Bytes, class T, class ByteOf>
void RadixSort(std::vector<T>& items, std::vector<T>& spare, ByteOf byteOf)
{
    if (items.size() < 2)
        return;
    spare.resize(items.size());
    // A byte's counts do not depend on the order, so one pass counts them
    // all.
    size_t counts[Bytes][257] = {};
    for (const T& item : items)
    {
        for (int b = 0; b < Bytes; b++)
            counts[b][byteOf(item, b) + 1]++;
    }
    std::vector<T>* from = &items;
    std::vector<T>* to = &spare;
    for (int b = 0; b < Bytes; b++)
    {
        size_t* count = counts[b];
        if (count[byteOf(from->front(), b) + 1] == from->size())
            continue;
        for (int d = 1; d <= 256; d++)
            count[d] += count[d - 1];
        for (const T& item : *from)
            (*to)[count[byteOf(item, b)]++] = item;
        std::swap(from, to);
    }
    if (from != &items)
        items.swap(*from);
}

// The ends of the notes filed under each key, place by place in list order,
// in one tree of maxima: the earliest note of a key that still sounds at a
// tick is found in log n. Places of notes not yet in the list hold kAbsent.
class SoundingEnds
{
public:
    static constexpr int64_t kAbsent = INT64_MIN;

    SoundingEnds(size_t places, std::vector<int64_t>& tree) : m_tree(tree)
    {
        while (m_size < places)
            m_size <<= 1;
        m_tree.assign(2 * m_size, kAbsent);
    }

    void Set(size_t place, int64_t end)
    {
        size_t node = place + m_size;
        m_tree[node] = end;
        for (node >>= 1; node > 0; node >>= 1)
        {
            const int64_t top = std::max(m_tree[2 * node], m_tree[2 * node + 1]);
            if (m_tree[node] == top)
                break; // the nodes above are already right
            m_tree[node] = top;
        }
    }

    // The first place in [lo, hi) whose end lies above bound; hi when none.
    // Climbs from lo rather than descending from the root: the place sought
    // is mostly near lo, so the walk stays low in the tree.
    size_t FirstAbove(size_t lo, size_t hi, int64_t bound) const
    {
        if (lo >= hi)
            return hi;
        size_t node = lo + m_size;
        size_t width = 1; // places under node
        while (m_tree[node] <= bound)
        {
            // On to the next subtree to the right, as high up as it starts.
            while ((node & 1) != 0)
            {
                node >>= 1;
                width <<= 1;
                if (node == 1)
                    return hi; // nothing right of lo
            }
            node++;
            if ((node * width) - m_size >= hi)
                return hi;
        }
        while (node < m_size)
        {
            node = m_tree[2 * node] > bound ? 2 * node : 2 * node + 1;
        }
        const size_t found = node - m_size;
        return found < hi ? found : hi;
    }

private:
    size_t m_size = 1;
    std::vector<int64_t>& m_tree;
};

// The places that hold a note, in a bit per place and a bit per word that
// has any: the next such place is found in a few words. Places only ever
// gain their note.
class PresentPlaces
{
public:
    PresentPlaces(size_t places, std::vector<uint64_t>& words, std::vector<uint64_t>& summary)
        : m_words(words), m_summary(summary)
    {
        m_words.assign(places / 64 + 1, 0);
        m_summary.assign(m_words.size() / 64 + 1, 0);
    }

    void Set(size_t place)
    {
        const size_t word = place >> 6;
        m_words[word] |= uint64_t{1} << (place & 63);
        m_summary[word >> 6] |= uint64_t{1} << (word & 63);
    }

    // The first place in [lo, hi) that holds a note; hi when none.
    size_t Next(size_t lo, size_t hi) const
    {
        if (lo >= hi)
            return hi;
        size_t word = lo >> 6;
        const uint64_t bits = m_words[word] & (~uint64_t{0} << (lo & 63));
        if (bits != 0)
            return std::min(hi, (word << 6) + static_cast<size_t>(std::countr_zero(bits)));
        word++;
        size_t group = word >> 6;
        uint64_t words =
            group < m_summary.size() ? m_summary[group] & (~uint64_t{0} << (word & 63)) : 0;
        while (words == 0)
        {
            group++;
            if (group >= m_summary.size() || (group << 12) >= hi)
                return hi;
            words = m_summary[group];
        }
        word = (group << 6) + static_cast<size_t>(std::countr_zero(words));
        return std::min(hi, (word << 6) + static_cast<size_t>(std::countr_zero(m_words[word])));
    }

    // The last place in [lo, hi) that holds a note; hi when none.
    size_t Prev(size_t lo, size_t hi) const
    {
        if (lo >= hi)
            return hi;
        const size_t top = hi - 1;
        size_t word = top >> 6;
        const uint64_t bits = m_words[word] & (~uint64_t{0} >> (63 - (top & 63)));
        size_t found = 0;
        if (bits != 0)
            found = (word << 6) + 63 - static_cast<size_t>(std::countl_zero(bits));
        else
        {
            if (word == 0)
                return hi;
            word--;
            size_t group = word >> 6;
            uint64_t words = m_summary[group] & (~uint64_t{0} >> (63 - (word & 63)));
            while (words == 0)
            {
                if (group == 0 || ((group << 12) + 4095 < lo))
                    return hi;
                group--;
                words = m_summary[group];
            }
            word = (group << 6) + 63 - static_cast<size_t>(std::countl_zero(words));
            found = (word << 6) + 63 - static_cast<size_t>(std::countl_zero(m_words[word]));
        }
        return found >= lo ? found : hi;
    }

private:
    std::vector<uint64_t>& m_words;
    std::vector<uint64_t>& m_summary;
};

// New notes given as copies to take whole.
struct CopiedNotes
{
    const PhraseNoteEvent* notes;

    const PhraseNoteEvent& Model(int j) const { return notes[j]; }
    int32_t Start(int j) const { return notes[j].start; }
    int32_t Length(int j) const { return notes[j].length; }
    PhraseNoteEvent* Make(PhraseNoteEvent* place, int j) const
    {
        return new (place) PhraseNoteEvent(notes[j]);
    }
};

// New notes given as repeats of notes already in the list.
struct RepeatedNotes
{
    const PhraseNoteEvent* events; // the list's notes, which stay in place
    const NoteRepeat* repeats;

    const PhraseNoteEvent& Model(int j) const { return events[repeats[j].note]; }
    int32_t Start(int j) const { return repeats[j].start; }
    int32_t Length(int j) const { return repeats[j].length; }
    void Write(PhraseNoteEvent& out, int j) const
    {
        out = events[repeats[j].note];
        out.start = repeats[j].start;
        out.expression = repeats[j].expression;
    }
    PhraseNoteEvent* Make(PhraseNoteEvent* place, int j) const
    {
        PhraseNoteEvent* out = new (place) PhraseNoteEvent(events[repeats[j].note]);
        out->start = repeats[j].start;
        out->expression = repeats[j].expression;
        return out;
    }
};

// The merge of MergeSpecial into places, room for the existing and the
// count new notes, each of which it constructs once: the merged notes first,
// default notes after them. Returns how many merged notes there are.
template <class Source>
int MergeInto(PhraseNoteEvent* places, TArray<PhraseNoteEvent>& events, const Source& source,
              int count, int minimumLength)
{
    const int existing = events.CountItems();
    const int64_t total = static_cast<int64_t>(existing) + count;
    BorrowedWork borrowed;
    WorkArrays& work = *borrowed;
    // Read in place until the merged list replaces them.
    PhraseNoteEvent* const notes = events.Items();
    // The list stays in start order with each new note after the notes that
    // start no later, so every note there is and will be has a fixed place in
    // the order (start, then the order of arrival): note e < existing is
    // events[e], note existing + j the j-th new note. Each note is filed
    // under each of its kind keys at that place; a note's files hold its end
    // while it is in the list.
    auto startOf = [&](int note)
    { return note < existing ? notes[note].start : source.Start(note - existing); };
    std::vector<Filed>& files = work.files;
    files.clear();
    files.reserve(static_cast<size_t>(total));
    // Whether every note is filed under one key at most (see below).
    bool filedOnce = true;
    // The new notes in start order, in their own order at equal starts.
    std::vector<uint64_t>& order = work.order;
    order.resize(static_cast<size_t>(count));
    for (int j = 0; j < count; j++)
        order[static_cast<size_t>(j)] =
            (static_cast<uint64_t>(static_cast<uint32_t>(source.Start(j)) ^ 0x80000000u) << 32) |
            static_cast<uint32_t>(j);
    RadixSort<4>(order, work.orderSpare,
                 [](uint64_t v, int b) -> size_t { return (v >> (32 + 8 * b)) & 0xFF; });
    // Every note in (start, arrival) order: the list's notes first at equal
    // starts.
    for (int e = 0, a = 0; e < existing || a < count;)
    {
        int note = 0;
        if (a == count ||
            (e < existing && notes[e].start <= source.Start(static_cast<int>(
                                                   order[static_cast<size_t>(a)] & 0xFFFFFFFFu))))
            note = e++;
        else
            note = existing + static_cast<int>(order[static_cast<size_t>(a++)] & 0xFFFFFFFFu);
        const PhraseNoteEvent& n = note < existing ? notes[note] : source.Model(note - existing);
        const size_t before = files.size();
        for (int kind = 0; kind < 4; kind++)
        {
            if ((n.flags & kKindBits[kind]) != 0)
                files.push_back({SameNoteKey(n, kind), startOf(note), note});
        }
        filedOnce = filedOnce && files.size() - before <= 1;
    }
    // Filed in (start, note) order: sorted stably by key, they stand in
    // (key, start, note) order.
    RadixSort<5>(files, work.filesSpare,
                 [](const Filed& f, int b) -> size_t { return (f.key >> (8 * b)) & 0xFF; });
    // Per place, where its key's places begin and end; per note and kind,
    // its place.
    constexpr uint32_t kNotFiled = UINT32_MAX;
    std::vector<uint32_t>& keyBegin = work.keyBegin;
    std::vector<uint32_t>& keyEnd = work.keyEnd;
    keyBegin.resize(files.size());
    keyEnd.resize(files.size());
    for (size_t place = 0; place < files.size(); place++)
        keyBegin[place] = place > 0 && files[place - 1].key == files[place].key
                              ? keyBegin[place - 1]
                              : static_cast<uint32_t>(place);
    for (size_t place = files.size(); place-- > 0;)
        keyEnd[place] = place + 1 < files.size() && files[place + 1].key == files[place].key
                            ? keyEnd[place + 1]
                            : static_cast<uint32_t>(place + 1);
    std::vector<uint32_t>& placeOf = work.placeOf;
    placeOf.assign(static_cast<size_t>(total) * 4, kNotFiled);
    for (size_t place = 0; place < files.size(); place++)
        placeOf[static_cast<size_t>(files[place].note) * 4 + (files[place].key >> 32)] =
            static_cast<uint32_t>(place);
    // Apart: when each note is filed once and no two equal notes of the list
    // overlap, each key's notes stay apart as the new notes go in (the one
    // sounding is cut where the new one starts, which ends where the next
    // starts). The one note that can sound at a new note's start is then the
    // one just before it, and no tree of ends is needed.
    bool apart = filedOnce;
    {
        int64_t lastEnd = INT64_MIN;
        for (size_t place = 0; apart && place < files.size(); place++)
        {
            if (keyBegin[place] == place)
                lastEnd = INT64_MIN;
            const int note = files[place].note;
            if (note >= existing)
                continue;
            apart = lastEnd <= notes[note].start;
            lastEnd = notes[note].End();
        }
    }
    SoundingEnds ends(apart ? 0 : files.size(), work.tree);
    PresentPlaces present(files.size(), work.presentWords, work.presentSummary);
    auto setEnd = [&](int note, int64_t end)
    {
        for (int kind = 0; kind < 4; kind++)
        {
            const uint32_t place =
                placeOf[static_cast<size_t>(note) * 4 + static_cast<size_t>(kind)];
            if (place != kNotFiled)
            {
                if (!apart)
                    ends.Set(place, end);
                present.Set(place);
            }
        }
    };
    for (int e = 0; e < existing; e++)
        setEnd(e, notes[e].End());

    // The lengths the new notes go in with, and which of them went in.
    std::vector<int32_t>& addedLength = work.addedLength;
    std::vector<uint8_t>& inserted = work.inserted;
    addedLength.assign(static_cast<size_t>(count), 0);
    inserted.assign(static_cast<size_t>(count), 0);
    auto lengthOf = [&](int note) -> int32_t&
    {
        return note < existing ? notes[note].length
                               : addedLength[static_cast<size_t>(note - existing)];
    };
    int addedCount = 0;
    for (int j = 0; j < count; j++)
    {
        const int note = existing + j;
        const int newStart = source.Start(j);
        int length = source.Length(j);
        const int kind = DecidingKind(source.Model(j));
        if (kind >= 0)
        {
            const uint32_t own = placeOf[static_cast<size_t>(note) * 4 + static_cast<size_t>(kind)];
            // The first equal note before this one that still sounds at its
            // start is cut there, or this one is dropped.
            size_t sounding = own;
            if (apart)
            {
                const size_t before = present.Prev(keyBegin[own], own);
                if (before < own)
                {
                    const int other = files[before].note;
                    if (static_cast<int64_t>(startOf(other)) + lengthOf(other) > newStart)
                        sounding = before;
                }
            }
            else
                sounding = ends.FirstAbove(keyBegin[own], own, newStart);
            if (sounding < own)
            {
                const int other = files[sounding].note;
                const int64_t kept = static_cast<int64_t>(newStart) - startOf(other);
                if (kept < minimumLength)
                    continue;
                lengthOf(other) = ClampToInt(kept);
                setEnd(other, static_cast<int64_t>(startOf(other)) + lengthOf(other));
            }
            // The next equal note after it ends it where that one starts.
            const size_t next = present.Next(own + 1, keyEnd[own]);
            if (next < keyEnd[own])
            {
                const int nextStart = files[next].start;
                if (static_cast<int64_t>(nextStart) < static_cast<int64_t>(newStart) + length)
                    length = nextStart - newStart;
            }
        }
        inserted[static_cast<size_t>(j)] = 1;
        lengthOf(note) = length;
        addedCount++;
        setEnd(note, static_cast<int64_t>(newStart) + length);
    }

    // Merge: at equal starts the notes already there come first and added
    // notes keep their order, as each insert placed them: the order above.
    // Filled from the end, so a repeat is written while the note it repeats
    // is still in place.
    size_t kept = 0;
    for (size_t k = 0; k < order.size(); k++)
    {
        if (inserted[static_cast<size_t>(order[k] & 0xFFFFFFFFu)] != 0)
            order[kept++] = order[k];
    }
    order.resize(kept);
    // The places the dropped new notes would have taken hold default notes.
    for (int64_t place = existing + addedCount; place < total; place++)
        new (places + place) PhraseNoteEvent;
    PhraseNoteEvent* out = places + existing + addedCount;
    int e = existing;
    size_t a = order.size();
    while (e > 0 || a > 0)
    {
        const int j = a > 0 ? static_cast<int>(order[a - 1] & 0xFFFFFFFFu) : 0;
        if (a == 0 || (e > 0 && notes[e - 1].start > source.Start(j)))
        {
            new (--out) PhraseNoteEvent(std::move(notes[--e]));
        }
        else
        {
            source.Make(--out, j)->length = lengthOf(existing + j);
            a--;
        }
    }
    return existing + addedCount;
}

// InsertEventSpecial for each new note in turn, for a list in start order
// without invalid notes and valid new notes; false (nothing changed) when no
// room could be had. Each new note is read through source; a repeat must not
// start before the note it repeats, whose place it is written before.
template <class Source>
bool MergeSpecial(TArray<PhraseNoteEvent>& events, const Source& source, int count,
                  int minimumLength)
{
    // Room for everything first, so that nothing fails half-way. The merged
    // list is the only array of notes made: the new notes are read from
    // source, only their lengths change on the way.
    const int64_t total = static_cast<int64_t>(events.CountItems()) + count;
    if (total > INT32_MAX / 4)
        return false;
    TArray<PhraseNoteEvent> merged;
    int mergedCount = 0;
    if (!merged.BuildInPlace(
            static_cast<int>(total), [&](PhraseNoteEvent* places)
            { mergedCount = MergeInto(places, events, source, count, minimumLength); }))
        return false;
    merged.SetSize(mergedCount);
    events = std::move(merged);
    return true;
}
} // namespace

void PhraseNoteList::InsertEventsSpecial(const PhraseNoteEvent* source, int count,
                                         int minimumLength)
{
    if (source == nullptr || count < 1)
        return;
    bool fast = InStartOrderAllValid(events);
    for (int i = 0; fast && i < count; i++)
        fast = source[i].IsValid();
    if (fast && MergeSpecial(events, CopiedNotes{source}, count, minimumLength))
        return;
    for (int i = 0; i < count; i++)
        InsertEventSpecial(&source[i], minimumLength);
}

void PhraseNoteList::InsertRepeatsSpecial(const NoteRepeat* repeats, int count, int minimumLength)
{
    if (repeats == nullptr || count < 1)
        return;
    const int existing = events.CountItems();
    bool fast = InStartOrderAllValid(events);
    for (int i = 0; fast && i < count; i++)
    {
        const NoteRepeat& r = repeats[i];
        fast = r.note >= 0 && r.note < existing && r.start >= events.ItemAt(r.note).start;
    }
    if (fast && MergeSpecial(events, RepeatedNotes{events.Items(), repeats}, count, minimumLength))
        return;
    // The copies in full, then one by one.
    TArray<PhraseNoteEvent> copies;
    copies.resize(count, false);
    for (int i = 0; i < count; i++)
    {
        const NoteRepeat& r = repeats[i];
        if (r.note < 0 || r.note >= existing)
            continue;
        PhraseNoteEvent* copy = copies.AddItemDirect();
        if (copy == nullptr)
            break;
        RepeatedNotes{events.Items(), repeats}.Write(*copy, i);
        copy->length = r.length;
    }
    if (copies.CountItems() > 0)
        InsertEventsSpecial(copies.Items(), copies.CountItems(), minimumLength);
}

void PhraseNoteList::MarkEventInvalid(int index)
{
    if (index < 0 || index >= events.CountItems())
        return;
    events.ItemAt(index).flags = kNoteInvalid;
}

int PhraseNoteList::MarkZeroLengthEventsInvalid()
{
    int marked = 0;
    for (PhraseNoteEvent& note : events)
    {
        if (note.length < 1)
        {
            note.flags = kNoteInvalid;
            marked++;
        }
    }
    return marked;
}

int PhraseNoteList::RemoveInvalidEvents()
{
    // Mostly there is none: a plain look first.
    const PhraseNoteEvent* notes = events.Items();
    const int count = events.CountItems();
    int first = 0;
    while (first < count && notes[first].IsValid())
        first++;
    if (first == count)
        return count;
    return RemoveWhere([](const PhraseNoteEvent& note) { return !note.IsValid(); });
}

void PhraseNoteList::RemoveNotesMarkedForDeletion()
{
    RemoveWhere([](const PhraseNoteEvent& note)
                { return (note.flags & kNoteMarkedForDeletion) != 0; });
}

int PhraseNoteList::RemoveInvalidRenderedNotes()
{
    return RemoveWhere(
        [](const PhraseNoteEvent& note)
        { return (note.flags & kNoteRenderedAsExtension) != 0 || !note.HasValidRenderedNote(); });
}

int PhraseNoteList::RemoveEventsWithInvalidRenderedNotes()
{
    const PhraseNoteEvent* notes = events.Items();
    const int count = events.CountItems();
    int first = 0;
    while (first < count && notes[first].HasValidRenderedNote())
        first++;
    if (first == count)
        return count;
    return RemoveWhere([](const PhraseNoteEvent& note) { return !note.HasValidRenderedNote(); });
}

void PhraseNoteList::RemoveDuplicatedVoicingNotes()
{
    RemoveWhere([](const PhraseNoteEvent& note)
                { return (note.flags & kNoteDuplicatedVoicing) != 0; });
}

void PhraseNoteList::RemoveEvent(int index)
{
    stamp.Renew();
    events.RemoveItem(index);
}

void PhraseNoteList::RemoveEvents(TArray<int>& indexes)
{
    const int count = events.CountItems();
    for (PhraseNoteEvent& note : events)
        note.flags &= ~kNoteMarkedForDeletion;
    if (count > 0)
    {
        for (int index : indexes)
            events.ItemAt(std::clamp(index, 0, count - 1)).flags |= kNoteMarkedForDeletion;
    }
    RemoveNotesMarkedForDeletion();
    SortEvents();
}

bool PhraseNoteList::DeselectAllEvents()
{
    bool any = false;
    for (PhraseNoteEvent& note : events)
    {
        if (note.flags & kNoteSelected)
        {
            any = true;
            note.flags &= ~kNoteSelected;
        }
    }
    return any;
}

namespace
{
// On entry order holds the notes' order keys in list order, each with its
// place; on return order[i].place is the place of the note that std::sort
// by compare_phrasenoteevents puts at i.
void OrderAsStdSort(WorkArrays& work, std::vector<Keyed>& order)
{
    const int count = static_cast<int>(order.size());
    // std::sort decides by comparisons alone, so sorting the notes' order
    // keys (which compare as the notes do) with their places gives the order
    // it would give the notes themselves, ties included; each note then
    // moves once instead of at every step.
    // When no two keys are equal there is only one order, std::sort's too,
    // and a radix sort finds it in a few linear passes. With equal keys
    // std::sort alone decides where they go.
    std::vector<Keyed>& radix = work.radix;
    radix.resize(order.size());
    std::vector<Keyed>* from = &order;
    std::vector<Keyed>* to = &radix;
    // Mostly a sorted list with notes appended in start order: a few runs
    // of rising starts, merged by start in a pass or two, then each start's
    // few notes put in key order. Stable as the radix sort is, so the same
    // order results.
    constexpr int kMaxMergedRuns = 8;
    std::vector<uint32_t>& runEnds = work.runEnds;
    runEnds.clear();
    for (size_t i = 1; i < order.size() && runEnds.size() < kMaxMergedRuns; i++)
    {
        if ((order[i - 1].key >> 32) > (order[i].key >> 32))
            runEnds.push_back(static_cast<uint32_t>(i));
    }
    bool inKeyOrder = false;
    if (runEnds.size() < kMaxMergedRuns)
    {
        runEnds.push_back(static_cast<uint32_t>(order.size()));
        auto byStart = [](const Keyed& a, const Keyed& b) { return (a.key >> 32) < (b.key >> 32); };
        while (runEnds.size() > 1)
        {
            size_t begin = 0;
            size_t kept = 0;
            for (size_t r = 0; r < runEnds.size(); r += 2)
            {
                const size_t middle = runEnds[r];
                const size_t end = r + 1 < runEnds.size() ? runEnds[r + 1] : middle;
                std::merge(from->begin() + static_cast<ptrdiff_t>(begin),
                           from->begin() + static_cast<ptrdiff_t>(middle),
                           from->begin() + static_cast<ptrdiff_t>(middle),
                           from->begin() + static_cast<ptrdiff_t>(end),
                           to->begin() + static_cast<ptrdiff_t>(begin), byStart);
                runEnds[kept++] = static_cast<uint32_t>(end);
                begin = end;
            }
            runEnds.resize(kept);
            std::swap(from, to);
        }
        // Insertion within one start while the starts' notes are few; a
        // larger group leaves it to the radix sort below.
        constexpr size_t kMaxInserted = 32;
        Keyed* k = from->data();
        const size_t n = from->size();
        size_t longest = 1;
        for (size_t i = 1, run = 1; i < n; i++)
        {
            run = (k[i - 1].key >> 32) == (k[i].key >> 32) ? run + 1 : 1;
            longest = std::max(longest, run);
        }
        inKeyOrder = longest <= kMaxInserted;
        for (size_t i = 1; i < n && inKeyOrder; i++)
        {
            const Keyed item = k[i];
            size_t j = i;
            while (j > 0 && k[j - 1].key > item.key)
            {
                k[j] = k[j - 1];
                j--;
            }
            k[j] = item;
        }
    }
    for (int shift = 0; shift < 64 && !inKeyOrder; shift += 8)
    {
        size_t counts[257] = {};
        for (const Keyed& k : *from)
            counts[((k.key >> shift) & 0xFF) + 1]++;
        if (counts[((from->front().key >> shift) & 0xFF) + 1] == from->size())
            continue; // one digit for all: this pass changes nothing
        for (int d = 1; d <= 256; d++)
            counts[d] += counts[d - 1];
        for (const Keyed& k : *from)
            (*to)[counts[(k.key >> shift) & 0xFF]++] = k;
        std::swap(from, to);
    }
    bool distinct = true;
    for (size_t i = 1; i < from->size() && distinct; i++)
        distinct = (*from)[i - 1].key != (*from)[i].key;
    if (distinct)
    {
        if (from != &order)
            order.swap(*from);
    }
    else
    {
        // std::sort sees the keys only through comparisons, so any keys in
        // the same order give it the same permutation. Dense ranks from the
        // sorted keys fit with the places into 32 bits for lists below 2^16
        // notes: half the bytes to move, and the sort starts from list
        // order as it always did. SortByRankAsStdSort gives std::sort's
        // order without its slow heap sort, which a sorted list with copies
        // appended reaches for half its notes.
        std::vector<uint32_t>& rankOf = work.rankOf;
        rankOf.resize(static_cast<size_t>(count));
        uint32_t rank = 0;
        for (size_t i = 0; i < from->size(); i++)
        {
            if (i > 0 && (*from)[i - 1].key != (*from)[i].key)
                rank++;
            rankOf[static_cast<size_t>((*from)[i].place)] = rank;
        }
        if (count <= 0x10000)
        {
            std::vector<uint32_t>& packed = work.packed;
            packed.resize(static_cast<size_t>(count));
            for (int i = 0; i < count; i++)
                packed[static_cast<size_t>(i)] =
                    (rankOf[static_cast<size_t>(i)] << 16) | static_cast<uint32_t>(i);
            SortByRankAsStdSort(packed.data(), packed.size());
            for (int i = 0; i < count; i++)
                order[static_cast<size_t>(i)].place =
                    static_cast<int>(packed[static_cast<size_t>(i)] & 0xFFFFu);
        }
        else
        {
            for (int i = 0; i < count; i++)
                order[static_cast<size_t>(i)] = {rankOf[static_cast<size_t>(i)], i};
            std::sort(order.begin(), order.end(),
                      [](const Keyed& a, const Keyed& b) { return a.key < b.key; });
        }
    }
}

// Whether the starts (the keys' high halves) of count notes whose order keys
// keyOf gives already rise: then there is nothing to sort.
template <class KeyOf> bool StartsRise(int count, KeyOf keyOf)
{
    for (int i = 1; i < count; i++)
    {
        if ((keyOf(i - 1) >> 32) > (keyOf(i) >> 32))
            return false;
    }
    return true;
}

// The (key, place) pairs of count notes, whose order keys keyOf gives, in the
// order std::sort gives the notes.
template <class KeyOf> std::vector<Keyed>& SortedKeys(WorkArrays& work, int count, KeyOf keyOf)
{
    std::vector<Keyed>& order = work.keyed;
    order.resize(static_cast<size_t>(count));
    for (int i = 0; i < count; i++)
        order[static_cast<size_t>(i)] = {keyOf(i), i};
    OrderAsStdSort(work, order);
    return order;
}
} // namespace

bool PhraseNoteList::SortEvents()
{
    constexpr int kFetchAhead = 8;
    const int count = events.CountItems();
    const PhraseNoteEvent* items = events.Items();
    auto keyOf = [items](int i) { return PhraseNoteEventOrderKey(items[i]); };
    if (StartsRise(count, keyOf))
        return false;
    stamp.Renew();
    BorrowedWork borrowed;
    std::vector<Keyed>& order = SortedKeys(*borrowed, count, keyOf);
    // Place i takes the note at order[i].place: each cycle of that
    // permutation is walked once, with one note held aside, so the notes move
    // within their own storage. A walked place is marked as its own source.
    PhraseNoteEvent* notes = events.Items();
    for (int i = 0; i < count; i++)
    {
        if (order[static_cast<size_t>(i)].place == i)
            continue;
        PhraseNoteEvent held(std::move(notes[i]));
        int at = i;
        // The notes a few steps on in the cycle are fetched ahead: each
        // step's place is known long before its note is read.
        int ahead = i;
        for (int k = 0; k < kFetchAhead && order[static_cast<size_t>(ahead)].place != i; k++)
        {
            ahead = order[static_cast<size_t>(ahead)].place;
            __builtin_prefetch(notes + ahead);
        }
        while (order[static_cast<size_t>(at)].place != i)
        {
            if (order[static_cast<size_t>(ahead)].place != i)
            {
                ahead = order[static_cast<size_t>(ahead)].place;
                const char* next = reinterpret_cast<const char*>(notes + ahead);
                __builtin_prefetch(next);
                __builtin_prefetch(next + sizeof(PhraseNoteEvent) - 1);
            }
            const int taken = order[static_cast<size_t>(at)].place;
            notes[at] = std::move(notes[taken]);
            order[static_cast<size_t>(at)].place = at;
            at = taken;
        }
        notes[at] = std::move(held);
        order[static_cast<size_t>(at)].place = at;
    }
    return true;
}

bool PhraseNoteList::SortOrderOfKeys(const uint64_t* keys, int count, int32_t* places)
{
    auto keyOf = [keys](int i) { return keys[i]; };
    if (StartsRise(count, keyOf))
        return false;
    BorrowedWork borrowed;
    const std::vector<Keyed>& order = SortedKeys(*borrowed, count, keyOf);
    for (int i = 0; i < count; i++)
        places[i] = order[static_cast<size_t>(i)].place;
    return true;
}

void PhraseNoteList::SetToReplaced(const PhraseNoteList& rendered, const PhraseNoteList& fresh,
                                   int from, int to)
{
    // Inserting one note at a time places it before the first valid note
    // that starts later. Those later notes keep their order among
    // themselves, so the inserts come out as a stable sort by start merged
    // in before each kept note, even where rendered is out of start order;
    // free slots and the notes dropped at the end change no place.
    BorrowedWork borrowed;
    std::vector<uint64_t>& inserted = (*borrowed).order;
    inserted.clear();
    const PhraseNoteEvent* notes = fresh.events.Items();
    const int freshCount = fresh.events.CountItems();
    bool rising = true;
    for (int i = 0; i < freshCount; i++)
    {
        const PhraseNoteEvent& note = notes[i];
        if (note.start < from || note.start >= to || !note.IsValid())
            continue;
        // By start, then list place: the order a stable sort gives.
        const uint64_t key =
            (static_cast<uint64_t>(static_cast<uint32_t>(note.start) ^ 0x80000000u) << 32) |
            static_cast<uint32_t>(i);
        rising = rising && (inserted.empty() || inserted.back() < key);
        inserted.push_back(key);
    }
    if (!rising)
        std::sort(inserted.begin(), inserted.end());

    // Built in this list's own storage when it is neither source: a walk
    // over many fragments then reuses one block instead of touching a fresh
    // one each time.
    TArray<PhraseNoteEvent> separate;
    const bool inPlace = this != &rendered && this != &fresh;
    TArray<PhraseNoteEvent>& merged = inPlace ? events : separate;
    merged.MakeEmpty();
    merged.resize(rendered.events.CountItems() + static_cast<int>(inserted.size()), false);
    size_t next = 0;
    auto noteOf = [&](size_t k) -> const PhraseNoteEvent&
    { return notes[static_cast<uint32_t>(inserted[k])]; };
    for (const PhraseNoteEvent& note : rendered.events)
    {
        if (!note.IsValid() || (note.start >= from && note.start < to))
            continue;
        while (next < inserted.size() && noteOf(next).start < note.start)
            merged.AddItem(noteOf(next++));
        merged.AddItem(note);
    }
    while (next < inserted.size())
        merged.AddItem(noteOf(next++));
    const int length = rendered.phraseLength;
    if (!inPlace)
        events = std::move(separate);
    phraseLength = length;
}

void PhraseNoteList::FlattenBinary(PBuffer& buffer) const
{
    buffer += kRecordTag;
    buffer += kRecordVersion;
    buffer += phraseLength;
    buffer += static_cast<int32_t>(events.CountItems());
    for (const PhraseNoteEvent& note : events)
        note.Flatten(buffer);
    buffer += static_cast<int16_t>(0);
}

namespace
{
int32_t ReadInt32(PBuffer& buffer)
{
    int32_t value = 0;
    buffer -= value;
    return value;
}

// A note of the layout before notes carried their own tag: 18 slots and two
// bytes, no curves. Fields it lacks keep the value constructor's defaults.
void ReadOlderNote(PBuffer& buffer, int32_t first, PhraseNoteEvent& note)
{
    note.start = first;
    note.startOffset = ReadInt32(buffer);
    note.length = ReadInt32(buffer);
    note.noteValue = static_cast<signed char>(ReadInt32(buffer));
    note.flags = static_cast<NoteFlag>(ReadInt32(buffer));
    note.velocityLevel = static_cast<signed char>(ReadInt32(buffer));
    note.controllerSet = static_cast<uint32_t>(ReadInt32(buffer));
    note.articulationSet = static_cast<uint32_t>(ReadInt32(buffer));
    note.articulationId = static_cast<uint32_t>(ReadInt32(buffer));
    note.articulation = ReadInt32(buffer);
    float expression = 0.0f;
    buffer -= expression;
    note.expression = expression;
    note.originalNote = static_cast<int16_t>(ReadInt32(buffer));
    note.renderedNote = static_cast<int16_t>(ReadInt32(buffer));
    note.octave = static_cast<signed char>(ReadInt32(buffer));
    note.articulation2Id = static_cast<uint32_t>(ReadInt32(buffer));
    note.articulation2 = ReadInt32(buffer);
    note.scaleSteps = static_cast<signed char>(ReadInt32(buffer));
    note.semitoneOffset = static_cast<signed char>(ReadInt32(buffer));
    int16_t skipped = 0;
    buffer -= skipped;
}
} // namespace

int PhraseNoteList::UnflattenBinary(PBuffer& buffer)
{
    if (buffer.cursor < 0 || buffer.cursor >= buffer.capacity)
        return -1;
    if (ReadInt32(buffer) != kRecordTag)
        return -1;
    if (buffer.cursor >= buffer.capacity)
        return -1;
    uint8_t version = 0;
    buffer -= version;
    if (version != kRecordVersion)
        return -1;
    const int32_t length = ReadInt32(buffer);
    const int32_t count = ReadInt32(buffer);
    // The count must fit into what is left, so a damaged record can neither
    // allocate wildly nor be padded out with notes made of nothing.
    const int64_t remaining = static_cast<int64_t>(buffer.capacity) - buffer.cursor;
    if (count < 0 || static_cast<int64_t>(count) * kMinStoredNoteSize > remaining)
        return -1;

    // Read into a fresh array; the list takes it only when every note read.
    TArray<PhraseNoteEvent> read;
    if (count > 0)
    {
        read.setsize(count);
        read.MakeEmpty();
        if (read.Capacity() < count)
            return -1;
    }
    bool allTagged = true;
    for (int i = 0; i < count; i++)
    {
        PhraseNoteEvent note;
        const int at = buffer.cursor;
        const int32_t first = ReadInt32(buffer);
        if (first == PhraseNoteEvent::kRecordTag)
        {
            buffer.cursor = at;
            note.Init(0, 0);
            if (note.Unflatten(buffer) != 0)
                return -1;
        }
        else
        {
            allTagged = false;
            note = PhraseNoteEvent(0, 0, 0, -1);
            ReadOlderNote(buffer, first, note);
        }
        read.AddItem(std::move(note));
    }
    if (allTagged && buffer.cursor < buffer.capacity)
    {
        int16_t endMark = 0;
        buffer -= endMark;
    }
    phraseLength = length;
    events = std::move(read);
    return 0;
}
