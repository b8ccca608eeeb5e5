// The track's record 'trak' with its idea-parameter block 'trki', and the
// routing rule's record 'ROUT'.
//
// Songs, pasted tracks and the plug-in state carry these records, so the
// readers trust nothing: every count is bounded by the bytes left, each
// nested record must read whole, and a record is parsed into locals that
// replace the track's members only when all of it was good. A buffer that
// simply ends early is no failure: what is missing reads as 0 or "".
#include "Track.h"

#include "InstrumentDB.h"
#include "MIDIControllerRecord.h"
#include "PBuffer.h"
#include "PhraseDef.h"
#include "RTMidiEngine.h"
#include "Song.h"
#include "VariationDB.h"

#include <cstring>
#include <memory>
#include <new>

namespace
{

// The smallest records a count may promise: a tag and a version byte
// ('phrs', 'PDef', 'mctr', 'ROUT'), plus an empty name ('ctrl').
constexpr int kMinTagged = 5;
// Four bytes of tag, one of version and the closing zero of an empty name make 6.
constexpr int kMinController = 6;
// The phrase ID that marks an instance nobody may keep.
constexpr int32_t kDroppedPhraseID = -1000;

// Display flags word of 'trak'.
constexpr uint32_t kFlagMute = 1u << 0;
constexpr uint32_t kFlagSolo = 1u << 1;
constexpr uint32_t kFlagExtended = 1u << 3;
constexpr uint32_t kFlagSelected = 1u << 4;
constexpr uint32_t kFlagInComposite = 1u << 5;
constexpr uint32_t kFlagDisplayB = 1u << 8;
// This bit, like the Locked and the other Hidden ones, is stored inverted: a word of 0 means shown
// and editable, so the writer sets it when the member is false.
constexpr uint32_t kFlagChordNotesHidden = 1u << 10;
constexpr uint32_t kFlagChordNotesLocked = 1u << 11;
// Each of the three shifts places a two-bit field, at bits 12-13, 14-15 and 16-17; PackOption and
// UnpackOption convert the values.
constexpr int kShiftNoteShading = 12;
constexpr int kShiftPhraseShading = 14;
constexpr int kShiftPhraseName = 16;
// Bit 0 of noteParametersShown; its bit 1 sits apart from it, at bit 23.
constexpr uint32_t kFlagNoteParameters0 = 1u << 18;
constexpr uint32_t kFlagEnvelopeHidden = 1u << 19;
constexpr uint32_t kFlagAllNoteNames = 1u << 20;
constexpr uint32_t kFlagDisplayA = 1u << 21;
constexpr uint32_t kFlagKeyboardHidden = 1u << 22;
constexpr uint32_t kFlagNoteParameters1 = 1u << 23;
constexpr uint32_t kFlagClone = 1u << 24;

// Guitar section byte.
constexpr uint8_t kGuitarOption = 0x01;
constexpr uint8_t kGuitarNotes = 0x02;

// The value starts at 0 so that a field beyond the end of the buffer comes out as 0, as ReadUInt
// and ReadFloat also do.
int32_t ReadInt(PBuffer& buffer)
{
    int32_t value = 0;
    buffer -= value;
    return value;
}

uint32_t ReadUInt(PBuffer& buffer)
{
    uint32_t value = 0;
    buffer -= value;
    return value;
}

float ReadFloat(PBuffer& buffer)
{
    float value = 0.0f;
    buffer -= value;
    return value;
}

// A count read from the record: usable when it is not negative and the
// bytes left can hold that many records of at least minSize bytes.
bool CountFits(int32_t count, int minSize, const PBuffer& buffer)
{
    // The product is taken in 64 bits, so a huge count cannot wrap round to a small one. A count
    // of 1000 with a minimum of 5 needs 5000 bytes left, and a count of 0 fits an empty rest.
    return count >= 0 && static_cast<int64_t>(count) * minSize <= buffer.BytesLeft();
}

// Judges success by whether the list grew. On false the item is still the caller's, which is why
// callers release their unique_ptr only after this has returned true.
template <class P> bool Append(TList<P>& list, P item)
{
    const int before = list.CountItems();
    list.AddItem(item);
    return list.CountItems() > before;
}

// The text at the cursor kept to its first limit bytes.
PString ReadLimitedText(PBuffer& buffer, int limit)
{
    // The whole text is read before it is cut, so the cursor stands behind the stored string and
    // the next field is read from the right place.
    PString text;
    buffer.GetString(text);
    if (text.Length() > limit)
        return PString(text.String(), limit);
    return text;
}

// Zero bytes up to the next multiple of 4 counted from the buffer's start;
// the padding means nothing, but written bytes keep records reproducible.
void PadToFour(PBuffer& buffer)
{
    // A cursor at 13 gets three zero bytes and ends at 16; one already at 16 gets none.
    while ((buffer.Cursor() & 3) != 0)
        buffer += static_cast<uint8_t>(0);
}

// A copy of the variation the 'ctrl' record at the cursor names, with the
// record read over it; null for an unknown name or a record that does not
// read. The catalogue's own reader would leave a damaged record's bytes
// half-read, so the name is looked up here.
PhraseController* ReadVariation(PBuffer& buffer)
{
    const int64_t left = buffer.BytesLeft();
    // Six bytes guarantee at least one byte behind tag and version, so the search below has
    // something to look at.
    if (left < kMinController || variation_database == nullptr)
        return nullptr;
    // Only peeks: the name starts after the 4-byte tag and the version byte, and the cursor stays
    // on the tag because UnflattenBinary below reads the record from its beginning.
    const unsigned char* start = buffer.Data() + buffer.Cursor() + 5;
    // The search is limited to the bytes left, so a name without its closing zero is refused and
    // not read past the buffer.
    const void* end = std::memchr(start, 0, static_cast<size_t>(left - 5));
    if (end == nullptr)
        return nullptr;
    const PString name(reinterpret_cast<const char*>(start),
                       static_cast<int>(static_cast<const unsigned char*>(end) - start));
    PhraseController* found = nullptr;
    if (variation_database->FindVariation(name.String(), &found) != 0 || found == nullptr)
        return nullptr;
    // "Adjust Note Lengths" comes back as a controller of our own.
    const std::unique_ptr<PhraseController> owned(
        variation_database->FindRecordByObject(found) == nullptr ? found : nullptr);
    // The copy is made while found still exists; a controller held by owned is deleted when this
    // function returns, and the caller gets only the copy.
    std::unique_ptr<PhraseController> copy(new (std::nothrow) PhraseController(*found));
    if (copy == nullptr || copy->UnflattenBinary(&buffer) != 0)
        return nullptr;
    return copy.release();
}

// ---- 'trki' ----

struct ParsedIdeas
{
    // These fields stand in for the track's idea_ members until the whole block has been read;
    // TakeIdeas then moves them over.
    int32_t flag = 0, phraseCount = 0, arrangement = 0, rhythmCount = 0, variationCount = 0;
    float density = 0.0f;
    int32_t magnetMode = 0, lockMode = 0;
    PString pattern;
    int32_t harmonizeMethod = 0;
    PString ruleSet;
    int32_t simplify = 0, weight = 0, weight18th = 0, weightRules = 0, option = 0;
    int32_t flagsA = 0, flagsB = 0;
    int32_t combineVariations = 0, rhythmMode = 0, keepVariationOrder = 0;
    int32_t randomVariationOrder = 0, randomPhraseChoice = 0, consumePhrases = 0;
    // The lists own their items, so a parse that stops halfway frees what it had read when the
    // struct goes.
    TObjectList<PhraseInstance*> phrases;
    TObjectList<PhraseDef*> rhythms;
    TObjectList<PhraseController*> variations;
};

// Reads the fields in exactly the order FlattenIdeaParameters writes them; there are no field
// tags, so a change on one side needs the same change on the other. On failure the cursor is left
// where reading stopped, and the public callers put it back.
int ParseIdeas(PBuffer& buffer, ParsedIdeas& p)
{
    // Rounds the cursor up to the writer's padding, 13 to 16 for example. Both sides count from
    // the start of their buffer, so a record moved to another place must keep its offset modulo 4.
    const int64_t start = (static_cast<int64_t>(buffer.Cursor()) + 3) & ~int64_t(3);
    // Size, tag and at least one byte after the tag.
    if (buffer.Cursor() < 0 || start + 8 >= buffer.Capacity())
        return -1;
    buffer.SetCursor(static_cast<int>(start));
    ReadInt(buffer); // the size is not needed: every field has its width
    if (ReadInt(buffer) != Track::kIdeaTag || ReadInt(buffer) != Track::kIdeaVersion)
        return -1;

    p.flag = ReadInt(buffer);
    // Holds the place of a slot the writer fills with 0; skipping the read would shift every later
    // field.
    ReadInt(buffer);
    p.phraseCount = ReadInt(buffer);
    p.arrangement = ReadInt(buffer);
    p.rhythmCount = ReadInt(buffer);
    p.variationCount = ReadInt(buffer);
    p.density = ReadFloat(buffer);
    p.magnetMode = ReadInt(buffer);
    buffer.GetString(p.pattern);
    ReadInt(buffer);
    p.lockMode = ReadInt(buffer);
    for (int i = 0; i < 3; i++)
        ReadInt(buffer);
    p.harmonizeMethod = ReadInt(buffer);
    buffer.GetString(p.ruleSet);
    p.simplify = ReadInt(buffer);
    p.weight = ReadInt(buffer);
    p.weight18th = ReadInt(buffer);
    p.weightRules = ReadInt(buffer);
    p.option = ReadInt(buffer);
    p.flagsA = ReadInt(buffer);
    p.flagsB = ReadInt(buffer);
    p.combineVariations = ReadInt(buffer);
    p.rhythmMode = ReadInt(buffer);
    p.keepVariationOrder = ReadInt(buffer);
    p.randomVariationOrder = ReadInt(buffer);
    p.randomPhraseChoice = ReadInt(buffer);
    p.consumePhrases = ReadInt(buffer);
    // The writer puts an empty string here; it is read only to move past it.
    PString reserved;
    buffer.GetString(reserved);

    const int32_t phrases = ReadInt(buffer);
    const int32_t rhythms = ReadInt(buffer);
    const int32_t variations = ReadInt(buffer);
    // All three counts stand before the first record, so their minimum sizes are summed and
    // checked together: 10 phrases, 2 rhythms and 3 variations need at least 50 + 10 + 18 = 78
    // bytes.
    if (phrases < 0 || rhythms < 0 || variations < 0 ||
        static_cast<int64_t>(phrases) * kMinTagged + static_cast<int64_t>(rhythms) * kMinTagged +
                static_cast<int64_t>(variations) * kMinController >
            buffer.BytesLeft())
        return -1;
    for (int32_t i = 0; i < phrases; i++)
    {
        // Made without a track, since the target is not changed during parsing; TakeIdeas sets the
        // back pointer.
        std::unique_ptr<PhraseInstance> instance(new (std::nothrow) PhraseInstance(nullptr));
        if (instance == nullptr || instance->UnflattenBinary(&buffer) != 0 ||
            !Append<PhraseInstance*>(p.phrases, instance.get()))
            return -1;
        // The list owns the instance now. Releasing earlier would leak it on a failed read, and
        // not releasing would delete it twice.
        instance.release();
    }
    for (int32_t i = 0; i < rhythms; i++)
    {
        std::unique_ptr<PhraseDef> rhythm(new (std::nothrow) PhraseDef());
        if (rhythm == nullptr || rhythm->UnflattenBinary(&buffer) != 0 ||
            !Append<PhraseDef*>(p.rhythms, rhythm.get()))
            return -1;
        rhythm.release();
    }
    for (int32_t i = 0; i < variations; i++)
    {
        std::unique_ptr<PhraseController> variation(ReadVariation(buffer));
        if (variation == nullptr || !Append<PhraseController*>(p.variations, variation.get()))
            return -1;
        variation.release();
    }

    // Steps over the closing padding, but not beyond the capacity, so that a buffer cut off inside
    // the padding still reads.
    const int64_t end = (static_cast<int64_t>(buffer.Cursor()) + 3) & ~int64_t(3);
    buffer.SetCursor(static_cast<int>(end < buffer.Capacity() ? end : buffer.Capacity()));
    return 0;
}

// Runs only after a complete parse and has no failure path. The lists are moved, so the parsed
// struct must not be used for them afterwards.
void TakeIdeas(Track& track, ParsedIdeas& p)
{
    track.idea_flag = p.flag;
    track.idea_phrase_count = p.phraseCount;
    track.idea_arrangement = p.arrangement;
    track.idea_rhythm_count = p.rhythmCount;
    track.idea_variation_count = p.variationCount;
    track.idea_variation_density = p.density;
    track.idea_magnet_mode = p.magnetMode;
    track.idea_arrangement_pattern = p.pattern;
    track.idea_lock_mode = p.lockMode;
    track.idea_harmonize_method = p.harmonizeMethod;
    track.idea_harmonize_rule_set = p.ruleSet;
    track.idea_harmonize_simplify = p.simplify;
    track.idea_harmonize_weight = p.weight;
    track.idea_harmonize_weight_18th = p.weight18th;
    track.idea_harmonize_weight_rules = p.weightRules;
    track.idea_harmonize_option = p.option;
    track.idea_harmonize_flags_a = p.flagsA;
    track.idea_harmonize_flags_b = p.flagsB;
    track.idea_combine_variations = p.combineVariations;
    track.idea_rhythm_mode = p.rhythmMode;
    track.idea_keep_variation_order = p.keepVariationOrder;
    track.idea_random_variation_order = p.randomVariationOrder;
    track.idea_random_phrase_choice = p.randomPhraseChoice;
    track.idea_consume_phrases = p.consumePhrases;
    // The track owns its idea material: the old lists' items go with them.
    track.idea_phrases = std::move(p.phrases);
    track.idea_rhythms = std::move(p.rhythms);
    track.idea_variations = std::move(p.variations);
    // The instances were created with a null track and have to point to their new owner.
    for (int i = 0; i < track.idea_phrases.CountItems(); i++)
        track.idea_phrases.ItemAt(i)->track = &track;
}

// ---- 'trak' ----

struct ParsedTrack
{
    int32_t id = 0, folderID = 0, channel = 0;
    TrackType type = kTrackInstrument;
    float gain = 0.0f;
    PString name;
    int32_t height = 0;
    // The plain colour word of the record, used only when the record has no colour section.
    uint32_t oldColor = 0;
    int32_t noteColoring = 0;
    uint32_t displayFlags = 0;
    int32_t voicingKind = 0, voicingSource = 0;
    PString voicingText;
    PString port;

    // True for types other than audio and folder; ideas is non-null after a successful parse
    // exactly when this is set.
    bool instrumentBlock = false;
    PString group;
    PString instrumentName;
    int32_t pluginID = 0;
    uint32_t controllerSet = 0, articulationSet = 0, defaultArticulation = 0;
    int32_t articulationWord = 0;
    int16_t pitchBendRange = 0;
    int32_t program = 0;
    bool hasDrumMap = false;
    drummap drumMap;
    std::unique_ptr<ParsedIdeas> ideas;

    TObjectList<PhraseInstance*> phrases;
    TObjectList<PhraseController*> variations;
    // Stays null unless an old 'mctr' record or the curve section asks for it, and the track then
    // ends up without a curve list.
    std::unique_ptr<MIDICCCurveList> curves;
    bool localEnvelope = false;
    std::unique_ptr<PhraseController> envelope;

    // The section bits as read; UnflattenBinary looks at them again for the editor's note height.
    uint16_t sections = 0;
    float editorNoteHeight = -1.0f;
    int32_t editorTopNote = 0, editorScrollOffset = 0;
    int32_t ghostSourceID = -1;
    int32_t dawHeight = 0, savedHeight = 0, savedNoteColoring = 0;
    ui_hcl_color color;
    guitar_setup guitar;
    uint8_t guitarBits = 0;
    TArray<routing_condition> routing;
};

// Creates the list on first use, so that old 'mctr' records and the curve section fill the same
// one. Null means the allocation failed.
MIDICCCurveList* CurvesOf(ParsedTrack& p)
{
    if (p.curves == nullptr)
        p.curves.reset(new (std::nothrow) MIDICCCurveList());
    return p.curves.get();
}

// The track is only read here, to supply values for sections the record does not have. Everything
// parsed goes into p, so a failure at any point leaves the track as it was.
int ParseTrack(PBuffer& buffer, const Track& track, ParsedTrack& p)
{
    if (buffer.BytesLeft() < 5 || ReadInt(buffer) != Track::kRecordTag)
        return -1;
    uint8_t version = 0;
    buffer -= version;
    // Only the current version is accepted, unlike the routing rule, which also reads its older
    // one.
    if (version != Track::kRecordVersion)
        return -1;

    p.id = ReadInt(buffer);
    p.folderID = ReadInt(buffer);
    p.channel = ReadInt(buffer);
    p.type = static_cast<TrackType>(ReadInt(buffer));
    p.gain = ReadFloat(buffer);
    buffer.GetString(p.name);
    p.height = ReadInt(buffer);
    p.oldColor = ReadUInt(buffer);
    p.noteColoring = ReadInt(buffer);
    p.displayFlags = ReadUInt(buffer);
    p.voicingKind = ReadInt(buffer);
    p.voicingSource = ReadInt(buffer);
    buffer.GetString(p.voicingText);
    buffer.GetString(p.port);

    // The block's presence is derived from the type and not stored; FlattenBinary must decide by
    // the same test or all that follows is misread.
    p.instrumentBlock = p.type != kTrackAudio && p.type != kTrackFolder;
    if (p.instrumentBlock)
    {
        p.group = ReadLimitedText(buffer, Track::kMaxInstrumentText);
        p.instrumentName = ReadLimitedText(buffer, Track::kMaxInstrumentText);
        ReadInt(buffer); // the kind comes from the database's instrument
        p.pluginID = ReadInt(buffer);
        p.controllerSet = ReadUInt(buffer);
        p.articulationSet = ReadUInt(buffer);
        p.defaultArticulation = ReadUInt(buffer);
        p.articulationWord = ReadInt(buffer);
        // Fills the two bytes after the 16-bit bend range; the writer stores 0 there.
        int16_t reserved = 0;
        buffer -= p.pitchBendRange;
        buffer -= reserved;
        p.program = ReadInt(buffer);
        // The drum map has no marker of its own: a drum track has one and other types do not.
        if (p.type == kTrackDrum)
        {
            p.hasDrumMap = true;
            if (p.drumMap.UnflattenBinary(&buffer) != 0)
                return -1;
        }
        // Allocated only for types with an instrument block, and required there: a damaged idea
        // block refuses the whole track.
        p.ideas.reset(new (std::nothrow) ParsedIdeas());
        if (p.ideas == nullptr || ParseIdeas(buffer, *p.ideas) != 0)
            return -1;
    }

    const int32_t phraseCount = ReadInt(buffer);
    // Checked before the loop, so that a damaged count cannot cause a long run of allocations.
    if (!CountFits(phraseCount, kMinTagged, buffer))
        return -1;
    for (int32_t i = 0; i < phraseCount; i++)
    {
        std::unique_ptr<PhraseInstance> instance(new (std::nothrow) PhraseInstance(nullptr));
        if (instance == nullptr || instance->UnflattenBinary(&buffer) != 0 ||
            !Append<PhraseInstance*>(p.phrases, instance.get()))
            return -1;
        instance.release();
    }

    const int32_t variationCount = ReadInt(buffer);
    if (!CountFits(variationCount, kMinController, buffer))
        return -1;
    for (int32_t i = 0; i < variationCount; i++)
    {
        std::unique_ptr<PhraseController> variation(ReadVariation(buffer));
        if (variation == nullptr || !Append<PhraseController*>(p.variations, variation.get()))
            return -1;
        variation.release();
    }

    // Older records kept their automation as 'mctr' records, one a curve.
    const int32_t legacyCount = ReadInt(buffer);
    if (!CountFits(legacyCount, kMinTagged, buffer))
        return -1;
    for (int32_t i = 0; i < legacyCount; i++)
    {
        MIDIController legacy;
        if (legacy.UnflattenBinary(&buffer) != 0)
            return -1;
        // Fetched through CurvesOf inside the loop, so a record with a count of 0 does not create
        // an empty list.
        MIDICCCurveList* list = CurvesOf(p);
        MIDICCCurve* curve =
            list != nullptr ? list->AddCC(legacy.Curve().Controller(), 255, false, -1) : nullptr;
        if (curve == nullptr)
            return -1;
        *curve = legacy.Curve();
    }

    // Written as 0 or 1; a positive value means that one envelope record follows.
    const int32_t envelopeCount = ReadInt(buffer);
    p.localEnvelope = envelopeCount > 0;
    if (p.localEnvelope)
    {
        // Starts as a copy of the track's envelope and reads the record over it, so the track's
        // own one is untouched if the read fails.
        p.envelope.reset(new (std::nothrow) PhraseController(track.phraseEnvelope));
        if (p.envelope == nullptr || p.envelope->UnflattenBinary(&buffer) != 0)
            return -1;
        // Flags stored for the first row are discarded; the row count is checked because the
        // record may have left none.
        if (p.envelope->rows.CountItems() > 0)
            p.envelope->rows.ItemAt(0).flags = 0;
    }

    // The sections carry no lengths, so they must be read in the order FlattenBinary writes them:
    // editor view, curves, ghost, view memory, colour, guitar, routing. A bit that is set without
    // its bytes being read would shift all later ones.
    buffer -= p.sections;
    if ((p.sections & Track::kSectionEditorView) != 0)
    {
        p.editorNoteHeight = ReadFloat(buffer);
        p.editorTopNote = ReadInt(buffer);
        p.editorScrollOffset = ReadInt(buffer);
    }
    else
    {
        // Without the section the track keeps its present position. The note height is not copied
        // here, because UnflattenBinary sets it to -1 in that case.
        p.editorTopNote = track.editorTopNote;
        p.editorScrollOffset = track.editorScrollOffset;
    }
    if ((p.sections & Track::kSectionCurves) != 0)
    {
        MIDICCCurveList* list = CurvesOf(p);
        if (list == nullptr || list->Unflatten(buffer) != 0)
            return -1;
    }
    if ((p.sections & Track::kSectionGhost) != 0)
        p.ghostSourceID = ReadInt(buffer);
    if ((p.sections & Track::kSectionViewMemory) != 0)
    {
        p.dawHeight = ReadInt(buffer);
        p.savedHeight = ReadInt(buffer);
        p.savedNoteColoring = ReadInt(buffer);
    }
    else
    {
        // Taking the track's own values lets UnflattenBinary assign all three without asking
        // whether the section was there.
        p.dawHeight = track.dawHeight;
        p.savedHeight = track.savedHeight;
        p.savedNoteColoring = track.savedNoteColoring;
    }
    p.color = track.color;
    if ((p.sections & Track::kSectionColor) != 0)
        p.color.Unflatten(buffer);
    else
        p.color = ui_hcl_color(ui_color(p.oldColor)); // records older than the section
    // Begins with the track's setup, which therefore stays when the section is missing.
    p.guitar = track.guitarSetup;
    if ((p.sections & Track::kSectionGuitar) != 0)
    {
        if (p.guitar.Unflatten(buffer) != 0)
            return -1;
        buffer -= p.guitarBits;
    }
    else
    {
        // Packs the track's present options into the form of the stored byte, so the unpacking in
        // UnflattenBinary gives the same values back.
        p.guitarBits = static_cast<uint8_t>((track.guitarOption ? kGuitarOption : 0) |
                                            (track.guitarNotes ? kGuitarNotes : 0));
    }
    if ((p.sections & Track::kSectionRouting) != 0)
    {
        // The count is bounded by the smallest rule, a tag and a version; each rule then checks
        // its own header.
        const int32_t count = ReadInt(buffer);
        if (!CountFits(count, kMinTagged, buffer))
            return -1;
        for (int32_t i = 0; i < count; i++)
        {
            // A rule that does not read is not kept, and the record with it
            // is refused: what follows it cannot be found.
            routing_condition rule;
            if (rule.Unflatten(buffer) != 0)
                return -1;
            // AddItem's outcome is seen only in the count, so an array that did not grow fails the
            // parse and no rule is dropped silently.
            const int before = p.routing.CountItems();
            p.routing.AddItem(rule);
            if (p.routing.CountItems() == before)
                return -1;
        }
    }
    return 0;
}

// Two-bit display options are stored XOR 3, so that 0 means "not stored".
uint32_t PackOption(int32_t value, int shift)
{
    // A value of 2 becomes 1 and, shifted by 12, 0x1000; a value of 0 becomes 3. A value of 3
    // would become 0, which reads back as the fallback, so usable values are 0 to 2.
    return (static_cast<uint32_t>(value ^ 3) & 3u) << shift;
}

int32_t UnpackOption(uint32_t flags, int shift, int32_t fallback)
{
    // The same XOR undoes the packing: stored 1 gives 2, stored 3 gives 0, and stored 0 gives the
    // caller's fallback.
    const int32_t stored = static_cast<int32_t>((flags >> shift) & 3u);
    return stored == 0 ? fallback : stored ^ 3;
}
} // namespace

// ---- routing_condition ----

void routing_condition::Flatten(PBuffer& buffer) const
{
    // Always writes the current version, whose layout includes the disabled field. Unflatten
    // relies on this order, including the reserved 16-bit zero at the end.
    buffer += kRecordTag;
    buffer += kRecordVersion;
    buffer += type;
    buffer += disabled;
    buffer += value1;
    buffer += value2;
    buffer += value3;
    buffer += targetTrackID;
    random.Flatten(buffer);
    buffer += static_cast<int16_t>(0);
}

// Fails only on the tag or the version, and then puts the cursor back to the rule's first byte.
int routing_condition::Unflatten(PBuffer& buffer)
{
    const int start = buffer.Cursor();
    if (buffer.BytesLeft() < 5 || ReadInt(buffer) != kRecordTag)
    {
        buffer.SetCursor(start);
        return -1;
    }
    uint8_t version = 0;
    buffer -= version;
    if (version < 1 || version > kRecordVersion)
    {
        buffer.SetCursor(start);
        return -1;
    }
    // Reads into a copy of this rule and assigns it at the end, so that the members change
    // together.
    routing_condition rule = *this;
    buffer -= rule.type;
    // Version 1 has no such field, so its rules load as enabled; without this line they would keep
    // the value the object had before.
    rule.disabled = 0;
    if (version >= 2)
        buffer -= rule.disabled;
    buffer -= rule.value1;
    buffer -= rule.value2;
    buffer -= rule.value3; // bit for bit
    buffer -= rule.targetTrackID;
    rule.random.Unflatten(buffer);
    int16_t reserved = 0;
    buffer -= reserved;
    *this = rule;
    return 0;
}

// ---- 'trki' ----

int Track::FlattenIdeaParameters(PBuffer* buffer) const
{
    if (buffer == nullptr)
        return -1;
    PBuffer& out = *buffer;
    // Taken before the padding, so that a failure also takes back the zero bytes PadToFour added.
    const int before = out.Cursor();
    PadToFour(out);
    const int start = out.Cursor();
    // Puts down the 8-byte head of size and tag; the real size is filled in at the end, when it is
    // known.
    out.AddAtom_("trki", nullptr, 0);
    // The cursor is the evidence that the head was written: anything but 8 bytes of advance is
    // treated as a failure.
    if (out.Cursor() != start + 8)
    {
        out.SetCursor(before);
        return -1;
    }
    out += kIdeaVersion;
    out += idea_flag;
    // Reserved slot; ParseIdeas reads a value here and drops it.
    out += static_cast<int32_t>(0);
    out += idea_phrase_count;
    out += idea_arrangement;
    out += idea_rhythm_count;
    out += idea_variation_count;
    out += idea_variation_density;
    out += idea_magnet_mode;
    out.AddString(idea_arrangement_pattern);
    out += static_cast<int32_t>(0);
    out += idea_lock_mode;
    for (int i = 0; i < 3; i++)
        out += static_cast<int32_t>(0);
    out += idea_harmonize_method;
    out.AddString(idea_harmonize_rule_set);
    out += idea_harmonize_simplify;
    out += idea_harmonize_weight;
    out += idea_harmonize_weight_18th;
    out += idea_harmonize_weight_rules;
    out += idea_harmonize_option;
    out += idea_harmonize_flags_a;
    out += idea_harmonize_flags_b;
    out += idea_combine_variations;
    out += idea_rhythm_mode;
    out += idea_keep_variation_order;
    out += idea_random_variation_order;
    out += idea_random_phrase_choice;
    out += idea_consume_phrases;
    out.AddString("");
    // All three counts go before the first record, because the reader checks them together against
    // the bytes left.
    out += static_cast<int32_t>(idea_phrases.CountItems());
    out += static_cast<int32_t>(idea_rhythms.CountItems());
    out += static_cast<int32_t>(idea_variations.CountItems());
    // The first null item or failed record clears ok, and the loops that follow then do nothing.
    bool ok = true;
    for (int i = 0; ok && i < idea_phrases.CountItems(); i++)
        ok = idea_phrases.ItemAt(i) != nullptr && idea_phrases.ItemAt(i)->FlattenBinary(&out) == 0;
    for (int i = 0; ok && i < idea_rhythms.CountItems(); i++)
        ok = idea_rhythms.ItemAt(i) != nullptr && idea_rhythms.ItemAt(i)->FlattenBinary(&out) == 0;
    for (int i = 0; ok && i < idea_variations.CountItems(); i++)
        ok = idea_variations.ItemAt(i) != nullptr &&
             idea_variations.ItemAt(i)->FlattenBinary(&out) == 0;
    if (!ok)
    {
        out.SetCursor(before);
        return -1;
    }
    PadToFour(out);
    const int end = out.Cursor();
    // Goes back to fill in the size, which counts the head and the closing padding: from start 16
    // to end 216 it is 200. The cursor must return to end, or the next write would land inside
    // this block.
    out.SetCursor(start);
    out += static_cast<int32_t>(end - start);
    out.SetCursor(end);
    return 0;
}

// The track changes only if the whole block reads; otherwise the cursor returns to where it was,
// ahead of any padding.
int Track::UnflattenIdeaParameters(PBuffer* buffer)
{
    if (buffer == nullptr)
        return -1;
    const int start = buffer->Cursor();
    auto parsed = std::unique_ptr<ParsedIdeas>(new (std::nothrow) ParsedIdeas());
    if (parsed == nullptr || ParseIdeas(*buffer, *parsed) != 0)
    {
        buffer->SetCursor(start);
        return -1;
    }
    TakeIdeas(*this, *parsed);
    return 0;
}

// ---- 'trak' ----

int Track::FlattenBinary(PBuffer* buffer) const
{
    if (buffer == nullptr)
        return -1;
    PBuffer& out = *buffer;
    const int start = out.Cursor();
    auto fail = [&]()
    {
        // Nothing of a record that could not be written whole.
        out.SetCursor(start);
        return -1;
    };

    out += kRecordTag;
    out += kRecordVersion;
    out += id;
    out += folderID;
    out += midiChannel;
    out += static_cast<int32_t>(trackType);
    out += gain;
    out.AddString(name.String());
    out += height;
    out += static_cast<int32_t>(0); // the colour goes in its section
    out += noteColoring;

    // Collected by hand from single members; UnflattenBinary takes the word apart again, so a bit
    // changed here has to change there as well.
    uint32_t flags = 0;
    flags |= mute ? kFlagMute : 0;
    flags |= solo ? kFlagSolo : 0;
    flags |= extended ? kFlagExtended : 0;
    flags |= selected ? kFlagSelected : 0;
    flags |= inComposite ? kFlagInComposite : 0;
    flags |= displayFlagB ? kFlagDisplayB : 0;
    // Inverted bits: shown and editable, the usual reading of a zero word, leave both clear.
    flags |= chordNotesShown ? 0 : kFlagChordNotesHidden;
    flags |= chordNotesEditable ? 0 : kFlagChordNotesLocked;
    flags |= PackOption(noteShadingOption, kShiftNoteShading);
    flags |= PackOption(phraseShadingOption, kShiftPhraseShading);
    flags |= PackOption(phraseNameDisplayed, kShiftPhraseName);
    flags |= (noteParametersShown & 1) != 0 ? kFlagNoteParameters0 : 0;
    flags |= cpeShown ? 0 : kFlagEnvelopeHidden;
    flags |= allNoteNamesShown ? kFlagAllNoteNames : 0;
    flags |= displayFlagA ? kFlagDisplayA : 0;
    flags |= keyboardShown ? 0 : kFlagKeyboardHidden;
    flags |= (noteParametersShown & 2) != 0 ? kFlagNoteParameters1 : 0;
    flags |= cloneOption ? kFlagClone : 0;
    out += flags;

    out += voicingKind;
    out += voicingSource;
    out.AddString(voicingText);
    // A port number of -1 is written as an empty name, whatever assignedMIDIPort still holds.
    out.AddString(midiPort == -1 ? "" : assignedMIDIPort.String());

    // Must stay the same test as instrumentBlock in ParseTrack, since nothing in the record says
    // whether the block is there.
    if (trackType != kTrackAudio && trackType != kTrackFolder)
    {
        // A hosted plug-in's state is not part of this record; the slot is
        // written as its database preset.
        PString group;
        // The group stays empty without a database or an instrument record; the reader then
        // searches with an empty group name.
        if (instrument_database != nullptr && instrument.record != nullptr)
            group = instrument_database->TopLevelGroupName(instrument.record);
        out.AddString(group);
        out.AddString(instrument.name);
        out += static_cast<int32_t>(instrument.kind);
        // The plug-in instance slot; -1 says there is none, and UnflattenBinary turns it into 0.
        out += static_cast<int32_t>(-1);
        out += controllerSet;
        out += articulationSet;
        out += defaultArticulation;
        out += articulationWord;
        out += pitchBendRange;
        out += static_cast<int16_t>(0);
        out += program;
        if (trackType == kTrackDrum && drumMap.FlattenBinary(&out) != 0)
            return fail();
        if (FlattenIdeaParameters(&out) != 0)
            return fail();
    }

    // A ghost's phrases are its source's.
    const bool ghost = ghostSource != nullptr;
    // A count of 0 keeps the record readable in the usual way, while the ghost section further
    // down stores the source's ID.
    const int phraseCount = ghost ? 0 : phrases.CountItems();
    out += static_cast<int32_t>(phraseCount);
    for (int i = 0; i < phraseCount; i++)
        if (phrases.ItemAt(i) == nullptr || phrases.ItemAt(i)->FlattenBinary(&out) != 0)
            return fail();

    out += static_cast<int32_t>(variations.CountItems());
    for (int i = 0; i < variations.CountItems(); i++)
        if (variations.ItemAt(i) == nullptr || variations.ItemAt(i)->FlattenBinary(&out) != 0)
            return fail();

    // The count is still written because the reader expects it between the variations and the
    // envelope.
    out += static_cast<int32_t>(0); // no 'mctr' records any more
    out += static_cast<int32_t>(localEnvelope ? 1 : 0);
    if (localEnvelope && phraseEnvelope.FlattenBinary(&out) != 0)
        return fail();

    // These five sections go into every record; the curve and ghost bits are added only when there
    // is something to write, and the same two conditions guard the writes below.
    uint16_t sections =
        kSectionEditorView | kSectionViewMemory | kSectionColor | kSectionGuitar | kSectionRouting;
    if (curves != nullptr)
        sections |= kSectionCurves;
    if (ghost)
        sections |= kSectionGhost;
    out += sections;
    out += editorNoteHeight;
    out += editorTopNote;
    out += editorScrollOffset;
    if (curves != nullptr)
        curves->Flatten(out);
    // Stores the source's ID and not the pointer, which would mean nothing in another session.
    if (ghost)
        out += ghostSource->id;
    out += dawHeight;
    out += savedHeight;
    out += savedNoteColoring;
    color.Flatten(out);
    guitarSetup.Flatten(out);
    out +=
        static_cast<uint8_t>((guitarOption ? kGuitarOption : 0) | (guitarNotes ? kGuitarNotes : 0));
    out += static_cast<int32_t>(routingConditions.CountItems());
    for (int i = 0; i < routingConditions.CountItems(); i++)
        routingConditions.ItemAt(i).Flatten(out);
    return 0;
}

// Parses first and assigns after, so a refused record leaves the track unchanged and the cursor at
// its start. The assignments follow an order that matters: type and channel before the instrument,
// phrase IDs before the ghost links, and the dirty marks last.
int Track::UnflattenBinary(PBuffer* buffer)
{
    if (buffer == nullptr)
        return -1;
    const int start = buffer->Cursor();
    auto parsed = std::unique_ptr<ParsedTrack>(new (std::nothrow) ParsedTrack());
    if (parsed == nullptr || ParseTrack(*buffer, *this, *parsed) != 0)
    {
        buffer->SetCursor(start);
        return -1;
    }
    ParsedTrack& p = *parsed;

    id = p.id;
    folderID = p.folderID;
    midiChannel = p.channel;
    trackType = p.type;
    // 0 is also what a missing gain reads as, so it is taken as full gain and not as silence.
    gain = p.gain == 0.0f ? 1.0f : p.gain;
    name = p.name.String();
    displayName = "";
    // A height outside the limits is replaced by the fallback, not moved to the nearer limit: one
    // just above the maximum becomes kFallbackHeight.
    height =
        p.height < kMinStoredHeight || p.height > kMaxStoredHeight ? kFallbackHeight : p.height;
    noteColoring = p.noteColoring;

    const uint32_t flags = p.displayFlags;
    mute = (flags & kFlagMute) != 0;
    solo = (flags & kFlagSolo) != 0;
    extended = (flags & kFlagExtended) != 0;
    selected = (flags & kFlagSelected) != 0;
    inComposite = (flags & kFlagInComposite) != 0;
    displayFlagB = (flags & kFlagDisplayB) != 0;
    chordNotesShown = (flags & kFlagChordNotesHidden) == 0;
    chordNotesEditable = (flags & kFlagChordNotesLocked) == 0;
    // The last argument is the value for a record that stored nothing: 2 for the note shading, 1
    // for the two phrase options.
    noteShadingOption = UnpackOption(flags, kShiftNoteShading, 2);
    phraseShadingOption = UnpackOption(flags, kShiftPhraseShading, 1);
    phraseNameDisplayed = UnpackOption(flags, kShiftPhraseName, 1);
    // Joins two separate bits into a value from 0 to 3: bit 18 counts 1 and bit 23 counts 2.
    noteParametersShown = static_cast<int8_t>(((flags & kFlagNoteParameters0) != 0 ? 1 : 0) |
                                              ((flags & kFlagNoteParameters1) != 0 ? 2 : 0));
    cpeShown = (flags & kFlagEnvelopeHidden) == 0;
    if ((flags & kFlagAllNoteNames) != 0)
        allNoteNamesShown = true;
    displayFlagA = (flags & kFlagDisplayA) != 0;
    keyboardShown = (flags & kFlagKeyboardHidden) == 0;
    cloneOption = (flags & kFlagClone) != 0;

    voicingKind = p.voicingKind;
    voicingSource = p.voicingSource;
    voicingText = p.voicingText;
    assignedMIDIPort = p.port;
    RTMidiEngine::Default();
    midiPort = 0;

    if (p.instrumentBlock)
    {
        controllerSet = p.controllerSet;
        articulationSet = p.articulationSet;
        defaultArticulation = p.defaultArticulation;
        articulationWord = p.articulationWord;
        pitchBendRange = p.pitchBendRange;
        program = p.program;
        // A rhythm track gets only its kind; the stored group and name are not looked up.
        if (trackType == kTrackRhythm)
            instrument.kind = kInstrumentRhythm;
        else if (instrument_database != nullptr)
        {
            const char* group = p.group.String();
            Instrument* found =
                instrument_database->FindInstrumentInGroup(group, p.instrumentName.String());
            // Falls back in steps, first to a search of the same group without a name, then to the
            // database's default. If that is null too, the track keeps the instrument it has.
            if (found == nullptr)
                found = instrument_database->FindInstrumentInGroup(group, nullptr);
            if (found == nullptr)
                found = instrument_database->GetDefaultInstrument();
            if (found != nullptr)
            {
                // Records store -1 for "no instance"; slots say it with 0.
                found->instrumentId = p.pluginID == -1 ? 0 : static_cast<instrument_id>(p.pluginID);
                SetInstrumentButDontInstantiate(found);
                // The ID was put into the database's own instrument just to pass it on; left
                // there, it would be taken along by the next track that uses this instrument.
                found->instrumentId = 0;
                // Set again so that the record's channel is what stands after the slot was filled.
                midiChannel = p.channel;
            }
        }
        if (p.hasDrumMap)
            drumMap = p.drumMap;
        // Safe to dereference, since a parse that succeeded with an instrument block has created
        // the ideas.
        TakeIdeas(*this, *p.ideas);
    }

    // Phrase IDs: 0 asks for a new one, -1000 marks an instance to drop.
    phrases = std::move(p.phrases);
    for (int i = 0; i < phrases.CountItems(); i++)
    {
        PhraseInstance* instance = phrases.ItemAt(i);
        instance->track = this;
        // Takes the next number from the song and advances its counter. Without a song the ID
        // stays 0.
        if (instance->id == 0 && song != nullptr)
            instance->id = song->nextPhraseID++;
    }
    // Goes backwards so that a removal does not shift items still to be visited, and runs before
    // the ghost links are set so that none can point to a deleted instance.
    for (int i = phrases.CountItems() - 1; i >= 0; i--)
        if (phrases.ItemAt(i)->id == kDroppedPhraseID)
            phrases.RemoveItem(i); // deletes
    for (int i = 0; i < phrases.CountItems(); i++)
    {
        PhraseInstance* instance = phrases.ItemAt(i);
        // An ID of 0 means the phrase is not a ghost.
        if (instance->ghostSourceId == 0)
            continue;
        instance->ghostSource = nullptr;
        for (int j = 0; j < phrases.CountItems(); j++)
            if (phrases.ItemAt(j)->id == instance->ghostSourceId)
            {
                instance->ghostSource = phrases.ItemAt(j);
                break;
            }
        // A link that was found no longer needs the ID. One that was not keeps its ID with a null
        // source, so the two cases can be told apart.
        if (instance->ghostSource != nullptr)
            instance->ghostSourceId = 0;
    }

    // The track's variation list does not delete its items, so the old ones are freed by hand
    // before it is emptied.
    for (int i = 0; i < variations.CountItems(); i++)
        delete variations.ItemAt(i);
    variations.MakeEmpty();
    for (int i = 0; i < p.variations.CountItems(); i++)
    {
        PhraseController* variation = p.variations.ItemAt(i);
        // A variation the list could not take is deleted here, because p gives up its ownership of
        // all of them next.
        if (!Append<PhraseController*>(variations, variation))
            delete variation;
    }
    // Must come before MakeEmpty: the parsed list would otherwise delete the variations the track
    // has just taken.
    p.variations.SetOwning(false);
    p.variations.MakeEmpty();
    if (variations.CountItems() > 0)
        variationsChanged = true;

    // The old curves go even if the record has none; curves is then null, which the rest of the
    // track checks for.
    delete curves;
    curves = p.curves.release();

    localEnvelope = p.localEnvelope;
    // Without an envelope in the record only localEnvelope changes, and the envelope's contents
    // stay.
    if (p.envelope != nullptr)
        phraseEnvelope = *p.envelope;

    // Unlike the scroll position, the height is not kept from before: without the section it
    // becomes -1.
    editorNoteHeight = (p.sections & kSectionEditorView) != 0 ? p.editorNoteHeight : -1.0f;
    editorTopNote = p.editorTopNote;
    editorScrollOffset = p.editorScrollOffset;
    // Only the ID is taken here; the ghostSource pointer is not set by this function.
    ghostSourceID = p.ghostSourceID;
    dawHeight = p.dawHeight;
    savedHeight = p.savedHeight;
    savedNoteColoring = p.savedNoteColoring;
    color = p.color;
    guitarSetup = p.guitar;
    guitarOption = (p.guitarBits & kGuitarOption) != 0;
    guitarNotes = (p.guitarBits & kGuitarNotes) != 0;
    routingConditions = std::move(p.routing);

    // Comes after all members are in place, so that whatever is rebuilt from the phrases sees the
    // new state.
    MakePhraseListDirty(true, true);
    InvalidatePhrases(0, kWholeTrackEnd, true);
    // Uses the instrument slot filled above and the selected flag from the record, so it has to
    // stay behind both.
    if (selected)
        SetCurrentInstrument(this, &instrument, nullptr);
    return 0;
}

// Writes the same record as FlattenBinary; a hosted plug-in's state is not added.
int Track::FlattenBinaryWithVSTPlugin(PBuffer* buffer) const
{
    return FlattenBinary(buffer);
}

int Track::UnflattenBinaryWithVSTPlugin(PBuffer* buffer, Song* /*song*/)
{
    const int result = UnflattenBinary(buffer);
    // The ID from the record does not stay with the track; 0 takes its place.
    id = 0;
    return result;
}
