/*
 * Turns lines of a text library into ChordProgression objects, one per record, and turns them back
 * into property lists on writing. Reading parses each chord symbol into a BasicChord, and writing
 * builds symbols that the same parser can take, so the two halves must change together. Each
 * record holds its progression as an untyped object pointer, which only DeleteRecordObject casts
 * back and frees. Searches and adding go through the base class, while values for lists, such as
 * kind, length and complexity, are computed on request and not stored.
 */
#include "ChordProgressionDB.h"

#include "BasicChord.h"
#include "ChordProgression.h"
#include "DatabaseErrors.h"
#include "PropertyList.h"
#include "Record2.h"
#include "TagList.h"
#include "UtilityErrors.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <new>

namespace
{

// Built on first use and shared by every caller that gets no progression of its own. It is not
// const, so a change made through the returned pointer would show up in all later fallbacks.
ChordProgression& SharedEmptyProgression()
{
    static ChordProgression empty;
    return empty;
}

// One chord symbol (a voicing suffix in brackets included); what does not
// parse becomes C major. Symbols are never long: a longer text is cut rather
// than parsed again byte by byte.
void AppendChord(ChordProgression& progression, const char* text, int length, int32_t ticks,
                 bool withLength)
{
    if (length > ChordProgressionDB::kMaxChordText)
        length = ChordProgressionDB::kMaxChordText;
    const PString symbol(text, length);
    BasicChord chord;
    chord.SetTo(symbol.String());
    if (chord.noteCount <= 0)
        chord.SetToCMajor();
    // Set last, so that neither parsing nor the C major fallback can overwrite it. Without a
    // stored length the chord keeps the one it already has.
    if (withLength)
        chord.length = ticks;
    progression.AddChord(&chord, -1);
}

// The chords' short symbols without bass or octave, joined by separator.
PString ChordSymbols(const ChordProgression& progression, const char* separator)
{
    PString text;
    for (int i = 0; i < progression.CountChords(); i++)
    {
        // The separator goes before each chord but the first, so an empty progression gives an
        // empty text.
        if (i > 0)
            text += separator;
        text += progression.ChordAt(i)->GetShortName(kChordNamingDegreeOnly, nullptr, false, false);
    }
    return text;
}

// The count is tested first because three notes are read. Notes after the third are ignored, so
// offsets 0, 4, 7, 10 still match a second of 4.
bool HasOffsets(const BasicChord& chord, int second)
{
    return chord.noteCount >= 3 && chord.notes[0] == 0 && chord.notes[1] == second &&
           chord.notes[2] == 7;
}

// "1" major or "2" minor, from the first tonic triad, else the first
// dominant triad; "1" when neither is there.
const char* ProgressionKind(const ChordProgression& progression)
{
    // Two cases are settled before the triads are looked at: "0" for no chords, which also
    // protects the access to chord 0 below, and "4" when the first chord has a degreeForm of 0.
    if (progression.CountChords() == 0)
        return "0";
    if (progression.ChordAt(0)->degreeForm == 0)
        return "4";
    // Degree is the outer loop, so a tonic triad anywhere wins over a dominant that comes earlier:
    // a major triad on 4 followed by a minor one on 0 gives "2". A chord on the right degree with
    // neither shape, such as 0, 5, 7, is passed over and the search goes on.
    for (int degree : {0, 4})
    {
        for (int i = 0; i < progression.CountChords(); i++)
        {
            const BasicChord& chord = *progression.ChordAt(i);
            if (chord.root != degree || chord.rootAlteration != 0)
                continue;
            if (HasOffsets(chord, 3))
                return "2";
            if (HasOffsets(chord, 4))
                return "1";
        }
    }
    return "1";
}

// Sorts by chord count, then number of notes, then the name's first
// letters. Characters past the name's end count as 0.
long long ComplexityKey(const ChordProgression& progression)
{
    long long notes = 0;
    for (int i = 0; i < progression.CountChords(); i++)
        notes += progression.ChordAt(i)->noteCount;
    const char* name = progression.name.String();
    const int length = progression.name.Length();
    auto at = [&](int index)
    { return index < length ? static_cast<int>(static_cast<signed char>(name[index])) : 0; };
    // Lower case is folded to upper case, so "blues" and "Blues" get the same key.
    int first = at(0);
    if (first >= 'a' && first <= 'z')
        first -= 'a' - 'A';
    // Four triads named "Blues" give 1000000 + 400000 + 12000 + 660 ('B' is 66) + 5 (108 + 117 =
    // 225, last digit 5) = 1412665. From 100 notes on, the note part carries into the digits of
    // the chord count.
    return 1000000LL + 100000LL * progression.CountChords() + 1000LL * notes + 10LL * first +
           (at(1) + at(2)) % 10;
}

} // namespace

ChordProgressionDB::ChordProgressionDB(const char* folder) : Database2(kFlags)
{
    SetDefaultFileExtensionForNewRecords(kExtension);
    // Without a folder the database stays empty and no base path is set.
    if (folder == nullptr || folder[0] == 0)
        return;
    SetDefaultBasePathForNewRecords(folder, false);
    ScanDBFiles(folder, "*.taCHPR", kFlags);
}

ChordProgressionDB::~ChordProgressionDB()
{
    // Must come before the records are removed, because WriteRecord takes the chords from the
    // progression objects.
    WriteDatabase();
    // Here, not in the base destructor, so that DeleteRecordObject is ours.
    RemoveAllRecords();
    // Cleared only when it points to this instance, so destroying another one leaves the global in
    // place.
    if (chord_progression_database == this)
        chord_progression_database = nullptr;
}

int ChordProgressionDB::ReadRecord(Record2* record, PropertyList* list)
{
    const int status = Database2::ReadRecord(record, list);
    if (status != 0)
        return status;
    PString name;
    // Tested before the progression is allocated, so there is nothing to free on this return.
    if (list->GetString("name", name) != 0)
        return DB_SKIP_RECORD;
    auto* progression = new (std::nothrow) ChordProgression();
    if (progression == nullptr)
        return DB_SKIP_RECORD;

    PString value;
    if (list->GetString("chords", value, 0) == 0)
    {
        const char* text = value.String();
        // Only the first "chords" value decides the form. "C - Am - F" is cut at each " - " into
        // "C", "Am" and "F"; the last piece has no separator after it, so it is appended before
        // the loop ends.
        if (std::strstr(text, " - ") != nullptr)
        {
            // The whole progression in one value; lengths do not apply.
            for (;;)
            {
                const char* end = std::strstr(text, " - ");
                const int length = end != nullptr ? static_cast<int>(end - text)
                                                  : static_cast<int>(std::strlen(text));
                AppendChord(*progression, text, length, 0, false);
                if (end == nullptr)
                    break;
                text = end + 3;
            }
        }
        else
        {
            for (int i = 0; list->GetString("chords", value, i) == 0; i++)
            {
                int ticks = 0;
                // Lengths are paired with chords by index. When there are fewer lengths than
                // chords, the later chords keep their own.
                const bool withLength = list->GetInt32("lengths", &ticks, i) == 0;
                AppendChord(*progression, value.String(), value.Length(), ticks, withLength);
            }
        }
    }

    // A name of "*" asks for one made from the chords, which is why it is set only after they are
    // read. WriteRecord then stores the generated name, not the star.
    if (name == "*")
        progression->SetName(ChordSymbols(*progression, " ").String());
    else
        progression->SetName(name.String());

    // Frees a progression the record may already hold before the pointer is replaced; a null
    // object does no harm.
    DeleteRecordObject(record);
    record->object = progression;
    record->name = progression->name;
    // Copies of list tokens saved with a file are not kept.
    for (const char* token : {"chordcount", "complexity", "name", "chords", "length"})
        record->tags->RemoveTag(token);
    return 0;
}

int ChordProgressionDB::WriteRecord(Record2* record, PropertyList* list)
{
    if (record == nullptr || list == nullptr)
        return DB_NO_RECORD_WRITER;
    ChordProgression* progression = static_cast<ChordProgression*>(record->object);
    if (progression == nullptr)
    {
        list->AddString("name", record->name.String());
    }
    else
    {
        list->AddString("name", progression->name.String());
        for (int i = 0; i < progression->CountChords(); i++)
        {
            BasicChord* chord = progression->ChordAt(i);
            PString symbol = chord->GetShortName(kChordNamingDegreeOnly, nullptr, true, true);
            const PString& voicing = chord->GetUniversalVoicing();
            // The voicing goes in brackets after the symbol, the form AppendChord passes to the
            // parser on reading.
            if (voicing.Length() > 0)
            {
                symbol += "[";
                symbol += voicing;
                symbol += "]";
            }
            list->AddString("chords", symbol.String());
        }
        // The first chord decides for the whole progression: if its length is above 0 all lengths
        // are written, even zeros, so that index i still belongs to chord i.
        if (progression->CountChords() > 0 && progression->ChordAt(0)->length > 0)
        {
            for (int i = 0; i < progression->CountChords(); i++)
                list->AddInt32("lengths", progression->ChordAt(i)->length);
        }
    }
    if (record->tags != nullptr)
    {
        for (const char* token : {"name", "chords", "length", "lengths"})
            record->tags->RemoveTag(token);
    }
    Database2::WriteRecord(record, list);
    return 0;
}

void ChordProgressionDB::WriteHeaderComments(PropertyList* list)
{
    if (list == nullptr)
        return;
    list->AddComment("Chord Progression Database");
    list->AddComment("format: name=<name>; chords=<list of chords with short names>;");
}

void ChordProgressionDB::DeleteRecordObject(Record2* record)
{
    if (record == nullptr)
        return;
    delete static_cast<ChordProgression*>(record->object);
    record->object = nullptr;
}

bool ChordProgressionDB::SynthesizeToken(Record2* record, const char* token, char* out, int outSize)
{
    // outSize must be positive before it is cast to size_t, where a negative value would become a
    // huge one. Within that size snprintf cuts long texts and always ends them with a zero.
    if (record == nullptr || record->object == nullptr || token == nullptr || out == nullptr ||
        outSize <= 0)
        return false;
    ChordProgression& progression = *static_cast<ChordProgression*>(record->object);
    const size_t size = static_cast<size_t>(outSize);
    if (std::strcmp(token, "progkind") == 0)
    {
        std::snprintf(out, size, "%s", ProgressionKind(progression));
    }
    else if (std::strcmp(token, "chordcount") == 0)
    {
        std::snprintf(out, size, "%d", progression.CountChords());
    }
    else if (std::strcmp(token, "length") == 0)
    {
        std::snprintf(out, size, "%d", progression.GetLength());
    }
    else if (std::strcmp(token, "namewithlength") == 0)
    {
        // Lengths count 256 to the beat, so 1024 gives "(4 beats)". Anything from 1 to 256 reads
        // as "1 beat", and a length of 0 leaves the bare name.
        const int length = progression.GetLength();
        if (length > 256)
            std::snprintf(out, size, "%s (%d beats)", progression.name.String(), length / 256);
        else if (length > 0)
            std::snprintf(out, size, "%s (1 beat)", progression.name.String());
        else
            std::snprintf(out, size, "%s", progression.name.String());
    }
    else if (std::strcmp(token, "complexity") == 0)
    {
        std::snprintf(out, size, "%lld", ComplexityKey(progression));
    }
    else if (std::strcmp(token, "chordlist") == 0)
    {
        std::snprintf(out, size, "%s", ChordSymbols(progression, " - ").String());
    }
    else
    {
        return false;
    }
    return true;
}

ChordProgression* ChordProgressionDB::GetRecordObject(Record2* record)
{
    // The cast below is unchecked, so a record this database does not hold gets the shared empty
    // progression instead of having its object taken for one.
    if (record == nullptr || record->object == nullptr || !HoldsRecord(record))
        return &SharedEmptyProgression();
    return static_cast<ChordProgression*>(record->object);
}

ChordProgression* ChordProgressionDB::ChordProgressionAt(int index)
{
    if (index < 0 || index >= CountPhysicalRecords())
        return nullptr;
    // In range the result is never null: a record without a progression gives the shared empty
    // one.
    return GetRecordObject(PhysicalRecordAt(index));
}

int ChordProgressionDB::FindChordProgression(const char* name, const char* group,
                                             ChordProgression* progression)
{
    Record2* record = FindRecordByNameAndGroup(name, group, nullptr);
    if (record == nullptr)
        return -1;
    // The caller gets its own contents to change, and the stored progression stays as it is. With
    // a null progression the call only tests whether the name exists.
    if (progression != nullptr)
        progression->SetTo(GetRecordObject(record), false);
    return 0;
}

int32_t ChordProgressionDB::AddProgression(ChordProgression* progression, const char* group)
{
    if (progression == nullptr)
        return P_BAD_VALUE;
    auto* record = new (std::nothrow) Record2();
    auto* tags = new (std::nothrow) TagList();
    // Either allocation may have failed alone, and deleting a null pointer is harmless, so one
    // path frees both. The progression goes too, because the caller gave it up with the call.
    if (record == nullptr || tags == nullptr)
    {
        delete record;
        delete tags;
        delete progression;
        return DB_NO_MEMORY;
    }
    record->object = progression;
    record->name = progression->name;
    record->tags = tags;
    record->flags = kRecordChanged;
    const int32_t status = AddNewRecord(record, group, nullptr, false, true);
    // What counts is whether the database holds the record, not the status: freeing a record that
    // was kept despite an error would leave the database with a dangling pointer.
    if (!HoldsRecord(record))
    {
        // Refused: the record and the progression are still ours to free.
        DeleteRecordObject(record);
        delete record;
        return status != 0 ? status : DB_NO_MEMORY;
    }
    const int32_t written = WriteDatabase();
    // An error from adding takes precedence over one from writing. In both cases the record stays
    // in the database, so the caller must not delete the progression.
    return status != 0 ? status : written;
}

void ChordProgressionDB::RemoveProgression(ChordProgression* progression)
{
    // Null is turned away before the search, since a record without a progression also has a null
    // object.
    if (progression == nullptr)
        return;
    if (Record2* record = FindRecordByObject(progression))
        RemoveRecord(record);
}

void ChordProgressionDB::ProgressionChanged(ChordProgression* progression, const char*)
{
    // Regrouping and rebuilding belong to the list panel, which is not made
    // yet; without one there is nothing to refresh.
    if (progression == nullptr || FindRecordByObject(progression) == nullptr ||
        ListPanel() == nullptr)
        return;
}
