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

#include <cstdint>
#include <mutex>

class BasicChord;
class PBuffer;
class Scale;
class Song;
class SongFragment;
class Track;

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
    // unvoiced. *scale may point at a process-wide auto scale that the next
    // such call overwrites.
    void GetChordAndScaleForRendering(BasicChord& chord, Scale** scale, SongFragment* fragment,
                                      PhraseInstance* phrase);
    // Refills the generation parameters for one phrase; the second fragment
    // is not used.
    void PrepareGenerationParameters(SongFragment* fragment, SongFragment* unused,
                                     PhraseInstance* phrase);
    // Guitar voicing: voicing source 0 and voicing kind 1.
    bool UsesGuitarVoicing() const { return voicingSource == 0 && voicingKind == 1; }

    // ---- Members the song calls (TrackSong.cpp) ----
    // Phrase instances only: notes rendered, routing and envelopes not yet.
    // Takes the instance (the track owns it) at the tick, in position order.
    int AddPhrase(PhraseInstance* instance, int tick);
    PhraseInstance* PhraseAt(int index) const { return phrases.ItemAt(index); }
    bool HasPhrase(PhraseInstance* instance) const;
    bool HasPhraseInIdea(PhraseInstance* instance) const;
    // Deletes the instances starting in [start, end).
    void RemoveAllPhrases(int start, int end, bool check);
    // Appends copies of source's instances.
    void ClonePhrases(Track* source);
    // The phrases become copies of the original's, rendered notes included.
    void ClonePhrasesFast(Track* original);
    void AddTime(int tick, int length);
    void RemoveTime(int tick, int length);
    int CountVariations() const { return variations.CountItems(); }
    void AddVariation(PhraseController* controller, int index);
    void RemoveVariation(PhraseController* controller);
    void MuteAllVariationsExceptExpression();
    // Generates every instance's notes; clears the dirty state. Allocates.
    void RenderPhrases();
    void RenderForEditing(int start, int end, bool flag);
    // Empties list and fills it with the note-ons and note-offs of the
    // instances' rendered notes starting in [start, end). With flag the
    // song's phrase playback filter applies. Allocates only when the list
    // runs out of room.
    void RenderMIDI(int start, int end, TAMIDIEventList* list, bool flag);
    // The list of the song's current event-list set.
    TAMIDIEventList* CurrentEventList();
    // Routing forwards nothing yet: no targets, nothing to empty.
    void GetRoutedTargetTracks(TList<Track*>& list) const;
    void InvalidateAllRoutingPhrasesForOriginalTrack(Track* original);
    void DeleteRoutingPhrasesInOtherTracks();
    void HideEmptyRoutingPhrases();
    void MarkAllPhrasesForRhythmRendering(int id);
    void ApplyEditing(bool keepPosition);
    void StartEditing();
    void MakeDirtyAllControllers();
    // How many were selected.
    int DeselectAllPhrases();
    void GetAllSelectedPhrases(TList<PhraseInstance*>* list, bool flag) const;
    void ConvertPhrasesToRelativePositions();
    void ConvertPhrasesToAbsolutePositions();
    void ConvertEnvelopeToRelativePositions();
    void ConvertEnvelopeToAbsolutePositions();
    void CheckPhraseConsistency();
    void UseLocalCounterPointEnvelope(bool flag) { localEnvelope = flag; }
    void CopyGlobalCounterPointEnvelope();
    static int GetRhythmTrackHeight();
    // No stored track record yet: both answer -1 and touch nothing.
    int FlattenBinary(PBuffer* buffer) const;
    int UnflattenBinary(PBuffer* buffer);

    // ---- Phrase list and time editing (TrackTime.cpp) ----
    // ---- end phrase list and time editing ----

    // ---- Rendering and editing renders (TrackRender.cpp, TrackEditRender.cpp) ----
    // ---- end rendering ----

    // ---- Variations, controllers, transposition, routing (TrackVariations.cpp, TrackRouting.cpp) ----
    // ---- end variations and routing ----

    // ---- Guitar conversion (TrackGuitar.cpp) ----
    // ---- end guitar conversion ----

    // ---- Phrase conversions, curves, audio clips and meters (TrackConversions.cpp, TrackCurves.cpp) ----
    // ---- end conversions and curves ----

    // ---- Idea generation (TrackIdeas.cpp) ----
    // ---- end idea generation ----

    // ---- Records 'trak' and 'trki' (TrackRecord.cpp) ----
    // ---- end records ----

    // ---- Debug ----
    PString Dump();

    static void SetTrackRenderCallback(track_render_callback callback, void* cookie);

    // ---- Fields, in the order of the data model ----
    std::mutex realtimeNoteLock;
    // Per MIDI note: note-ons the song player sent without their note-offs.
    int8_t realtimeNotes[kRealtimeNotes] = {};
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
    // ---- fields: rendering ----
    // ---- fields: variations and routing ----
    // ---- fields: guitar ----
    // ---- fields: conversions and curves ----
    // ---- fields: ideas ----
    // ---- fields: records ----
    // ---- end slice fields ----

private:
    // Counts a track as silent for the folder rules.
    bool IsSilent() const;
    void UpdateFolderFlags(bool forSolo);
    void AttachSlot();
};
