// The song record 'TA40', its idea block 'sngi', and the packed song file.
#include "ChordDB.h"
#include "ChordProgression.h"
#include "GuitarSetup.h"
#include "InstrumentDB.h"
#include "InstrumentManager.h"
#include "PBuffer.h"
#include "PhraseInstance.h"
#include "PropertyList.h"
#include "Song.h"
#include "Track.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <new>

namespace
{

// The bit that tells a scrambled song record (its first byte for a buffer,
// byte 4 for a file) from a plain one.
constexpr unsigned char kScrambledBit = 0x80;
// Bytes 4 to 7 of a file of the sibling packed format.
constexpr char kSiblingMagic[4] = {'T', 'u', 'n', 'A'};
// The smallest records that can follow a count: a bound for counts read
// from outside.
constexpr int kMinTrackRecord = 4;
constexpr int kMinProgressionRecord = 4;
// Year, month, day, hour, minute and second, four bytes each, so the reader passes over 24 bytes.
constexpr int kSaveDateWords = 6;

// A text of which at most limit bytes are kept; the rest is skipped.
PString ReadLimitedText(PBuffer& buffer, int limit)
{
    PString text;
    buffer -= text;
    // The text is cut after it has been read, so the cursor already stands at the next field and
    // does not depend on limit.
    if (text.Length() > limit)
    {
        PString kept;
        kept.SetText(text.String(), limit);
        return kept;
    }
    return text;
}

void FillSaveDate(Song::SaveDateClock clock, struct tm* out)
{
    // Cleared first, so that fields a supplied clock does not fill are 0 and not stack contents.
    std::memset(out, 0, sizeof(*out));
    if (clock != nullptr)
    {
        clock(out);
        return;
    }
    // Without a clock the machine's local time is used; localtime_r fills the caller's struct and
    // not a static one shared between threads.
    time_t now = time(nullptr);
    localtime_r(&now, out);
}

// Makes the bytes from the cursor on the buffer's own, so that they may be
// changed in place.
bool MakeWritable(PBuffer& buffer)
{
    if (buffer.foreign == 0)
        return true;
    // The cursor goes into SetTo with the data, because the caller continues at the same place.
    // The final test confirms both that the buffer now owns its bytes and that some remain after
    // the cursor.
    int cursor = buffer.Cursor();
    buffer.SetTo(buffer.Data(), buffer.Capacity(), cursor);
    return buffer.foreign == 0 && buffer.Capacity() > cursor;
}

// Reads fields 3 to 22 of the idea block over params.
void ReadIdeaFields(PBuffer& buffer, SongIdeaParameters& params)
{
    int32_t word = 0;
    float value = 0.0f;
    uint64_t big = 0;
    // The variable is set to 0 in the same expression before each read, so a read that stores
    // nothing gives 0 and not the value of the field before it.
    buffer -= (word = 0);
    params.partSourceMode = word;
    buffer -= (word = 0);
    params.reservedWord1 = word;
    buffer -= (word = 0);
    params.partLengthBars = word;
    params.partSignature.Unflatten(buffer);
    buffer -= (word = 0);
    params.partNamingFlags = word;
    buffer -= (word = 0);
    params.newPart = word;
    buffer -= (word = 0);
    params.progressionSource = word;
    buffer -= (word = 0);
    params.progressionOption = word;
    buffer -= (value = 0.0f);
    params.partTempo = value;
    params.ruleSetName = ReadLimitedText(buffer, Song::kRuleSetNameLimit);
    buffer -= (word = 0);
    params.chordCount = word;
    buffer -= (value = 0.0f);
    params.ruleParameter = value;
    buffer -= (word = 0);
    params.countChordsFromStructure = word;
    buffer -= (word = 0);
    params.ruleFlag = word;
    buffer -= (big = 0);
    params.ideaValue1 = big;
    buffer -= (big = 0);
    params.ideaValue2 = big;
    buffer -= (word = 0);
    params.reservedWord2 = word;
    if (buffer.BytesLeft() > 0)
        params.scale.UnflattenBinary(&buffer);

    // The list holds bare pointers, so the old progressions are deleted before the list is
    // emptied.
    for (int i = 0; i < params.progressions.CountItems(); ++i)
        delete params.progressions.ItemAt(i);
    params.progressions.MakeEmpty();
    int32_t count = 0;
    // The count is only an upper bound: a negative one runs no pass, and a huge one stops once
    // fewer than four bytes are left or a record fails.
    buffer -= count;
    for (int i = 0; i < count && buffer.BytesLeft() >= kMinProgressionRecord; ++i)
    {
        auto* progression = new (std::nothrow) ChordProgression();
        if (progression == nullptr)
            break;
        // A progression that fails is not in the list yet and has to be deleted here. Those read
        // before it stay in params.
        if (progression->UnflattenBinary(&buffer) != 0)
        {
            delete progression;
            break;
        }
        params.progressions.AddItem(progression);
    }
    // Steps over the 16-bit zero with which FlattenIdeaParameters ends the block, without checking
    // its value.
    if (buffer.BytesLeft() >= 2)
        buffer.SetCursor(buffer.Cursor() + 2);
}

// The idea block's tag and version; -1 with the bytes read consumed.
int ReadIdeaHeader(PBuffer& buffer)
{
    if (buffer.BytesLeft() < 4)
        return -1;
    int32_t tag = 0;
    buffer -= tag;
    if (tag != Song::kIdeaParametersTag || buffer.BytesLeft() < 1)
        return -1;
    uint8_t version = 0;
    buffer -= version;
    return version == Song::kIdeaParametersVersion ? 0 : -1;
}

// Plug-in texts: the two texts of records 1 to 6, their values, record 7,
// and record 8 for a count of 8 or more.
void ReadPluginTexts(PBuffer& buffer, SongPluginText (&texts)[8])
{
    uint8_t countByte = 0;
    buffer -= countByte;
    // Cleared before the count is tested, so a record without plug-in texts yields empty entries.
    for (SongPluginText& text : texts)
        text = SongPluginText();
    if (countByte == 0)
        return;
    for (int i = 0; i < 6; ++i)
    {
        buffer -= texts[i].first;
        buffer -= texts[i].second;
    }
    // The six values follow all twelve texts in one run, while records 7 and 8 keep their value
    // next to their texts. WritePluginTexts uses the same order, and the two must change together.
    for (int i = 0; i < 6; ++i)
        buffer -= texts[i].value;
    buffer -= texts[6].first;
    buffer -= texts[6].second;
    buffer -= texts[6].value;
    // The byte is compared as signed: 7 reads seven records, 8 reads eight, and 200 becomes -56
    // and reads seven.
    if (static_cast<int8_t>(countByte) >= 8)
    {
        buffer -= texts[7].first;
        buffer -= texts[7].second;
        buffer -= texts[7].value;
    }
}

// Writes all eight records but no count byte; FlattenBinary has to put that byte in front, since
// ReadPluginTexts decides by it what to read.
void WritePluginTexts(PBuffer& buffer, const SongPluginText (&texts)[8])
{
    for (int i = 0; i < 6; ++i)
    {
        buffer.AddString(texts[i].first);
        buffer.AddString(texts[i].second);
    }
    for (int i = 0; i < 6; ++i)
        buffer += texts[i].value;
    for (int i = 6; i < 8; ++i)
    {
        buffer.AddString(texts[i].first);
        buffer.AddString(texts[i].second);
        buffer += texts[i].value;
    }
}

// Everything the record holds before the structure, read before the song is
// touched.
struct SongHeader
{
    PString title;
    PString composer;
    int32_t nextTrackID = 0;
    uint64_t uniqueID = 0;
    int32_t wordsAToH[8] = {};
    int32_t nextPhraseID = 0;
    int32_t wordI = 0;
    // Kept packed as read; UnflattenBinary spreads the bits over the song's members once the
    // structure has loaded.
    int32_t flags = 0;
    int32_t wordsJToO[6] = {};
    int32_t countInLength = 0;
    float valuesPToV[7] = {};
    int32_t wordW = 0;
    PString settingsText;
    SongPluginText pluginTexts[8];
};

// Releases the song's lock on every return path. It does not take the lock itself, so it is
// created directly after Lock() has succeeded.
class SongUnlocker
{
public:
    explicit SongUnlocker(Song* song) : m_song(song) {}
    ~SongUnlocker()
    {
        if (m_song != nullptr)
            m_song->Unlock();
    }
    // A copy would unlock the song a second time.
    SongUnlocker(const SongUnlocker&) = delete;
    SongUnlocker& operator=(const SongUnlocker&) = delete;

private:
    Song* m_song;
};
} // namespace

// Writes tag and version for ReadIdeaHeader and then the fields in the order in which
// ReadIdeaFields takes them. Nothing in the block names a field, so a change of order or width on
// one side shifts everything after it on the other.
int32_t Song::FlattenIdeaParameters(PBuffer& buffer)
{
    const SongIdeaParameters& p = ideaParameters;
    buffer += kIdeaParametersTag;
    buffer += kIdeaParametersVersion;
    buffer += p.partSourceMode;
    buffer += p.reservedWord1;
    buffer += p.partLengthBars;
    p.partSignature.Flatten(buffer);
    buffer += p.partNamingFlags;
    buffer += p.newPart;
    buffer += p.progressionSource;
    buffer += p.progressionOption;
    buffer += p.partTempo;
    buffer.AddString(p.ruleSetName);
    buffer += p.chordCount;
    buffer += p.ruleParameter;
    buffer += p.countChordsFromStructure;
    buffer += p.ruleFlag;
    buffer += static_cast<unsigned long long>(p.ideaValue1);
    buffer += static_cast<unsigned long long>(p.ideaValue2);
    buffer += p.reservedWord2;
    p.scale.FlattenBinary(&buffer);
    buffer += static_cast<int32_t>(p.progressions.CountItems());
    for (int i = 0; i < p.progressions.CountItems(); ++i)
        p.progressions.ItemAt(i)->FlattenBinary(&buffer);
    buffer += static_cast<int16_t>(0);
    return 0;
}

// Reads straight over the live parameters, whereas UnflattenBinary goes through a local copy. A
// bad header leaves the parameters alone, though the cursor has moved past the bytes that were
// tested.
int32_t Song::UnflattenIdeaParameters(PBuffer& buffer)
{
    if (ReadIdeaHeader(buffer) != 0)
        return -1;
    ReadIdeaFields(buffer, ideaParameters);
    return 0;
}

// Holds the song lock for the whole record and returns -1 if another thread has reserved the song,
// the lock is refused, or the structure, a track or the envelope cannot be stored.
int32_t Song::FlattenBinary(PBuffer& target)
{
    if (IsReservedToOtherThread() || !Lock())
        return -1;
    SongUnlocker unlocker(this);
    // Comes before nextTrackID and the tracks are written, so the record carries the ids as this
    // call leaves them.
    CheckAndFixTrackIDs();

    // Built apart so that a part that cannot be stored leaves target as it
    // was.
    PBuffer buffer;
    buffer += kSongRecordTag;
    buffer += kSongRecordVersion;
    buffer.AddString(title);
    buffer.AddString(composer);
    struct tm date;
    FillSaveDate(saveDateClock, &date);
    // tm_year counts from 1900 and tm_mon from 0, so 124 and 0 are stored as 2024 and 1.
    const int32_t dateWords[kSaveDateWords] = {date.tm_year + 1900, date.tm_mon + 1, date.tm_mday,
                                               date.tm_hour,        date.tm_min,     date.tm_sec};
    for (int32_t word : dateWords)
        buffer += word;
    buffer += nextTrackID;
    buffer += static_cast<unsigned long long>(uniqueID);
    for (int32_t word : settingsWords)
        buffer += word;
    buffer += nextPhraseID;
    buffer += settingsWordI;
    // One bit for each switch: settingsFlagA and dawView alone give 0x01 + 0x10 = 17.
    // UnflattenBinary unpacks the same bits except 0x04.
    int32_t flags = (settingsFlagA ? 0x01 : 0) | (settingsFlagB ? 0x02 : 0) |
                    (historyFlag ? 0x04 : 0) | (settingsFlagC ? 0x08 : 0) | (dawView ? 0x10 : 0) |
                    (dawTrackSizesReset ? 0x20 : 0) | (hiddenTrackFilter ? 0x40 : 0);
    buffer += flags;
    for (int32_t word : settingsWordsJ)
        buffer += word;
    buffer += countInLength;
    for (float value : settingsValues)
        buffer += value;
    buffer += settingsWordW;
    buffer.AddString(settingsText);
    FlattenIdeaParameters(buffer);
    // Loaded once, so that the count byte and the decision to write the texts agree even if the
    // flag changes in between.
    const bool pluginMode = vst_mode.load();
    buffer += static_cast<uint8_t>(pluginMode ? kPluginModeTextCount : 0);
    if (pluginMode)
        WritePluginTexts(buffer, pluginTexts);
    if (m_root == nullptr || m_root->FlattenBinary(&buffer) != 0)
        return -1;
    // Counted ahead because the number precedes the tracks. The test here and the one in the
    // writing loop must stay the same, or the reader would expect a wrong number of records.
    int32_t stored = 0;
    for (int i = 0; i < tracks.CountItems(); ++i)
        if (tracks.ItemAt(i) != nullptr && tracks.ItemAt(i)->ID() != Track::kMetronomeID)
            ++stored;
    buffer += stored;
    for (int i = 0; i < tracks.CountItems(); ++i)
    {
        const Track* track = tracks.ItemAt(i);
        if (track == nullptr || track->ID() == Track::kMetronomeID)
            continue;
        if (track->FlattenBinary(&buffer) != 0)
            return -1;
    }
    if (globalEnvelope.FlattenBinary(&buffer) != 0)
        return -1;
    // A zero word, which the reader skips, and then a word of bits telling which optional parts
    // follow; here that is the guitar setup.
    buffer += static_cast<int32_t>(0);
    buffer += static_cast<int16_t>(kTailGuitarSetup);
    global_guitar_setup.Flatten(buffer);
    target += buffer;
    return 0;
}

// Works in two phases. Until the structure has been read, a failure leaves the song as it was;
// after that the old content is gone, and a track that fails returns -1 with the new structure
// already in place.
int32_t Song::UnflattenBinary(PBuffer& buffer)
{
    if (IsReservedToOtherThread() || !Lock())
        return -1;
    SongUnlocker unlocker(this);
    // Has to come before the next test, which looks at the byte under the cursor.
    if (buffer.BytesLeft() == 0)
        return -1;
    if ((buffer.Data()[buffer.Cursor()] & kScrambledBit) != 0)
    {
        // ProcessData changes the bytes where they lie, so a buffer that only refers to someone
        // else's memory first gets its own.
        if (!MakeWritable(buffer))
            return -1;
        PropertyList::ProcessData(reinterpret_cast<char*>(buffer.Data() + buffer.Cursor()),
                                  buffer.BytesLeft());
    }
    if (buffer.BytesLeft() < 8)
        return -1;
    int32_t tag = 0, version = 0;
    buffer -= tag;
    buffer -= version;
    if (tag != kSongRecordTag || (version != 1 && version != 2))
        return -1;

    // Everything up to the structure goes into locals: a record whose
    // structure fails leaves the song as it was.
    SongHeader head;
    buffer -= head.title;
    buffer -= head.composer;
    // The save date is passed over and not restored. The minimum keeps the cursor inside a record
    // that ends early.
    buffer.SetCursor(buffer.Cursor() + std::min(buffer.BytesLeft(), kSaveDateWords * 4));
    buffer -= head.nextTrackID;
    // Version 1 records hold no unique id, so the song gets a new one; reading eight bytes here
    // would shift all later fields.
    if (version >= 2)
        buffer -= head.uniqueID;
    else
        head.uniqueID = CreateSongUniqueID();
    for (int32_t& word : head.wordsAToH)
        buffer -= word;
    buffer -= head.nextPhraseID;
    buffer -= head.wordI;
    if (head.wordI < 1)
        head.wordI = kSettingsWordIFallback;
    buffer -= head.flags;
    for (int32_t& word : head.wordsJToO)
        buffer -= word;
    buffer -= head.countInLength;
    for (float& value : head.valuesPToV)
        buffer -= value;
    buffer -= head.wordW;
    head.settingsText = ReadLimitedText(buffer, kSettingsTextLimit);

    // A damaged idea block is dropped where it failed; reading goes on.
    SongIdeaParameters idea;
    // Start values from the current song: ReadIdeaFields leaves the scale alone when no bytes
    // remain, and TakeIdeaParameters later copies every field back.
    idea.partSignature = ideaParameters.partSignature;
    idea.scale = ideaParameters.scale;
    bool ideaGood = ReadIdeaHeader(buffer) == 0;
    if (ideaGood)
        ReadIdeaFields(buffer, idea);
    ReadPluginTexts(buffer, head.pluginTexts);

    // Owned by this function until it is stored in m_root, so a failed read has to delete it.
    auto* root = new (std::nothrow) SongFragment();
    if (root == nullptr)
        return -1;
    if (root->UnflattenBinary(&buffer) != 0)
    {
        delete root;
        return -1;
    }

    // The record is good up to its structure: it replaces the song.
    RemoveAndDeleteAllTracks();
    title = head.title;
    composer = head.composer;
    nextTrackID = head.nextTrackID;
    uniqueID = head.uniqueID;
    // The size is that of the song's array, so the array in SongHeader must have the same length;
    // this also holds for the two copies below.
    std::memcpy(settingsWords, head.wordsAToH, sizeof(settingsWords));
    nextPhraseID = head.nextPhraseID;
    settingsWordI = head.wordI;
    settingsFlagA = (head.flags & 0x01) != 0;
    settingsFlagB = (head.flags & 0x02) != 0;
    settingsFlagC = (head.flags & 0x08) != 0;
    dawView = (head.flags & 0x10) != 0;
    dawTrackSizesReset = (head.flags & 0x20) != 0;
    hiddenTrackFilter = (head.flags & 0x40) != 0;
    std::memcpy(settingsWordsJ, head.wordsJToO, sizeof(settingsWordsJ));
    countInLength = head.countInLength;
    std::memcpy(settingsValues, head.valuesPToV, sizeof(settingsValues));
    settingsWordW = head.wordW;
    settingsText = head.settingsText;
    if (ideaGood)
        TakeIdeaParameters(idea);
    for (int i = 0; i < kPluginModeTextCount; ++i)
        pluginTexts[i] = head.pluginTexts[i];

    // May point into the old tree, so it is cleared before that tree is deleted.
    m_currentFragment = nullptr;
    chordList.MakeEmpty();
    chordListStale = true;
    scaleListStale = true;
    delete m_root;
    m_root = root;
    // A root without a child list gets a fallback part, line and chord. This precedes
    // UpdateAfterUnflatten so that the added nodes get their level and song too.
    if (!m_root->HasChildList())
        BuildCorruptedStructure();
    // The fragment record holds neither level nor song pointer, so both are set for the whole tree
    // before anything below relies on them.
    m_root->UpdateAfterUnflatten(nullptr, this, 0);
    MakeStructureDirty();
    Consolidate();

    // A one-time switch: when it is false only the structure is loaded, and it turns itself on
    // again for the next read.
    if (!readTracks)
    {
        readTracks = true;
        return 0;
    }

    int32_t trackCount = 0;
    buffer -= trackCount;
    for (int i = 0; i < trackCount && buffer.BytesLeft() >= kMinTrackRecord; ++i)
    {
        auto* track = new (std::nothrow) Track(kTrackInstrument, -1, nullptr, this, false);
        if (track == nullptr)
            return -1;
        if (track->UnflattenBinary(&buffer) != 0)
        {
            delete track;
            return -1;
        }
        AddTrack(track);
    }
    // Done after the last track, because a ghost phrase may refer to a phrase in a track stored
    // later than its own.
    ResolvePhraseLinks();
    SetupGhostTracksAfterUnflatten();

    globalEnvelope.UnflattenBinary(&buffer);
    if (globalEnvelope.rows.CountItems() > 0)
        globalEnvelope.rows.ItemAt(0).flags = 0;

    // Steps over the zero word that FlattenBinary writes after the envelope.
    if (buffer.BytesLeft() >= 4)
        buffer.SetCursor(buffer.Cursor() + 4);
    // A record that ends here, or whose bit is clear, leaves the global guitar setup unchanged.
    if (buffer.BytesLeft() >= 2)
    {
        int16_t tail = 0;
        buffer -= tail;
        if ((tail & kTailGuitarSetup) != 0)
            global_guitar_setup.Unflatten(buffer);
    }

    if (!vst_mode.load() && !inhibitLoadingPlugins)
    {
        // Five bytes are the marker and at least one byte of context. FlattenBinary does not write
        // this part, so a record straight from it has nothing here.
        if (buffer.BytesLeft() >= 5)
        {
            int32_t marker = 0;
            buffer -= marker;
            if (marker == -1)
            {
                // The lock is given up while the instrument context is restored and then taken
                // again, because SongUnlocker releases it on return.
                Unlock();
                InstrumentManager::Default()->UnflattenContext(buffer,
                                                               inhibitRestoringPluginStates);
                Lock();
            }
        }
        for (int i = 0; i < tracks.CountItems(); ++i)
            if (tracks.ItemAt(i) != nullptr)
                tracks.ItemAt(i)->SetGain(tracks.ItemAt(i)->GetGain());
    }
    // Holds for one load only; the next one reads the plug-in context again unless the flag is set
    // anew.
    inhibitLoadingPlugins = false;
    GenerateTempoMap();
    return 0;
}

// Copies field by field, so a field added to ReadIdeaFields must be added here as well or it is
// lost on loading.
void Song::TakeIdeaParameters(SongIdeaParameters& from)
{
    SongIdeaParameters& to = ideaParameters;
    to.partSourceMode = from.partSourceMode;
    to.reservedWord1 = from.reservedWord1;
    to.partLengthBars = from.partLengthBars;
    to.partSignature = from.partSignature;
    to.partNamingFlags = from.partNamingFlags;
    to.newPart = from.newPart;
    to.progressionSource = from.progressionSource;
    to.progressionOption = from.progressionOption;
    to.partTempo = from.partTempo;
    to.ruleSetName = from.ruleSetName;
    to.chordCount = from.chordCount;
    to.ruleParameter = from.ruleParameter;
    to.countChordsFromStructure = from.countChordsFromStructure;
    to.ruleFlag = from.ruleFlag;
    to.ideaValue1 = from.ideaValue1;
    to.ideaValue2 = from.ideaValue2;
    to.reservedWord2 = from.reservedWord2;
    to.scale = from.scale;
    for (int i = 0; i < to.progressions.CountItems(); ++i)
        delete to.progressions.ItemAt(i);
    to.progressions.MakeEmpty();
    // The pointers change hands. Emptying the source list afterwards leaves each progression with
    // a single owner.
    for (int i = 0; i < from.progressions.CountItems(); ++i)
        to.progressions.AddItem(from.progressions.ItemAt(i));
    from.progressions.MakeEmpty();
}

void Song::BuildCorruptedStructure()
{
    auto* part = new (std::nothrow) SongFragment();
    auto* line = new (std::nothrow) SongFragment();
    auto* chord = new (std::nothrow) SongFragment();
    // Nothing is attached until all three nodes exist. Deleting a null pointer does nothing, so
    // the cleanup needs no test of its own.
    if (part == nullptr || line == nullptr || chord == nullptr)
    {
        delete part;
        delete line;
        delete chord;
        return;
    }
    part->SetName("Corrupted Part");
    line->SetName("Corrupted Line");
    chord->SetName("AA");
    chord->length = kCorruptedChordLength;
    // Without a chord database the fallback is C major all the same.
    if (chord_database == nullptr || chord_database->FindChord("Major", &chord->chord) != 0)
        chord->chord.SetTo("Major", 0, 4, 7);
    // Base note 0 is C, so the intervals 0, 4 and 7 give C, E and G.
    chord->chord.SetBaseNote(0);
    // Attached from the top down, because AddChild derives level and song from the parent at that
    // moment.
    m_root->AddChild(part);
    part->AddChild(line);
    line->AddChild(chord);
}

// Turns the stored source ids into pointers. For each phrase with a nonzero id it searches the
// tracks in order and takes the first phrase that carries it; without a match the pointer is null.
void Song::ResolvePhraseLinks()
{
    for (int t = 0; t < tracks.CountItems(); ++t)
    {
        Track* track = tracks.ItemAt(t);
        if (track == nullptr)
            continue;
        for (int p = 0; p < track->CountPhrases(); ++p)
        {
            PhraseInstance* instance = track->PhraseAt(p);
            if (instance == nullptr || instance->ghostSourceId == 0)
                continue;
            PhraseInstance* original = nullptr;
            for (int u = 0; u < tracks.CountItems() && original == nullptr; ++u)
            {
                Track* other = tracks.ItemAt(u);
                if (other == nullptr)
                    continue;
                for (int q = 0; q < other->CountPhrases() && original == nullptr; ++q)
                    if (other->PhraseAt(q) != nullptr &&
                        other->PhraseAt(q)->id == instance->ghostSourceId)
                        original = other->PhraseAt(q);
            }
            instance->ghostSource = original;
            // Cleared whether or not a source was found, so a second run passes over this phrase
            // and keeps its pointer.
            instance->ghostSourceId = 0;
        }
    }
}

// Loads a zipped or a bare song record. A null path only resets the three members and returns 0;
// otherwise the result is 0, -1, or kSiblingPackedFormat for a file this method does not read
// itself.
int32_t Song::SetTo(const char* path)
{
    originalFilename = "";
    hiddenTrackFilter = false;
    counterpointEnvelopeMode = 0;
    if (path == nullptr)
        return 0;
    PBuffer file;
    if (file.Load(path) != 0)
        return -1;
    // Set as soon as the file has loaded, so it keeps the path even if the record then proves
    // unreadable.
    originalFilename = path;
    const int size = file.Capacity();
    file.SetCursor(0);
    int32_t magic = 0;
    if (size >= 4)
        file -= magic;
    // The first four bytes decide. A file shorter than that keeps magic at 0 and is tried as a
    // bare record.
    if (magic == PBuffer::kZipMagicSong)
    {
        PBuffer record;
        if (record.Unzip(file, true) != 0)
            return -1;
        record.SetCursor(0);
        return UnflattenBinary(record) == 0 ? 0 : -1;
    }
    file.SetCursor(0);
    unsigned char* bytes = file.Data();
    if (size > 4 && (bytes[4] & kScrambledBit) != 0)
        PropertyList::ProcessData(reinterpret_cast<char*>(bytes), size);
    // Tested after ProcessData, since in a scrambled file these bytes are readable only then.
    if (size >= 8 && std::memcmp(bytes + 4, kSiblingMagic, 4) == 0)
        return kSiblingPackedFormat;
    return UnflattenBinary(file) == 0 ? 0 : -1;
}

// Builds record and archive in memory first, so an earlier failure returns before the target is
// opened for saving. A null path means originalFilename, which is not changed by writing
// elsewhere.
int32_t Song::Write(const char* path)
{
    PString target = path != nullptr ? PString(path) : originalFilename;
    if (target.Length() == 0)
        return -1;
    Consolidate();
    PBuffer record;
    if (FlattenBinary(record) != 0)
        return -1;
    PBuffer packed;
    // The same magic that SetTo looks for to tell an archive from a bare record.
    if (record.Zip(packed, static_cast<unsigned int>(PBuffer::kZipMagicSong)) != 0)
        return -1;
    if (packed.WrittenSize() <= 0)
        return -1;
    return packed.Save(target.String()) == 0 ? 0 : -1;
}
