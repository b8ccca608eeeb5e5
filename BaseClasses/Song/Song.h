#pragma once
// Song: one composition as the tracks and phrases see it: the ordered track
// list, the structure tree of fragments it owns, the chord and scale caches
// handed to the generators, and the lock that keeps rendering and editing
// apart.
//
// The lock is re-entrant and may be reserved to one thread (the deleting
// one); while it is reserved to another thread, Lock() fails and operations
// that need it return without effect. The fragment lookups write the current
// fragment, so one song's lookups must not run on two threads at once.
#include "BasicChord.h"
#include "PBuffer.h"
#include "PLocker.h"
#include "PString.h"
#include "PhraseController.h"
#include "Scale.h"
#include "Signature.h"
#include "SongFragment.h"
#include "TArray.h"
#include "TList.h"
#include "TempoMap.h"

#include <cstdint>
#include <utility>

class ChildNames;
class ChordProgression;
class Instrument;
class PhraseDef;
class PhraseInstance;
class TAMIDIEventList;
class Track;

// When not 0, rendered ranges carry MIDI clock events; nothing switches it on.
extern int32_t global_song_class_send_midi_clock;

// The master-track generation settings a song keeps ('sngi').
struct SongIdeaParameters
{
    SongIdeaParameters();
    ~SongIdeaParameters();
    SongIdeaParameters(const SongIdeaParameters&) = delete;
    SongIdeaParameters& operator=(const SongIdeaParameters&) = delete;

    int32_t partSourceMode = 0;
    int32_t reservedWord1 = 0;
    int32_t partLengthBars = 4;
    Signature partSignature{4, 4};
    int32_t partNamingFlags = 0;
    int32_t newPart = 1;
    int32_t progressionSource = 0;
    int32_t progressionOption = 0;
    float partTempo = 120.0f;
    PString ruleSetName;
    int32_t chordCount = 4;
    float ruleParameter = 50.0f;
    int32_t countChordsFromStructure = 0;
    int32_t ruleFlag = 1;
    uint64_t ideaValue1 = 0x1998DEC3ABCDEF02ull;
    uint64_t ideaValue2 = 0x19690206C001DA7Eull;
    int32_t reservedWord2 = 0;
    // Empty until generation fills it.
    Scale scale;
    TList<ChordProgression*> progressions; // owned
};

// Texts the plug-in shell keeps in a song; stored only in plug-in mode.
struct SongPluginText
{
    PString first;
    PString second;
    int32_t value = 0;
};

class Song
{
public:
    // The default song, then, with a path, the file read into it (the
    // result of the read is not reported).
    explicit Song(const char* file = nullptr);
    // Reserves the lock to the deleting thread and takes it for good, then
    // deletes the tracks.
    ~Song();
    Song(const Song&) = delete;
    Song& operator=(const Song&) = delete;

    // Calendar seconds in the upper 32 bits, the microsecond clock's low 32
    // bits below.
    static uint64_t CreateSongUniqueID();

    // False at once while the lock is reserved to another thread; otherwise
    // takes it, re-entrantly.
    bool Lock();
    void Unlock() { m_lock.unlock(); }
    PLocker* Locker() { return &m_lock; }
    // Whether the lock is reserved to a thread other than the caller.
    bool IsReservedToOtherThread() const { return m_lock.IsReservedToOtherThread(); }

    // ---- Model and lifecycle (Song.cpp) ----
    void RemoveAndDeleteAllTracks();
    // A track repeating an earlier track's ID gets a fresh one; returns the
    // number of tracks.
    int CheckAndFixTrackIDs();
    // Ghost originals and routing targets from the IDs a file stores.
    void SetupGhostTracksAfterUnflatten();
    void UnloadTrackInstruments();
    PhraseInstance* LookupPhrasePointerByID(int id) const;
    bool HasPhrase(PhraseInstance* instance);
    bool HasPhraseInIdea(PhraseInstance* instance);
    void ApplyEditing();
    void StartEditing();
    void MakeDirtyAllControllers();
    void ResetAllAutoGenerationCounters();
    void DisableAllAutoGenerationCounters();
    bool AutoRegeneratePhrases(bool trigger);

    // Joins and cleans the tree, recalculates lengths and regenerates the
    // tempo map as the dirty flags ask.
    void Consolidate();
    void MakeStructureDirty();
    void InvalidateTracks(int start, int end, bool notify);
    void MakeDurationsDirty(bool now);
    void MakeTempoDirty() { tempoDirty = true; }
    void SetGlobalTempoMultiplier(int32_t multiplier);
    int32_t GlobalTempoMultiplier() const { return tempoMap.TempoMultiplier(); }
    bool ChordChangedEvent(SongFragment* fragment);
    void UpdateAutomaticChordRules(SongFragment* fragment);
    int GetLongestLine() const;
    void SetPrecount(int length, bool adjust);
    int32_t CountInLength() const { return countInLength; }

    void SetCounterpointEnvelopeMode(int32_t mode);
    int32_t CounterpointEnvelopeMode() const { return counterpointEnvelopeMode; }
    void SetInhibitRestoringVSTStates(bool flag) { inhibitRestoringPluginStates = flag; }
    void SetInhibitLoadingVSTPlugins(bool flag) { inhibitLoadingPlugins = flag; }
    // Null when empty.
    const char* OriginalFilename() const;
    void SetOriginalFilename(const char* text);
    void IncrementNumberInFilename();

    // ---- Rendering (SongRender.cpp) ----
    // Renders the phrases of the tracks that need it, sources before the
    // tracks that follow them. False when nothing needed it.
    bool RenderPhrases2(bool forEditing);
    bool RenderPhrases() { return RenderPhrases2(false); }
    void RenderForEditing();
    // Renders [start, end) into the other event-list set and makes it
    // current; returns the event total, 1 for a range already rendered with
    // nothing changed, 0 without tracks or while reserved to another thread.
    // Audio thread: allocates nothing once the event lists have room.
    int RenderMIDI(int start, int end, int kinds, bool flag);
    // The players' window render on the audio thread: RenderMIDI that never
    // renders phrases or consolidates; -1 (nothing rendered) while the song
    // needs either, which is control-thread work.
    int RenderPreparedMIDI(int start, int end, int kinds, bool flag);
    // Whether phrases or the tree must be rendered or consolidated before
    // the song plays (a dirty flag or a dirty track). The caller holds the
    // lock.
    bool NeedsRendering() const;
    void AddMIDITempoSignatureClock(TAMIDIEventList* list, int start, int end);
    // The MIDI clock's 24 pulses within a quarter note of 256 ticks.
    static const int16_t kClockPulses[24];

    // ---- Track management (SongTracks.cpp) ----
    // Tracks, in display order.
    int CountTracks() const { return tracks.CountItems(); }
    Track* TrackAt(int index) const { return tracks.ItemAt(index); }
    void AddTrack(Track* track);
    Track* AddTrack(Instrument* instrument, bool flag);
    Track* AddTrackBelow(Instrument* instrument, bool flag, Track* below);
    void AddTrackBelow(Track* track, Track* below);
    void ReplaceTrack(Track* old, Track* track);
    Track* AddAudioTrack();
    Track* AddRhythmTrack();
    Track* AddFolderTrack();
    // The caller owns the returned track.
    Track* RemoveTrack(int id);
    void RemoveAndDeleteTrack(int id);
    Track* ActiveTrackAt(int n) const;
    Track* MCUTrackAt(int n) const;
    int CountTracksWithoutMetronome() const;
    int CountTracksInComposite() const;
    int CountFolderTracks() const;
    int CountTracksInFolder(int folderId) const;
    TList<Track*> FolderTracks() const;
    TList<Track*> GetTracksInFolder(Track* folder) const;
    bool ContainsOnlyMIDITracks() const;
    bool HasSoloTrack() const;
    void GetAllMIDIPorts(TArray<int>& ports) const;
    int CalculateTrackDeltaIndex(Track* track, Track* other) const;
    Track* GetTrackByIndexOffset(Track* track, int offset) const;
    void MoveTrackIntoFolder(Track* track, Track* folder);
    void MoveTrackOutOfFolder(Track* track);
    Track* DuplicateTrackAsGhost(Track* track, bool newInstance);
    void UnghostTrack(Track* track);
    void SetPhraseListDirtyInGhosts(Track* track);
    bool IsAGhostOriginal(Track* track) const;
    void CopyTrack(Track* track);
    void CutTrack(Track* track);
    Track* PasteTrack(Track* below);
    Track* DuplicateTrack(Track* track, bool newInstance);
    void DeselectAllTracksInComposite();
    int DeselectAllPhrases(Track* except);
    void GetAllSelectedPhrases(TList<PhraseInstance*>* list, bool flag);
    void ConvertEnvelopeToRelativePositions();
    void ConvertEnvelopeToAbsolutePositions();
    void AdjustVUMeterLevelsForAudioTracks();
    void CheckPhraseConsistency();
    void EnableDAWView(bool enable, bool setNoteColouring, bool collapseLanes);
    bool IsDAWView() const { return dawView; }
    void DAWResetTrackSizes(float size);
    void DAWResetTracksToAutomaticLayout();
    const char* Title() const { return title.String(); }
    const char* Composer() const { return composer.String(); }
    void SetTitle(const char* text);
    void SetComposer(const char* text);
    PString DumpTracks(const char* title);

    // The first track with that ID; null when none.
    Track* FindTrack(int id) const;
    // The first rhythm track other than exclude, else the first other track
    // that is neither audio nor folder; null when none.
    Track* FindFirstUsableRhythmTrack(Track* exclude) const;
    // The lowest channel 0..15 no other track of the same group uses (MIDI
    // tracks, SoundFont tracks, or the tracks of the same plug-in instance);
    // when all are used 15 for MIDI and SoundFont kinds, 0 for plug-in kinds;
    // 15 for any other kind; 0 in a song without tracks. track is skipped.
    int GetNextMidiChannelForNewTrack(int32_t kind, uint32_t instrumentId, Track* track) const;

    // Structure.
    SongFragment* TopFragment() const { return m_root; }
    // The node of the level (-1 the deepest) below from whose span holds the
    // tick; from itself when no child does; null outside from. Consolidated:
    // the tree's positions are up to date (each child starts where the one
    // before ends), so the children are searched by halving; the same node
    // is found.
    static SongFragment* LocateFragmentByTime(int tick, SongFragment* from, int level,
                                              bool consolidated);
    // From the root; remembers the result as the current fragment.
    SongFragment* LocateFragmentByTime(int tick, int level);
    // From the root, leaving the current fragment alone.
    SongFragment* LocateFragmentByTimeNoConsolidate(int tick, int level) const;
    // The tick clamped into the root's span, then located there. First: the
    // fragment (null without structure); second: the clamped tick.
    std::pair<SongFragment*, int> LocateNearestFragmentByTime(int tick, int level);
    SongFragment* CurrentFragment() const { return m_currentFragment; }

    // Positions from lengths: a parent's length is the sum of its children's
    // and each child starts where the previous one ends. Null: the root.
    void CalculateFragmentLengths(SongFragment* fragment);

    // The scale in force at a tick clamped into the song; null when no
    // fragment covers it (a song of length 0).
    Scale* ScaleAt(int tick);
    // ---- Tempo map (forwarded to tempoMap) ----
    // Rebuilds the map from the structure and computes its sample positions.
    void GenerateTempoMap();
    // Null list: the song's own map.
    void CalculateTempoMapSamples(TList<tempomapentry*>* list, int32_t rate);
    int32_t TempoMapSampleRate() const;
    int64_t SampleAt(int32_t tick);
    int32_t BeatAt(int64_t sample);
    // Host position in quarter notes.
    int64_t SampleAt(double position);
    bool IsSampleBetween(int64_t sample, int32_t a, int32_t b);
    float TempoAt(int32_t tick);
    int32_t GetBarAndBeat(int32_t tick, int32_t* bar, int32_t* beat, Signature* signature,
                          int32_t* signatureStart);
    // Without mayAllocate (the audio thread) the map is rebuilt in the
    // storage it has; when that is too small it is left as it was. *done
    // (may be null): whether the map was rebuilt.
    bool TempoChanged(bool mayAllocate = true, bool* done = nullptr);
    bool SampleRateChanged();
    void RegenerateScaleTempoSignatureChanges();

    // Both consolidate first when the map is out of date.
    Signature SignatureAt(int tick);
    int GetFirstSignaturePosition(int tick);

    // Chords and scales.
    // The fragments without a child list below from (null: the root), in
    // time order. The bool has no effect.
    void FlattenAllLowestLevelFragments(TList<SongFragment*>& list, bool flag, SongFragment* from);
    // Pointers to the chords in force, each given its fragment's position and
    // length. Appends; not owning.
    void GetAllChordPointers(TList<BasicChord*>& list);
    // Copies of the chords in force with their fragments' positions and
    // lengths; the caller owns them. Appends.
    void GetAllChords(TList<BasicChord*>& list);
    // One scale copy per run of equal scales; the caller owns them. Appends.
    void GetAllScales(TList<Scale*>& list);
    void RebuildChordList();
    void RebuildScaleList();
    // Empties the chord; with an override note set, the chord database
    // identifies the chord of those notes into it.
    void GetOverriddenChord(BasicChord* chord) const;

    // Cached rendered state, cleared whenever a track's phrases or time change.
    void ClearRenderedState();

    // Members the tracks rely on.
    TList<Track*> tracks; // owned: the song deletes them
    PString title;
    PString composer;
    int32_t nextTrackID = 1;
    int32_t nextPhraseID = 1;
    uint64_t uniqueID = 0;
    PString renderedStateText;
    bool renderedStateFlag = false;
    int64_t renderedStateValue = 0;
    // Which of each track's two event lists is current (0 or 1).
    int32_t currentEventList = 0;
    // 0 all phrases, 1 selected only, any other value unselected only.
    int32_t phrasePlaybackFilter = 0;
    bool chordListStale = true;
    TList<BasicChord*> chordList; // points into the tree
    bool scaleListStale = true;
    TObjectList<Scale*> scaleList;
    // The song-wide counterpoint envelope tracks copy when they use no local
    // one: one row holding one point, 72 at tick 0.
    PhraseController globalEnvelope;
    bool chordOverrideActive = false;
    // 128 note flags; nothing in the product sets it yet.
    const unsigned char* overrideNotes = nullptr;

    // Time clipboard (owned fragments) and the copied range's length.
    TObjectList<SongFragment*> timeClipboard;
    int32_t timeClipboardLength = 0;
    // Working values of the MIDI export, set by the export calls and read by
    // WriteMIDITrack and the writer's tempo track. Ticks of 256 per quarter.
    int32_t exportTrackID = 0; // -1: each written track by its index
    int32_t exportStart = 0;
    int32_t exportEnd = 0; // first tick no longer exported
    // Name for the next written track instead of its own; emptied once used.
    PString exportNameOverride;
    bool exportSelectedPhrasesOnly = false;
    bool exportProgramChanges = false;
    PString originalFilename;
    bool hiddenTrackFilter = false;
    int32_t counterpointEnvelopeMode = 0;
    bool structureDirty = true;
    bool lengthsDirty = true;
    bool tempoDirty = true;
    // One-shot: when false the next read stops after the structure.
    bool readTracks = true;
    // Tick ranges {start, end} last rendered into event-list sets 0 and 1.
    int32_t renderedRanges[2][2] = {{0, 0}, {0, 0}};
    // The tempo map with its cursor and the tempo multiplier.
    TempoMap tempoMap;
    // Stored settings, written back as read.
    int32_t settingsWords[8] = {2, 2, 2, 1, 139, 0, 0, 0}; // A to H
    int32_t settingsWordI = 320;
    bool settingsFlagA = false;
    bool settingsFlagB = false;
    bool settingsFlagC = false;
    // J to O.
    int32_t settingsWordsJ[6] = {0, 0, 0, 2, 5, 0};
    float settingsValues[7] = {32.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f}; // P to V
    int32_t settingsWordW = 0;
    PString settingsText;
    bool dawView = false;
    bool dawTrackSizesReset = false;
    bool historyFlag = false;
    SongPluginText pluginTexts[8];
    bool inhibitRestoringPluginStates = false;
    bool inhibitLoadingPlugins = false;
    PBuffer trackClipboard;
    int32_t countInLength = 0;
    SongIdeaParameters ideaParameters;

private:
    PLocker m_lock;
    SongFragment* m_root = nullptr;
    SongFragment* m_currentFragment = nullptr;

    void CalculateLengths(SongFragment* node, int depth);
    int ClampIntoSong(int tick) const;
    // The next track ID not in use.
    int32_t TakeTrackID();
    Track* NewInstrumentTrack(Instrument* instrument, bool flag);
    // A copy read back from the track's record, ID 0, with its plug-in
    // instance shared or (newInstance) asked for anew; null when the record
    // cannot be written or read.
    Track* CopyOfTrack(Track* track, bool setSong, bool newInstance);
    // Selects the copy alone, places it below and gives a MIDI or SoundFont
    // copy a channel of its own.
    void InsertCopy(Track* copy, Track* below);
    // Consolidates when a dirty flag or an empty map says the map is stale.
    void ConsolidateIfStale();
    // Makes set current with the range and renders the selected tracks.
    int RenderIntoSet(int set, int start, int end, int kinds, bool flag);
    int RenderMIDIRange(int start, int end, int kinds, bool flag, bool renderPhrases);

    // ---- Song file (SongFile.cpp) ----
public:
    // SetTo's answer for a file of the sibling packed format.
    static constexpr int32_t kSiblingPackedFormat = static_cast<int32_t>(0x80006003u);
    static constexpr int32_t kSongRecordTag = 0x54413430; // 'TA40'
    static constexpr int32_t kSongRecordVersion = 2;
    static constexpr int32_t kIdeaParametersTag = 0x736E6769; // 'sngi'
    static constexpr uint8_t kIdeaParametersVersion = 1;
    static constexpr int32_t kSettingsTextLimit = 255;
    static constexpr int32_t kRuleSetNameLimit = 127;

    // Loads a song file: 0 (also for a null path), -1, or
    // kSiblingPackedFormat.
    int32_t SetTo(const char* path);
    // Consolidates, flattens, packs under 'Sng5' and saves through a
    // temporary file; null path: the original filename. 0 or -1 (the old
    // file then stays as it was).
    int32_t Write(const char* path);
    // The song record at the buffer's cursor; 0 or -1. A record refused
    // before its structure has been read leaves the song as it was.
    int32_t UnflattenBinary(PBuffer& buffer);
    // Appends the song record; -1 (nothing written) while the lock is
    // reserved to another thread or a track cannot be stored.
    int32_t FlattenBinary(PBuffer& buffer);
    // The 'sngi' block; reading answers -1 on a wrong tag or version.
    int32_t FlattenIdeaParameters(PBuffer& buffer);
    int32_t UnflattenIdeaParameters(PBuffer& buffer);

    // Fills the save date the writer stamps; null: now, by localtime_r.
    // Lets golden files be written with a fixed date.
    using SaveDateClock = void (*)(struct tm* out);
    SaveDateClock saveDateClock = nullptr;

    // Bit 0 of the record's tail flags: a guitar set-up record follows.
    static constexpr int16_t kTailGuitarSetup = 1;
    // Settings word I as read when the record holds 0 or less.
    static constexpr int32_t kSettingsWordIFallback = 160;
    static constexpr int32_t kCorruptedChordLength = 1024;
    // Plug-in mode text records a record holds in plug-in mode.
    static constexpr int kPluginModeTextCount = 8;

private:
    void TakeIdeaParameters(SongIdeaParameters& from);
    // "Corrupted Part" / "Corrupted Line" / "AA" under an empty root.
    void BuildCorruptedStructure();
    // Instances stored with a link ID get their linked original back.
    void ResolvePhraseLinks();

    // ---- Structure (SongFragmentEdit.cpp, SongChords.cpp) ----
public:
    // The first node in pre-order (from the root, or from) whose Name() is
    // the text; null when none.
    SongFragment* FindFragmentByName(const char* text);
    SongFragment* FindFragmentByName(const char* text, SongFragment* from);
    // Places fragment (which joins the tree) over the chord fragments of one
    // line at tick; an overflow past the line's end goes to the next line,
    // and past the last line it is destroyed. The caller marks the structure
    // dirty. Without a line at tick the fragment stays the caller's: false.
    // A run of writes passes one ChildNames to name the fragments by.
    bool OverwriteFragmentAt(int tick, SongFragment* fragment, ChildNames* names = nullptr);
    // Removes (and destroys) a chord fragment, line or part; the song's last
    // chord fragment stays.
    void RemoveFragment(SongFragment* fragment, bool movePhrases);
    // Removes a stretch from tracks, envelope and structure.
    void RemoveTimeV2(int tick, int length);
    void ConvertPhrasesToRelativePositions();
    void ConvertPhrasesToAbsolutePositions();
    // Ghosts of the phrase on other tracks get their own copy of it.
    void PhraseWillBeDeletedReplaceGhosts(class PhraseInstance* instance, Track* track);
    // The chord in force at the tick clamped into the song; null for a song
    // of length 0.
    BasicChord* ChordAt(int tick);
    void GetAllChords(class ChordProgression& progression);
    void RenderAllChords();
    // Every chord of the structure looks up its guitar fingering again on
    // the process-wide set-up (an equal fingering it holds is kept).
    void FindNewFingeringForAllChords();
    // Clean-up passes of Consolidate; removed nodes are destroyed.
    void JoinSplitFragments(SongFragment* from);
    int RemoveEmptyLinesAndVerses(SongFragment* from);
    void ReplaceMasterTrackChords(TList<BasicChord*>* chords);
    int ReplaceMasterTrackChords(int start, TList<BasicChord*>& chords, float tempo, Scale* scale);
    int ReplaceMasterTrackChords(int start, class ChordProgression* progression, float tempo,
                                 Scale* scale);
    // Whole-tree chord operations; from null: the root.
    int ConvertChordsToAbsolute(SongFragment* from, PString& message);
    int ConvertChordsToRelative(SongFragment* from, PString& message, int value);
    void ReharmonizeChordsToScale(SongFragment* from, Scale* scale);
    void TransposeChords(SongFragment* from, int semitones, bool scalesToo);
    // "Part 1" / "Line 1" / "AA" of one quarter note under an empty root.
    void AttachDefaultStructure();

private:
    // Destroys a node taken out of the tree, forgetting it (and its subtree)
    // as current fragment and in the chord pointer cache.
    void DestroyFragment(SongFragment* fragment);
    int RemoveEmptyAt(SongFragment* node, int depth);

    // ---- Time and fragment editing (SongTimeEdit.cpp) ----
public:
    // Every track's time edit, then the global envelope's; the structure
    // stays as it is.
    void AddTime(int tick, int length);
    void RemoveTime(int tick, int length);
    // Handed unchanged to every track in order; envelope and structure stay.
    void RepeatTime(int tick, int length, int value);
    void DuplicateTime(int tick, int length, int value);
    void SwapTime(int tick1, int length1, int tick2, int length2);
    // Every track copies the stretch, then every track and the envelope
    // remove it.
    void CutTimeTracksOnly(int tick, int length);
    // Each returns the time clipboard length.
    int PasteSelectedPhrases(int tick);
    // Over the selected phrases of all tracks; nothing without a selection.
    void CutSelectedPhrases();
    void CopySelectedPhrases();

    // Time with structure: the chord fragment at tick grows by length.
    void AddTimeV2(int tick, int length);
    void CutTime(int tick, int length);
    void CopyTime(int tick, int length);
    int PasteTime(int tick);
    int PasteTimeOverwriteMode(int tick);
    bool IsTimeClipboardEmpty() const { return timeClipboard.IsEmpty(); }
    // Copies of the chord fragments of the stretch into target's clipboard
    // (null: this song's), without dividing this song's fragments.
    void CopyMasterTrackDontSplitOriginalChords(int tick, int length, Song* target);
    // Deep copies of the selected chord fragments; start and end may be null.
    void CopySelectedMasterTrack(int* start = nullptr, int* end = nullptr);
    // Inserts copies of the clipboard at tick; the clipboard length, or 0
    // when nothing was pasted.
    int PasteMasterTrack(int tick);
    // Copies of source's clipboard (null: this song's) placed over the chord
    // fragments from tick on.
    void PasteMasterTrackOverwriteChords(int tick, Song* source);
    void PasteMasterTrackOverwriteChords(int tick, const TList<SongFragment*>& list);

    // Takes the fragment out of the tree (the caller keeps it) with its
    // stretch of the tracks in their clipboards.
    void CutFragment(SongFragment* fragment);
    // Inserts before sibling, or with append at the end of the previous
    // line or part when sibling opens its parent; the tracks paste their
    // clipboards at the place.
    void InsertFragment(SongFragment* fragment, SongFragment* sibling, bool append);
    void InsertFragment(SongFragment* fragment, int tick, bool append);
    // Takes the fragment out into list (the caller owns it from then on).
    void RemoveFragmentButDontDelete(SongFragment* fragment, TList<SongFragment*>& list,
                                     bool movePhrases);
    // Destroys every fragment of the list; the entries stay.
    static void DeleteFragmentList(TList<SongFragment*>& list);

    // Target receives source converted to chord-relative notes (mode 3 with
    // flag, else 0) over a one-chord C major song of its length.
    static void ConvertAbsolutePhraseToRelative(PhraseDef* source, PhraseDef* target, bool flag);
    // ---- end of time and fragment editing ----

    // ---- Song chords and scales (SongChordQueries.cpp) ----
public:
    // n steps along time from the fragment (forwards from its end, backwards
    // from its position - 1); the fragment itself for n <= 0, null once no
    // fragment is found.
    SongFragment* GetNextFragment(SongFragment* fragment, int n);
    SongFragment* GetPreviousFragment(SongFragment* fragment, int n);
    // The nearest later / earlier scale object other than the fragment's,
    // copied into out; without one, out's name is emptied. Scales are
    // compared as objects, not by value.
    void GetNextScale(SongFragment* fragment, Scale* out);
    void GetPreviousScale(SongFragment* fragment, Scale* out);
    // The chords in force at the three fragments before the fragment, the
    // nearest in last; the ones not found stay empty. first and second may
    // be null.
    void GetLast3Chords(SongFragment* fragment, BasicChord* first, BasicChord* second,
                        BasicChord* last);
    // Copies of the selected fragments' chords; packed closes the gaps.
    void GetAllSelectedChords(ChordProgression& progression, bool packed);
    // The cached chords over [start, end), clipped to it; start == end gives
    // length-0 copies of the chords covering start. relative moves the
    // first chord to 0.
    void GetProgression(int start, int end, ChordProgression& progression, bool relative);
    void GenerateVirtualFragments(SongFragment* from);
    // Default names, levels, positions and lengths from the children; root,
    // parts and lines are padded to whole quarter notes. Null: the root.
    void FixUpFragmentLengths(SongFragment* from);
    // A new part holding a new line with one C major chord fragment of the
    // length; the root gets 120 BPM, 4/4 and the scale (C major for null).
    SongFragment* SetupStructureLine(int length, Scale* scale);
    // A line's chord fragments become one C major fragment of the length.
    void SetExistingLineLength(SongFragment* line, int length);
    // Appends chord fragments for the chords, cut at maxLength when it is
    // above 0. Does not consolidate.
    void AddChordsToFragment(SongFragment* fragment, TList<BasicChord*>* chords, int maxLength);
    // Gives the melody one chord per note section, chosen by method (0
    // 18th-century rules, 1 the named rule set, 2 adaptive; other values: no
    // chords), and writes them under fragment (as its children) or, without
    // a fragment, over the master track. Messages are appended to error.
    void HarmonizeMelody(int method, Scale* scale, const char* rule_name, PhraseInstance* melody,
                         int cadence_flags, int section_mode, int voicing, int substitution,
                         int extensions, int variation, SongFragment* fragment, PString& error);
    // Gives the fragments from start on the chords in order, keeping their
    // lengths; returns the end of the last fragment changed, 0 when none.
    int ReplaceMasterTrackChordsKeepHarmonicRhythm(int start, TList<BasicChord*>& chords);
    int ConvertChordsToAbsolute(PString& message);
    int ConvertChordsToRelative(PString& message, int value);
    void ReharmonizeChordsToScale(Scale* scale);
    // Takes the other song's structure and, with equal track counts, its
    // phrases; the other song gets this song's structure.
    void CopyFragmentsAndPhrasesFrom(Song* other);
    PString DumpChordsAndScales();
    // ---- end of song chords and scales ----

    // ---- Master-track generation (SongMasterTrack.cpp) ----
public:
    // Appends a new part at the end of the structure, a copy of part or a
    // fresh one as the idea parameters say, and returns it. The ints have no
    // effect. Problems are appended to message.
    SongFragment* GenerateMasterTrack(SongFragment* part, PString& message, int = 0, int = 0);
    // New chords for the part's first line from the progression the idea
    // parameters choose; problems are appended to message.
    void RegenerateMasterTrackInPlace(SongFragment* part, PString& message);
    // The progression spread over the line's length.
    void AssignChordProgressionToLine(ChordProgression* progression, SongFragment* line);
    // Chords placed with their own lengths from the line's start.
    void AssignChordProgressionToLine_UseChordLengths(ChordProgression* progression,
                                                       SongFragment* line);
    // The line's chord fragments keep their positions and lengths.
    void AssignChordProgressionToLine_KeepHarmonicRhythm(ChordProgression* progression,
                                                         SongFragment* line);
    // As KeepHarmonicRhythm, then the chord fragments are laid over the song
    // again with the phrases kept in place; stops after the fitting while the
    // song is reserved to another thread.
    void AssignChordProgressionToLine_KeepExistingFragments(ChordProgression* progression,
                                                            SongFragment* line);
    // A track (found by name and cleared in [start, end), or made) playing the
    // structure's chords; returns its ID, -1 when no track could be made.
    int AddHarmonyTrack(const char* name, int transpose, int start, int end, bool perLine,
                        bool locked, Instrument* instrument);
    // On: every track's saved height := its height; off: the reverse.
    void SetIdeaMode(bool on);
    // Changes nothing; an empty text.
    PString GenerateAllIdeas(int*, int, int, SongFragment*, SongFragment*&);
    // ---- end of master-track generation ----

    // ---- MIDI export (SongMIDIExport.cpp) ----
public:
    // Standard MIDI Files of the song (format 1, 96 ticks per quarter). Each
    // answers the writer's result (0, or -1 when the file cannot be created
    // or written) and 0 without effect while the song is reserved to another
    // thread. A range with start >= end is the whole song.
    int ExportMIDI(const char* path, int start, int end, bool programChanges, bool includeMuted);
    int ExportMIDITrack(const char* path, int trackId, int start, int end, bool programChanges);
    // Through a temporary "Chords" track that is removed afterwards; -1 while
    // reserved to another thread.
    int ExportChordsAsMIDI(const char* path, int start, int end, bool locked, bool forEditing);
    int ExportMIDIPhrases(const char* path, Track* track, bool programChanges);
    // One file per phrase instance in folder, named after the phrase.
    int SaveTrackPhrasesAsMIDI(Track* track, const char* folder);
    // The writer's track callback; song is the Song. Always 0.
    static int WriteMIDITrack(int index, void* song);
    // A text listing of the rendered events; 0 or -1.
    int ExportMIDIText(const char* path);
    // The track as a MusicXML tablature document (MusicXMLExport.h), saved
    // through a temporary file: 0, or -1 when it cannot be written.
    int ExportGuitarTabAsMusicXML(const char* path, Track* track);

private:
    // savemidi with the root's tempo and signature.
    int SaveMIDIFile(const char* path, int count, const char* title, const char* comment,
                     int selected, unsigned char* selection);
    // ---- end of MIDI export ----
};

// Holds a song's lock for one scope, re-entrantly; a null song needs none.
// Not held while the song is reserved to another thread: check Held().
class SongLockHolder
{
public:
    explicit SongLockHolder(Song* song) : m_song(song), m_held(song == nullptr || song->Lock()) {}
    ~SongLockHolder()
    {
        if (m_song != nullptr && m_held)
            m_song->Unlock();
    }
    SongLockHolder(const SongLockHolder&) = delete;
    SongLockHolder& operator=(const SongLockHolder&) = delete;
    bool Held() const { return m_held; }

private:
    Song* m_song;
    bool m_held;
};
