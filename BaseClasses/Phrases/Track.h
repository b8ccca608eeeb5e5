#pragma once
// Track: one lane of a song. It holds an instrument slot with its MIDI channel
// and port, the phrase instances placed on it (owned, kept in position order),
// the track-wide variations, controller curves and drum map, the voicing and
// display settings, two rendered MIDI event lists and the dirty range that
// rendering works through.
//
// The song creates and deletes its tracks. Phrase and time edits run under
// the song's lock (Lock()); names, flags and settings are changed from the
// interface side without a lock. The realtime-note counters are the only
// state the audio thread writes; they have a mutex of their own.
#include "DrumMap.h"
#include "GuitarSetup.h"
#include "Instrument.h"
#include "MIDICCCurve.h"
#include "MIDICCCurveList.h"
#include "PColorSpace.h"
#include "PString.h"
#include "PhraseController.h"
#include "PhraseInstance.h"
#include "PhraseNoteList.h"
#include "TAMIDIEventList.h"
#include "TArray.h"
#include "TList.h"
#include "controller_parameters.h"
#include "rnd_context.h"

#include <atomic>
#include <cstdint>
#include <mutex>

class BasicChord;
class PBuffer;
class Scale;
class Song;
class SongFragment;
class Track;

// Where the note walks of RenderMIDI stand over consecutive windows of one
// track whose from never goes back (the event lists' sizing). A render of
// the track in between, another phrase, a moved phrase or an edited note
// list (its stamp) starts a walk over from the first note.
struct TrackMIDICursor
{
    struct Walk
    {
        const PhraseInstance* phrase = nullptr;
        uint64_t stamp = 0;
        int32_t position = 0;
        int count = 0;
        int done = 0;
    };
    uint64_t renders = 0;
    TArray<Walk> walks;
};

enum TrackType : int32_t
{
    kTrackInstrument = 0,
    kTrackDrum = 1,  // drum map stored with the track; never in a composite
    kTrackAudio = 3, // audio clips; "Audio Gain" in place of "Expression"
    kTrackFolder = 4,
    kTrackRhythm = 5,
    kTrackGuitar = 7,
};

// Colour of a new track: the hue turns by 50 degrees per ID from 230.
inline constexpr float TRACK_COLOR_START_HUE = 230.0f;
inline constexpr float TRACK_COLOR_DELTA_HUE = 50.0f;
inline constexpr float TRACK_COLOR_CHROMA = 0.2f;
inline constexpr float TRACK_COLOR_LUMINOSITY = 0.8f;

// Display defaults new tracks take; the program sets the note colouring to
// 139 when it starts.
extern int32_t default_track_note_coloring;
extern int32_t default_track_is_phrase_name_displayed;
extern bool default_track_are_chord_notes_shown;
extern bool default_track_are_chord_notes_editable;
extern int32_t default_track_note_shading_option;
extern int32_t default_track_phrase_shading_option;
extern int8_t default_track_are_note_parameters_shown;
extern bool default_track_is_cpe_shown;
extern bool default_track_is_keyboard_shown;
extern bool default_track_are_all_notes_names_shown;

// Called by rendering before it renders a range (from, to, track, cookie).
using track_render_callback = void (*)(int, int, Track*, void*);
extern track_render_callback track_render_mute_phrases_callback;
extern void* track_render_mute_phrases_callback_cookie;

// One note-routing rule of a track, held by value; record 'ROUT'.
struct routing_condition
{
    enum condition_type : uint8_t
    {
        kFoldUp = 1,
        kFoldDown = 2,
        kForwardBelow = 3,
        kForwardAbove = 4,
        kForwardRange = 5,
        kForwardOriginalChordNotes = 6,
        kForwardRenderedChordNotes = 7,
        kForwardShorter = 10,
        kForwardLonger = 11,
        kForwardLengthRange = 12,
        kForwardVelocityBelow = 13,
        kForwardVelocityAbove = 14,
        kForwardVelocityRange = 15,
        kForwardPitches = 16,
        kForwardPolyphonic = 17,
        kForwardMonophonic = 18,
        kForwardStrongBeats = 19,
        kForwardWeakBeats = 20,
    };

    uint8_t type = 0;
    uint8_t disabled = 0;
    int32_t value1 = 0;
    int32_t value2 = 0;
    float value3 = 1.0f;
    int32_t targetTrackID = -1;
    Track* targetTrack = nullptr; // cache, not stored
    rnd_context random{0, 0};

    // ---- routing records (TrackRouting.cpp / TrackRecord.cpp) ----
    static constexpr int32_t kRecordTag = 0x524F5554; // 'ROUT'
    static constexpr uint8_t kRecordVersion = 2;
    // Appends one 'ROUT' record.
    void Flatten(PBuffer& buffer) const;
    // Reads one 'ROUT' record (versions 1 and 2; a version-1 rule is
    // enabled) over this rule: 0, or -1 with the rule unchanged for another
    // tag or version or a record without a byte after its tag.
    int Unflatten(PBuffer& buffer);
    // The rule's name as the routing editor lists it; "Unknown condition %d"
    // for a type without one.
    static PString ConditionName(condition_type type);
    // ---- end routing records ----
};

class Track
{
public:
    static constexpr int32_t kMetronomeID = -100;
    static constexpr int32_t kWholeTrackEnd = 0x7FFFFF; // 8388607 ticks
    static constexpr int kRealtimeNotes = 128;
    // Folder chains come from stored records and may cycle; a walk up them
    // stops after this many steps.
    static constexpr int kMaxFolderDepth = 64;

    // A new track of the song (not added to it). The instrument is loaded
    // into the track's own slot on a free channel, or with shareInstrument
    // its settings are copied, channel included, without loading anything.
    Track(TrackType type, int id, Instrument* instrument, Song* song, bool shareInstrument);
    ~Track();
    Track(const Track&) = delete;
    Track& operator=(const Track&) = delete;

    // ---- Identity ----
    int ID() const { return id; }
    void SetID(int newID) { id = newID; }
    Song* GetSong() const { return song; }
    void SetSong(Song* newSong) { song = newSong; }
    TrackType GetTrackType() const { return trackType; }
    void SetTrackType(TrackType type) { trackType = type; }
    void SetUserData(int value) { userData = value; }
    int UserData() const { return userData; }

    // The stored name, tokens unexpanded.
    PString32* NameOriginal() { return &name; }
    void SetName(const char* text);
    void InvalidateName() { displayName = ""; }
    // The shown name: {ch} and {preset} expanded, "['ghst'] " before a
    // ghost's name. Valid until the next call or change of the name.
    const char* Name();

    // ---- Plain settings ----
    int Height() const { return height; }
    void SetHeight(int value) { height = value; }
    ui_hcl_color Color() const { return color; }
    void SetColor(ui_hcl_color value) { color = value; }
    void SetHiddenInEditor(int value) { hiddenInEditor = value; }
    int IsHiddenInEditor() const { return hiddenInEditor; }
    bool IsSelected() const { return selected; }
    bool IsSolo() const { return solo; }
    bool IsMutedWhenNotInSolo() const { return mute; }
    float GetGain() const { return gain; }
    int MIDIChannel() const { return midiChannel; }
    int LowestRenderedNote() const { return lowestRenderedNote; }
    int HighestRenderedNote() const { return highestRenderedNote; }
    void SetInComposite(bool value) { inComposite = value; }
    // Never on a drum track.
    bool IsInComposite() const { return trackType != kTrackDrum && inComposite; }
    const char* AssignedMIDIPort() const { return assignedMIDIPort.String(); }
    void SetAssignedMIDIPort(const char* port) { assignedMIDIPort = port != nullptr ? port : ""; }
    PString* ErrorMessage() { return &errorMessage; }
    void ResetErrorMessage() { errorMessage = ""; }

    unsigned GetControllerSet() const { return controllerSet; }
    unsigned GetArticulationSet() const { return articulationSet; }
    unsigned GetDefaultArticulation() const { return defaultArticulation; }
    // Each resets what depends on it: the articulation set, the default
    // articulation and the articulation word.
    void SetControllerSet(unsigned set);
    void SetArticulationSet(unsigned set);
    void SetDefaultArticulation(unsigned articulation, unsigned word);

    // ---- Instrument slot ----
    Instrument* GetInstrument() { return &instrument; }
    const Instrument* GetInstrument() const { return &instrument; }
    // Loads a copy of the instrument into the slot; channel -1 on a new
    // track picks a free channel. A plug-in that cannot load is alerted and
    // replaced by the database's first instrument.
    void SetInstrument(Instrument* source, int channel);
    void SetInstrumentButDontInstantiate(Instrument* source);
    // Shares the other slot's resources; the track never releases them.
    void SetInstrumentReadOnly(Instrument* source);
    void SetMIDIChannel(int channel);
    void SetGain(float value);
    void SetPitchBendRangeForInstrument(short range);

    // ---- Mute, solo, selection, lock ----
    bool IsMuted() const;
    bool IsMutedBecauseOfSolo() const;
    // Also brings the mute flags of the enclosing folders up to date.
    void Mute(bool flag);
    // Appends to silencedTracks (when given) the song's tracks the solo
    // silences; brings the solo flags of the enclosing folders up to date.
    void Solo(bool flag, TList<Track*>* silencedTracks);
    // Selecting makes this track's slot the one live MIDI input plays.
    void Select(bool flag);
    // The song's lock for writing; false (nothing taken) while the song is
    // reserved to another thread. True without a song.
    bool Lock();
    void Unlock();

    // ---- Dirty state ----
    // Widens the dirty range and clears the rendered-state caches; a range
    // inside the dirty one changes nothing.
    void InvalidatePhrases(int start, int end, bool notify);
    void InvalidatePhrasesInternal(int start, int end);
    // The whole track becomes dirty; the instance is not consulted.
    void InvalidatePhrase(PhraseInstance* instance, bool notify);
    void MakePhraseListDirty(bool changed, bool checkConsistency);
    // The rendered-state caches of the track and its song.
    void ClearRenderedState();

    // ---- Phrases ----
    int CountPhrases() const { return phrases.CountItems(); }
    // The selected instances in list order; the caller owns the list (not
    // the instances). Allocates.
    TList<PhraseInstance*>* ListOfSelectedPhrases() const;

    // ---- Rendering support ----
    // The chord (voiced and rendered) and scale a phrase is rendered against
    // under the fragment; without a phrase, the fragment's chord and scale
    // unvoiced. *scale may point at this thread's auto scale, which its next
    // call of this form overwrites.
    void GetChordAndScaleForRendering(BasicChord& chord, Scale** scale, SongFragment* fragment,
                                      PhraseInstance* phrase);
    // Refills the generation parameters for one phrase; the second fragment
    // is not used.
    void PrepareGenerationParameters(SongFragment* fragment, SongFragment* unused,
                                     PhraseInstance* phrase);
    // Guitar voicing: voicing source 0 and voicing kind 1.
    bool UsesGuitarVoicing() const { return voicingSource == 0 && voicingKind == 1; }

    // ---- Members the song calls (TrackSong.cpp) ----
    PhraseInstance* PhraseAt(int index) const { return phrases.ItemAt(index); }
    bool HasPhraseInIdea(PhraseInstance* instance) const;
    // Appends copies of source's instances.
    void ClonePhrases(Track* source);
    // RenderPhrasesV5, then guitar fingering on a guitar track that was dirty.
    void RenderPhrases();
    void RenderForEditing(int start, int end, bool flag);
    // Renders the phrases first when the dirty range reaches [start, end),
    // then empties list and fills it with the program change and
    // articulation (from tick 0), the track's curves and the phrases' events.
    // With flag the song's phrase filter applies. For a clean track it
    // allocates nothing while the list has room (audio thread).
    void RenderMIDI(int start, int end, TAMIDIEventList* list, bool flag);
    // The same, the phrases' note walks starting where cursor says (see
    // TrackMIDICursor); the output is the same as without it.
    void RenderMIDI(int start, int end, TAMIDIEventList* list, bool flag, TrackMIDICursor* cursor);
    // The list of the song's current event-list set.
    TAMIDIEventList* CurrentEventList();
    void ApplyEditing(bool keepPosition);
    void StartEditing();
    void GetAllSelectedPhrases(TList<PhraseInstance*>* list, bool flag) const;
    void ConvertPhrasesToRelativePositions();
    void ConvertPhrasesToAbsolutePositions();
    void ConvertEnvelopeToRelativePositions();
    void ConvertEnvelopeToAbsolutePositions();
    static int GetRhythmTrackHeight();

    // ---- Phrase list and time editing (TrackTime.cpp) ----
    // What ReplacePhrase does with the instance's length.
    enum PhraseReplaceMode : int32_t
    {
        kReplaceTakeNewLength = 0,
        kReplaceKeepLengthCutNotes = 1,
        kReplaceKeepLengthScaleNotes = 2,
    };

    // Comparator over PhraseInstance pointers: by position, then originals
    // before linked copies; 0 otherwise, for stable sorts that keep the
    // track's order among equals.
    static int track_compare_phraseinstances(const void* a, const void* b);
    // The length a phrase dropped from the browser gets: always 1024.
    static int GetPhraseLengthFromBrowser(PhraseDef* definition, class Signature signature);

    // Every instance takes the placement and shown notes of the source's
    // instance at the same index; the counts become equal.
    void ClonePhrasesFast(Track* source);
    // Sorts a changed list, points linked copies at their group's first
    // instance and drops phrases beyond the song and orphaned transitions.
    void CheckPhraseConsistency();
    // True when the track took the instance (it owns it then); false leaves
    // it with the caller.
    bool AddPhrase(PhraseInstance* instance, int position);
    // The instance when it was taken out and not deleted, else null.
    PhraseInstance* RemovePhrase(PhraseInstance* instance, bool deleteIt, bool check);
    // Only unlinks the instance from the list (later entries move down): no
    // deletion, dirty marking or lock; nothing when it is not in the list.
    void RemovePhrase_LowLevel_NoDelete(PhraseInstance* instance);
    void UpdateGhostPhrases(PhraseInstance* instance);
    void RegeneratePhrase(PhraseInstance* instance);
    void ReplacePhrase(PhraseInstance* instance, PhraseDef* definition, bool resetHistory,
                       PhraseReplaceMode mode);
    // Instances of definition every 1024 ticks over [start, end).
    void FillPhrases(PhraseDef* definition, int start, int end, bool select, bool link,
                     bool magnet);
    // Copies after the instance up to until; returns the instance's length.
    int RepeatPhrase(PhraseInstance* instance, int until, bool select, bool link);
    void SplitPhrases(int tick);
    // The new right-hand instance, or null.
    PhraseInstance* SplitPhrase(PhraseInstance* instance, int tick);
    // Deletes the instances lying in [start, end) and the linked copies of
    // those; a phrase covering the whole range stays.
    void RemoveAllPhrases(int start, int end, bool check);
    void RemoveAllPhrasesInternal(int start, int end);

    // Time edits, in ticks; each moves the envelopes and curves along.
    void AddTime(int at, int amount);
    void RemoveTime(int at, int amount);
    void RepeatTime(int start, int length, int unused);
    void DuplicateTime(int start, int length, int unused);
    void SwapTime(int start1, int length1, int start2, int length2);
    void CopyPhraseSection(int start, int length, int destination);
    void CutTime(int start, int length);
    void CopyTime(int start, int length);
    void PasteTime(int at);
    void PasteTimeOverwriteMode(int at);
    void CopySelectedPhrases(int origin, bool cut);
    void CutSelectedPhrases(int origin);
    void PasteSelectedPhrases(int at);
    // Independent copies of sources (links inside the group kept) into
    // copies; the index of focus's copy, or -1.
    static int DuplicatePhraseGroup(TList<PhraseInstance*>* sources,
                                    TList<PhraseInstance*>* copies, PhraseInstance* focus);

    // Selection; the counts are of instances whose flag changed.
    int SelectAllPhrases();
    int DeselectAllPhrases();
    void DeselectAllNotes();
    // Smallest start and largest end of the selection (-10001 and 0 when
    // none); either pointer may be null.
    bool HasSelectedPhrase(int* start, int* end) const;
    int GetListOfSelectedPhrases(TList<PhraseInstance*>* list) const;
    void GetListOfSelectedPhrases(TList<PhraseInstance*>& list) const;

    // Queries, in list (position) order; null when nothing matches.
    void GetListOfPhrases(TList<PhraseInstance*>* list, int start, int end, bool overlapping);
    bool HasPhrase(PhraseInstance* instance) const;
    PhraseInstance* FindPhrase(int id) const;
    PhraseInstance* LocatePhraseAtTime(int tick);
    PhraseInstance* LocatePhraseBeginningAtTime(int tick, bool orLater) const;
    PhraseInstance* LocatePhraseEndingAtTime(int tick, bool nearest);
    // The previous phrase and the next ordinary phrase of a transition
    // phrase, as the last consistency check found them; null when none.
    void GetTransitionNeighbours(PhraseInstance* transition, PhraseInstance** previous,
                                 PhraseInstance** next) const;
    // Notes starting in [start, end), their starts made absolute. Allocates.
    TArray<PhraseNoteEvent> CollectNotesFromPhrases(int start, int end);
    // The fallbacks (C major, "Major") belong to the calling thread and stay
    // valid until its next call that falls back.
    Scale* GetScaleAt(int tick, bool nullWhenNone);
    BasicChord* GetChordAt(int tick, bool nullWhenNone);

    void Extend(bool flag);
    bool IsExtended();
    bool CanBeExtended() const;
    // ---- end phrase list and time editing ----

    // ---- Rendering and editing renders (TrackRender.cpp, TrackEditRender.cpp) ----
    // Renders the phrases over the dirty range, widened to whole quarter
    // notes: generation, magnets, chords and scales per fragment, phrase
    // variations, then the track's variations and routing. Takes the song's
    // lock and does nothing (the track stays dirty) while it is reserved to
    // another thread. Allocates; a clean track costs one flag test.
    void RenderPhrasesV5();
    // Renders one instance; [rangeStart, rangeEnd) grows to cover it.
    void RenderOnePhrase(PhraseInstance* phrase, int index, bool mirrored, bool mayRenderTwice,
                         bool useNextPhrase, bool firstFragmentOnly, bool envelopeTranspose,
                         int& rangeStart, int& rangeEnd);
    // As the four-argument form, but an auto scale (and a fallback scale) is
    // written into storage, which *scale then points at: nothing is shared
    // between calls or threads. Rendering always passes storage.
    void GetChordAndScaleForRendering(BasicChord& chord, Scale** scale, SongFragment* fragment,
                                      PhraseInstance* phrase, Scale* storage);
    // Applies the instance's magnet mode against the phrase before it or
    // the counterpoint envelope.
    void AutoTransposePhraseForRendering(PhraseInstance* phrase, int index, BasicChord* chord,
                                         Scale* scale);
    // The existing notes of every phrase against their chords; nothing is
    // generated and no variation applied.
    void RenderAllPhraseNotes();
    // Nothing unless the phrase list changed; full also updates ghosts and
    // clears the changed flag.
    void SortPhrases(bool full);
    // Onsets of the phrases in [from, from + length) as plain notes of
    // pitch 60 (rhythm tracks repeat each phrase up to the next). Allocates.
    void RenderRhythm(int from, int length, PhraseNoteList& out);
    // As RenderMIDI, but only the selected phrases take part.
    void RenderMIDISelectedPhrasesOnly(int from, int to, TAMIDIEventList* list);
    // The program change (at 0) and the track's controller curves alone.
    void RenderMIDIControllers(int from, int to, TAMIDIEventList* list);
    // Audio-clip tracks: adds the clips overlapping the block of frames
    // stereo frames at song sample startSample into buffer, at the track's
    // gain (its "Audio Gain" envelope when it has one). The stored meter
    // peaks rise to the block's; the block's peaks go to peakLeft and
    // peakRight (may be null). Other tracks add nothing and give 0.0.
    // The caller holds the song's lock. Audio thread: no allocation.
    void RenderAudio(int64_t startSample, float* buffer, int frames, float* peakLeft = nullptr,
                     float* peakRight = nullptr);

    // Editing renders and the editing life cycle (TrackEditRender.cpp).
    // Each holds the song's lock and returns at once while it is reserved.
    void RenderEditingDefsOnly(int from, int to);
    void RenderWithVariations(bool force);
    void RemoveAllVariations();
    void RemoveAllVariationsExceptExpression();
    void RemoveAllMIDIControllers();
    void ConvertToRhythmTrack();
    void ConvertFromRhythmTrack();
    // One envelope's points to line-relative times and back; points whose
    // line left the structure, or that fall at or past its end, go.
    void ConvertEnvelopeToRelativePositions(PhraseController* envelope);
    void ConvertEnvelopeToAbsolutePositions(PhraseController* envelope);
    // ---- end rendering ----

    // ---- Variations, controllers, transposition, routing (TrackVariations.cpp, TrackRouting.cpp) ----
    // Track variations: PhraseController transforms over the whole rendered
    // track, owned by the track and applied in list order.
    int CountVariations() const { return variations.CountItems(); }
    // Null outside 0..count-1.
    PhraseController* VariationAt(int index) const { return variations.ItemAt(index); }
    // The first variation of that name, else null.
    PhraseController* FindVariation(const char* name) const;
    // True for the last entry and on an empty list; false when not listed.
    bool IsLastVariation(PhraseController* controller) const;
    // Takes the controller (-1 appends); null is not inserted. Both mark the
    // variations changed.
    void AddVariation(PhraseController* controller, int index);
    // Takes out the first occurrence; the caller owns it again.
    void RemoveVariation(PhraseController* controller);
    void MoveUpVariation(PhraseController* controller);
    void MoveDownVariation(PhraseController* controller);
    // Mute flag 0x400 on (off) every variation but the expression ones.
    void MuteAllVariationsExceptExpression();
    void UnmuteAllVariationsExceptExpression();
    // Copies through the controller record; variations the variation
    // database does not know are left out. Nothing between audio, folder
    // and metronome tracks.
    void CopyVariationsFrom(Track* source);

    // Track controller curves; the list is made on first use.
    int CountMIDIControllers() const;
    MIDICCCurve* MIDIControllerAt(int index) const;
    bool HasMIDIController(midicc cc);
    MIDICCCurve* AddMIDIController(midicc cc, bool atFront);
    void RemoveMIDIController(midicc cc);
    bool IsFirstMIDIController(midicc cc) const;
    bool IsLastMIDIController(midicc cc) const;
    // Swap with the neighbour under the curve list's lock, so a render of
    // the list never sees a half-done reordering.
    void MoveUpMIDIController(midicc cc);
    void MoveDownMIDIController(midicc cc);
    // Every track curve resends its value at the next rendered range.
    void MakeDirtyAllControllers();
    void MuteAllMIDICCs();
    void UnmuteAllMIDICCs();
    void CopyMIDICCsFrom(Track* source);

    // Semitones the first unmuted "Transpose" variation applies (semitone
    // and octave rows; scale steps are not counted).
    int GetTransposition();
    // Transposes the phrases strictly between first and last so their
    // highest notes follow the line between those of first and last. Renders
    // the whole song up to 49 times per phrase; control side only.
    void AutoTranspose(int first, int last, TransposeMode mode);

    // Counterpoint envelope.
    void CopyGlobalCounterPointEnvelope();
    void UseLocalCounterPointEnvelope(bool flag);
    void UseGlobalCounterPointEnvelope();
    void StoreEnvelopeToTemp();
    void RestoreEnvelopeFromTemp();

    // Every phrase loses its articulation settings and note articulations;
    // the track's own stay.
    void RemoveAllPhraseAndNoteArticulations();

    // Realtime-note counters of the song player, each under
    // realtimeNoteLock. Notes outside 0..127 are ignored; a counter never
    // drops below 0. These wait for the lock: not for the audio thread.
    void SetRealtimeNoteState(short note, bool on);
    // Appends the sounding notes, ascending.
    void GetAllActiveRealtimeNotes(TArray<short>& notes);
    void ResetAllActiveRealtimeNotes();
    // Pending notes of both event lists, then the counters.
    void ResetPendingEvents();
    // The audio thread's forms only try the lock. A change the lock refuses
    // is parked in a fixed ring and applied, in order, by the next holder,
    // so no count is lost; a full ring drops the change and counts it.
    void SetRealtimeNoteStateNoWait(short note, bool on);
    void ResetAllActiveRealtimeNotesNoWait();
    void ResetPendingEventsNoWait();
    // False, with notes untouched, while another thread holds the lock.
    bool TryGetAllActiveRealtimeNotes(TArray<short>& notes);
    int64_t DroppedRealtimeNoteChanges() const
    {
        return realtimeNotesDropped.load(std::memory_order_relaxed);
    }

    // Replaces the definition's notes by every rendered note of the track at
    // absolute ticks (unsorted); returns the phrase count.
    int MakePhraseFromRenderedNotes(PhraseDef& definition);

    // ---- Routing (TrackRouting.cpp) ----
    // Forwarded notes collect in one routing phrase per source track in the
    // target track (definition flag 0x1000000, named "Forwarded", at
    // position 0 and spanning the song, notes at absolute ticks).
    //
    // Order in a render of this track (after its own variations): when it
    // has rules, ResetAllRoutedNotes(), ClearRoutingPhrases(), then
    // ApplyRouting() for every rule in order.
    //
    // Deferred deletion: DeleteInvalidRoutingPhrases() takes routing phrases
    // of length 0 out of the phrase list but cannot delete them, since the
    // song's render pass may still hold them (pass lists of routing phrases,
    // deferred phrases). They wait in retiredRoutingPhrases (owned) and are
    // deleted by ReleaseRetiredRoutingPhrases(), which HideEmptyRoutingPhrases()
    // calls: the song calls that on every track once its render pass is over.
    // Whatever is still retired goes with the track.
    static constexpr uint32_t kRoutingPhraseFlag = kPDefRouting; // definition flags
    static bool IsRoutingPhrase(const PhraseInstance* instance);
    bool IsMetronomeTrack() const { return id == kMetronomeID; }
    // The rule's target: the cached pointer while it is one of the song's
    // tracks, else looked up by ID and cached. Null without a song or match.
    Track* ResolveRoutingTarget(routing_condition& condition) const;
    // Applies one rule to the rendered notes of this track's phrases.
    void ApplyRouting(routing_condition& condition);
    // Clears the routed flag of every rendered note.
    void ResetAllRoutedNotes();
    // Empties the routing phrase each forwarding rule feeds in its target.
    void ClearRoutingPhrases();
    // On the target: the routing phrase fed by the whole source track (song
    // long) or by one source phrase; made when missing. Null when it cannot
    // be made.
    PhraseInstance* PrepareRoutingPhrase(Track* source);
    PhraseInstance* PrepareRoutingPhrase(PhraseInstance* source);
    PhraseInstance* PrepareAndAddRoutingPhrase(int sourceTrackID, int sourcePhraseID,
                                               int position, int length);
    // Removes and deletes the routing phrases this track feeds in its
    // targets (the track is leaving the song).
    void DeleteRoutingPhrasesInOtherTracks();
    // Routing phrases without notes get length 0 and no rendered notes;
    // then the retired ones are deleted (end of the song's render pass).
    void HideEmptyRoutingPhrases();
    void InvalidateAllRoutingPhrasesForOriginalTrack(Track* source);
    // Takes routing phrases of length 0 out of the list (see above).
    void DeleteInvalidRoutingPhrases();
    void ReleaseRetiredRoutingPhrases();
    // The targets of the forwarding rules in rule order (repeats kept).
    void GetRoutedTargetTracks(TList<Track*>& out) const;
    // The whole track is invalidated once per variation or rhythm generator
    // following trackID's rhythm; those rhythm generators regenerate.
    void MarkAllPhrasesForRhythmRendering(int trackID);
    // ---- end variations and routing ----

    // ---- Guitar conversion (TrackGuitar.cpp) ----
    // Gives every rendered note (with editing: every editing note) a string
    // and fret of the track's guitar setup, shortening notes where more would
    // sound than there are strings. Returns the message for the user, empty
    // when all went well. Renders first when the track is dirty. Allocates;
    // uses the process-wide fingering state, so one conversion at a time.
    PString ConvertPhrasesToGuitar(bool editing);
    // ---- end guitar conversion ----

    // ---- Phrase conversions, curves, audio clips and meters (TrackConversions.cpp, TrackCurves.cpp) ----
    // conversions
    // Re-expresses an absolute phrase's definition notes against the chords
    // and scales under them; generator phrases stay. The transposition
    // becomes 0 unless a fragment without chord stops the conversion.
    void ConvertPhraseToRelative(RelativeMode mode, PhraseInstance* phrase);
    // Scale-relative with octave and scale steps folded into the note value;
    // a note outside the structure uses the nearest fragment.
    void ConvertPhraseToScaleRelativeAndApplyOctaveOffset(PhraseInstance* phrase);
    // Needs the chord analysis, which is not built: returns -1 and changes
    // nothing.
    int ConvertPhraseToRelativeAndReplaceMasterTrackChords(RelativeMode mode,
                                                           PhraseInstance* phrase, short option,
                                                           class ChordDB* db);
    // The beat that chord analysis counts in, for a signature: numerator and
    // denominator outside 1..16 and {1, 2, 4, 8, 16} become 4/4 (stored
    // back); the beat length is 1024 / denominator ticks. Returns the beat
    // of tick within its bar.
    static int BeatInBarForSignature(int tick, int* numerator, int* denominator, int* beatLength);
    // The upper part as a new phrase of this track, or null; a phrase left
    // empty is removed and deleted. Routing phrases are not split.
    PhraseInstance* SplitPhraseHorizontally(PhraseInstance* phrase, short pitch);
    // One phrase "Glued" from the listed ones (at least two, all of this
    // track), which are removed and deleted; null for fewer than two.
    PhraseInstance* JoinPhrases(TList<PhraseInstance*>& list);
    // Moves a phrase container's phrases onto the track and deletes the
    // container phrase; other phrases are left alone.
    void BreakUpPhraseContainer(PhraseInstance* phrase);
    // The drum map becomes a copy of map (entries shared with map); phrases
    // are converted first when track_convert_phrases_for_drummap_change is on.
    void SetDrumMap(drummap* map);
    // Mutes the track for a while, its mute and solo flags kept to restore.
    void SaveMuteSoloAndMuteTrack();
    void RestoreSavedMuteSolo();
    // end conversions
    // curves
    // Controller 129 from the note velocities: into curve (made event-mode),
    // else into the track's own velocity curve (made on first use). Without
    // editing, generator phrases are left out and definition notes used;
    // with editing every phrase's editing notes. With merge, notes on one
    // tick share the point with the largest value.
    MIDICCCurve* GenerateNoteOnVelocityCurve(bool merge, bool editing, CCEditingTool tool,
                                             MIDICCCurve* curve);
    // The controller's curves of every phrase definition and its notes, with
    // editing offsets set to their absolute positions.
    void CollectOverridingCurves(midicc controller, TList<MIDICCCurve*>& out);
    // Requests mute on the phrase-definition curves of the controller, or
    // clears both the request and the muted state. Note curves stay.
    void SetPhraseCCsMuted(midicc controller, bool muted);
    // Track-wide operations on the track curve at index and every phrase and
    // note curve of its controller; an index outside the list does nothing.
    void ResetReverseFlagForTrackAndPhraseCCs(int index);
    void StoreTrackAndPhraseCCs(int index);
    void RestoreTrackAndPhraseCCs(int index);
    void GetTrackAndPhraseCCMinMax(int index, float& min, float& max);
    // A range narrower than 0.01 is widened to 0.01 (ending at 1.0 at most).
    void MapTrackAndPhraseCCs(int index, float newMin, float newMax);
    // Moves the track curves (but note-on velocity) with quantized notes;
    // moves within 128 ticks of the last kept one are dropped from the list.
    void RemapCCsAfterQuantize(TArray<quantize_note_info>& moves);
    void RestoreOriginalCCsWhenQuantize();
    // Audio tracks: the stored clip peaks; SoundFont tracks: the player's
    // levels of the channel; everything else zeros.
    void GetVUMeterValues(float* left, float* right);
    // end curves
    // ---- end conversions and curves ----

    // ---- Idea generation (TrackIdeas.cpp) ----
    // Working-table limits of one generation.
    static constexpr int kMaxIdeaItems = 16;
    static constexpr int kMaxIdeaPhraseIndexes = 128;
    // Fills the part's first line from the idea lists; problems are appended
    // to errors. Allocates.
    void GenerateIdeas(SongFragment* part, PString& errors);
    // Lays the phrases out over the fragment by a built-in arrangement (or -1
    // random, -2 a random phrase per slot); with phraseCount < 1 it re-varies
    // the phrases already in the span instead.
    void AssignPhraseArrangementV3(SongFragment* fragment, int offset, bool linkRepeats,
                                   int arrangement, int phraseCount, PhraseDef** phrases,
                                   int* lengths, int variationCount,
                                   PhraseController** variations, int rhythmCount,
                                   PhraseDef** rhythms, int magnetMode, int lockMode,
                                   int keepOrder);
    // The same, following a letter pattern ("A'2 B R4 ...").
    void AssignPhraseArrangementV3(SongFragment* fragment, int offset, bool linkRepeats,
                                   PString pattern, int phraseCount, PhraseDef** phrases,
                                   int* lengths, int variationCount,
                                   PhraseController** variations, int rhythmCount,
                                   PhraseDef** rhythms, int magnetMode, int lockMode,
                                   int keepOrder);
    // Null-terminated list of arrangements for 1 to 8 phrases (byte 0 the
    // slot count, then a phrase index per slot); null above 8, count then
    // untouched.
    static const uint8_t* const* GetPhraseArrangements(int phraseCount, int* count);
    // Chords for the section from the track's melody. The harmonizer is not
    // in the engine yet: -1 and nothing changed (a section without phrases
    // only appends its message to errors).
    int HarmonizeTrack(SongFragment* section, SongFragment* chordParent, PString& errors);
    // Defaults of the idea parameters (not the pattern, not the adaptive
    // weight); empties the idea lists; saved height 10.
    void ResetIdeaParameters();
    // ---- end idea generation ----

    // ---- Records 'trak' and 'trki' (TrackRecord.cpp) ----
    static constexpr int32_t kRecordTag = 0x7472616B; // 'trak'
    static constexpr uint8_t kRecordVersion = 1;
    static constexpr int32_t kIdeaTag = 0x696B7274; // 'trki'
    static constexpr int32_t kIdeaVersion = 1;
    // Heights a record may give; any other reads as kFallbackHeight.
    static constexpr int32_t kMinStoredHeight = 8;
    static constexpr int32_t kMaxStoredHeight = 4095;
    static constexpr int32_t kFallbackHeight = 64;
    // Sections after the section mask of 'trak'.
    static constexpr uint16_t kSectionEditorView = 0x01;
    static constexpr uint16_t kSectionCurves = 0x02;
    static constexpr uint16_t kSectionGhost = 0x04;
    static constexpr uint16_t kSectionViewMemory = 0x08;
    static constexpr uint16_t kSectionColor = 0x10;
    static constexpr uint16_t kSectionGuitar = 0x20;
    static constexpr uint16_t kSectionRouting = 0x40;
    // Instrument group and name are kept to this many characters.
    static constexpr int kMaxInstrumentText = 127;

    // Appends the record 'trak'. 0, or -1 with nothing appended when a part
    // of the track cannot be stored (a controller whose record cannot be
    // written yet). Allocates.
    int FlattenBinary(PBuffer* buffer) const;
    // Reads a 'trak' record over this track, replacing its phrases,
    // variations, curves, idea lists and routing rules. 0, or -1 with the
    // track unchanged for a record it cannot trust (wrong tag or version, a
    // count the bytes left cannot hold, a nested record that fails, an
    // unknown variation). Allocates.
    int UnflattenBinary(PBuffer* buffer);
    // 'trak' followed by the hosted plug-in's state. No plug-in is hosted
    // in this system, so no state follows: FlattenBinary's result.
    int FlattenBinaryWithVSTPlugin(PBuffer* buffer) const;
    // Reads 'trak' (and would restore a plug-in state after it); the track
    // ID becomes 0 for the song to give. UnflattenBinary's result, so that
    // a caller can drop a track whose record could not be read.
    int UnflattenBinaryWithVSTPlugin(PBuffer* buffer, Song* song);
    // The block 'trki', aligned to 4 bytes from the buffer's start. The
    // writer answers 0, or -1 with nothing appended when an idea phrase or
    // variation cannot be stored; the reader 0, or -1 with the idea
    // parameters and lists unchanged.
    int FlattenIdeaParameters(PBuffer* buffer) const;
    int UnflattenIdeaParameters(PBuffer* buffer);
    // ---- end records ----

    // ---- Debug ----
    PString Dump();

    static void SetTrackRenderCallback(track_render_callback callback, void* cookie);

    // ---- Fields, in the order of the data model ----
    std::mutex realtimeNoteLock;
    // Per MIDI note: note-ons the song player sent without their note-offs.
    int8_t realtimeNotes[kRealtimeNotes] = {};
    // Changes parked by the audio thread (its only writer) while the lock
    // was held elsewhere: bits 0-6 note, 0x100 on, 0x200 reset all.
    static constexpr int kParkedNoteChanges = 64;
    std::atomic<uint16_t> realtimeNotesParked[kParkedNoteChanges] = {};
    std::atomic<uint32_t> realtimeNotesParkedHead{0};
    std::atomic<uint32_t> realtimeNotesParkedTail{0};
    std::atomic<int64_t> realtimeNotesDropped{0};
    TObjectList<PhraseInstance*> clipboard;
    int32_t clipboardLength = 0;
    controller_parameters generationParameters;
    TAMIDIEventList eventLists[2];
    float gain = 1.0f;
    // 0-based; above 15 addresses further buses of 16 channels.
    int32_t midiChannel = 0;
    // While set, the next SetInstrument with channel -1 picks a free channel.
    bool newTrack = false;
    guitar_setup guitarSetup;
    bool guitarOption = false;
    bool guitarNotes = false;
    int32_t id = 0;
    int32_t userData = 0;
    Song* song = nullptr; // not owned
    // The track's own slot; it points at midiChannel and midiPort.
    Instrument instrument;
    TrackType trackType = kTrackInstrument;
    bool sharedInstrument = false;
    PString32 name;
    PString32 displayName; // buffer of Name()
    int32_t height = 0;    // points
    ui_hcl_color color;
    bool mute = false;
    bool solo = false;
    int32_t hiddenInEditor = 0;
    bool extended = false;
    bool selected = false;
    bool displayFlagA = true;
    int32_t folderID = -1; // the enclosing folder track's ID; -1 none
    int32_t noteColoring = 139;
    int32_t phraseNameDisplayed = 1;
    bool displayFlagB = false;
    bool chordNotesShown = true;
    bool chordNotesEditable = false;
    int32_t noteShadingOption = 2;
    int32_t phraseShadingOption = 2;
    int8_t noteParametersShown = 0;
    bool cpeShown = false;
    bool keyboardShown = true;
    bool allNoteNamesShown = false;
    // The list must be sorted and the ghost tracks updated.
    bool phraseListChanged = false;
    bool dirty = false;
    // Counts the passes of RenderPhrasesV5 that rendered.
    uint64_t renderPasses = 0;
    bool notify = false;
    int32_t dirtyStart = 0; // ticks
    int32_t dirtyEnd = kWholeTrackEnd;
    bool inComposite = false;
    int16_t lowestRenderedNote = 64;
    int16_t highestRenderedNote = 64;
    int16_t pitchBendRange = 2;          // semitones
    TList<PhraseController*> variations; // owned
    TObjectList<PhraseInstance*> phrases;
    TList<PhraseInstance*> deferredPhrases;
    // Key switch (bits 24-30 note, 16-23 velocity, bit 31 none) and
    // controller (bits 8-14 number, 0-7 value, bit 15 none); -1 none.
    int32_t articulationWord = -1;
    uint32_t controllerSet = 0;
    uint32_t articulationSet = 0;
    uint32_t defaultArticulation = 0;
    int32_t midiPort = -1;
    PString assignedMIDIPort;
    PString errorMessage;
    PhraseNoteList workNotes;
    PhraseController phraseEnvelope;
    PhraseController envelopeTemp;
    bool localEnvelope = false; // phraseEnvelope in place of the song's
    bool renderedInPass = false;
    TList<PhraseInstance*> passRoutingPhrases;
    TList<Track*> passTracks;
    PhraseInstance rhythmPhrase{nullptr};
    int32_t program = 0; // 1-based; 0 none
    int32_t idea_flag = 1;
    int32_t savedHeight = 160;
    int32_t dawHeight = 0;
    int32_t savedNoteColoring = 11;
    drummap drumMap;
    // 0 none, 1 guitar, 2 and above the voicing text.
    int32_t voicingKind = 0;
    int32_t voicingSource = 1;
    PString voicingText;
    int32_t duplicateNotes = 0;
    float editorNoteHeight = -1.0f; // -1 automatic
    int32_t editorTopNote = -1;
    int32_t editorScrollOffset = 0;
    MIDICCCurveList* curves = nullptr;          // owned, made on first use
    MIDICCCurve* noteOnVelocityCurve = nullptr; // owned
    int32_t ghostSourceID = -1;                 // read from the record
    Track* ghostSource = nullptr;               // not owned
    bool cloneOption = false;
    float renderOrderKey = 0.0f;
    bool variationsChanged = false;
    PString renderedStateText;
    bool renderedStateFlag = false;
    int64_t renderedStateValue = 0;
    // The track's rhythm changed: its followers regenerate their rhythm.
    bool rhythmChanged = false;
    float dawLayout = -1.0f; // -1 automatic
    float meterLevels[2] = {0.0f, 0.0f};
    float previousMeterLevels[2] = {0.0f, 0.0f};
    TArray<routing_condition> routingConditions;

    // Idea generation: settings and material, owned.
    int32_t idea_phrase_count = 2;
    int32_t idea_arrangement = 0;
    int32_t idea_rhythm_count = 1;
    int32_t idea_variation_count = 1;
    float idea_variation_density = 0.5f;
    int32_t idea_magnet_mode = 0;
    int32_t idea_lock_mode = 0;
    PString idea_arrangement_pattern;
    int32_t idea_combine_variations = 1;
    int32_t idea_rhythm_mode = 0;
    int32_t idea_keep_variation_order = 1;
    int32_t idea_random_variation_order = 0;
    int32_t idea_random_phrase_choice = 1;
    int32_t idea_consume_phrases = 0;
    int32_t idea_harmonize_method = 0;
    PString idea_harmonize_rule_set;
    int32_t idea_harmonize_simplify = 0;
    int32_t idea_harmonize_weight = 3;
    int32_t idea_harmonize_weight_18th = 0;
    int32_t idea_harmonize_weight_rules = 3;
    int32_t idea_harmonize_option = 0;
    int32_t idea_harmonize_flags_a = 1;
    int32_t idea_harmonize_flags_b = 128;
    int32_t idea_harmonize_weight_adaptive = 1;
    TObjectList<PhraseInstance*> idea_phrases;
    TObjectList<PhraseDef*> idea_rhythms;
    TObjectList<PhraseController*> idea_variations;

    // ---- Fields added by the slices (keep each in its own block) ----
    // ---- fields: time editing ----
    // The instance AddPhrase is placing: a consistency check that drops it
    // hands it back to the caller instead of deleting it.
    PhraseInstance* addingPhrase = nullptr;
    // ---- fields: rendering ----
    // ---- fields: variations and routing ----
    // Routing phrases taken out of the list, deleted after the render pass.
    TObjectList<PhraseInstance*> retiredRoutingPhrases;
    // ---- fields: guitar ----
    // ---- fields: conversions and curves ----
    // conversions
    bool savedMute = false;
    bool savedSolo = false;
    bool savedWasSilent = false; // kept, read by nothing
    // end conversions
    // ---- fields: ideas ----
    // Idea phrases a generation consumed: kept (owned) until the next
    // generation, as callers may still hold them.
    TObjectList<PhraseInstance*> consumedIdeaPhrases;
    // ---- fields: records ----
    // ---- end slice fields ----

private:
    // Counts a track as silent for the folder rules.
    bool IsSilent() const;
    void UpdateFolderFlags(bool forSolo);
    void AttachSlot();
};

// conversions
// Process-wide: SetDrumMap converts the phrases' drum sounds. Off by default.
extern bool track_convert_phrases_for_drummap_change;
// Tempo normalisation and beat alignment of a recorded phrase, each when asked.
void PostProcessAbsolutePhrase(PhraseInstance* phrase, bool convertTempo, bool adjustPositions);
