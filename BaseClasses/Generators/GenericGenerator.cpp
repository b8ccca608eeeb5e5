#include "GenericGenerator.h"

#include "AllowedNotes.h"
#include "GeneratorRows.h"
#include "PhraseController.h"
#include "PhraseDef.h"
#include "PhraseInstance.h"
#include "PhraseNoteList.h"
#include "controller_parameters.h"
#include "rnd_context.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <vector>

namespace
{

constexpr int kRowNoteUsage = 0;
constexpr int kRowPartialPoly = 1;
constexpr int kRowAllowedPoly = 2;
constexpr int kRowRepetition = 3;
constexpr int kRowChordNotes = 4;
constexpr int kRowOtherNotes = 5;

constexpr NoteFlag kGeneratedNote = 0x800;
constexpr NoteFlag kOptionalChordNote = 0x100;

// (int)(n * share + 0.5) held to 0..limit: shares come from rows and
// records and may be huge, negative or NaN, where the conversion itself
// would be undefined. For shares within 0..1 the result is unchanged.
int BoundedCount(int n, float share, int limit)
{
    const float count = static_cast<float>(n) * share + 0.5f;
    if (!(count > 0.0f))
        return 0;
    if (count >= static_cast<float>(limit))
        return limit;
    return static_cast<int>(count);
}

// Finds the events still free to take a mark: for the second-last pass
// every event not yet -2, for the repeat-last pass the original ones. The
// links skip runs of taken events, so marking every event of a long phrase
// stays near linear; without room for the links it scans.
template <class Event> class FreeEvents
{
public:
    FreeEvents(Event* events, int n, int mark) : m_events(events), m_count(n), m_mark(mark)
    {
        if (m_next.check_if_resizing_is_needed_and_resize(n + 1))
        {
            m_next.SetSize(n + 1);
            for (int i = 0; i <= n; i++)
                m_next.Items()[i] = i;
        }
        m_top = n - 1;
    }

    bool IsFree(int i)
    {
        const int repetition = m_events[i].repetition;
        return m_mark == -2 ? repetition != -2 : repetition == 0;
    }

    // n when every event from i on is taken.
    int NextFrom(int i)
    {
        const int n = m_count;
        if (m_next.CountItems() != n + 1)
        {
            while (i < n && !IsFree(i))
                i++;
            return i;
        }
        int* next = m_next.Items();
        int root = i;
        while (root < n && (next[root] != root || !IsFree(root)))
            root = next[root] != root ? next[root] : root + 1;
        while (i != root)
        {
            const int up = next[i] != i ? next[i] : i + 1;
            next[i] = root;
            i = up;
        }
        return root;
    }

    // The highest free index at or above low, -1 when none; marks only ever
    // get added, so the search resumes where it stopped.
    int HighestFrom(int low)
    {
        while (m_top >= low && !IsFree(m_top))
            m_top--;
        return m_top >= low ? m_top : -1;
    }

private:
    Event* m_events;
    int m_count;
    int m_mark;
    TArray<int> m_next;
    int m_top = -1;
};

// Marks k events drawn from first..n-1 with mark: the drawn event when free,
// else the next free one after it, else the highest free one below.
template <class Event>
void MarkRepetitions(rnd_context* rnd, Event* e, int n, int first, int k, int mark,
                     bool discardDraw)
{
    FreeEvents<Event> free(e, n, mark);
    for (int round = 0; round < k; round++)
    {
        if (discardDraw)
            rndflt_local(rnd);
        const float r = rndflt_local(rnd);
        int i = index_by_percent(n - first, r) + first;
        if (!free.IsFree(i))
        {
            i = free.NextFrom(i + 1);
            if (i >= n)
                i = free.HighestFrom(first);
        }
        if (i >= first && i < n)
            e[i].repetition = mark;
    }
}

// The polyphony of a partial chord from the allowed mask; r is drawn only
// where the mask leaves a choice.
int PartialPolyphony(rnd_context* rnd, int mask)
{
    switch (mask & 15)
    {
    case 0:
    case 1:
        return 1;
    case 2:
        return 2;
    case 4:
        return 3;
    case 8:
        return 4;
    default:
        break;
    }
    const float r = rndflt_local(rnd);
    switch (mask & 15)
    {
    case 3:
        return static_cast<int>(r * 1.99f) + 1;
    case 5:
        return static_cast<int>(r * 1.99f) * 2 + 1;
    case 6:
        return static_cast<int>(r * 1.99f) + 2;
    case 7:
        return static_cast<int>(r * 2.99f) + 1;
    case 9:
        return static_cast<int>(r * 1.99f) * 3 + 1;
    case 10:
        return static_cast<int>(r * 1.99f) * 2 + 2;
    case 11:
    {
        const int k = static_cast<int>(r * 2.99f);
        return k == 2 ? 4 : k + 1;
    }
    case 12:
        return static_cast<int>(r * 1.99f) + 3;
    case 13:
    {
        const int k = static_cast<int>(r * 2.99f);
        return k == 0 ? 1 : k + 2;
    }
    case 14:
        return static_cast<int>(r * 2.99f) + 2;
    default:
        return static_cast<int>(r * 3.99f) + 1;
    }
}

// Appends one entry as the event's next note, unless the event is full.
void AddEntry(pg_event& event, const PhraseNoteEvent& entry, NoteFlag extra)
{
    if (event.note_count < 0)
        event.note_count = 0;
    if (event.note_count >= pg_event::kMaxNotes)
        return;
    const int j = event.note_count++;
    event.note_flags[j] = static_cast<int32_t>(entry.flags | extra);
    event.note_index[j] = entry.noteValue;
    event.note_steps[j] = entry.scaleSteps;
    event.note_semitones[j] = entry.semitoneOffset;
    event.note_octave[j] = entry.octave;
}

// The generator's own event: the fields of pg_event the steps use, its notes
// kept in one list shared by all events (first_note on), rather than room for
// 128 notes in every event, megabytes on a long phrase.
struct WorkEvent
{
    int32_t position;
    int32_t repetition;
    int32_t polyphony;
    int32_t stress;
    int32_t length;
    float random_value;
    int32_t note_count;
    int32_t first_note;
};

// One note of an event, as pg_event holds it.
struct WorkNote
{
    int32_t flags;
    int32_t index;
    int32_t steps;
    int32_t semitones;
    int32_t octave;
};

bool IsRepetition(const WorkEvent& event)
{
    return event.repetition == -1 || event.repetition == -2;
}

// The greatest random_value above -1 (the first of equal ones); -1 when none.
template <class Event> int BiggestRandomValue(const Event* e, int n)
{
    int best = -1;
    for (int i = 0; i < n; i++)
    {
        if (e[i].random_value > -1.0f && (best < 0 || e[i].random_value > e[best].random_value))
            best = i;
    }
    return best;
}

template <class Event>
void AssignRepetitions(rnd_context* rnd, Event* e, int n, float last, float second_last)
{
    // More rounds than candidates would only draw: every candidate is marked
    // by then.
    if (n > 2)
        MarkRepetitions(rnd, e, n, 2, BoundedCount(n - 2, second_last, n - 2), -2, false);
    if (n > 1)
        MarkRepetitions(rnd, e, n, 1, BoundedCount(n - 1, last, n - 1), -1, true);
}

template <class Event>
void AssignPolyphony(rnd_context* rnd, Event* e, int n, float full, float other, int allowed,
                     int chord_size)
{
    int o = 0;
    for (int i = 0; i < n; i++)
        o += e[i].repetition == 0 ? 1 : 0;
    const int f = BoundedCount(o, full, o);
    int q = BoundedCount(o, other, o);
    if (f + q > o)
        q = o - f;

    for (int i = 0; i < n; i++)
    {
        e[i].random_value = rndflt_local(rnd);
        if (e[i].stress == -1)
            e[i].random_value = e[i].random_value + 0.3f;
    }

    // Picking the greatest value f + q times, skipping repetitions, takes
    // the events in the order of a sort by value, greatest first and the
    // earlier of equal ones first; the sort keeps long phrases from going
    // quadratic. Without room for the order the search runs as picked.
    TArray<int> order;
    const bool sorted = order.check_if_resizing_is_needed_and_resize(n);
    if (sorted)
    {
        order.SetSize(n);
        int* idx = order.Items();
        int count = 0;
        for (int i = 0; i < n; i++)
        {
            if (e[i].random_value > -1.0f)
                idx[count++] = i;
        }
        order.SetSize(count);
        std::sort(idx, idx + count,
                  [e](int a, int b)
                  {
                      if (e[a].random_value != e[b].random_value)
                          return e[a].random_value > e[b].random_value;
                      return a < b;
                  });
    }
    int walked = 0;
    auto pick = [&]()
    {
        for (;;)
        {
            int i;
            if (sorted)
                i = walked < order.CountItems() ? order.Items()[walked++] : -1;
            else
                i = BiggestRandomValue(e, n);
            if (i < 0)
                return 0;
            if (e[i].repetition == 0)
                return i;
            e[i].random_value = -1.0f;
        }
    };
    for (int k = 0; k < f + q; k++)
    {
        const int i = pick();
        e[i].polyphony = k < f ? 100 : 0;
        e[i].random_value = -1.0f;
    }

    for (int i = 0; i < n; i++)
    {
        if (e[i].repetition != 0 || e[i].polyphony != -2)
            continue;
        const int poly = PartialPolyphony(rnd, allowed);
        e[i].polyphony = poly < chord_size ? poly : chord_size;
    }
}

// add(event, entry, extra flags) appends one note to the event unless it is
// full, counting it in note_count.
template <class Event, class Add>
void AssignNotes(rnd_context* rnd, Event* events, int n, TArray<PhraseNoteEvent>& chord_notes,
                 TArray<PhraseNoteEvent>& other_notes, int chord_size, Add add)
{
    const int limit = chord_size < 13 ? chord_size : 3;
    const int chordCount = chord_notes.CountItems();
    const PhraseNoteEvent* chord = chord_notes.Items();
    const int otherCount = other_notes.CountItems();
    TArray<float> values;
    const bool haveValues = values.check_if_resizing_is_needed_and_resize(chordCount);
    if (haveValues)
        values.SetSize(chordCount);

    for (int i = 0; i < n; i++)
    {
        Event& event = events[i];
        if (event.repetition != 0)
            continue;
        if (event.polyphony == 100)
        {
            for (int k = 0; k < chordCount; k++)
                add(event, chord[k], kGeneratedNote);
        }
        else if (event.polyphony >= 1 && event.polyphony <= 99)
        {
            // The draws are made for every entry even when the values could
            // not be kept, so later events draw the same.
            float* v = values.Items();
            for (int k = 0; k < chordCount; k++)
            {
                const float r = rndflt_local(rnd);
                if (haveValues)
                    v[k] = r;
            }
            if (!haveValues)
                continue;
            int taken = 0;
            while (taken < event.polyphony && event.note_count < pg_event::kMaxNotes)
            {
                int best = -1;
                for (int k = 0; k < chordCount; k++)
                {
                    if (v[k] > 0.0f && (best < 0 || v[k] > v[best]))
                        best = k;
                }
                if (best < 0)
                    break;
                v[best] = -1.0f;
                if ((chord[best].flags & kOptionalChordNote) != 0 && chord[best].noteValue >= limit)
                    continue;
                add(event, chord[best], kGeneratedNote);
                taken++;
            }
        }
        else if (event.polyphony == 0 && event.note_count == 0)
        {
            const float r = rndflt_local(rnd);
            if (otherCount < 1)
                continue;
            int k;
            if (r < 0.0f)
                k = 0;
            else if (r > 0.999)
                k = otherCount - 1;
            else
                k = static_cast<int>(r * static_cast<float>(otherCount));
            add(event, other_notes.Items()[k], 0);
        }
    }
}

} // namespace

void InitializeGenericGenerator(PhraseDef* def)
{
    if (def == nullptr)
        return;
    PhraseController* c = DefinitionController(def);
    c->name = "Generic Generator";
    c->flags = 0x20000;
    c->work = generic_generator_function;

    const int usage = AddGeneratorRow(
        c, {"chordscalenotes", "Note Usage",
            "Specify the proportion of chord (polyphonic) and other (monophonic) notes.\nOther "
            "notes are scale notes by default, but chord and other notes can be set up "
            "individually below.",
            "%.0f", 5, 0.0f, 100.0f, 88.0f, 0x3900000001ull, "Chord Notes: %.0f %%"});
    c->rows.ItemAt(usage).mid_text = "Other Notes: %.0f %%";
    AddGeneratorRow(c, {"partialpoly", "Partial Polyphony",
                        "Specify the percentage of using partial polyphony (a few chord notes but "
                        "not all)",
                        "%.0f %%", 0, 0.0f, 100.0f, 30.0f, 0x3900000001ull, "NONE", "ALL"});
    AddGeneratorRow(c, {"allowedpartialpoly", "Allowed Partial Polyphony|1|2|3|4",
                        "Specify the partial polyphony to be used.\nThis is an optional setting.",
                        "", 17, 0.0f, 15.0f, 2.0f, 0x3900000001ull});
    const int repetition = AddGeneratorRow(
        c, {"noterepetition", "Note Repetition",
            "Specify how notes or polyphonic note groups are repeated.\nIt is possible to repeat "
            "the last or second last note or note group.",
            "%.0f", 4, 0.0f, 100.0f, 0.0f, 0x3900000001ull, nullptr, nullptr, 20.0f, 80.0f});
    phrase_control& row = c->rows.ItemAt(repetition);
    row.text4 = "Repeat Last: %.0f %%";
    row.text5 = "Other";
    row.text6 = "Second Last: %.0f %%";
    row.text7 = "Other";
    AddGeneratorRow(c, {"chdnotesel", "'Chord' Notes:",
                        "Set which notes the phrase generator uses as chord notes.",
                        "#1,#2,#3,(#4),(#5),(#6),(#7)", 32, 0.0f, 15.0f, 0.0f, 0x3900000001ull});
    AddGeneratorRow(c, {"othnotesel", "'Other' Notes:",
                        "Set which notes the phrase generator uses as non-chord notes.",
                        "I,II,III,IV,V,VI,VII", 32, 0.0f, 15.0f, 0.0f, 0x3900000001ull});
}

void generic_assign_repetitions(rnd_context* rnd, TArray<pg_event>& events, int, float last,
                                float second_last)
{
    AssignRepetitions(rnd, events.Items(), events.CountItems(), last, second_last);
}

void generic_assign_polyphony(rnd_context* rnd, TArray<pg_event>& events, int, float full,
                              float other, int allowed, int chord_size)
{
    AssignPolyphony(rnd, events.Items(), events.CountItems(), full, other, allowed, chord_size);
}

void generic_assign_notes(rnd_context* rnd, TArray<pg_event>& events, int,
                          TArray<PhraseNoteEvent>& chord_notes,
                          TArray<PhraseNoteEvent>& other_notes, int chord_size)
{
    AssignNotes(rnd, events.Items(), events.CountItems(), chord_notes, other_notes, chord_size,
                AddEntry);
}

void generic_generator_function(PhraseController* c, PhraseInstance* inst,
                                controller_parameters* bag)
{
    if (c == nullptr || inst == nullptr)
        return;
    const int length = inst->Length();
    const int start = inst->Position();
    int chordSize = 3;
    if (bag != nullptr)
    {
        const BasicChord* chord = bag->GetChord(start);
        if (chord != nullptr && chord->renderedCount != 0)
            chordSize = chord->renderedCount;
        else if (chord != nullptr && chord->noteCount != 0)
            chordSize = chord->noteCount;
    }

    const float chordShare = c->GetValue(kRowNoteUsage);
    const float partialShare = c->GetValue(kRowPartialPoly);
    const int allowed = RowInt(c, kRowAllowedPoly, start);
    const float repeatLast = c->GetValue(kRowRepetition);
    const float repeatSecondLast = c->GetValue2(kRowRepetition);

    // One event per distinct start; notes stacked on the previous start add
    // nothing.
    const PhraseNoteList& rhythm = inst->def.rhythmList;
    TArray<WorkEvent> events;
    if (!events.check_if_resizing_is_needed_and_resize(rhythm.events.CountItems()))
        return;
    bool first = true;
    int previousStart = 0;
    for (const PhraseNoteEvent& note : rhythm.events)
    {
        if (!first && note.start == previousStart)
            continue;
        first = false;
        previousStart = note.start;
        WorkEvent* e = events.AddItemDirect(-1);
        if (e == nullptr)
            return;
        e->position = note.start;
        e->repetition = 0;
        e->polyphony = -2;
        e->stress = note.velocityLevel;
        e->length = note.length;
        e->random_value = 0.0f;
        e->note_count = 0;
        e->first_note = 0;
    }
    WorkEvent* work = events.Items();
    const int n = events.CountItems();

    rnd_context rnd = RowRandomCopy(c, kRowNoteUsage);
    AssignRepetitions(&rnd, work, n, repeatLast / 100.0f, repeatSecondLast / 100.0f);
    AssignPolyphony(&rnd, work, n, (1.0f - partialShare / 100.0f) * (chordShare / 100.0f),
                    1.0f - chordShare / 100.0f, allowed, chordSize);
    TArray<PhraseNoteEvent> chordEntries;
    TArray<PhraseNoteEvent> otherEntries;
    InitializeAllowedNotes(chordEntries, c->rows.ItemAt(kRowChordNotes).format);
    InitializeAllowedNotes(otherEntries, c->rows.ItemAt(kRowOtherNotes).format);
    // Room for every note the events can take, so the list never grows.
    const int chordCount =
        std::min(chordEntries.CountItems(), static_cast<int>(pg_event::kMaxNotes));
    int64_t room = 0;
    for (int i = 0; i < n; i++)
    {
        const int poly = work[i].polyphony;
        if (work[i].repetition != 0)
            continue;
        if (poly == 100)
            room += chordCount;
        else if (poly >= 1 && poly <= 99)
            room += std::min(poly, chordCount);
        else if (poly == 0)
            room += 1;
    }
    TArray<WorkNote> pool;
    if (room > INT_MAX || !pool.check_if_resizing_is_needed_and_resize(static_cast<int>(room)))
        return;
    AssignNotes(&rnd, work, n, chordEntries, otherEntries, chordSize,
                [&pool](WorkEvent& event, const PhraseNoteEvent& entry, NoteFlag extra)
                {
                    if (event.note_count < 0)
                        event.note_count = 0;
                    if (event.note_count >= pg_event::kMaxNotes)
                        return;
                    WorkNote* note = pool.AddItemDirect(-1);
                    if (note == nullptr)
                        return;
                    if (event.note_count++ == 0)
                        event.first_note = pool.CountItems() - 1;
                    note->flags = static_cast<int32_t>(entry.flags | extra);
                    note->index = entry.noteValue;
                    note->steps = entry.scaleSteps;
                    note->semitones = entry.semitoneOffset;
                    note->octave = entry.octave;
                });

    PhraseNoteList& notes = inst->def.noteList;
    notes.MakeEmpty(length);
    const WorkEvent* e = work;
    // The event whose notes each event plays: a repetition follows -1 or -2
    // back to an original event (-1 when the chain leaves the array). The
    // events behind are resolved first, so each step is one look-up rather
    // than a walk along a chain that may span the phrase.
    std::vector<int> sourceOf(static_cast<size_t>(n));
    int64_t written = 0;
    for (int i = 0; i < n; i++)
    {
        const int back = i + (IsRepetition(e[i]) ? e[i].repetition : 0);
        sourceOf[static_cast<size_t>(i)] =
            back == i ? i : (back < 0 ? -1 : sourceOf[static_cast<size_t>(back)]);
        const int source = sourceOf[static_cast<size_t>(i)];
        if (source >= 0)
            written += std::clamp(e[source].note_count, 0, static_cast<int>(pg_event::kMaxNotes));
    }
    // One allocation for the whole list; without it the notes are added as before.
    if (written <= INT_MAX)
        notes.events.check_if_resizing_is_needed_and_resize(static_cast<int>(written));
    for (int i = 0; i < n; i++)
    {
        const int source = sourceOf[static_cast<size_t>(i)];
        if (source < 0)
            continue;
        const WorkEvent& from = e[source];
        PhraseNoteEvent note;
        note.start = e[i].position;
        note.startOffset = 0;
        note.length = e[i].length;
        note.expression = 1.0f;
        note.velocityLevel = static_cast<signed char>(e[i].stress);
        const int count = std::clamp(from.note_count, 0, static_cast<int>(pg_event::kMaxNotes));
        const WorkNote* played = count > 0 ? pool.Items() + from.first_note : nullptr;
        for (int j = 0; j < count; j++)
        {
            note.flags = static_cast<NoteFlag>(played[j].flags) | kGeneratedNote;
            note.noteValue = static_cast<signed char>(played[j].index);
            note.scaleSteps = static_cast<signed char>(played[j].steps);
            note.semitoneOffset = static_cast<signed char>(played[j].semitones);
            note.octave = static_cast<signed char>(played[j].octave);
            notes.AddEvent(note);
        }
    }
}
