// The phrase instance's record 'phrs' and its local-history block 'hist'.
//
// Songs, presets and the plug-in state carry these records, so a reader
// trusts nothing: counts are bounded by the bytes left, nesting through
// controllers and definitions is bounded, and a record is parsed into
// locals and taken over only when all of it was good.
#include "PhraseInstance.h"

#include "PBuffer.h"
#include "PhraseController.h"
#include "VariationDB.h"

#include <cstring>
#include <memory>
#include <new>

namespace
{

// The smallest embedded records: a tag and a version byte ('PDef'), plus an
// empty name ('ctrl').
constexpr int kMinDefinitionRecord = 5;
constexpr int kMinControllerRecord = 6;

// 'phrs' records nest inside controllers (container sub-phrases) inside
// definitions inside 'phrs' records; this counts the levels on this thread.
thread_local int recordNesting = 0;

// Counts one level for as long as an UnflattenBinary call runs, so that each way out lowers the
// count again. Copying is ruled out because a copy would lower it twice.
class NestingGuard
{
public:
    NestingGuard() { recordNesting++; }
    ~NestingGuard() { recordNesting--; }
    NestingGuard(const NestingGuard&) = delete;
    NestingGuard& operator=(const NestingGuard&) = delete;
};

int32_t ReadInt(PBuffer& buffer)
{
    // Starts at 0, so a read that stores nothing yields 0 and not an undefined value.
    int32_t value = 0;
    buffer -= value;
    return value;
}

uint8_t ReadByte(PBuffer& buffer)
{
    uint8_t value = 0;
    buffer -= value;
    return value;
}

// Definitions read from a record; deleted unless handed over.
class OwnedDefinitions
{
public:
    OwnedDefinitions() = default;
    OwnedDefinitions(const OwnedDefinitions&) = delete;
    OwnedDefinitions& operator=(const OwnedDefinitions&) = delete;
    ~OwnedDefinitions()
    {
        for (int i = 0; i < list.CountItems(); i++)
            delete list.ItemAt(i);
    }
    // To hand entries over, copy the pointers out and then empty this list; whatever is still
    // listed at destruction is deleted.
    TList<PhraseDef*> list;
};

// Does the same for variations, so a Parse that fails halfway frees the controllers it has already
// copied.
class OwnedControllers
{
public:
    OwnedControllers() = default;
    OwnedControllers(const OwnedControllers&) = delete;
    OwnedControllers& operator=(const OwnedControllers&) = delete;
    ~OwnedControllers()
    {
        for (int i = 0; i < list.CountItems(); i++)
            delete list.ItemAt(i);
    }
    TList<PhraseController*> list;
};

// The 'hist' block parsed into locals. A failing entry is dropped and the
// rest still read; 0, or -1 for a wrong tag or version or a count the
// bytes left cannot hold.
int ParseHistory(PBuffer& buffer, OwnedDefinitions& entries, int32_t& index)
{
    index = 0;
    if (buffer.BytesLeft() < 5)
        return -1;
    if (ReadInt(buffer) != PhraseInstance::kHistoryTag)
        return -1;
    if (ReadByte(buffer) != 1)
        return -1;
    // A block that ends after its version byte is an empty history, and so is one with a count of
    // 0. No index follows a zero count, which matches what FlattenLocalHistory writes.
    if (buffer.BytesLeft() == 0)
        return 0;
    const int32_t count = ReadInt(buffer);
    if (count <= 0)
        return 0;
    // Refuses an impossible count before allocating anything: 100 entries need at least 500 bytes.
    // The product is taken in 64 bits so that it cannot overflow.
    if (count > PhraseInstance::kMaxHistoryEntries ||
        static_cast<int64_t>(count) * kMinDefinitionRecord > buffer.BytesLeft())
        return -1;
    // Passed on as read, without comparing it to the number of entries; the history methods check
    // it with Designates before they reach for an entry.
    index = ReadInt(buffer);
    for (int32_t i = 0; i < count; i++)
    {
        auto entry = std::unique_ptr<PhraseDef>(new (std::nothrow) PhraseDef());
        if (entry == nullptr)
            return -1;
        if (entry->UnflattenBinary(&buffer) == 0)
            entries.list.AddItem(entry.release());
    }
    return 0;
}

// The name of the controller record at the cursor (its text starts five
// bytes in, after tag and version); false when it has no end.
bool PeekControllerName(const PBuffer& buffer, PString& name)
{
    // The cursor does not move, so the controller can afterwards read its whole record from the
    // tag. For the name "Abc" the search starts at offset 5, finds the zero at offset 8 and gives
    // a length of 3. It stays within the bytes left, of which at least one follows the header.
    const int64_t left = buffer.BytesLeft();
    if (left < kMinControllerRecord)
        return false;
    const unsigned char* start = buffer.Data() + buffer.Cursor() + 5;
    const void* end = std::memchr(start, 0, static_cast<size_t>(left - 5));
    if (end == nullptr)
        return false;
    name = PString(reinterpret_cast<const char*>(start),
                   static_cast<int>(static_cast<const unsigned char*>(end) - start));
    return true;
}

// Everything a 'phrs' record holds, before it is taken over.
struct ParsedInstance
{
    int32_t position = 0, length = 0, transposition = 0, transposeMode = 0, id = 0;
    // Just the number: UnflattenBinary stores it but does not set the ghostSource pointer.
    int32_t ghostSourceId = 0;
    uint32_t controllerSet = 0, articulationSet = 0, articulationHash = 0;
    int32_t articulation = 0, relativeMode = 0, magnetMode = 0, magnetBase = 0, muted = 0;
    int32_t lockToScaleMode = 0, ghostFollowsDefinition = 0;
    int32_t voicingKind = 0, voicingMode = 0, duplicateNotes = 0;
    PString voicingText;
    int32_t useOwnChord = 0, useOwnScale = 0;
    BasicChord ownChord;
    Scale ownScale;
    std::unique_ptr<PhraseDef> definition; // null for a ghost
    OwnedControllers variations;
    std::unique_ptr<PhraseNoteList> mapperNotes;
    OwnedDefinitions history;
    int32_t historyIndex = 0;
    // Tells which of the fields below the record supplied. It stays 0 when the record ends before
    // the trailer, and the instance then keeps its own flags, name and routing.
    uint16_t trailer = 0;
    uint32_t flags = 0;
    PString name;
    int32_t routingTrack = 0, routingPhrase = 0;
};

// Reads the fields in exactly the order in which FlattenBinary writes them; a change to one needs
// the same change in the other. Returns -1 at the first bad part and leaves both the cursor and
// the half-filled p to the caller.
int Parse(PBuffer& buffer, ParsedInstance& p)
{
    if (buffer.BytesLeft() < 5 || ReadInt(buffer) != PhraseInstance::kRecordTag)
        return -1;
    if (ReadByte(buffer) != PhraseInstance::kRecordVersion)
        return -1;

    p.position = ReadInt(buffer);
    p.length = ReadInt(buffer);
    // This read and the other bare ones step over words that FlattenBinary writes as 0. Dropping
    // one would shift all the fields after it.
    ReadInt(buffer);
    ReadInt(buffer);
    p.transposition = ReadInt(buffer);
    p.transposeMode = ReadInt(buffer);
    p.id = ReadInt(buffer);
    p.ghostSourceId = ReadInt(buffer);
    p.controllerSet = static_cast<uint32_t>(ReadInt(buffer));
    p.articulationSet = static_cast<uint32_t>(ReadInt(buffer));
    p.articulationHash = static_cast<uint32_t>(ReadInt(buffer));
    p.articulation = ReadInt(buffer);
    p.relativeMode = ReadInt(buffer);
    p.magnetMode = ReadInt(buffer);
    p.magnetBase = ReadInt(buffer);
    p.muted = ReadInt(buffer);
    ReadInt(buffer);
    ReadInt(buffer);
    p.lockToScaleMode = ReadInt(buffer);
    p.ghostFollowsDefinition = ReadInt(buffer);
    ReadInt(buffer);
    p.voicingKind = ReadInt(buffer);
    p.voicingMode = ReadInt(buffer);
    p.duplicateNotes = ReadInt(buffer);
    buffer.GetString(p.voicingText);
    p.useOwnChord = ReadInt(buffer);
    p.useOwnScale = ReadInt(buffer);
    p.ownChord.SetToCMajor();
    p.ownScale.SetToCMajor();
    if (p.ownChord.UnflattenBinary(&buffer) != 0 || p.ownScale.UnflattenBinary(&buffer) != 0)
        return -1;

    // FlattenBinary writes 1 here when a definition follows and 0 for a ghost, whose definition
    // then stays null.
    if (ReadByte(buffer) == 1)
    {
        p.definition.reset(new (std::nothrow) PhraseDef());
        if (p.definition == nullptr || p.definition->UnflattenBinary(&buffer) != 0)
            return -1;
    }

    // Ten variations need at least 60 bytes, so a larger count than the bytes can hold is refused
    // before the loop starts.
    const int32_t variationCount = ReadInt(buffer);
    if (variationCount < 0 || variationCount > PhraseInstance::kMaxVariations ||
        static_cast<int64_t>(variationCount) * kMinControllerRecord > buffer.BytesLeft())
        return -1;
    for (int32_t i = 0; i < variationCount; i++)
    {
        // The name has to be known first, because it selects the controller in the database that
        // serves as the pattern. The record is read into a copy, which leaves the database's own
        // controller unchanged. An unknown name fails the whole record.
        PString name;
        PhraseController* found = nullptr;
        if (!PeekControllerName(buffer, name) || variation_database == nullptr ||
            variation_database->FindVariation(name.String(), &found) != 0 || found == nullptr)
            return -1;
        // "Adjust Note Lengths" comes back as a controller of our own.
        const std::unique_ptr<PhraseController> owned(
            variation_database->FindRecordByObject(found) == nullptr ? found : nullptr);
        PhraseController* copy = new (std::nothrow) PhraseController(*found);
        if (copy == nullptr)
            return -1;
        // Listed before it is read, so that the list's destructor frees it if reading fails.
        p.variations.list.AddItem(copy);
        if (copy->UnflattenBinary(&buffer) != 0)
            return -1;
    }

    if (ReadByte(buffer) == 1)
    {
        p.mapperNotes.reset(new (std::nothrow) PhraseNoteList());
        if (p.mapperNotes == nullptr || p.mapperNotes->UnflattenBinary(buffer) != 0)
            return -1;
    }

    // The history block is required, even if empty: a bad header or count fails the whole record,
    // while a single bad entry is merely dropped.
    if (ParseHistory(buffer, p.history, p.historyIndex) != 0)
        return -1;

    // A record may end here. Otherwise the trailer's bits say which parts follow, in the fixed
    // order flags, name, routing.
    if (buffer.BytesLeft() > 0)
    {
        buffer -= p.trailer;
        if ((p.trailer & PhraseInstance::kTrailerFlags) != 0)
            buffer -= p.flags;
        if ((p.trailer & PhraseInstance::kTrailerName) != 0)
            buffer.GetString(p.name);
        if ((p.trailer & PhraseInstance::kTrailerRouting) != 0)
        {
            p.routingTrack = ReadInt(buffer);
            p.routingPhrase = ReadInt(buffer);
        }
    }
    return 0;
}
} // namespace

// Writes the record that Parse reads. A definition or variation that cannot be written moves the
// cursor back to the start and gives -1. The caller must not hold historyLock, because
// FlattenLocalHistory takes it.
int PhraseInstance::FlattenBinary(PBuffer* buffer) const
{
    if (buffer == nullptr)
        return -1;
    PBuffer& out = *buffer;
    const int start = out.Cursor();
    // An id without a linked source also counts as a ghost, so saving before the link is made
    // keeps the id and writes no definition.
    const bool ghost = ghostSource != nullptr || ghostSourceId != 0;

    out += kRecordTag;
    out += kRecordVersion;
    out += position;
    out += length;
    out += static_cast<int32_t>(0);
    out += static_cast<int32_t>(0);
    out += transposition;
    out += transposeMode;
    out += id;
    out += ghostSource != nullptr ? ghostSource->id : ghostSourceId;
    out += controllerSet;
    out += articulationSet;
    out += articulationHash;
    out += articulation;
    out += relativeMode;
    out += magnetMode;
    out += magnetBaseTransposition;
    out += muted;
    out += static_cast<int32_t>(0);
    out += static_cast<int32_t>(0);
    out += lockToScaleMode;
    out += ghostFollowsDefinition;
    out += static_cast<int32_t>(0);
    out += voicingKind;
    out += voicingMode;
    out += duplicateNotes;
    out.AddString(voicingText);
    out += useOwnChord;
    out += useOwnScale;
    ownChord.FlattenBinary(&out);
    ownScale.FlattenBinary(&out);

    // A ghost's notes come from its source; only its name is kept (trailer).
    bool ok = true;
    out += static_cast<uint8_t>(ghost ? 0 : 1);
    if (!ghost)
        ok = def.FlattenBinary(&out) == 0;

    out += static_cast<int32_t>(variations.CountItems());
    for (int i = 0; ok && i < variations.CountItems(); i++)
    {
        const PhraseController* variation = variations.ItemAt(i);
        ok = variation != nullptr && variation->FlattenBinary(&out) == 0;
    }
    if (!ok)
    {
        // Nothing of a record that could not be written whole.
        out.SetCursor(start);
        return -1;
    }

    const bool withMapper = !mapperSourceNotes.IsEmpty();
    out += static_cast<uint8_t>(withMapper ? 1 : 0);
    if (withMapper)
        mapperSourceNotes.FlattenBinary(out);

    FlattenLocalHistory(&out);

    // Flags and routing are written for both kinds of phrase. The name is added for a ghost alone,
    // because otherwise it travels inside the definition.
    const uint16_t trailer =
        static_cast<uint16_t>(kTrailerFlags | kTrailerRouting | (ghost ? kTrailerName : 0));
    out += trailer;
    out += flags;
    if (ghost)
        out.AddString(def.name);
    out += routingSourceTrackId;
    out += routingSourcePhraseId;
    return 0;
}

void PhraseInstance::FlattenLocalHistory(PBuffer* buffer) const
{
    if (buffer == nullptr)
        return;
    PBuffer& out = *buffer;
    out += kHistoryTag;
    out += static_cast<uint8_t>(1);
    std::lock_guard<std::mutex> guard(historyLock);
    // Only a generator's earlier versions are worth keeping.
    const bool generated = (def.flags & kPDefGenerated) != 0;
    // A zero count ends the block with no index after it; ParseHistory stops reading at the same
    // point.
    if (!generated || localHistory.IsEmpty())
    {
        out += static_cast<int32_t>(0);
        return;
    }
    // The count is settled once the entries are written: an entry whose
    // record cannot be written is left out.
    const int countAt = out.Cursor();
    // A placeholder. With countAt at 100, the count takes bytes 100 to 103, the index 104 to 107,
    // and entries start at 108. If two of three entries are written, the cursor goes back to 100,
    // stores 2 and returns to the end.
    out += static_cast<int32_t>(0);
    out += historyIndex;
    int32_t written = 0;
    for (int i = 0; i < localHistory.CountItems(); i++)
    {
        const PhraseDef* entry = localHistory.ItemAt(i);
        if (entry != nullptr && entry->FlattenBinary(&out) == 0)
            written++;
    }
    const int end = out.Cursor();
    if (written == 0)
    {
        // Keeps the zero count but drops the index, since a reader expects none after a count of
        // 0.
        out.SetCursor(countAt + 4);
        return;
    }
    out.SetCursor(countAt);
    out += written;
    out.SetCursor(end);
}

// Replaces the local history with the block at the cursor; an empty block clears it. Parsing
// happens before the lock is taken and before anything is deleted, so a failure leaves the history
// as it was and puts the cursor back.
int PhraseInstance::UnflattenLocalHistory(PBuffer* buffer)
{
    if (buffer == nullptr)
        return -1;
    const int start = buffer->Cursor();
    OwnedDefinitions entries;
    int32_t index = 0;
    if (ParseHistory(*buffer, entries, index) != 0)
    {
        buffer->SetCursor(start);
        return -1;
    }
    std::lock_guard<std::mutex> guard(historyLock);
    for (int i = 0; i < localHistory.CountItems(); i++)
        delete localHistory.ItemAt(i);
    localHistory.MakeEmpty();
    for (int i = 0; i < entries.list.CountItems(); i++)
        localHistory.AddItem(entries.list.ItemAt(i));
    // The instance owns the entries now; without this the destructor of entries would delete them
    // as well.
    entries.list.MakeEmpty();
    historyIndex = index;
    return 0;
}

// Takes over a record in two steps: Parse fills a ParsedInstance, then the fields are assigned.
// Any failure comes before the first assignment, so the instance stays unchanged, and a failed
// parse also restores the cursor.
int PhraseInstance::UnflattenBinary(PBuffer* buffer)
{
    if (buffer == nullptr)
        return -1;
    // Tested before the guard counts this level, so at most kMaxRecordNesting calls are active on
    // a thread and a deeper record fails.
    if (recordNesting >= kMaxRecordNesting)
        return -1;
    NestingGuard nesting;
    const int start = buffer->Cursor();
    // Held on the heap because these calls nest, and each level would otherwise put the whole
    // structure on the stack.
    auto parsed = std::unique_ptr<ParsedInstance>(new (std::nothrow) ParsedInstance());
    if (parsed == nullptr)
        return -1;
    if (Parse(*buffer, *parsed) != 0)
    {
        buffer->SetCursor(start);
        return -1;
    }
    ParsedInstance& p = *parsed;

    position = p.position;
    length = p.length;
    transposition = p.transposition;
    transposeMode = p.transposeMode;
    id = p.id;
    ghostSourceId = p.ghostSourceId;
    controllerSet = p.controllerSet;
    articulationSet = p.articulationSet;
    articulationHash = p.articulationHash;
    articulation = p.articulation;
    relativeMode = p.relativeMode;
    magnetMode = p.magnetMode;
    magnetBaseTransposition = p.magnetBase;
    muted = p.muted;
    lockToScaleMode = p.lockToScaleMode;
    ghostFollowsDefinition = p.ghostFollowsDefinition;
    voicingKind = p.voicingKind;
    voicingMode = p.voicingMode;
    duplicateNotes = p.duplicateNotes;
    voicingText = p.voicingText;
    useOwnChord = p.useOwnChord;
    useOwnScale = p.useOwnScale;
    ownChord = p.ownChord;
    ownScale = p.ownScale;
    if (p.definition != nullptr)
    {
        // SetTo leaves tags and tempo alone; the record sets them too.
        def.SetTo(p.definition.get(), true);
        def.tagsText = p.definition->tagsText;
        def.audioTempo = p.definition->audioTempo;
        // The editing copy follows the loaded notes, or it would still show the earlier ones. A
        // ghost's record has no definition and leaves both alone.
        editingNotes = def.noteList;
    }
    for (int i = 0; i < p.variations.list.CountItems(); i++)
        variations.AddItem(p.variations.list.ItemAt(i));
    // The variations belong to the instance from here on, so the parsed list must let go of them
    // before it is destroyed.
    p.variations.list.MakeEmpty();
    if (p.mapperNotes != nullptr)
        mapperSourceNotes = *p.mapperNotes;
    {
        // Held while the old entries are deleted and the new ones moved in, so that no other
        // holder of the lock sees a half-filled list or an index from the old one.
        std::lock_guard<std::mutex> guard(historyLock);
        for (int i = 0; i < localHistory.CountItems(); i++)
            delete localHistory.ItemAt(i);
        localHistory.MakeEmpty();
        for (int i = 0; i < p.history.list.CountItems(); i++)
            localHistory.AddItem(p.history.list.ItemAt(i));
        p.history.list.MakeEmpty();
        historyIndex = p.historyIndex;
    }
    // A part missing from the trailer leaves the instance's present value instead of resetting it
    // to the parsed default of 0 or an empty name.
    if ((p.trailer & kTrailerFlags) != 0)
        flags = p.flags;
    if ((p.trailer & kTrailerName) != 0)
        def.name = p.name.String();
    if ((p.trailer & kTrailerRouting) != 0)
    {
        routingSourceTrackId = p.routingTrack;
        routingSourcePhraseId = p.routingPhrase;
    }
    return 0;
}
