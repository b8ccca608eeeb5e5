/*
 * Stores scales as database records, each record's object being one Scale, and finds the scales
 * that suit a chord, a chord progression or a note histogram. ReadRecord and WriteRecord convert
 * between a property list and a Scale, and the rest reaches the object through StoredScale. The
 * searches try a copy of each candidate on all twelve roots and hand out copies, so the stored
 * scales stay as they were loaded. Lookups by name return the stored object itself or copy it into
 * the caller's.
 */
#include "ScaleDB.h"

#include "DatabaseErrors.h"
#include "PropertyList.h"
#include "Record2.h"
#include "RecordMenus.h"
#include "Scale.h"
#include "TagList.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

ScaleDB* scale_database = nullptr;

namespace
{
// Penalties start below this ceiling; a histogram whose misses reach it
// fits no scale.
constexpr long long kPenaltyCeiling = 1LL << 52;

// Reads every value of an integer list item; keeps at most the twelve a
// scale can hold and returns how many it kept.
int ReadValues(PropertyList* list, const char* key, short* out)
{
    int kept = 0;
    int value = 0;
    // Values past the twelfth are still read but dropped, so a longer item cannot overrun out.
    for (int i = 0; list->GetInt32(key, &value, i) == 0; i++)
    {
        if (kept < Scale::kMaxNotes)
            out[kept++] = static_cast<short>(value);
    }
    return kept;
}

// The "intervals" form: steps between successive notes from 0. It ends at a
// note of 12 or more, at the end of the list (dropping the last note, so the
// scale has as many notes as values were read) or after eleven steps.
int ReadIntervals(PropertyList* list, short* out)
{
    int count = 1;
    int previous = 0;
    out[0] = 0;
    for (int i = 0; i < Scale::kMaxNotes - 1; i++)
    {
        int step = 0;
        // With steps 2 2 1 the notes 0 2 4 5 are written, the read at i = 3 fails and 3 is
        // returned, leaving 0 2 4. With no steps at all this returns 0, which ReadRecord takes as
        // an unreadable record.
        if (list->GetInt32("intervals", &step, i) != 0)
            return i;
        // Added in 64 bits, so that a huge step reaches the test below instead of overflowing an
        // int.
        const long long next = static_cast<long long>(previous) + step;
        // Steps 2 2 1 2 2 2 1 end here: 11 + 1 is 12, and the seven notes 0 2 4 5 7 9 11 are kept.
        if (next >= 12)
            break;
        out[count++] = static_cast<short>(next);
        previous = static_cast<int>(next);
    }
    return count;
}

// One object made on first use and shared by all callers; it must be neither changed nor deleted
// through the result.
Scale& SharedEmptyScale()
{
    static Scale empty;
    return empty;
}

// Notes beyond the set do not matter, so one scale can pass for several sets.
bool ContainsAll(const Scale& scale, std::initializer_list<short> set)
{
    for (short value : set)
    {
        if (!scale.IncludesNoteInNotesArray(value))
            return false;
    }
    return true;
}
} // namespace

ScaleDB::ScaleDB(const char* folder) : Database2(kDBNoFolderGroups)
{
    OpenLibraryFolder(folder, kUserFileName, kExtension, "*.taSCAL", kDBNoFolderGroups);
}

ScaleDB::~ScaleDB()
{
    // Written while the records still hold their scales, since WriteRecord takes the notes from
    // them.
    WriteDatabase();
    // Here, not in the base destructor, so that DeleteRecordObject is ours.
    RemoveAllRecords();
    if (scale_database == this)
        scale_database = nullptr;
}

// The cast relies on this class putting nothing but a Scale into a record's object. A null record
// gives null.
Scale* ScaleDB::StoredScale(const Record2* record)
{
    return record != nullptr ? static_cast<Scale*>(record->object) : nullptr;
}

// ---- Record hooks ----

int ScaleDB::ReadRecord(Record2* record, PropertyList* list)
{
    const int status = Database2::ReadRecord(record, list);
    if (status != 0)
        return status;
    PString scaleName;
    if (list->GetString("name", scaleName) != 0)
        return DB_SKIP_RECORD;

    short notes[Scale::kMaxNotes] = {};
    int count = ReadValues(list, "notes", notes);
    // The steps are only looked at when "notes" gave no value; where both are present, "notes"
    // wins.
    if (count == 0)
        count = ReadIntervals(list, notes);
    if (count <= 0)
        return DB_SKIP_RECORD;

    auto* scale = new (std::nothrow) Scale();
    if (scale == nullptr)
        return DB_SKIP_RECORD;
    scale->name = scaleName;
    scale->noteCount = count;
    std::copy(notes, notes + count, scale->notes);
    scale->nameAccordingToCount = ReadValues(list, "nameaccordingto", scale->nameAccordingTo);
    scale->noChordBaseCount = ReadValues(list, "nochordbase", scale->noChordBase);
    scale->PrepareMapping();

    // All checks that can fail lie above, so a record that is skipped keeps the object it had. The
    // old scale is freed before its pointer is overwritten.
    DeleteRecordObject(record);
    record->object = scale;
    record->name = scale->name;
    return 0;
}

int ScaleDB::WriteRecord(Record2* record, PropertyList* list)
{
    if (record == nullptr || list == nullptr)
        return DB_NO_RECORD_WRITER;
    const Scale* scale = StoredScale(record);
    // A record without scale is still written, with its own name and without the three number
    // lists.
    list->AddString("name", scale != nullptr ? scale->name.String() : record->name.String());
    if (scale != nullptr)
    {
        // The limit keeps a count above twelve from reading past the array; the two lists below
        // are treated the same way.
        for (int i = 0; i < std::min<int>(scale->noteCount, Scale::kMaxNotes); i++)
            list->AddInt32("notes", scale->notes[i]);
        for (int i = 0; i < std::min<int>(scale->nameAccordingToCount, Scale::kMaxNotes); i++)
            list->AddInt32("nameaccordingto", scale->nameAccordingTo[i]);
        for (int i = 0; i < std::min<int>(scale->noChordBaseCount, Scale::kMaxNotes); i++)
            list->AddInt32("nochordbase", scale->noChordBase[i]);
    }
    const char* group = RecordPhysicalOrVirtualGroup(record);
    if (group != nullptr && group[0] != 0)
        list->AddString("group2", group);
    if (record->tags != nullptr)
    {
        // The keys written above, and the lists this writer never writes, do
        // not come back from the tags.
        for (const char* key : {"name", "notes", "intervals", "additionalnotes", "nameaccordingto",
                                "nochordbase", "group2", "group"})
        {
            // Repeats because a key may occur more than once. The tags are taken out of the record
            // itself, not out of a copy, and this must happen before the base writer runs.
            while (record->tags->FindExactTagIndex(key) >= 0)
                record->tags->RemoveTag(key);
        }
    }
    Database2::WriteRecord(record, list);
    return 0;
}

void ScaleDB::WriteHeaderComments(PropertyList* list)
{
    if (list == nullptr)
        return;
    list->AddComment("Scale Database");
    list->AddComment("#format: name=<scale name>; notes=<list of notes 0..11]; "
                     "[additionalnotes=<list of additional notes dispayed as relative to notes "
                     "degree>;] [nochordbase=<list of notes that won't be displayed as chord root "
                     "notes>;]");
}

void ScaleDB::DeleteRecordObject(Record2* record)
{
    if (record == nullptr)
        return;
    // The object is held as void*, so it must be deleted through its real type. Clearing the
    // pointer makes a second call do nothing.
    delete StoredScale(record);
    record->object = nullptr;
}

bool ScaleDB::SynthesizeToken(Record2* record, const char* token, char* out, int outSize)
{
    const Scale* scale = StoredScale(record);
    if (scale == nullptr || token == nullptr || out == nullptr || outSize <= 0)
        return false;
    if (std::strcmp(token, "notecount") == 0)
    {
        std::snprintf(out, static_cast<size_t>(outSize), "%d", scale->noteCount);
        return true;
    }
    if (std::strcmp(token, "scalekind") != 0)
        return false;
    int kind = 0;
    // Each set has a bit of its own and the matches add up: a scale holding 0 2 4 5 7 8 9 11
    // contains the first two sets and gives 1 + 2 = 3. The value 64 stands alone, for a scale that
    // contains none of the six.
    if (ContainsAll(*scale, {0, 2, 4, 5, 7, 9, 11}))
        kind |= 1;
    if (ContainsAll(*scale, {0, 2, 4, 5, 7, 8, 11}))
        kind |= 2;
    if (ContainsAll(*scale, {0, 2, 4, 5, 7, 8, 10}))
        kind |= 4;
    if (ContainsAll(*scale, {0, 2, 3, 5, 7, 8, 10}))
        kind |= 8;
    if (ContainsAll(*scale, {0, 2, 3, 5, 7, 8, 11}))
        kind |= 16;
    if (ContainsAll(*scale, {0, 2, 3, 5, 7, 9, 11}))
        kind |= 32;
    std::snprintf(out, static_cast<size_t>(outSize), "%d", kind != 0 ? kind : 64);
    return true;
}

// ---- Records ----

Record2* ScaleDB::AddScale(Scale* scale, const char* group, bool builtIn)
{
    // The scale belongs to this method from here on, also on failure: when memory runs out it is
    // deleted with the rest, and the caller must not use it after a null result.
    if (scale == nullptr)
        return nullptr;
    auto* record = new (std::nothrow) Record2();
    auto* tags = new (std::nothrow) TagList();
    if (record == nullptr || tags == nullptr)
    {
        delete record;
        delete tags;
        delete scale;
        return nullptr;
    }
    record->object = scale;
    record->name = scale->name;
    record->tags = tags;
    return AdoptNewRecord(record, group, builtIn);
}

Scale* ScaleDB::GetRecordObject(Record2* record) const
{
    // HoldsRecord is asked first, so the record is only dereferenced once it is known to be in
    // this database. A foreign or empty record gives the shared empty scale, never null.
    if (HoldsRecord(record) && record->object != nullptr)
        return StoredScale(record);
    return &SharedEmptyScale();
}

Scale* ScaleDB::ScaleAt(int index) const
{
    if (index < 0 || index >= CountPhysicalRecords())
        return nullptr;
    // The result still belongs to its record; it is null for an index out of range.
    return StoredScale(PhysicalRecordAt(index));
}

int ScaleDB::FindScale(const char* name, Scale* scale) const
{
    return FindScale(name, nullptr, scale);
}

int ScaleDB::FindScale(const char* name, const char* group, Scale* scale) const
{
    if (name == nullptr)
        return -1;
    const Scale* stored = StoredScale(FindRecordByNameAndGroup(name, group, nullptr));
    if (stored == nullptr)
        return -1;
    // The caller's scale is written only on success; with a null scale the call merely tells
    // whether the name exists.
    if (scale != nullptr)
        *scale = *stored;
    return 0;
}

Scale* ScaleDB::FindScale(const char* name, bool wantEmpty) const
{
    Scale* stored =
        name != nullptr ? StoredScale(FindRecordByNameAndGroup(name, nullptr, nullptr)) : nullptr;
    // With wantEmpty the caller can use the result without a null test, but cannot tell from the
    // pointer alone that the name is missing.
    if (stored == nullptr && wantEmpty)
        return &SharedEmptyScale();
    return stored;
}

// ---- Scales of chords ----

void ScaleDB::GetAllScalesForChord(const BasicChord* chord, TList<Scale*>* list,
                                   bool majorMinorOnly, bool addNone) const
{
    // New finds are appended and the list is not emptied, so a caller who wants this chord's
    // scales alone must pass an empty one.
    if (list == nullptr)
        return;
    // Every root is tried on a copy: the stored scales keep their roots.
    auto addFitting = [&](const Scale* stored)
    {
        Scale candidate(*stored);
        for (short root = 0; root < 12; root++)
        {
            candidate.SetBaseNote(root);
            if (!candidate.IncludesChord(chord))
                continue;
            // Every fitting root gets a copy of its own, so one stored scale can add up to twelve
            // entries that differ in their root.
            auto* copy = new (std::nothrow) Scale(candidate);
            if (copy != nullptr)
                list->AddItem(copy);
        }
    };
    if (majorMinorOnly)
    {
        for (const char* key : {"Major", "Minor"})
        {
            // A name the database lacks is passed over.
            if (const Scale* stored = FindScale(key, false))
                addFitting(stored);
        }
    }
    else
    {
        for (int i = 0; i < CountPhysicalRecords(); i++)
        {
            const Scale* stored = StoredScale(PhysicalRecordAt(i));
            if (stored == nullptr)
                break;
            // The full search is not a superset of the major and minor one: it leaves out those
            // sets as well as the two scales named here.
            if (stored->name == "None" || stored->name == "Chromatic" ||
                stored->IsMajorOrMinorSet() != 0)
                continue;
            addFitting(stored);
        }
    }
    // Counts the whole list, including entries from before the call, so "None" is added only when
    // nothing at all is in it.
    if (list->CountItems() == 0 && addNone)
    {
        if (const Scale* none = FindScale("None", false))
        {
            auto* copy = new (std::nothrow) Scale(*none);
            if (copy != nullptr)
                list->AddItem(copy);
        }
    }
}

void ScaleDB::GetAllScalesForChordProgression(const TList<BasicChord*>* chords,
                                              TObjectList<Scale*>* list, bool majorMinorOnly,
                                              bool addNone) const
{
    // Without chords the list stays untouched, and "None" is not added either.
    if (chords == nullptr || list == nullptr || chords->CountItems() == 0)
        return;
    // The first chord supplies the candidates and each later chord removes those it does not
    // share. "None" is held back until the end, as it would otherwise be compared like a fitting
    // scale.
    GetAllScalesForChord(chords->ItemAt(0), list, majorMinorOnly, false);
    TObjectList<Scale*> forChord;
    for (int c = 1; c < chords->CountItems(); c++)
    {
        // Needed before each chord because the search appends; leftovers of the previous chord
        // would make scales seem to fit this one.
        forChord.MakeEmpty();
        GetAllScalesForChord(chords->ItemAt(c), &forChord, majorMinorOnly, false);
        // Runs backwards, so that a removal only moves entries already examined.
        for (int i = list->CountItems() - 1; i >= 0; i--)
        {
            const Scale* kept = list->ItemAt(i);
            bool alsoFits = false;
            for (const Scale* other : forChord)
            {
                // The two lists hold separate copies, so equality goes by name and root, not by
                // pointer.
                if (other->name == kept->name && other->baseNote == kept->baseNote)
                {
                    alsoFits = true;
                    break;
                }
            }
            if (!alsoFits)
                list->RemoveItem(i);
        }
    }
    if (list->CountItems() == 0 && addNone)
    {
        if (const Scale* none = FindScale("None", false))
        {
            auto* copy = new (std::nothrow) Scale(*none);
            if (copy != nullptr)
                list->AddItem(copy);
        }
    }
}

// ---- Scales of a histogram ----

long long ScaleDB::Penalty(const Scale& scale, const long long* counts)
{
    // Sums the counts of the notes outside the scale; zero means that each counted note lies in
    // it. With 10 on note 0, 5 on 4 and 3 on 6, a scale that includes 0 and 4 but not 6 gets
    // penalty 3. The counts must have twelve entries.
    long long penalty = 0;
    for (short pc = 0; pc < 12; pc++)
    {
        if (scale.IncludesNote(pc))
            continue;
        // Saturates: huge counts must not wrap into a small penalty.
        if (__builtin_add_overflow(penalty, counts[pc], &penalty))
            penalty = counts[pc] > 0 ? INT64_MAX : INT64_MIN;
    }
    return penalty;
}

void ScaleDB::GetBestScalesForNoteList64(const long long* counts, TList<Scale*>* list,
                                         scale_kind kind, const int32_t* /*rootWeights*/) const
{
    if (list == nullptr)
        return;
    // Must come before the search: the loop below deletes what it finds in the list, which may
    // only be copies made by this call.
    list->MakeEmpty();
    if (counts == nullptr)
        return;
    long long best = kPenaltyCeiling;
    for (int i = 0; i < CountPhysicalRecords(); i++)
    {
        const Scale* stored = StoredScale(PhysicalRecordAt(i));
        if (stored == nullptr)
            break;
        if (!Scale::IsScaleFitsScaleKind(stored, kind))
            continue;
        Scale candidate(*stored);
        for (short root = 0; root < 12; root++)
        {
            candidate.SetBaseNote(root);
            const long long penalty = Penalty(candidate, counts);
            // Equal penalties are collected and a smaller one starts the list anew: after 5, 3, 3,
            // 4 the two candidates with 3 remain.
            if (penalty > best)
                continue;
            if (penalty < best)
            {
                // The entries found so far were ours.
                for (Scale* worse : *list)
                    delete worse;
                list->MakeEmpty();
                best = penalty;
            }
            auto* copy = new (std::nothrow) Scale(candidate);
            if (copy != nullptr)
                list->AddItem(copy);
        }
    }
}

void ScaleDB::GetBestScaleForNoteList64(const long long* counts, Scale* scale, scale_kind kind,
                                        const int32_t* rootWeights) const
{
    // Remains the result, as a default Scale, when counts is null or no stored scale is of the
    // wanted kind.
    Scale best;
    long long bestPenalty = kPenaltyCeiling;
    for (int i = 0; counts != nullptr && i < CountPhysicalRecords(); i++)
    {
        const Scale* stored = StoredScale(PhysicalRecordAt(i));
        if (stored == nullptr)
            break;
        if (!Scale::IsScaleFitsScaleKind(stored, kind))
            continue;
        Scale candidate(*stored);
        for (short root = 0; root < 12; root++)
        {
            candidate.SetBaseNote(root);
            const long long penalty = Penalty(candidate, counts);
            // Among equals: without weights the last wins, with weights the
            // first of the greatest weight.
            bool better = penalty < bestPenalty;
            if (!better && penalty == bestPenalty)
            {
                // Guards the index into the twelve weights: a best scale whose root lies outside 0
                // to 11 is weighed as root 0.
                const int bestRoot = best.baseNote >= 0 && best.baseNote < 12 ? best.baseNote : 0;
                // If roots 0 and 7 tie with weights 1 and 5, root 7 replaces root 0; with equal
                // weights the earlier one stays.
                better = rootWeights == nullptr || rootWeights[root] > rootWeights[bestRoot];
            }
            if (better)
            {
                best = candidate;
                bestPenalty = penalty;
            }
        }
    }
    // Written in every case, so the caller's old value does not survive a search without result.
    if (scale != nullptr)
        *scale = best;
}

// ---- Menus ----

namespace
{

RecordMenuOptions ScaleMenuOptions(const ScaleDB* db)
{
    RecordMenuOptions options;
    // The message's "object" comes from GetRecordObject, so a record without a scale passes on the
    // shared empty one instead of null. The captured pointer must stay valid as long as the
    // options are used, which here is one menu call.
    options.objectOf = [db](Record2* record)
    { return static_cast<void*>(db->GetRecordObject(record)); };
    return options;
}

} // namespace

void ScaleDB::PrepareMenuItems(MenuModel* menu, uint32_t what, const char* current, int mode,
                               const PMessage* message) const
{
    PrepareRecordMenuItems(*this, menu, what, current, mode, message, ScaleMenuOptions(this));
}

void ScaleDB::AddSubgroupsToPopup(MenuModel* menu, const char* groupPath, const PMessage* message,
                                  const char* current) const
{
    AddRecordSubgroupsToMenu(*this, menu, groupPath, message, current, ScaleMenuOptions(this));
}
