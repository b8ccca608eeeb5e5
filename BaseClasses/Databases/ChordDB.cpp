/*
 * Keeps chord shapes read from "*.taCHRD" text files as one BasicChord per record and answers
 * queries about them. Reading and writing go through the record hooks, which turn a property list
 * into a chord and back. Look-ups walk the physical records in order and identify a chord by name,
 * by 12-bit pitch mask or by a list of notes; others collect the chords that fit a scale, and the
 * menu code hands the records to shared helpers. Many searches set the base note of the stored
 * chords themselves as scratch state, so a stored chord's base note means nothing between calls,
 * and searches must not run concurrently.
 */
#include "ChordDB.h"

#include "BasicChord.h"
#include "DatabaseErrors.h"
#include "PitchClass.h"
#include "PropertyList.h"
#include "Record2.h"
#include "RecordMenus.h"
#include "Scale.h"
#include "TagList.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

// Not assigned by the constructor below; the destructor clears it only when it points to the
// database being destroyed, so destroying another instance leaves it alone.
ChordDB* chord_database = nullptr;
// Nonzero makes the any-root search of FindChordByMask try the chords with a seventh before the
// rest.
int32_t seventh_chord_has_higher_priority = 0;

namespace
{

constexpr const char* kUserFileName = "UserChords.taCHRD";
constexpr const char* kExtension = "taCHRD";
// The identifier keeps to the chord's note array.
constexpr int kMaxListNotes = BasicChord::kMaxNotes;

// Raising a mask by one semitone rotates it right within its 12 bits.
inline int RaiseMask(int mask)
{
    // Bit 0 wraps to bit 11, so 0x001 becomes 0x800 and 0x800 becomes 0x400. InversionRoot builds
    // its own sets the other way round, with bit 0 for pitch class 0, and raises them by rotating
    // left; the two kinds of mask must not be mixed.
    return ((mask & 1) << 11) | (mask >> 1);
}

BasicChord& SharedEmptyChord()
{
    // One writable object shared by every caller of GetRecordObject that has no chord of its own.
    // Changes made to it stay, so nothing should rely on its contents.
    static BasicChord empty;
    return empty;
}

// Interval names of the unknown-chord names, by semitones 0..22.
const char* const kIntervalNames[23] = {"R",  "b2", "2",  "b3", "3",  "4",   "b5",  "5",
                                        "#5", "6",  "b7", "7",  "8",  "b9",  "9",   "#9",
                                        "b11", "11", "#11", "12", "b13", "13", "#13"};

// Score of a candidate of the inversion pass: richer chords first, then a
// penalty for a different note count and one for a doubled pitch class.
int InversionScore(const BasicChord& chord, int count)
{
    const bool has7 = chord.HasExtensionNote(7);
    const bool has9 = chord.HasExtensionNote(9);
    const bool has11 = chord.HasExtensionNote(11);
    const bool has13 = chord.HasExtensionNote(13);
    int score;
    // Ninths and elevenths count only on top of a seventh: a chord with a ninth but no seventh
    // scores 6 or 5. Richness spans 5 to 13, a spread smaller than either penalty below, so it
    // only decides between candidates with equal penalties.
    if (has7 && has9 && has11)
        score = has13 ? 13 : 11;
    else if (has7 && has9)
        score = 9;
    else if (has7)
        score = 7;
    else
        score = chord.HasExtensionNote(6) ? 6 : 5;
    // For C E G C (four notes) the plain triad scores 5 - 20 = -15, while a four-note record 0 4 7
    // 12 scores 5 - 30 = -25 for its doubled root. The triad wins.
    if (chord.noteCount != count)
        score -= 20;
    int seen = 0;
    for (int i = 0; i < chord.noteCount; i++)
    {
        const int bit = 1 << PitchClass(chord.notes[i]);
        if (seen & bit)
        {
            // The penalty is taken once, however many notes are doubled.
            score -= 30;
            break;
        }
        seen |= bit;
    }
    return score;
}

// Octave offsets of every input note against every chord note, for a chord
// whose pitch classes equal the input's once raised by root. Written as the
// full-form inversion: per chord note a header with the count, the signed
// offsets, and a final 0. Entries that would not fit the 64-byte array are
// left out rather than written past it.
struct InversionLists
{
    // Not initialised here; BuildInversion fills it and always sets the final 0. A shift may be 0
    // too, so a reader must step from header to header by the counts and not stop at the first 0
    // byte.
    signed char bytes[BasicChord::kInversionSize];
    // Total and number of the shifts stored, from which FindChord_InversionLoop takes the average
    // octave.
    int sum = 0;
    int number = 0;
};

// Example: chord notes 0 4 7, base 60 and input 64 67 72 give the pitches 60, 64 and 67. Their
// shifts are +1, 0 and 0, so the bytes are 1 1 1 0 1 0 0, with sum 1 and number 3.
void BuildInversion(const BasicChord& chord, const unsigned char* notes, int count, int base,
                    InversionLists& out)
{
    int used = 0;
    for (int i = 0; i < chord.noteCount; i++)
    {
        const int pitch = base + chord.notes[i];
        signed char shifts[31];
        int k = 0;
        for (int j = 0; j < count && k < 31; j++)
        {
            // Equal pitch classes make the difference a multiple of 12, so the division is exact
            // for negative differences too and needs no rounding.
            if (PitchClass(notes[j]) == PitchClass(pitch))
                shifts[k++] = static_cast<signed char>((notes[j] - pitch) / 12);
        }
        // Room is needed for the header, the k shifts and the final 0. The loop ends here instead
        // of going on to the next chord note, because a list belongs to a chord note only by its
        // position, and a gap would shift the later ones onto the wrong notes.
        if (k == 0 || used + 1 + k + 1 > BasicChord::kInversionSize)
            break;
        out.bytes[used++] = static_cast<signed char>(k);
        for (int s = 0; s < k; s++)
        {
            out.bytes[used++] = shifts[s];
            out.sum += shifts[s];
            out.number++;
        }
    }
    out.bytes[used] = 0;
}

// Steps 1 and 2 of the inversion test: the lowest root at which the chord's
// pitch classes equal those of the notes, or -1.
int InversionRoot(const BasicChord& chord, const unsigned char* notes, int count)
{
    int noteSet = 0;
    for (int j = 0; j < count; j++)
        noteSet |= 1 << PitchClass(notes[j]);
    int chordSet = 0;
    for (int i = 0; i < chord.noteCount; i++)
        chordSet |= 1 << PitchClass(chord.notes[i]);
    // Rotation keeps the number of set bits, so sets of different size can never match and the
    // twelve trials are spared.
    if (__builtin_popcount(static_cast<unsigned>(noteSet)) !=
        __builtin_popcount(static_cast<unsigned>(chordSet)))
        return -1;
    for (int t = 0; t < 12; t++)
    {
        // Bits pushed past 11 come back at the bottom. Input 69 72 76 gives the set 0x211; the
        // chord 0 3 7 gives 0x089, which at t = 9 becomes 0x200 | 0x011 = 0x211, so the root is 9.
        // A symmetrical chord such as 0 4 8 matches at several roots, and the lowest is returned.
        const int raised = ((chordSet << t) | (chordSet >> (12 - t))) & 0xFFF;
        if (raised == noteSet)
            return t;
    }
    return -1;
}

// Stores the octave lists in the chord as text behind the "Custom@" prefix. The list must end with
// a 0 header, as BuildInversion leaves it.
void ApplyCustomVoicing(BasicChord& chord, const signed char* inversion)
{
    // Every shift takes at most four characters and a separator.
    char text[BasicChord::kInversionSize * 6];
    text[0] = 0;
    BasicChord::ConvertInversionToText(inversion, text);
    PString voicing("Custom@");
    voicing += text;
    chord.SetUniversalVoicing(voicing);
}

} // namespace

ChordDB::ChordDB(const char* folder) : Database2(kDBNoFolderGroups)
{
    OpenLibraryFolder(folder, kUserFileName, kExtension, "*.taCHRD", kDBNoFolderGroups);
}

ChordDB::~ChordDB()
{
    // Must come before the records are removed, since WriteRecord takes the names and notes from
    // the record objects.
    WriteDatabase();
    // Here, not in the base destructor, so that DeleteRecordObject is ours.
    RemoveAllRecords();
    if (chord_database == this)
        chord_database = nullptr;
}

// ---- Record hooks ----

int ChordDB::ReadRecord(Record2* record, PropertyList* list)
{
    // The base class reads first; the code below relies on record->tags being there afterwards.
    const int status = Database2::ReadRecord(record, list);
    if (status != 0)
        return status;
    auto* chord = new (std::nothrow) BasicChord();
    if (chord == nullptr)
        return DB_SKIP_RECORD;
    // Both keys are required. The record's previous object is still untouched at this point, so a
    // failed read leaves it in place.
    if (list->GetString("name", chord->name) != 0 ||
        list->GetString("shortname", chord->shortNames) != 0)
    {
        delete chord;
        return DB_SKIP_RECORD;
    }
    int value = 0;
    // Kinds are 0 (keyboard) and 1 (guitar); a negative one, which the
    // writer would leave out, is read as the default.
    if (list->GetInt32("kind", &value) == 0)
        chord->kind = static_cast<int8_t>(std::max<int8_t>(0, static_cast<int8_t>(value)));
    // At most the 32 notes a chord holds; further values are ignored.
    int taken = 0;
    // Counts every "notes" value, including those beyond the 32 kept, because it is also the index
    // at which "notes1" starts.
    int listed = 0;
    for (; list->GetInt32("notes", &value, listed) == 0; listed++)
    {
        if (taken < BasicChord::kMaxNotes)
            chord->notes[taken++] = static_cast<int16_t>(value);
    }
    // The older form counts from 1; it is read from the position after the
    // "notes" values, and values of 0 or less are skipped.
    for (int i = listed; list->GetInt32("notes1", &value, i) == 0; i++)
    {
        // A list of 1, 5, 8 in the older form is stored as 0, 4, 7.
        if (value > 0 && taken < BasicChord::kMaxNotes)
            chord->notes[taken++] = static_cast<int16_t>(value - 1);
    }
    chord->noteCount = taken;
    // Needs the notes and noteCount in place, so it follows both loops.
    chord->ComputeHarmony();
    char harmony[32];
    std::snprintf(harmony, sizeof(harmony), "%.3f", static_cast<double>(chord->harmony));
    // Derived data: the tag carries the computed value as text, and WriteRecord strips it so that
    // it is not saved as a property of the chord.
    record->tags->AddTag("_harmony", harmony);
    // The old object goes only now that the new chord is complete, so reading a record again
    // neither leaks nor loses it.
    DeleteRecordObject(record);
    record->object = chord;
    record->name = chord->name;
    return 0;
}

int ChordDB::WriteRecord(Record2* record, PropertyList* list)
{
    if (record == nullptr || list == nullptr)
        return DB_NO_RECORD_WRITER;
    const BasicChord* chord = static_cast<const BasicChord*>(record->object);
    if (chord != nullptr)
    {
        list->AddString("name", chord->name.String());
        list->AddString("shortname", chord->shortNames.String());
        // Kind 0 is the default on reading, so it is left out.
        if (chord->kind > 0)
            list->AddInt32("kind", chord->kind);
        for (int i = 0; i < chord->noteCount && i < BasicChord::kMaxNotes; i++)
            list->AddInt32("notes", chord->notes[i]);
    }
    else
    {
        // A record without a chord still keeps its name in the file, but ReadRecord skips it later
        // if it has no "shortname".
        list->AddString("name", record->name.String());
    }
    const char* group = RecordPhysicalOrVirtualGroup(record);
    // Written even when there is no group, as an empty string. The group is fetched before the
    // loop below removes the "group2" and "group" tags.
    list->AddString("group2", group != nullptr ? group : "");
    if (record->tags != nullptr)
    {
        // "notes1" too: the notes are written as "notes", and the older form
        // read again after them would add its offsets a second time.
        for (const char* key :
             {"name", "shortname", "notes", "notes1", "kind", "_harmony", "group2", "group"})
        {
            // A key can occur more than once, so removal repeats until none is left. This changes
            // the record's own tags, not a copy.
            while (record->tags->FindExactTagIndex(key) >= 0)
                record->tags->RemoveTag(key);
        }
    }
    Database2::WriteRecord(record, list);
    return 0;
}

void ChordDB::WriteHeaderComments(PropertyList* list)
{
    if (list == nullptr)
        return;
    list->AddComment("Chord Database");
    list->AddComment("format: name=<name>; shortname=<short name>; [kind=0(keyboard chord, "
                     "DEFAULT) or 1(guitar chord)]; notes=<list of notes, lowest is 0>}");
}

void ChordDB::DeleteRecordObject(Record2* record)
{
    if (record == nullptr)
        return;
    delete static_cast<BasicChord*>(record->object);
    // Cleared so that a second call, or a read that fills the record again, does not delete the
    // chord twice.
    record->object = nullptr;
}

// Produces the text of a computed token from the record's chord and returns false for a token it
// does not know or a record without a chord. Text longer than outSize - 1 characters is cut off.
bool ChordDB::SynthesizeToken(Record2* record, const char* token, char* out, int outSize)
{
    const BasicChord* chord =
        record != nullptr ? static_cast<const BasicChord*>(record->object) : nullptr;
    if (chord == nullptr || token == nullptr || out == nullptr || outSize <= 0)
        return false;
    const size_t size = static_cast<size_t>(outSize);
    if (std::strcmp(token, "chordkind") == 0)
    {
        // One power of two for the highest extension present, from 1 for none to 32 for a
        // thirteenth. Lower extensions are not required: a chord with a ninth but no seventh gives
        // 8 here, though InversionScore would not count that ninth.
        int kind = 1;
        if (chord->HasExtensionNote(13))
            kind = 32;
        else if (chord->HasExtensionNote(11))
            kind = 16;
        else if (chord->HasExtensionNote(9))
            kind = 8;
        else if (chord->HasExtensionNote(7))
            kind = 4;
        else if (chord->HasExtensionNote(6))
            kind = 2;
        std::snprintf(out, size, "%d", kind);
        return true;
    }
    if (std::strcmp(token, "notecount") == 0)
    {
        std::snprintf(out, size, "%d", chord->noteCount);
        return true;
    }
    if (std::strcmp(token, "aliases") == 0)
    {
        std::snprintf(out, size, "%s", chord->shortNames.String());
        return true;
    }
    if (std::strcmp(token, "harmony") == 0)
    {
        std::snprintf(out, size, "%.3f", static_cast<double>(chord->harmony));
        return true;
    }
    return false;
}

// ---- Records ----

BasicChord* ChordDB::GetRecordObject(Record2* record) const
{
    // The pointer is compared with the database's records before it is dereferenced, so one that
    // is no longer in the database is not followed. The cost is a linear search, and the result is
    // never null.
    for (int i = 0; record != nullptr && i < CountPhysicalRecords(); i++)
    {
        if (PhysicalRecordAt(i) == record && record->object != nullptr)
            return static_cast<BasicChord*>(record->object);
    }
    return &SharedEmptyChord();
}

BasicChord* ChordDB::ChordAt(int index) const
{
    // Null for a record without an object. The searches skip the null test because they stay below
    // CountChords.
    const Record2* record = PhysicalRecordAt(index);
    return record != nullptr ? static_cast<BasicChord*>(record->object) : nullptr;
}

int ChordDB::CountChords() const
{
    // Length of the leading run of records that have a chord, not the total: counting stops at the
    // first record without one. Every index below the result therefore gives a non-null ChordAt.
    int n = 0;
    while (n < CountPhysicalRecords() && PhysicalRecordAt(n)->object != nullptr)
        n++;
    return n;
}

// Takes ownership of chord: it becomes the new record's object, or is deleted when memory runs
// out, so the caller must not use it after a null result.
Record2* ChordDB::AddChord(BasicChord* chord, const char* group, bool builtIn)
{
    if (chord == nullptr)
        return nullptr;
    auto* record = new (std::nothrow) Record2();
    auto* tags = new (std::nothrow) TagList();
    if (record == nullptr || tags == nullptr)
    {
        delete record;
        delete tags;
        delete chord;
        return nullptr;
    }
    record->object = chord;
    record->name = chord->name;
    record->tags = tags;
    return AdoptNewRecord(record, group, builtIn);
}

// ---- Look-ups by name ----

int32_t ChordDB::FindChord(const char* name, BasicChord* chord)
{
    return FindChord(name, nullptr, chord);
}

int32_t ChordDB::FindChord(const char* name, const char* group, BasicChord* chord)
{
    if (name == nullptr)
        return -1;
    Record2* record = FindRecordByNameAndGroup(name, group, nullptr);
    if (record == nullptr || record->object == nullptr)
        return -1;
    // Without an output chord the call only tests whether the name exists.
    if (chord != nullptr)
        *chord = *static_cast<BasicChord*>(record->object);
    return 0;
}

// ---- Masks ----

int32_t ChordDB::FindChordByMask(int mask, int root, BasicChord* chord)
{
    // The mask must match exactly, with no extra or missing pitch class. A root of 0 or more is
    // tried first, and if no record fits there the search goes on over all roots, so the result
    // may have another root than the one asked for.
    const int n = CountChords();
    BasicChord* found = nullptr;
    int foundRoot = -1;
    if (root >= 0)
    {
        for (int i = 0; i < n && found == nullptr; i++)
        {
            BasicChord* c = ChordAt(i);
            // GetMask depends on the base note, so it has to be set before each comparison.
            c->SetBaseNote(static_cast<short>(root % 12));
            if (c->GetMask() == mask)
            {
                found = c;
                foundRoot = root % 12;
            }
        }
    }
    // Any root. With the seventh preference a first pass takes only the
    // chords with a seventh, so that A C E G names A minor seventh, not C sixth.
    const bool preferSevenths = seventh_chord_has_higher_priority != 0;
    for (int pass = preferSevenths ? 0 : 1; pass < 2 && found == nullptr; pass++)
    {
        for (int i = 0; i < n && found == nullptr; i++)
        {
            BasicChord* c = ChordAt(i);
            // Pass 0 takes the chords with a seventh and pass 1 those without. With the preference
            // off only pass 1 runs and this test lets every chord through.
            if (preferSevenths && c->HasExtensionNote(7) != (pass == 0))
                continue;
            // The mask is computed once at root 0 and then rotated, one step per root, so t is the
            // root whose mask m holds.
            c->SetBaseNote(0);
            int m = c->GetMask();
            for (int t = 0; t < 12; t++, m = RaiseMask(m))
            {
                if (m == mask)
                {
                    found = c;
                    foundRoot = t;
                    break;
                }
            }
        }
    }
    if (found == nullptr)
        return -1;
    if (chord != nullptr)
    {
        *chord = *found;
        // The stored chord was left at root 0 by the any-root search; only the copy gets the root
        // that matched.
        chord->SetBaseNote(static_cast<short>(foundRoot));
    }
    return 0;
}

// Appends a copy of each chord and root whose pitch classes include all of mask, so one record can
// appear up to twelve times. The copies are allocated here and not freed here; when memory runs
// out the list keeps those already added.
void ChordDB::FindAllChordsByMaskIncludingNotes(int mask, TList<BasicChord*>* list,
                                                bool skipSimple)
{
    if (list == nullptr)
        return;
    const int n = CountChords();
    for (int i = 0; i < n; i++)
    {
        BasicChord* c = ChordAt(i);
        if (skipSimple && (c->name == "Major" || c->name == "Minor" || c->name == "5th"))
            continue;
        for (int t = 0; t < 12; t++)
        {
            c->SetBaseNote(static_cast<short>(t));
            // Bits left over are wanted notes that the chord lacks. Extra chord notes are allowed.
            if ((mask & ~c->GetMask()) != 0)
                continue;
            auto* copy = new (std::nothrow) BasicChord();
            if (copy == nullptr)
                return;
            *copy = *c;
            copy->RenderNotes(nullptr);
            list->AddItem(copy);
        }
    }
}

int32_t ChordDB::FindSimplestChordByMaskIncludingNotes(int mask, int root, BasicChord* chord)
{
    // The first candidate of lowest simplicity is what a stable sort by
    // simplicity would put first: earlier record first, then lower root.
    const int n = CountChords();
    BasicChord* best = nullptr;
    int bestRoot = 0;
    int bestIndex = 0;
    if (root >= 0)
    {
        // At the requested root only. The search over all roots below runs just when no record
        // covers the mask here, even if another root would offer a simpler chord.
        for (int i = 0; i < n; i++)
        {
            BasicChord* c = ChordAt(i);
            c->SetBaseNote(static_cast<short>(root % 12));
            if ((mask & ~c->GetMask()) != 0)
                continue;
            const int simplicity = c->ComputeSimplicityIndex();
            if (best == nullptr || simplicity < bestIndex)
            {
                best = c;
                bestRoot = root % 12;
                bestIndex = simplicity;
            }
        }
    }
    if (best == nullptr)
    {
        for (int i = 0; i < n; i++)
        {
            BasicChord* c = ChordAt(i);
            const int simplicity = c->ComputeSimplicityIndex();
            for (int t = 0; t < 12; t++)
            {
                c->SetBaseNote(static_cast<short>(t));
                if ((mask & ~c->GetMask()) != 0)
                    continue;
                // Strictly less, so that a tie keeps the earlier record and, within a record, the
                // lower root.
                if (best == nullptr || simplicity < bestIndex)
                {
                    best = c;
                    bestRoot = t;
                    bestIndex = simplicity;
                }
            }
        }
    }
    if (best == nullptr)
        return -1;
    if (chord != nullptr)
    {
        *chord = *best;
        chord->SetBaseNote(static_cast<short>(bestRoot));
    }
    return 0;
}

// ---- The note-list identifier ----

int32_t ChordDB::FindChord(const unsigned char* notes, int count, BasicChord* chord,
                           bool withInversions, bool absolute)
{
    // Identifies notes in three steps: a record with the same intervals in the same order, then,
    // if wanted, the best inversion, and last a name made from the intervals. It returns 0 in
    // every case, so callers cannot tell from the result whether a record was found.
    if (chord == nullptr)
        return 0;
    if (notes == nullptr || count < 1)
    {
        chord->Reset();
        chord->name = "-";
        chord->shortNames = "-";
        return 0;
    }
    if (count > kMaxListNotes)
        count = kMaxListNotes;
    const int records = CountChords();

    for (int r = 0; r < records; r++)
    {
        const BasicChord* c = ChordAt(r);
        if (c->noteCount != count)
            continue;
        int i = 0;
        // Intervals from the first note are compared, not pitch classes. Notes 64 67 71 match a
        // record 0 3 7 and give root 4 and octave 5, while 60 67 76 do not match 0 4 7 and are
        // left to the inversion step.
        while (i < count && c->notes[i] - c->notes[0] == notes[i] - notes[0])
            i++;
        if (i < count)
            continue;
        *chord = *c;
        chord->root = static_cast<int16_t>(notes[0] % 12);
        // An octave of -1 marks a result without a fixed octave.
        chord->octave = absolute ? notes[0] / 12 : -1;
        return 0;
    }

    if (withInversions)
    {
        // The candidates are scored and the first of the highest score wins,
        // as a stable sort by descending score would order them. A score
        // reads only the record's notes, so records are scored where they
        // stand and only the winner is built, into chord itself.
        int best = -1;
        int bestScore = 0;
        for (int r = 0; r < records; r++)
        {
            const BasicChord* c = ChordAt(r);
            if (InversionRoot(*c, notes, count) < 0)
                continue;
            const int score = InversionScore(*c, count);
            // Scores can be negative, down to 5 - 20 - 30 = -45, so best < 0 and not the initial
            // score of 0 marks the first candidate.
            if (best < 0 || score > bestScore)
            {
                best = r;
                bestScore = score;
            }
        }
        if (best >= 0 && FindChord_IsSuitableChordWithInversion(ChordAt(best), notes, count, chord,
                                                                absolute) == 0)
        {
            // The score stands in the harmony value, as the candidate list
            // sorted by it.
            chord->harmony = static_cast<float>(bestScore);
            return 0;
        }
    }

    // No record fits: the chord is built from the notes themselves, with offsets from the first
    // note and the generated name in both name fields.
    short offsets[kMaxListNotes];
    for (int i = 0; i < count; i++)
        offsets[i] = static_cast<short>(notes[i] - notes[0]);
    chord->Reset();
    chord->noteCount = count;
    for (int i = 0; i < count; i++)
        chord->notes[i] = offsets[i];
    chord->root = static_cast<int16_t>(notes[0] % 12);
    chord->octave = absolute ? notes[0] / 12 : -1;
    const PString name = GetNameForUnknownChord(count, offsets);
    chord->name = name;
    chord->shortNames = name;
    return 0;
}

int32_t ChordDB::FindChord(const short* notes, int count, BasicChord* chord, bool withInversions,
                           bool absolute)
{
    unsigned char bytes[kMaxListNotes];
    // The limit must come before the copy, which would otherwise run past bytes. Only the low 8
    // bits of each note are kept.
    if (count > kMaxListNotes)
        count = kMaxListNotes;
    for (int i = 0; notes != nullptr && i < count; i++)
        bytes[i] = static_cast<unsigned char>(notes[i] & 0xFF);
    return FindChord(notes != nullptr ? bytes : nullptr, count, chord, withInversions, absolute);
}

// Fills outChord with the record's chord, its root and a voicing that reproduces the given notes.
// It returns -1 when the pitch classes differ at every root, and outChord is then unchanged.
int32_t ChordDB::FindChord_IsSuitableChordWithInversion(const BasicChord* recordChord,
                                                        const unsigned char* notes, int count,
                                                        BasicChord* outChord, bool absolute)
{
    if (recordChord == nullptr || notes == nullptr || outChord == nullptr || count < 1)
        return -1;
    if (count > kMaxListNotes)
        count = kMaxListNotes;
    const int t = InversionRoot(*recordChord, notes, count);
    if (t < 0)
        return -1;
    *outChord = *recordChord;
    InversionLists lists;
    BuildInversion(*recordChord, notes, count, 60 + t, lists);
    ApplyCustomVoicing(*outChord, lists.bytes);
    outChord->root = static_cast<int16_t>(t);
    // The shifts were measured from base 60 + t, which lies in octave 60 / 12 = 5.
    outChord->octave = absolute ? 5 : -1;
    return 0;
}

// As FindChord_IsSuitableChordWithInversion, but the octave follows the notes: the average shift
// moves from the voicing into the base.
int32_t ChordDB::FindChord_InversionLoop(const BasicChord* recordChord,
                                         const unsigned char* notes, int count,
                                         BasicChord* outChord, bool absolute)
{
    if (recordChord == nullptr || notes == nullptr || outChord == nullptr || count < 1)
        return -1;
    if (count > kMaxListNotes)
        count = kMaxListNotes;
    const int t = InversionRoot(*recordChord, notes, count);
    if (t < 0)
        return -1;
    *outChord = *recordChord;
    InversionLists lists;
    int base = 60 + t;
    BuildInversion(*recordChord, notes, count, base, lists);
    // Re-centre the voicing on the octave its notes lie in on average.
    const int mean =
        lists.number > 0
            ? static_cast<int>(std::floor(static_cast<double>(lists.sum) / lists.number + 0.5))
            : 0;
    if (mean != 0)
    {
        for (int p = 0; lists.bytes[p] != 0 && p < BasicChord::kInversionSize;)
        {
            // The header holds the number of shifts, at most 31. Only the shifts are changed,
            // since altering a header would break the walk to the next list.
            const int k = lists.bytes[p] & 31;
            for (int s = 1; s <= k && p + s < BasicChord::kInversionSize; s++)
                lists.bytes[p + s] = static_cast<signed char>(lists.bytes[p + s] - mean);
            p += k + 1;
        }
        base += 12 * mean;
        // A mean of -6 puts the base at -12 + t; one octave up brings it back to 0..11, so the
        // octave below cannot be negative.
        if (base < 0)
            base += 12;
    }
    ApplyCustomVoicing(*outChord, lists.bytes);
    outChord->root = static_cast<int16_t>(PitchClass(base));
    outChord->octave = absolute ? base / 12 : -1;
    return 0;
}

// Takes one flag per note number 0..127. Scanning upwards gives an ascending list, which the
// interval comparison in FindChord needs, and keeps the lowest notes when more than 32 are set.
// The unnamed flag has no effect.
void ChordDB::FindChordByNoteArray128(const unsigned char* noteFlags, BasicChord* chord, bool,
                                      bool absolute, bool withInversions)
{
    if (noteFlags == nullptr || chord == nullptr)
        return;
    unsigned char collected[kMaxListNotes];
    int n = 0;
    for (int i = 0; i < 128 && n < kMaxListNotes; i++)
    {
        if (noteFlags[i] != 0)
            collected[n++] = static_cast<unsigned char>(i);
    }
    FindChord(collected, n, chord, withInversions, absolute);
    if (!absolute)
        chord->MakeRelative();
}

void ChordDB::FindChordByNoteArray(const unsigned char* notes, int count, BasicChord* chord,
                                   bool, bool absolute, bool withInversions)
{
    if (chord == nullptr)
        return;
    FindChord(notes, count, chord, withInversions, absolute);
    if (!absolute)
        chord->MakeRelative();
}

void ChordDB::FindChordByChordNotes(BasicChord* source, BasicChord* chord, bool flag,
                                    bool absolute, bool withInversions)
{
    // Lets a chord be identified anew from its own notes, taken from its root, root alteration and
    // offsets.
    if (source == nullptr || chord == nullptr)
        return;
    // Built before the identification, so that source may be chord itself.
    unsigned char notes[kMaxListNotes];
    const int count = source->noteCount < kMaxListNotes ? source->noteCount : kMaxListNotes;
    for (int i = 0; i < count; i++)
        notes[i] = static_cast<unsigned char>(source->root + source->rootAlteration +
                                              source->notes[i]);
    FindChordByNoteArray(notes, count, chord, flag, absolute, withInversions);
}

// Offsets 0 4 7 give "(R-3-5)". One interval outside 0..22 switches the whole name to numbers, so
// 0 7 24 gives "(+7+24)", where the first note is left out.
PString ChordDB::GetNameForUnknownChord(int count, const short* offsets)
{
    if (count <= 0 || offsets == nullptr)
        return PString("-");
    bool named = true;
    for (int i = 0; i < count; i++)
    {
        const int interval = offsets[i] - offsets[0];
        if (interval < 0 || interval > 22)
            named = false;
    }
    PString result("(");
    char number[16];
    for (int i = 0; i < count; i++)
    {
        const int interval = offsets[i] - offsets[0];
        if (named)
        {
            if (i > 0)
                result += "-";
            result += kIntervalNames[interval];
        }
        else if (i > 0)
        {
            std::snprintf(number, sizeof(number), "+%d", interval);
            result += number;
        }
    }
    result += ")";
    return result;
}

// ---- Chords of a scale ----

void ChordDB::GetAllChordsForScale(Scale* scale, TList<BasicChord*>* list)
{
    if (list == nullptr)
        return;
    // Every chord is tried at all twelve roots, and a null scale accepts them all. As in the two
    // look-ups below, the list receives newly allocated copies that are not freed here.
    const int n = CountChords();
    for (int i = 0; i < n; i++)
    {
        BasicChord* c = ChordAt(i);
        for (int t = 0; t < 12; t++)
        {
            c->SetBaseNote(static_cast<short>(t));
            if (scale != nullptr && !scale->IncludesChord(c))
                continue;
            auto* copy = new (std::nothrow) BasicChord();
            if (copy == nullptr)
                return;
            *copy = *c;
            list->AddItem(copy);
        }
    }
}

// One trial per chord at the given root, which is passed on as it is, without reduction to 0..11.
void ChordDB::GetAllChordsForScaleForBaseNote(Scale* scale, int root, TList<BasicChord*>* list)
{
    if (list == nullptr)
        return;
    const int n = CountChords();
    for (int i = 0; i < n; i++)
    {
        BasicChord* c = ChordAt(i);
        c->SetBaseNote(static_cast<short>(root));
        if (scale != nullptr && !scale->IncludesChord(c))
            continue;
        auto* copy = new (std::nothrow) BasicChord();
        if (copy == nullptr)
            return;
        *copy = *c;
        list->AddItem(copy);
    }
}

void ChordDB::GetAllChordsForScaleForHighestNote(Scale* scale, int highestNote,
                                                 TList<BasicChord*>* list)
{
    if (list == nullptr)
        return;
    const int n = CountChords();
    for (int i = 0; i < n; i++)
    {
        BasicChord* c = ChordAt(i);
        // Without notes the index noteCount - 1 below would be -1.
        if (c->noteCount == 0)
            continue;
        // Places the chord so that its last note falls on highestNote: for 67 and the offsets 0 4
        // 7 the base is 67 + 0 - 7 = 60. This takes the last offset as the highest.
        c->SetBaseNote(
            static_cast<short>(highestNote + c->notes[0] - c->notes[c->noteCount - 1]));
        if (scale != nullptr && !scale->IncludesChord(c))
            continue;
        auto* copy = new (std::nothrow) BasicChord();
        if (copy == nullptr)
            return;
        *copy = *c;
        list->AddItem(copy);
    }
}

// ---- Menus ----

namespace
{

RecordMenuOptions ChordMenuOptions(const ChordDB* db)
{
    // Menu helpers get the chord through GetRecordObject, so they receive the shared empty chord
    // and not null for a record without one.
    RecordMenuOptions options;
    options.objectOf = [db](Record2* record)
    { return static_cast<void*>(db->GetRecordObject(record)); };
    return options;
}

} // namespace

void ChordDB::PrepareMenuItems(MenuModel* menu, uint32_t what, const char* current, int mode,
                               const PMessage* message)
{
    PrepareRecordMenuItems(*this, menu, what, current, mode, message, ChordMenuOptions(this));
}

void ChordDB::AddSubgroupsToPopup(MenuModel* menu, const char* groupPath, const PMessage* message,
                                  const char* current)
{
    AddRecordSubgroupsToMenu(*this, menu, groupPath, message, current, ChordMenuOptions(this));
}

void ChordDB::AddSubgroupsToPopupWithinScale(MenuModel* menu, const char* groupPath,
                                             const PMessage* message, const char* current,
                                             Scale* scale, int root, bool all)
{
    RecordMenuOptions options = ChordMenuOptions(this);
    options.keepLeadingBackslash = true;
    // Returns 1 for a chord that fits the scale at root, or for any chord when scale is null. One
    // that does not fit gives 2 when all is set and 0 otherwise.
    options.verdict = [this, scale, root, all](Record2* record)
    {
        // Sets the stored chord's scratch root, as the scale look-ups do.
        BasicChord* chord = GetRecordObject(record);
        chord->SetBaseNote(static_cast<short>(root));
        if (scale == nullptr || scale->IncludesChord(chord))
            return 1;
        return all ? 2 : 0;
    };
    AddRecordSubgroupsToMenu(*this, menu, groupPath, message, current, options);
}
