/*
 * Cuts a melody into measure-long sections and thins each one to the notes that carry its harmony.
 * ConvertPhraseToList builds the sections from rendered notes; SimplifyNoteList then splits or
 * joins them, drops notes outside the scale and weak ones, and fills joined_notes. Sections own
 * their note records through raw pointers, so a record that moves between sections must end up
 * with exactly one owner. The shared weight is percent: first a share of the measure, then of the
 * section's summed note lengths, and later scaled in place by ApplyWeights before notes are
 * ranked.
 */
#include "MelodyHarmonizer.h"

#include "PhraseInstance.h"
#include "PhraseNoteList.h"
#include "Scale.h"
#include "TickSnapping.h"

#include <cstdint>
#include <vector>

namespace
{
// A melody past this many measures is cut: a phrase with a huge length
// must not make millions of sections.
constexpr int kMaxSections = 65536;

// The comparators take pointers to list elements, as qsort passes them, hence the addresses of the
// two parameters.
bool PercentFirst(note_desc* a, note_desc* b)
{
    return sort_note_desc_by_percent(&a, &b) < 0;
}

bool PositionFirst(note_desc* a, note_desc* b)
{
    return sort_note_desc_by_position(&a, &b) < 0;
}

bool SectionFirst(note_section_harm* a, note_section_harm* b)
{
    return sort_by_note_section_position(&a, &b) < 0;
}

// Emptying the list after the deletes leaves no dangling pointers, so the list can be filled
// again, as the assignment operator does.
void DeleteRecords(TList<note_desc*>& list)
{
    for (note_desc* record : list)
        delete record;
    list.MakeEmpty();
}

void SortSections(TList<note_section_harm*>* sections)
{
    sections->Sort(SectionFirst);
}

// The second modulo keeps negative notes in 0 to 11: -1 gives 11, where a plain % would give -1.
int PitchClassOfNote(int note)
{
    return ((note % 12) + 12) % 12;
}

// Splits s at s->start + d; the second half is returned (the caller owns it).
note_section_harm* SplitSection(note_section_harm* s, int d)
{
    const int p = s->start + d;
    auto* t = new note_section_harm(p, s->length - d);
    s->length = d;
    TList<note_desc*> kept;
    for (note_desc* record : s->notes)
    {
        if (record->start >= p)
        {
            t->notes.AddItem(record);
            continue;
        }
        // Widened to 64 bits because start plus length could overflow 32.
        const int64_t end = static_cast<int64_t>(record->start) + record->length;
        if (end >= p)
        {
            // A note sounding across the cut becomes two records. With a section at 0 cut at 512,
            // a note at 256 of length 512 keeps 256 ticks here, and the copy starts at 512 with
            // the other 256. The copy's note_start still holds the original onset, which mode 3 of
            // SimplifyNoteList relies on to tell held notes from new ones.
            auto* copy = new note_desc(*record);
            copy->start = p;
            copy->length = static_cast<int32_t>(end - p);
            record->length = p - record->start;
            t->notes.AddItem(copy);
        }
        kept.AddItem(record);
    }
    // Records handed to t are no longer listed here, so each is deleted by one section only.
    s->notes = kept;
    return t;
}

// Gives the offset in ticks at which a measure is cut, on a beat and at or just past the middle
// for 4 to 12 beats. In 7/8 a beat is 128 ticks, so the cut falls at 512 of 896. Other numerators,
// 13 and above included, cut after two beats.
int SplitPoint(Signature signature)
{
    const int h = HarmonizerBeat(signature);
    switch (signature.numerator)
    {
    case 5:
    case 6:
        return 3 * h;
    case 7:
    case 8:
        return 4 * h;
    case 9:
    case 10:
        return 5 * h;
    case 11:
    case 12:
        return 6 * h;
    default:
        return 2 * h;
    }
}

// Gives the time of each section without notes to a neighbour, so the sections still cover the
// same span. It needs them sorted and adjoining. A lone empty section stays, so a list that had
// sections never becomes empty.
void MergeEmptySections(TList<note_section_harm*>* sections)
{
    int i = 0;
    while (i < sections->CountItems())
    {
        note_section_harm* s = sections->ItemAtFast(i);
        if (!s->notes.IsEmpty())
        {
            i++;
            continue;
        }
        if (i > 0)
        {
            sections->ItemAtFast(i - 1)->length += s->length;
            // The index stays put, because the following section has just moved into this place.
            delete sections->RemoveItem(i);
        }
        else if (sections->CountItems() > 1)
        {
            // An empty first section has nothing before it, so the next one grows backwards: 0 to
            // 1024 empty and 1024 to 2048 filled become one section at 0 of length 2048.
            note_section_harm* next = sections->ItemAtFast(1);
            next->start -= s->length;
            next->length += s->length;
            delete sections->RemoveItem(0);
        }
        else
        {
            i++;
        }
    }
}

void RemoveNoteAt(note_section_harm* s, int index)
{
    delete s->notes.RemoveItem(index);
}

// Expects the notes sorted with the largest percent first. The more notes there are, the smaller
// the share that is enough to stay; from five notes on, the limit is relative to the strongest.
void RemoveWeakNotes(note_section_harm* s)
{
    const int c = s->notes.CountItems();
    auto percentAt = [s](int i) { return s->notes.ItemAtFast(i)->percent; };
    if (c == 2)
    {
        if (percentAt(1) < 0.25f)
            RemoveNoteAt(s, 1);
    }
    else if (c == 3)
    {
        // Index 2 is tested before index 1, so a removal never shifts a note still to be tested.
        // Shares of 0.7, 0.15 and 0.15 leave only the first.
        if (percentAt(2) < 0.2f)
            RemoveNoteAt(s, 2);
        if (percentAt(1) < 0.2f)
            RemoveNoteAt(s, 1);
    }
    else if (c == 4)
    {
        for (int i = 3; i >= 1; i--)
        {
            if (percentAt(i) <= 0.125f)
                RemoveNoteAt(s, i);
        }
    }
    else if (c >= 5)
    {
        // Read before the loop so that removals can't change it. A strongest share of 0.4 drops
        // everything at 0.1 or below.
        const float limit = 0.25f * percentAt(0);
        for (int i = c - 1; i >= 0; i--)
        {
            if (percentAt(i) <= limit)
                RemoveNoteAt(s, i);
        }
    }
}
} // namespace

// ---- Records and sections ----

void DeleteNoteList(TList<note_desc*>* list)
{
    if (list == nullptr)
        return;
    DeleteRecords(*list);
    delete list;
}

// Deletes the sections but leaves the list object to the caller, unlike DeleteNoteList, which
// deletes the list as well.
void DeleteSectionList(TList<note_section_harm*>* sections)
{
    if (sections == nullptr)
        return;
    for (note_section_harm* s : *sections)
        delete s;
    sections->MakeEmpty();
}

note_section_harm::note_section_harm(const note_section_harm& other)
    : start(other.start), length(other.length), chord(other.chord)
{
    CopyNotesFrom(other);
}

note_section_harm& note_section_harm::operator=(const note_section_harm& other)
{
    // Without this test, self-assignment would delete the records it is about to copy.
    if (this == &other)
        return *this;
    start = other.start;
    length = other.length;
    chord = other.chord;
    DeleteRecords(notes);
    DeleteRecords(joined_notes);
    CopyNotesFrom(other);
    return *this;
}

note_section_harm::~note_section_harm()
{
    DeleteRecords(notes);
    DeleteRecords(joined_notes);
}

// Copies each record rather than its pointer, since both sections delete their own. It appends, so
// the lists must be empty beforehand.
void note_section_harm::CopyNotesFrom(const note_section_harm& other)
{
    for (note_desc* record : other.notes)
        notes.AddItem(new note_desc(*record));
    for (note_desc* record : other.joined_notes)
        joined_notes.AddItem(new note_desc(*record));
    m_mainNote = other.m_mainNote;
    m_mainNoteKnown = other.m_mainNoteKnown;
}

// Counts pitch classes by number of records, not by length, and skips notes outside 0 to 127.
// Notes 60, 72 and 64 return 2, with histogram[0] at 2 and histogram[4] at 1. A histogram, when
// given, must hold 12 values.
int note_section_harm::CountUniqueNotes(short* histogram) const
{
    short counts[12] = {};
    for (note_desc* record : notes)
    {
        if (record->note >= 0 && record->note <= 127)
            counts[record->note % 12]++;
    }
    int classes = 0;
    for (int i = 0; i < 12; i++)
    {
        if (counts[i] > 0)
            classes++;
        if (histogram != nullptr)
            histogram[i] = counts[i];
    }
    return classes;
}

// Compares pitch classes, so octaves don't matter. Classes {0, 4, 7} against {0, 5, 9} give 2 only
// here, 2 only there and a return of 4. A null section counts as one without notes.
int note_section_harm::CountDifferentUniqueNotes(note_section_harm* other, int* onlyHere,
                                                 int* onlyThere) const
{
    short here[12];
    short there[12] = {};
    CountUniqueNotes(here);
    if (other != nullptr)
        other->CountUniqueNotes(there);
    int a = 0;
    int b = 0;
    for (int i = 0; i < 12; i++)
    {
        if (here[i] > 0 && there[i] == 0)
            a++;
        if (there[i] > 0 && here[i] == 0)
            b++;
    }
    if (onlyHere != nullptr)
        *onlyHere = a;
    if (onlyThere != nullptr)
        *onlyThere = b;
    return a + b;
}

// Merges records of the same exact note, adding up percent and length; start and velocity stay
// those of the first record found. The result is a snapshot: later changes to notes don't reach
// it.
void note_section_harm::GenerateJoinedNotesList()
{
    DeleteRecords(joined_notes);
    for (note_desc* record : notes)
    {
        note_desc* joined = nullptr;
        for (note_desc* j : joined_notes)
        {
            if (j->note == record->note)
            {
                joined = j;
                break;
            }
        }
        if (joined != nullptr)
        {
            joined->percent += record->percent;
            joined->length += record->length;
        }
        else
        {
            joined_notes.AddItem(new note_desc(*record));
        }
    }
    joined_notes.Sort(PercentFirst);
}

// Like GenerateJoinedNotesList, but octaves merge too, and the merged record keeps the note number
// of the first one found. The caller owns the list and its copies and frees them with
// DeleteNoteList.
TList<note_desc*>* note_section_harm::GenerateJoinedNotesListMod12() const
{
    auto* list = new TList<note_desc*>();
    for (note_desc* record : notes)
    {
        note_desc* joined = nullptr;
        for (note_desc* j : *list)
        {
            if (PitchClassOfNote(j->note) == PitchClassOfNote(record->note))
            {
                joined = j;
                break;
            }
        }
        if (joined != nullptr)
        {
            joined->percent += record->percent;
            joined->length += record->length;
        }
        else
        {
            list->AddItem(new note_desc(*record));
        }
    }
    list->Sort(PercentFirst);
    return list;
}

int note_section_harm::LengthClass() const
{
    if (length <= 256)
        return 256;
    if (length <= 512)
        return 512;
    return 1024;
}

// Multiplies percent in place, so a further call compounds the weights. The grid g is a quarter of
// the length class. For class 1024 it is 256: a snapped start of 0 gets 1.4, 256 gets 0.9, 512
// gets 1.3, 768 gets 1.0, and one off the grid about 0.4.
void note_section_harm::ApplyWeights(int lengthClass)
{
    const int g = lengthClass == 256 ? 64 : lengthClass == 512 ? 128 : 256;
    static const float kFactors[4] = {1.4f, 0.9f, 1.3f, 1.0f};
    int lowest = 127;
    int highest = 0;
    for (note_desc* record : notes)
    {
        const int p = Snap(record->start, _16th(1));
        if (p % g != 0)
            record->percent *= 0.39999998f;
        else
            record->percent *= kFactors[((p / g) % 4 + 4) % 4];
        // Starts are absolute ticks and may be negative; the added 4 keeps the index within the
        // table.
        if (record->note < lowest)
            lowest = record->note;
        if (record->note > highest)
            highest = record->note;
    }
    for (note_desc* record : notes)
    {
        // A note that is both lowest and highest is still raised only once.
        if (record->note == lowest || record->note == highest)
            record->percent *= 1.2f;
    }
}

void note_section_harm::DropIrrelevantNotes()
{
    ApplyWeights(LengthClass());
    TList<note_desc*>* classes = GenerateJoinedNotesListMod12();
    // The classes are sorted strongest first, so the loop works from the weakest end and stops at
    // three; a section with three classes or fewer loses nothing.
    int remaining = classes->CountItems();
    while (remaining > 3)
    {
        const int note = classes->ItemAtFast(remaining - 1)->note;
        for (int i = notes.CountItems() - 1; i >= 0; i--)
        {
            if (notes.ItemAtFast(i)->note == note)
                RemoveNoteAt(this, i);
        }
        remaining--;
    }
    DeleteNoteList(classes);
    // The removals and new weights can change which note leads, so MainNote must work it out
    // again.
    m_mainNoteKnown = false;
}

// Returns the note number standing for the heaviest pitch class, or -1 for a section without
// notes. With two or more notes the first call also reweights percent through ApplyWeights; the
// cached result keeps repeated calls from doing so again.
int note_section_harm::MainNote()
{
    if (m_mainNoteKnown)
        return m_mainNote;
    m_mainNoteKnown = true;
    m_mainNote = -1;
    if (notes.IsEmpty())
        return m_mainNote;
    if (notes.CountItems() == 1)
    {
        m_mainNote = notes.ItemAtFast(0)->note;
        return m_mainNote;
    }
    ApplyWeights(LengthClass());
    TList<note_desc*>* classes = GenerateJoinedNotesListMod12();
    m_mainNote = classes->ItemAtFast(0)->note;
    DeleteNoteList(classes);
    return m_mainNote;
}

// ---- Comparators ----

int sort_note_desc_by_percent(const void* a, const void* b)
{
    const note_desc* x = *static_cast<note_desc* const*>(a);
    const note_desc* y = *static_cast<note_desc* const*>(b);
    const int px = static_cast<int>(x->percent * 1000.0f);
    const int py = static_cast<int>(y->percent * 1000.0f);
    if (px != py)
        return px > py ? -1 : 1;
    if (x->start != y->start)
        return x->start < y->start ? -1 : 1;
    return 0;
}

// Puts later starts first, the reverse of sort_by_note_section_position.
int sort_note_desc_by_position(const void* a, const void* b)
{
    const note_desc* x = *static_cast<note_desc* const*>(a);
    const note_desc* y = *static_cast<note_desc* const*>(b);
    if (x->start != y->start)
        return x->start > y->start ? -1 : 1;
    return 0;
}

int sort_by_note_section_position(const void* a, const void* b)
{
    const note_section_harm* x = *static_cast<note_section_harm* const*>(a);
    const note_section_harm* y = *static_cast<note_section_harm* const*>(b);
    if (x->start != y->start)
        return x->start < y->start ? -1 : 1;
    return 0;
}

// ---- Cutting and reshaping ----

int HarmonizerBeat(Signature signature)
{
    const int n = signature.numerator;
    const int d = signature.denominator;
    const bool validDenominator = d == 1 || d == 2 || d == 4 || d == 8 || d == 16;
    if (n >= 1 && n <= 16 && validDenominator)
        return 1024 / d;
    return 256;
}

int HarmonizerMeasure(Signature signature)
{
    // A numerator of 0 would make a measure of no ticks and the cutting
    // would never advance.
    if (signature.numerator < 1)
        return 4 * HarmonizerBeat(Signature(4, signature.denominator));
    // For example, 3/4 gives 3 * 256 = 768 ticks and 6/8 gives 6 * 128 = 768.
    return signature.numerator * HarmonizerBeat(signature);
}

// Appends one section per measure to the list, whose owner must delete them. Measures are counted
// from start_tick, not from the phrase's own position.
void ConvertPhraseToList(PhraseInstance* melody, TList<note_section_harm*>* sections,
                         Signature signature, int start_tick)
{
    if (melody == nullptr || sections == nullptr)
        return;
    const int64_t measure = HarmonizerMeasure(signature);
    const int64_t position = melody->Position();
    int64_t sectionStart = start_tick;
    // Skips whole measures before the phrase but stays on the grid: with start_tick 0, measure
    // 1024 and position 2500, the first section starts at 2048.
    if (position > sectionStart)
        sectionStart += (position - sectionStart) / measure * measure;
    const int64_t end = position + melody->Length();
    const PhraseNoteList& list = melody->renderedNotes;
    const int count = list.CountEvents();
    // One walk over the notes: a measure takes every playable note before
    // the first one that starts after it, unless that note ended before the
    // measure. Notes that end inside a measure can reach no later one, so
    // only those still sounding stay for the next (in list order).
    std::vector<int> sounding;
    int next = 0;
    for (int made = 0; sectionStart <= end && made < kMaxSections; made++)
    {
        // Positions are computed in 64 bits but stored in 32, so cutting stops before a section's
        // end would no longer fit.
        if (sectionStart + measure > INT32_MAX)
            break;
        auto* section =
            new note_section_harm(static_cast<int>(sectionStart), static_cast<int>(measure));
        const int64_t sectionEnd = sectionStart + measure;
        for (; next < count; next++)
        {
            const PhraseNoteEvent& event = list.EventAt(next);
            // Tested before the position check, so an unplayable note is passed over and can't end
            // the walk.
            if (event.renderedNote < 0 || event.renderedNote > 127)
                continue;
            if (position + event.start >= sectionEnd)
                break;
            sounding.push_back(next);
        }
        size_t kept = 0;
        for (const int i : sounding)
        {
            const PhraseNoteEvent& event = list.EventAt(i);
            const int64_t absStart = position + event.start;
            const int64_t noteEnd = absStart + event.length;
            if (noteEnd <= sectionStart)
                continue;
            auto* record = new note_desc();
            record->note = event.renderedNote;
            record->velocity = event.velocityLevel;
            const int64_t from = absStart > sectionStart ? absStart : sectionStart;
            record->start = static_cast<int32_t>(from);
            // The length runs to the note's real end, even past the measure. With measures of
            // 1024, a note at 768 of length 512 gives a record of 512 in the first section and one
            // of 256 at 1024 in the second, both with note_start 768.
            record->length = static_cast<int32_t>(noteEnd - from);
            record->note_start = static_cast<int32_t>(absStart);
            record->note_length = event.length;
            record->percent = static_cast<float>(record->length) / static_cast<float>(measure);
            record->event_index = i;
            section->notes.AddItem(record);
            // Compacts the vector while it is being read; kept never overtakes the reading
            // position, so no unread index is overwritten.
            if (noteEnd > sectionEnd)
                sounding[kept++] = i;
        }
        sounding.resize(kept);
        sections->AddItem(section);
        sectionStart = sectionEnd;
    }
}

// Mode 1 splits measures whose halves differ in harmony, mode 2 splits wherever the cut fits, and
// mode 3 joins sections in which no note begins; 1 and 2 need a numerator of at least 4. The
// filtering below runs in every mode.
void SimplifyNoteList(TList<note_section_harm*>* sections, int mode, Scale* scale,
                      Signature signature)
{
    if (sections == nullptr)
        return;
    const int n = signature.numerator;
    const int d = SplitPoint(signature);
    bool mergeEmpty = true;
    if (mode == 1 && n >= 4)
    {
        // New halves wait here because adding to the list while iterating over it would disturb
        // the loop.
        TList<note_section_harm*> aside;
        for (note_section_harm* s : *sections)
        {
            if (d <= 0 || d >= s->length)
                continue;
            // SplitSection changes its argument, so the cut is tried on a copy. It is kept only if
            // each half has a pitch class the other lacks; otherwise the original stays whole.
            note_section_harm trial(*s);
            note_section_harm* second = SplitSection(&trial, d);
            int here = 0;
            int there = 0;
            trial.CountDifferentUniqueNotes(second, &here, &there);
            if (here > 0 && there > 0)
            {
                *s = trial;
                aside.AddItem(second);
            }
            else
            {
                delete second;
            }
        }
        for (note_section_harm* s : aside)
            sections->AddItem(s);
        SortSections(sections);
    }
    else if (mode == 2 && n >= 4)
    {
        // The count is taken first, so the halves appended in the loop aren't split again.
        const int count = sections->CountItems();
        for (int i = 0; i < count; i++)
        {
            note_section_harm* s = sections->ItemAtFast(i);
            if (d > 0 && d < s->length)
                sections->AddItem(SplitSection(s, d));
        }
        SortSections(sections);
    }
    else if (mode == 3)
    {
        // The join loop already absorbs empty sections after the first, since a section without
        // notes has none that begins in it.
        mergeEmpty = false;
        int i = 1;
        while (i < sections->CountItems())
        {
            note_section_harm* s = sections->ItemAtFast(i);
            bool begins = false;
            for (note_desc* record : s->notes)
            {
                // note_start is the original onset, so a note held over from an earlier measure
                // doesn't count as beginning here.
                if (record->note_start >= s->start)
                {
                    begins = true;
                    break;
                }
            }
            if (begins)
            {
                i++;
                continue;
            }
            note_section_harm* before = sections->ItemAtFast(i - 1);
            before->length += s->length;
            for (note_desc* record : s->notes)
                before->notes.AddItem(record);
            // The records now belong to the section before; emptying the list keeps the destructor
            // from deleting them.
            s->notes.MakeEmpty();
            before->notes.Sort(PositionFirst);
            delete sections->RemoveItem(i);
        }
    }
    if (mergeEmpty)
        MergeEmptySections(sections);

    // Shares are taken before the scale filter, so notes outside the scale still lower those of
    // the rest: lengths 600 and 200 give 0.75 and 0.25 even if the first is then removed. The sort
    // must come before RemoveWeakNotes, which reads by rank.
    for (note_section_harm* s : *sections)
    {
        int64_t sum = 0;
        for (note_desc* record : s->notes)
            sum += record->length;
        for (note_desc* record : s->notes)
            record->percent =
                sum > 0 ? static_cast<float>(record->length) / static_cast<float>(sum) : 0.0f;
        s->notes.Sort(PercentFirst);
        for (int i = s->notes.CountItems() - 1; i >= 0; i--)
        {
            // With a null scale every note is removed, and the sections collapse into a single
            // empty one.
            if (scale == nullptr || !scale->IncludesNote(s->notes.ItemAtFast(i)->note))
                RemoveNoteAt(s, i);
        }
        RemoveWeakNotes(s);
    }
    // The filtering may have emptied more sections, so this runs in mode 3 too, and before the
    // joined lists are built.
    MergeEmptySections(sections);
    for (note_section_harm* s : *sections)
        s->GenerateJoinedNotesList();
}
