#pragma once
// PhraseInstance: a phrase placed on a track. It embeds its own copy of a
// PhraseDef and adds the placement, the rendering state, the phrase-level
// variations and the ghost link to the instance it mirrors.
//
// Tracks own their instances; everything here runs under the song's lock
// held by the track, except the local history, which has a lock of its own.
#include "BasicChord.h"
#include "MIDIController.h"
#include "NoteRendering.h"
#include "PString.h"
#include "PhraseDef.h"
#include "PhraseNoteList.h"
#include "Scale.h"
#include "TList.h"

#include <cstdint>
#include <mutex>

class BasicChord;
class PBuffer;
class MIDICCCurve;
class PhraseController;
class TokenHandler;
struct controller_parameters;
class Scale;
class TAMIDIEventList;
class drummap;
class Track;
class ChordDB;
class Signature;
class SongFragment;
struct chdinfo;
template <class P> class TObjectList;
template <class T> class TArray;

// Process-wide option: new instances lock their notes to the scale (mode 1)
// unless they are percussion or hold absolute notes. Off by default.
extern bool enable_lock_to_scale_for_all_phrases;
// Process-wide default of the duplicate-notes flag of new instances (apply
// a voicing text with its duplicated notes). 0 by default.
extern int32_t global_default_voicing_apply_on_chord;

// How ResizeDestructively reaches the new length.
enum V5ResizeMode : int32_t
{
    kResizeRegenerate = 0, // a generated phrase regenerates; others stretch
    kResizeStretch = 1,
    kResizeRepeatOrCut = 2,
};

class PhraseInstance
{
public:
    static constexpr int32_t kRecordTag = 0x70687273; // 'phrs'
    static constexpr int32_t kDefaultLength = 1024;   // an instance without definition
    static constexpr int32_t kDefaultRelativeMode = 3;
    static constexpr int32_t kDefaultTransposeMode = 2;
    static constexpr int32_t kDefaultVoicingMode = 2;
    // Note extremes of a new instance (before any rendering).
    static constexpr int16_t kNoHighestNote = 0;
    static constexpr int16_t kNoLowestNote = 256;

    static constexpr int32_t kHistoryTag = 0x68697374; // 'hist'
    static constexpr uint8_t kRecordVersion = 1;
    // Trailer bits of 'phrs': flags, the definition's name, routing IDs.
    static constexpr uint16_t kTrailerFlags = 0x1;
    static constexpr uint16_t kTrailerName = 0x2;
    static constexpr uint16_t kTrailerRouting = 0x4;
    // Bounds on what a stored record may ask for: local-history entries,
    // variations, and instances nested inside controllers inside
    // definitions inside instances.
    static constexpr int kMaxHistoryEntries = 1024;
    static constexpr int kMaxVariations = 4096;
    static constexpr int kMaxRecordNesting = 8;
    // A ghost chain longer than this is taken for a cycle (damaged songs).
    static constexpr int kMaxGhostChain = 4096;
    // "Empty" extremes after a reset: every note is above and below them.
    static constexpr int16_t kEmptyHighestNote = -256;
    static constexpr int16_t kEmptyLowestNote = 256;

    // A copy of def (with its controllers) and def's length; an empty
    // definition and length 1024 when def is null. No track.
    explicit PhraseInstance(PhraseDef* def);
    // A copy of other: definition, notes, placement, rendering settings and
    // copies of its variations, with withHistory its local history too;
    // never the ID, flags, temporary lengths or routing IDs.
    PhraseInstance(PhraseInstance* other, bool withHistory);
    // Empties the history under its lock and deletes the variations.
    ~PhraseInstance();
    PhraseInstance(const PhraseInstance&) = delete;
    // As the copy above with the history, except that the editing notes stay
    // and the own variations and history are replaced.
    PhraseInstance& operator=(const PhraseInstance& other);

    // The definition becomes a copy of def (with controllers); the lengths
    // are reconciled (a 0 on either side takes the other).
    void SetPhrase(PhraseDef* def);

    int Position() const { return position; }
    // Stores the position; generators following another track's rhythm are
    // marked for regeneration and the instance invalidated on its track.
    void SetPosition(int newPosition);

    // Follows the ghost chain to its end; a length of 0 there is replaced by
    // (and cached as) that instance's definition length.
    int Length();
    // Sets the instance, definition and editing-list lengths; the temporary
    // length is recomputed on demand.
    void SetLength(int newLength);
    // Length of the last rendering when known, else Length() (then cached).
    int TemporaryLength();
    // Start of the earliest rendered note relative to the position when
    // negative, else 0.
    int TemporaryPositionOffset() const;
    // Both from the rendered notes.
    void CalculateTemporaryLength();
    // true: empties the editing extremes; false: the playback extremes.
    void ResetHighestLowestNote(bool editing);
    // Changes the notes (editing notes with fromEditing, else the
    // definition's) to a new length; see V5ResizeMode. Allocates.
    void ResizeDestructively(int newLength, V5ResizeMode mode, bool fromEditing);
    // Sets "name", "length", "line", "part", "chords", "chordsr" and
    // "chordst" on handler (a handler of the caller's, never one shared with
    // another thread).
    void UpdateTokens(TokenHandler* handler);
    // "PhraseInstance[%p] : ID=..." for logs.
    PString Dump();

    Track* GetTrack() const { return track; }

    // ---- Variations (in application order) ----
    int CountVariations() const { return variations.CountItems(); }
    // Null outside 0..count-1.
    PhraseController* VariationAt(int index) const;
    // Inserts a copy of controller at index (-1 appends) and returns it. A
    // copy that follows a track's rhythm is pointed at the song's first
    // usable rhythm track.
    PhraseController* AddVariation(PhraseController* controller, int index);
    void RemoveVariation(int index);
    // The variation at index when it has that name, else the first one
    // with it; nothing when none has it.
    void RemoveVariation(const char* name, int index);
    void MoveUpVariation(int index);
    void MoveDownVariation(int index);
    void RemoveAllVariations();
    bool AnyVariationsRequireNextPhrase() const;
    // Variations without (with) the after-rendering flag, in list order, on
    // the rendered notes.
    void ApplyVariations(controller_parameters* parameters);
    void ApplyVariationsAfterRendering(controller_parameters* parameters);
    // apply_expression_for_phrase(this, editing).
    void ApplyExpression(bool editing);

    // ---- Generation ----
    // Regenerates when due, then the rendered notes become the definition's
    // notes (none starting at or after their length). A generated phrase
    // without generator keeps its previous rendering. Null parameters: the
    // track's, or a default bag without track. Allocates.
    void Generate(controller_parameters* parameters);
    // The same for the editing notes; only definition flags 0x200 and 0x1000
    // make it regenerate.
    void GenerateForEditing(controller_parameters* parameters);
    // Runs only the rhythm generator; target (null: the own definition)
    // gets the rhythm as its notes.
    void GenerateRhythm(controller_parameters* parameters, PhraseDef* target, bool applyProcessing);
    // Adds the octave doublings of the chord's voicing to the rendered chord
    // notes.
    void ApplyChordVoicingDuplication(BasicChord& chord);
    // Bakes the rendered notes into a plain definition named "Rendered";
    // generator, rhythm generator and variations go. force also encodes the
    // chord notes against the song's chords and unlocks the scale.
    void RenderWithVariations(bool force);
    // The definition becomes plain (a generated definition's history goes).
    void ConvertToNonGenerator();
    void MakeRhythmGeneratorDirty();
    // The definition's curve for cc (the curve list made when missing).
    MIDICCCurve* AddMIDIController(midicc cc, bool first);
    // Per-instance switches; a selected instance on a track switches every
    // selected phrase of the track.
    void EnableAutoGeneration(bool on);
    void Mute(bool on);
    void Lock(bool on);

    // ---- Local history ----
    // Deletes every entry, index 0, under the history lock.
    void ResetLocalHistory();
    // Number of entries, under the history lock.
    int CountHistoryEntries();

    // ---- History, auto-regeneration, split and glue (PhraseInstanceHistory.cpp) ----
    // The history operations take historyLock for their whole work; an index
    // that designates no entry makes Load, Store and Remove do nothing.
    // Appends a copy of the definition, makes it current, keeps at most
    // kMaxLocalHistory entries. Allocates.
    void AddCurrentPhraseToLocalHistory();
    // Drops the oldest entries while more than n remain and the current one
    // is not the first; entries after the current one always stay. 0 empties
    // the history, a negative n does nothing.
    void LimitLocalHistoryItems(int n);
    // The current entry becomes a copy of the definition (an Add when the
    // index designates no entry). Allocates.
    void ReplaceCurrentPhraseInLocalHistory();
    void RemoveCurrentPhraseFromLocalHistory();
    // Current entry into the definition, and back.
    void LoadCurrentPhraseFromLocalHistory();
    void StoreCurrentPhraseToLocalHistory();
    // One step of the auto-regeneration word (flags 0x80 on, 0x1 trigger,
    // 0x2/0x4 seeds kept, bits 16-23 period, 24-31 counter). 1 when a
    // generator phrase was regenerated, else 0. Renders the track; runs
    // under the song's lock.
    int AutoRegenerate(bool trigger);
    unsigned GetControllerSet() const { return controllerSet; }
    void SetControllerSet(unsigned set) { controllerSet = set; }
    unsigned GetArticulationSet() const { return articulationSet; }
    void SetArticulationSet(unsigned set) { articulationSet = set; }
    int GetArticulation() const { return articulation; }
    unsigned GetArticulationHash() const { return articulationHash; }
    void SetDefaultArticulation(unsigned hash, unsigned articulationWord);
    // Per-note articulations of the definition and editing notes.
    void RemoveNoteArticulations();
    // Definition notes by rendered pitch (PhraseNoteList::RemoveNotesByPitch).
    void RemoveNotesByPitch(short pitch, bool above);
    // A new instance (the caller owns it) with the rendered notes of all
    // listed instances, placed at the first one's position; an empty
    // instance for a null or empty list. Allocates.
    static PhraseInstance* GluePhraseList(TList<PhraseInstance*>* list);
    // Cut at a song tick (a pitch): this instance keeps the left (lower)
    // part, the new right (upper) part is returned for the caller to own,
    // or null when the cut lies outside or would leave it empty. Freezes the
    // content and detaches from a ghost source first. Allocates.
    PhraseInstance* SplitPhrase(int tick);
    PhraseInstance* SplitPhraseHorizontally(short pitch);
    // The placement and shown notes of source, as a ghost track's copy;
    // never a generator, never a ghost.
    void ClonePropertiesFrom(PhraseInstance* source);
    // ---- end history, split and glue ----

    // ---- Records ----
    // 'phrs' version 1 with the 'hist' block: 0, or -1 with nothing written
    // when the definition or a variation has no record it can write.
    int FlattenBinary(PBuffer* buffer) const;
    // 0, or -1 with the instance unchanged and the cursor where it was.
    int UnflattenBinary(PBuffer* buffer);
    void FlattenLocalHistory(PBuffer* buffer) const;
    // 0, or -1 (history unchanged) for a wrong tag or version or a count the
    // bytes cannot hold; entries whose 'PDef' fails are dropped.
    int UnflattenLocalHistory(PBuffer* buffer);

    // Rendering against chords and scale (PhraseInstanceRender.cpp).
    // Renders the notes whose nominal start lies in start .. start+length-1
    // (ticks relative to the phrase), and those sounding across the song's
    // start, against chord and scale: the editing notes with editing, else
    // the rendered notes. Widens the matching note extremes. Nothing without
    // a scale or when the chord renders no notes. Allocates (chord and scale
    // copies); control side or a dirty track's render pass.
    void RenderV2(int start, int length, BasicChord* chord, Scale* scale, bool transpose,
                  bool allowOutOfRange, bool editing);
    // The same over the rendered notes first .. end-1 only, for a caller
    // that knows the window's notes lie there.
    void RenderV2(int start, int length, BasicChord* chord, Scale* scale, bool transpose,
                  bool allowOutOfRange, int first, int end);
    // The single-note renderers and conversions (NoteRendering.h).
    static short RenderSingleEventV2(PhraseNoteEvent* note, BasicChord* chord, Scale* scale,
                                     bool transpose, bool allowOutOfRange, TransposeMode mode,
                                     int amount, bool renderChord);
    // Pitch of a note of this instance against the song's chord and scale at
    // its start (with the 7th, 9th, 11th and 13th added in the second form);
    // 0 without track, song, fragment, chord or scale.
    short RenderSingleEvent(PhraseNoteEvent* note, bool allowOutOfRange);
    short RenderSingleEventAdd7_9_11_13(PhraseNoteEvent* note, bool allowOutOfRange);
    // The chord with the octave and inversion nearest to reference (a copy
    // with its rendered notes without reference; an empty chord without chord
    // or scale, or when it renders no notes). The ints are not used.
    static BasicChord GetTransposedChordForLockedNotes(int start, int length, BasicChord* chord,
                                                       Scale* scale, BasicChord* reference);
    // Re-renders the window's rendered notes against the chord voiced near
    // reference and moves notes outside the scale by the lock-to-scale mode.
    void RenderLockedNotes(int start, int length, BasicChord* chord, Scale* scale,
                           BasicChord* reference);
    // The same over the rendered notes first .. end-1 only.
    void RenderLockedNotes(int start, int length, BasicChord* chord, Scale* scale,
                           BasicChord* reference, int first, int end);
    static void ConvertToRelativeNoteV2(RelativeMode mode, short pitch, Scale* scale,
                                        BasicChord* chord, NoteFlag* flags, signed char* noteValue,
                                        signed char* scaleSteps, signed char* semitoneOffset,
                                        signed char* octave);
    static void ConvertToRelativeNoteV21(RelativeMode mode, short pitch, Scale* scale,
                                         Scale* testScale, BasicChord* chord, NoteFlag* flags,
                                         signed char* noteValue, signed char* scaleSteps,
                                         signed char* semitoneOffset, signed char* octave);
    static void ConvertToRelativeNoteForceChordIndex(short pitch, int index, bool fromTop,
                                                     Scale* scale, BasicChord* chord,
                                                     NoteFlag* flags, signed char* outIndex,
                                                     signed char* offset);
    // Every definition note becomes absolute at the pitch it plays now (notes
    // without one are removed); the transposition becomes 0.
    void RestorePhraseToAbsolute();
    // Playback extremes from the rendered notes in 0..127; widens the pair
    // (255 counts as unset).
    void RescanLowestAndHighestNoteInRenderedDef(short* lowest, short* highest);
    // Widens the pair by the editing (true) or playback extremes.
    void GetLowestAndHighestNote(bool editing, short* lowest, short* highest);
    // Smallest (1000 when n < 1) or largest (-1000) of n pitches; index gets
    // its first place (0 when none) when given.
    static short GetLowestChordNote(int n, short* notes, int* index);
    static short GetHighestChordNote(int n, short* notes, int* index);
    // MIDI velocity of a velocity level; accents follow the track's
    // "Expression" variation at the instance's position.
    int FindVelocityFromLevel(signed char level);
    // Adds the events of the song ticks from .. to-1 to list. Audio thread:
    // allocates nothing while the list's capacity lasts and never waits for
    // the list's lock (the block's events are dropped when another thread
    // holds it).
    void RenderMIDI(int from, int to, TAMIDIEventList* list);
    // The same for consecutive windows whose from never goes back: *done
    // counts the leading notes an earlier window found over (sounded and
    // ended before its from, without curves), which add nothing to this
    // one; the walk starts after them and moves *done on. Start at 0.
    void RenderMIDI(int from, int to, TAMIDIEventList* list, int* done);

    // Transposition (PhraseInstanceTranspose.cpp).
    // Stores amount unless above 127 and mode unless negative; invalidate:
    // the track re-renders the instance.
    void SetTranspose(int amount, TransposeMode mode, bool invalidate);
    int Transpose() const { return transposition; }
    TransposeMode GetTransposeMode() const { return static_cast<TransposeMode>(transposeMode); }
    // Chord pitches in place (NoteRendering.h); the second form with the
    // instance's mode and amount and its track's guitar voicing.
    static void ApplyTransposeV2(TransposeMode mode, int amount, int count, short* pitches,
                                 bool guitar);
    void ApplyTransposeV2(int count, short* pitches);
    // Inversion walk of chord pitches plus a bass pitch (either may be null).
    static void ApplyTransposeToChord(int amount, TransposeMode mode, int count, short* pitches,
                                      short* bass);
    void ApplyTransposeToChord(int count, short* pitches, short* bass) const;
    static int ApplyTransposeToScaleNote(short index, Scale* scale, TransposeMode mode, int amount);
    // Scale offsets in place.
    static void ApplyTransposeToScaleV2(TransposeMode mode, int amount, int count, short* offsets);
    // The next amount above (below) amount that changes the chord's voicing;
    // 0 when nothing can change it.
    static int FindTranspositionUp(int amount, TransposeMode mode, bool guitar, BasicChord* chord,
                                   Scale* scale);
    static int FindTranspositionDown(int amount, TransposeMode mode, bool guitar, BasicChord* chord,
                                     Scale* scale);
    // The amount that brings the highest rendered note of a window (or the
    // whole phrase, stored then) nearest to target; a negative mode keeps
    // the instance's. Allocates; control side.
    int AutoTransposeRange(int start, int length, float target, TransposeMode mode);
    int AutoTranspose(float target, TransposeMode mode);
    // Magnets: leave the transposition that links this phrase to previous
    // or to a target pitch.
    void AutoTransposeForMagnet_MinimizeNoteDifference(PhraseInstance* previous, BasicChord* chord,
                                                       Scale* scale);
    void AutoTransposeForMagnet_MinimizeAverageDifference(PhraseInstance* previous,
                                                          BasicChord* chord, Scale* scale);
    void AutoTransposeForMagnet_AverageToNote(float target, BasicChord* chord, Scale* scale);
    void AutoTransposeForMagnet_CounterPointHighest(float target, BasicChord* chord, Scale* scale);
    void AutoTransposeForMagnet_CounterPointAverage(float target, BasicChord* chord, Scale* scale);
    // Replaces the rendered notes by the envelope's pitches on their rhythm.
    void AutoTransposeForMagnet_CounterPointAdjustAllNotes(PhraseController* envelope);

    // Editing and recorded phrases (PhraseInstanceEdit.cpp).
    // The phrase editor works on the editing notes and commits them back.
    // Editing notes become a copy of the definition's notes; notes of a
    // plain definition left open (length -1) get a length.
    void StartEditing();
    // Commits the editing notes; a plain definition is first fitted to them
    // (AdjustPositionAndLengthOnEditedDef(keepPosition, false)), a generated
    // one is marked as edited by hand. Returns the definition's notes.
    PhraseNoteList* ApplyEditing(bool keepPosition);
    // Fits position and length to the editing notes on the beat grid.
    void AdjustPositionAndLengthOnEditedDef(bool keepPosition, bool onlyGrow);
    // Tempo normalisation of recorded notes; the empty space cut from the
    // front moves the instance.
    void PostProcessAbsolutePhrase_ConvertBPM();
    void PostProcessAbsolutePhrase_ConvertBPM_OnEditedDef();
    // Beat alignment of recorded notes; the beat correction moves the
    // instance.
    void PostProcessAbsolutePhrase_AdjustNotePositions();
    // Beat alignment of the editing notes; the instance stays in place.
    void PostProcessAbsolutePhrase_AdjustNotePositions_OnEditedDef(bool shiftByBeat,
                                                                   bool clampNegative);
    void OffsetPhraseNotesOnEditedDef(int shift, bool shiftByBeat, bool clampNegative);
    // Cuts a plain definition's notes to [0, Length()); true when a note was
    // shortened, moved or removed.
    bool ExtendOrCutNotes();
    // Notes just before a beat (within midi_analysis_allowed_imprecision)
    // get a negative start offset: they render with the next beat's chord.
    void PostProcessAbsolutePhrase_SetOffsets();
    // Gives every note of length -1 the room up to the next later start (or
    // the list's length); always a positive length. Expects start order.
    static void GiveLengthsToOpenNotes(PhraseNoteList& notes);

    // ---- Chord analysis (ChordAnalysis.cpp) ----
    // Candidate search over the 128 note flags (non-zero: sounding). Bit 0 of
    // searchFlags asks for the sorted search, which needs a record. A lowest
    // note below bassThreshold whose pitch class sounds nowhere else is split
    // off as the bass. Returns the number n of analysed pitch classes, which
    // overwrite the first n flags in ascending order.
    static int AnalyzeNotesForChord(int32_t* noteFlags, uint32_t searchFlags, short bassThreshold,
                                    ChordDB* db, chdinfo* record);
    // Unsorted search over the definition's notes sounding in the
    // phrase-local ticks [startTick, endTick). True when a chord was found
    // (copied into chord when given); otherwise record->chords entry 0 holds
    // the "New" chord of the notes.
    bool AnalyzePhraseForChord(int startTick, int endTick, short bassThreshold, ChordDB* db,
                               BasicChord* chord, chdinfo* record);
    // Sorted search over the notes of every phrase (except drum and audio
    // tracks) starting in the fragment; working: the editing notes, else the
    // rendered ones. Returns the number of analysed pitch classes.
    static int AnalyzeFragmentForChord(SongFragment* fragment, bool working, short bassThreshold,
                                       ChordDB* db, chdinfo* record);
    // The chords an absolute phrase spells, measure by measure, appended to
    // chords (which owns them) with positions and lengths in ticks from the
    // beat at or before the instance's position. pickup: beats between the
    // start of the measure and the phrase's first beat. Leaves the start
    // offsets of notes just before a quarter note changed.
    void AnalyzeAbsolutePhraseForChordsAndFragment(Signature signature, int pickup, ChordDB* db,
                                                   TObjectList<BasicChord*>* chords,
                                                   bool mergeEqual, short bassThreshold);
    // Best divisions of the beats [first, first + beats) into pieces starting
    // at note starts; path holds 128 entries (first beat << 16 | beats) of
    // which entries 0 .. depth-1 are a prefix already chosen; offset: ticks
    // of the position past its beat; beat: ticks per beat. Measures of more
    // than 16 beats are not divided.
    void DivideMeasure(int first, int beats, short bassThreshold, ChordDB* db,
                       TArray<chdinfo>* withoutFailures, TArray<chdinfo>* withFailures, int depth,
                       int32_t* path, int offset, int beat = 256);
    // Gives the fragment a new chord (when chord is not null) while the
    // phrases overlapping it keep their sounding pitches. unused is ignored.
    static void ReharmonizeFragment(SongFragment* fragment, bool unused, BasicChord* chord);
    // ---- end chord analysis ----

    // MIDI export and drum-map conversion (PhraseInstanceExport.cpp).
    // Writes the phrase alone as a Standard MIDI File (format 1, 96 ticks per
    // quarter), generated and rendered against chord and scale; through a
    // temporary file that is renamed into place. 0, or -1 when the file
    // cannot be written. Uses the file writer's process-wide state: one
    // export at a time, control thread only. Allocates.
    int ExportMIDI(const char* path, BasicChord* chord, Scale* scale, float tempo);
    // The file writer's track callback; phrase is the PhraseInstance.
    static int WriteMIDITrack(int index, void* phrase);
    int WriteMIDITrack_NoStatic(int index);
    // Writes a track name and the events of a rendering (our ticks) into the
    // file writer's current track on channel 1; every note-on gets its
    // note-off, those still sounding at the phrase's end there.
    static void WriteMIDIEvents(TAMIDIEventList* events, const char* name, int length);
    // Records, as "name=note;" in text, the drum sounds of oldMap
    // that the rendered notes play; empty without a map.
    void InitializeDrumAssignments(drummap* oldMap);
    // Moves the recorded sounds to the most alike entries of newMap, then
    // clears text. Nothing without recorded sounds.
    void ConvertForNewDrumMap(drummap* newMap);
    // How alike two drum sound names are (word by word, see the .cpp); a
    // sound converts to an entry scoring more than 3.
    static int DrumNameScore(const char* oldName, const char* entryName);

    uint32_t flags = 0;
    int32_t relativeMode = kDefaultRelativeMode;
    int32_t lockToScaleMode = 0;
    PhraseDef def;
    // The working list: generation leaves the definition's notes here
    // (without those at or after the length), variations rewrite it and
    // rendering reads it.
    PhraseNoteList renderedNotes;
    PhraseNoteList editingNotes;
    // Filled by the rendering of a mirrored track for its ghost tracks;
    // neither copied nor stored.
    PhraseNoteList ghostCopy1;
    PhraseNoteList ghostCopy2;
    PhraseInstance* ghostSource = nullptr; // not owned
    int32_t ghostFollowsDefinition = 0;
    int32_t id = 0;
    int32_t ghostSourceId = 0;
    int32_t position = 0;
    int32_t length = kDefaultLength; // 0: the definition's length applies
    int32_t temporaryLength = 0;     // 0: not computed
    int32_t temporaryPositionOffset = 0;
    int32_t transposition = 0;
    int32_t transposeMode = kDefaultTransposeMode;
    // Octaves, scale steps and semitones the Transpose variation applied last.
    int32_t variationTransposition[3] = {0, 0, 0};
    TList<PhraseController*> variations; // owned
    bool selected = false;
    Track* track = nullptr; // not owned
    // The structure line the relative position refers to, or while a group
    // of phrases is duplicated the instance a copy was made from. Not owned,
    // not copied, not stored.
    void* fragmentReference = nullptr;
    int32_t relativePosition = 0;
    // Highest and lowest rendered note of the editing, then the playback
    // rendering.
    int16_t editingHighestNote = kNoHighestNote;
    int16_t editingLowestNote = kNoLowestNote;
    int16_t playbackHighestNote = kNoHighestNote;
    int16_t playbackLowestNote = kNoLowestNote;
    int32_t articulation = -1;
    uint32_t controllerSet = 0;
    uint32_t articulationSet = 0;
    uint32_t articulationHash = 0;
    int32_t magnetMode = 0;
    int32_t magnetBaseTransposition = 0;
    // Earlier definitions (owned), guarded by historyLock like the index.
    TList<PhraseDef*> localHistory;
    mutable std::mutex historyLock;
    int32_t historyIndex = 0;
    float historyValue = 0.0f;
    PString text; // neither copied nor stored
    // Phrase editor bookkeeping: the stacking index among phrases that start
    // at the same position on a track, and the width of the history label.
    // Neither copied, compared nor stored.
    int32_t editorStackIndex = 0;
    float editorHistoryLabelWidth = 0.0f;
    int32_t voicingKind = 0;
    int32_t voicingMode = kDefaultVoicingMode;
    PString voicingText;
    int32_t duplicateNotes = 0;
    int32_t muted = 0;
    int32_t useOwnChord = 0;
    int32_t useOwnScale = 0;
    BasicChord ownChord;
    Scale ownScale;
    // Kept for the "Rhythm Mapper" generator and copied with the instance.
    PhraseNoteList mapperSourceNotes;
    // Copied with the instance, never stored.
    int32_t furtherValue1 = 0;
    int32_t furtherValue2 = 0;
    int32_t routingSourceTrackId = 0;
    int32_t routingSourcePhraseId = 0;
    // ---- fields: history, split and glue ----
    // Process-wide bound on stored local-history states.
    static constexpr int kMaxLocalHistory = 15;
    // ---- end fields: history, split and glue ----

private:
    void RenderV2Notes(int start, int length, BasicChord* chord, Scale* scale, bool transpose,
                       bool allowOutOfRange, bool editing, int first, int end);
    void DeleteVariations();
    void CopyFrom(const PhraseInstance& other, bool withEditingNotes);
    void SetupLockToScaleMode();
    bool RegenerationDue() const;
    void PrepareParameters(controller_parameters*& parameters, controller_parameters& local,
                           bool emptyWithoutTrack);
    void FitRhythm(bool cutLonger);
    void RunGenerator(controller_parameters* parameters, bool consultDrumFlag);
    void EncodeChordNotesAgainstSong(bool force);
    bool MatchOctave(PhraseNoteEvent& note, int pitch, bool withExtensions);
};
