/*
 * Converts between the name and inv properties of a library entry and one voicing text per record,
 * which the record owns through its object pointer. Reading joins the properties with the frame
 * characters and refuses values over the limits; writing splits the text again and cuts each part
 * to the same limits. Adding, replacing and removing are left to Database2, which calls back into
 * the overrides here. Because those hooks are virtual, the scan runs in this class's constructor
 * and the last save and clean-up in its destructor.
 */
#include "ChordVoicingDB.h"

#include "BasicChord.h"
#include "DatabaseErrors.h"
#include "MenuModel.h"
#include "PropertyList.h"
#include "Record2.h"
#include "TagList.h"

#include <cstring>
#include <new>

ChordVoicingDB* chord_voicing_database = nullptr;

namespace
{

PString& SharedEmptyText()
{
    // One object shared by all callers, so they must neither delete it nor write to it.
    static PString empty;
    return empty;
}

// "@" and "$" frame the voicing text; inside a name or an inversion they
// would split it differently when it is read back.
bool HasFrameChars(const PString& text)
{
    return text.Contains('@') || text.Contains('$');
}

// The name part before the first "@"; a text without "@" is all name.
PString NamePart(const PString& text)
{
    const int at = text.LocateChar('@');
    return at < 0 ? text : PString(text.String(), at);
}

} // namespace

PString ChordVoicingDB::CutToStoredLength(const PString& value, int limit)
{
    // Leaves a limit of at least 1, so text[length - 1] below has a byte to look at whenever
    // length equals limit.
    if (limit <= 0)
        return PString();
    const char* text = value.String();
    int length = value.Length();
    // A cut that lands inside a UTF-8 sequence (at most 4 bytes) backs off
    // to its lead byte.
    if (length > limit)
    {
        length = limit;
        // With limit 127 and a 3-byte character at bytes 125 to 127, text[127] and text[126] are
        // continuation bytes, so length drops to 125 and the whole character goes.
        for (int i = 0; i < 3 && length > 0 &&
                        (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80;
             i++)
            length--;
    }
    // The writer puts a blank after a final backslash, so that it cannot
    // protect the closing quotation mark; at the limit that blank would not
    // fit, so the lone backslash goes instead.
    if (length == limit && text[length - 1] == '\\')
        length--;
    return length == value.Length() ? value : PString(text, length);
}

ChordVoicingDB::ChordVoicingDB(const char* folder) : Database2(0)
{
    SetDefaultFileExtensionForNewRecords(kExtension);
    // Without a folder the base path stays empty, and AddNewRecord then refuses new voicings with
    // DB_PATH_OUTSIDE.
    if (folder == nullptr || folder[0] == 0)
        return;
    SetDefaultBasePathForNewRecords(folder, false);
    ScanDBFiles(folder, "*.taVOIC", 0);
}

ChordVoicingDB::~ChordVoicingDB()
{
    // Must come first: RemoveAllRecords frees the records and texts that are still to be saved.
    WriteDatabase();
    // Here, not in the base destructor, so that DeleteRecordObject is ours.
    RemoveAllRecords();
    if (chord_voicing_database == this)
        chord_voicing_database = nullptr;
}

PString* ChordVoicingDB::StoredText(const Record2* record)
{
    return record != nullptr ? static_cast<PString*>(record->object) : nullptr;
}

int ChordVoicingDB::ReadRecord(Record2* record, PropertyList* list)
{
    const int status = Database2::ReadRecord(record, list);
    if (status != 0)
        return status;
    PString name;
    if (list->GetString("name", name) != 0)
        return DB_SKIP_RECORD;
    if (name.Length() > kMaxNameLength || HasFrameChars(name))
        return DB_SKIP_RECORD;
    PString text = name;
    text += "@";
    PString inversionText;
    for (int i = 0; list->GetString("inv", inversionText, i) == 0; ++i)
    {
        if (inversionText.Length() > kMaxInversionLength || HasFrameChars(inversionText))
            return DB_SKIP_RECORD;
        // The first inversion follows the "@" directly, later ones get a "$": name "Drop" with inv
        // "0;0;1" and "0;1;1" gives "Drop@0;0;1$0;1;1".
        if (!text.EndsWith("@"))
            text += "$";
        text += inversionText;
    }
    // Allocated before the old text is freed, so a failure here leaves the record's object as it
    // was.
    auto* stored = new (std::nothrow) PString(text);
    if (stored == nullptr)
        return DB_SKIP_RECORD;
    DeleteRecordObject(record);
    record->object = stored;
    record->name = name;
    return 0;
}

int ChordVoicingDB::WriteRecord(Record2* record, PropertyList* list)
{
    if (record == nullptr || list == nullptr)
        return DB_NO_RECORD_WRITER;
    // Cut to what the reader takes back, or the record would be skipped.
    const PString* text = StoredText(record);
    if (text == nullptr)
        list->AddString("name", CutToStoredLength(record->name, kMaxNameLength).String());
    else
    {
        list->AddString("name", CutToStoredLength(NamePart(*text), kMaxNameLength).String());
        const int at = text->LocateChar('@');
        // A text such as "Drop@" has no inversions and gets no inv property at all.
        if (at >= 0 && text->String()[at + 1] != 0)
        {
            const char* piece = text->String() + at + 1;
            for (;;)
            {
                const char* dollar = std::strchr(piece, '$');
                const PString value = dollar != nullptr
                                          ? PString(piece, static_cast<int>(dollar - piece))
                                          : PString(piece);
                list->AddString("inv", CutToStoredLength(value, kMaxInversionLength).String());
                if (dollar == nullptr)
                    break;
                piece = dollar + 1;
            }
        }
    }
    // Database2::ReadRecord fills the tags from the whole line, so they can still hold name and
    // inv, which were added above from the current text.
    if (record->tags != nullptr)
    {
        // Exact names only: a user tag such as "invert" is not ours to drop.
        TagList kept;
        PString tagName;
        PString value;
        for (int i = 0; record->tags->TagAt(i, tagName, value); ++i)
        {
            if (tagName.SameAsCaseInsensitive("name") || tagName.SameAsCaseInsensitive("inv"))
                continue;
            kept.AddTag(tagName.String(), value.String());
        }
        *record->tags = kept;
    }
    Database2::WriteRecord(record, list);
    return 0;
}

void ChordVoicingDB::WriteHeaderComments(PropertyList* list)
{
    if (list == nullptr)
        return;
    list->AddComment("Chord Voicing/Inversion");
    list->AddComment("format: name=<name>; inv=<inversion>.... where <inversion>: list of octave "
                     "offsets for chord notes separated by ;");
}

void ChordVoicingDB::DeleteRecordObject(Record2* record)
{
    if (record == nullptr)
        return;
    // Deleting null does nothing and the pointer is cleared afterwards, so a second call is
    // harmless.
    delete StoredText(record);
    record->object = nullptr;
}

PString* ChordVoicingDB::GetRecordObject(Record2* record) const
{
    // Another database's object need not be a PString, so the owner is checked before StoredText
    // casts it.
    if (record == nullptr || record->db != this || record->object == nullptr)
        return &SharedEmptyText();
    return StoredText(record);
}

PString* ChordVoicingDB::ChordVoicingAt(int index) const
{
    return StoredText(PhysicalRecordAt(index));
}

int32_t ChordVoicingDB::AddVoicing(PString* voicingText, const char* group)
{
    if (voicingText == nullptr)
        return P_BAD_VALUE;
    auto* record = new (std::nothrow) Record2();
    if (record == nullptr)
    {
        delete voicingText;
        return DB_NO_MEMORY;
    }
    record->object = voicingText;
    record->name = NamePart(*voicingText);
    record->flags = kRecordChanged;
    // The null base path selects the default folder, and group levels become folders below it:
    // "Drop" in group "Jazz\Piano" goes to Jazz/Piano/Drop.taVOIC. An older voicing of the same
    // name and group is replaced.
    const int32_t status = AddNewRecord(record, group, nullptr, false, true);
    // A nonzero status alone does not mean refusal, since the write after adding can fail too.
    // AddRecord sets db, so db tells who owns the record now.
    if (record->db != this)
    {
        // Not added: the record and its text are still ours to free.
        DeleteRecordObject(record);
        delete record;
        return status != 0 ? status : DB_NO_MEMORY;
    }
    const int32_t written = WriteDatabase();
    return status != 0 ? status : written;
}

void ChordVoicingDB::RemoveVoicing(const char* name, const char* group)
{
    if (name == nullptr)
        return;
    // A null group becomes "" because the search takes null as any group, which could remove a
    // voicing from the wrong one. RemoveRecord frees the text as well, so pointers from
    // ChordVoicingAt or GetRecordObject to it end here.
    Record2* record = FindRecordByNameAndGroup(name, group != nullptr ? group : "", nullptr);
    if (record != nullptr)
        RemoveRecord(record);
}

void ChordVoicingDB::PrepareChordVoicingMenu(MenuModel* menu, int noteCount,
                                             const char* currentName) const
{
    if (menu == nullptr)
        return;
    menu->RemoveAllItems();
    for (int i = 0; i < CountPhysicalRecords(); ++i)
    {
        const PString* text = StoredText(PhysicalRecordAt(i));
        if (text == nullptr)
            continue;
        // An empty result means no inversion for this note count; a count of zero or less turns
        // the filter off.
        if (noteCount > 0 && BasicChord::GetInversionForNoteCount(*text, noteCount).Length() == 0)
            continue;
        const PString label = NamePart(*text);
        MenuEntry* entry = menu->AddItem(new MenuEntry(label.String()));
        if (entry == nullptr)
            continue;
        entry->SetData(DataItem(*text));
        if (currentName != nullptr && label == currentName)
            entry->SetMarked(true);
    }
}
