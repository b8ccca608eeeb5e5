#pragma once
// PhraseDef: the content of a phrase apart from where it is placed: its
// length and notes and, for a generated phrase, the generator controller, an
// optional rhythm generator with its rhythm notes and the rhythm
// post-processing settings. A plain class, copied by value through SetTo;
// every PhraseInstance embeds one and the phrase database stores them.
//
// No lock of its own: a definition inside a song is guarded by the song's
// lock, a database record by the database's.
#include "MIDICCCurve.h"
#include "NewRhythmProcessing.h"
#include "NoteList.h"
#include "PString.h"
#include "PhraseNoteList.h"
#include "TArray.h"
#include "TList.h"

#include <cstddef>
#include <cstdint>

class MIDICCCurveList;
class PBuffer;
struct AudioFormat;
class PhraseController;
struct quantize_note_info;

// Bits of PhraseDef::flags that the engine reads; the others are carried as
// the generators set them.
inline constexpr uint32_t kPDefAutoScale = 0x2;            // scales prepared per chord
inline constexpr uint32_t kPDefWithRhythmGenerator = 0x40; // rhythm generator or stored rhythm
inline constexpr uint32_t kPDefRhythmGenerator = 0x80;     // is itself a rhythm generator
inline constexpr uint32_t kPDefGenerated = 0x100;          // generator listed by the database
inline constexpr uint32_t kPDefRegenerate = 0x200;         // regeneration pending
inline constexpr uint32_t kPDefRequestGeneration = 0x1000; // tested together with 0x200
inline constexpr uint32_t kPDefNeedsNextPhrase = 0x2000;   // with 0x100
inline constexpr uint32_t kPDefRenderLast = 0x4000;
inline constexpr uint32_t kPDefRenderLastCompanion = 0x8000;
inline constexpr uint32_t kPDefEnvelopeTranspose = 0x10000;
inline constexpr uint32_t kPDefAudioClip = 0x20000;
inline constexpr uint32_t kPDefGenerator = 0x100000;
inline constexpr uint32_t kPDefEditedByHand = 0x200000;
inline constexpr uint32_t kPDefRouting = 0x1000000;

// Counts the records being read on this thread that can nest inside each
// other through controllers ('PDef', and any other record reader that holds
// one while it reads); a reader that finds more than
// PhraseDef::kMaxRecordNesting open refuses its record, so damaged data
// cannot nest deeper than the stack allows.
class RecordNestingGuard
{
public:
    RecordNestingGuard();
    ~RecordNestingGuard();
    RecordNestingGuard(const RecordNestingGuard&) = delete;
    RecordNestingGuard& operator=(const RecordNestingGuard&) = delete;
    bool TooDeep() const;
};

class PhraseDef
{
public:
    static constexpr int32_t kRecordTag = 0x50446566; // 'PDef'
    static constexpr uint8_t kRecordVersion = 2;
    static constexpr float kDefaultAudioTempo = 120.0f;
    // Definitions nest inside controller records (sub-phrases, source
    // phrases) and those inside definitions again; deeper records are refused.
    static constexpr int kMaxRecordNesting = 8;
    // Bits of the 16-bit trailer word and of a generated body's content word.
    static constexpr uint16_t kTrailerTags = 0x1;
    static constexpr uint16_t kTrailerCurves = 0x2;
    static constexpr uint16_t kContentNotes = 0x1;
    static constexpr uint16_t kContentRhythmProcessing = 0x2;
    // The group in the phrase database that holds the generators.
    static constexpr const char* kGeneratorGroup = "Generators";

    // An empty definition: length 0, no names, flags 0, no controllers, empty
    // lists, no curves or audio data, tempo 120 and default rhythm processing.
    PhraseDef();
    PhraseDef(const PhraseDef& other);
    // Deletes both controllers, the curves and the audio buffers.
    ~PhraseDef();
    // SetTo(&other, true).
    PhraseDef& operator=(const PhraseDef& other);

    // Becomes a copy of source; withControllers also copies the generator and
    // the rhythm generator (else both become null). The velocity curve, the
    // tags text and the audio tempo are kept as they are. Allocates.
    void SetTo(const PhraseDef* source, bool withControllers);
    // Null list: nothing. Otherwise the notes become a copy of the list and
    // the length its length; convert also makes the definition a plain one.
    void SetTo(const PhraseNoteList* list, bool convert);
    // A literal null source picks neither form: nothing to copy.
    void SetTo(std::nullptr_t, bool) {}

    // A generated definition becomes a plain one: generator, rhythm
    // generator and rhythm notes go, the notes lose their generated mark.
    void ConvertToNonGenerator2();
    // No length, flags, notes, generator or rhythm generator.
    bool IsEmpty() const;
    // Clears the extended-chord (0x100) and generated (0x800) note flags.
    void RemoveIgnoreNoteFlagFromAllNotes();

    // Marks the definition for regeneration; newRhythmSeed renews the rhythm
    // generator's seed (only with kPDefWithRhythmGenerator), newSeed the
    // generator's, randomize draws new parameters. A "Motive Generator" also
    // draws new random segments for its melody model.
    void ForceRegeneration2(bool newRhythmSeed, bool newSeed, bool randomize);

    // The rhythm post-processing pass on the rhythm list.
    void ApplyRhythmPostProcessing();
    // Fits the rhythm notes to length by repeating their beginning.
    void ApplyRhythmRepetition(int length);

    // Velocity curve (controller 129) from the note levels of notes (null:
    // the definition's notes); only for a definition that is not generated.
    // With merge, existing points at a note's start are raised, not doubled.
    // Allocates.
    void GenerateNoteOnVelocityCurve(bool merge, PhraseNoteList* notes, CCEditingTool tool);
    // The per-note curves of controller cc of notes (null: the definition's
    // notes) except leaveOut, each given its note's start as editing offset.
    void CollectOverridingCurves(PhraseNoteList* notes, midicc cc, TList<MIDICCCurve*>& out,
                                 PhraseNoteEvent* leaveOut);
    // The notes as a plain note list: id = index, velocity 0..1, flags 1
    // selected and 2 locked.
    NoteList AsNoteList() const;

    // Controller curves. Copying takes a copy of other's list when it has
    // one (also an empty one); otherwise the definition keeps none.
    void CopyMIDICCsFrom(const PhraseDef* other);
    void ClearMIDICCs();
    // Moves the curves (but note-on velocity) along with quantized notes.
    // Only with a non-empty curve list, and then moves first loses, in
    // place, every entry within 128 ticks of the last kept one in either
    // position.
    void RemapCCsAfterQuantize(TArray<quantize_note_info>& moves);
    void RestoreOriginalCCsWhenQuantize();
    // Fixes the pitch of the notes whose pitch lies in low..high.
    void LockNotesInRange(short low, short high);

    // Record 'PDef' (PhraseDefRecord.cpp). Flatten writes version 2 and
    // returns 0, or -1 (nothing written) when a controller cannot be
    // written. Unflatten reads versions 1 and 2: 0, or -1 with the
    // definition unchanged for a record that cannot be trusted; generators
    // are found by name in the phrase database's "Generators" group.
    int FlattenBinary(PBuffer* buffer) const;
    int UnflattenBinary(PBuffer* buffer);

    // ---- Audio clip (PhraseDefAudio.cpp) ----
    // The file path (the empty text for null); tempo is not used. 0.
    int SetAudioFile(const char* path, float tempo);
    // Loading from the file is not done here: 0, nothing changes.
    int CacheAudio(float tempo) { (void)tempo; return 0; }
    // Becomes an audio clip of frames stereo frames copied from samples, its
    // length the clip's duration in ticks at the engine's rate. 0, or -1
    // (definition unchanged) for a null buffer, a negative count or a buffer
    // that cannot be allocated. Allocates.
    int CacheAudioFromExternalBuffer(const float* samples, int frames, float tempo);
    // Rebuilds the peak table from samples in the definition's channel
    // layout: one entry per rate / 128 frames (per frame below rate 128).
    // Allocates; on failure the old table stays.
    void SetupAudioDisplayCache(const float* samples, int frames, int rate);
    // Adds frames frames of the clip from clip frame position into the
    // stereo block, the gain ramping from gainStart to gainEnd, and stores
    // the block's peaks. Audio thread: no allocation.
    void RenderAudio(long long position, float* block, int frames, float gainStart,
                     float gainEnd, float* peakLeft, float* peakRight) const;

    int32_t length = 0; // ticks
    PString32 name;
    PString32 group; // the database group ("Rhythm Generators", "Generators" ...)
    PString tagsText;
    uint32_t flags = 0;
    PhraseController* rhythmGenerator = nullptr; // owned, may be null
    PhraseNoteList rhythmList;                   // rhythm notes, pitch 60, stress as level
    PhraseController* controller = nullptr;      // the generator, owned, may be null
    PhraseNoteList noteList;
    MIDICCCurveList* ccCurves = nullptr;  // owned, may be null
    MIDICCCurve* velocityCurve = nullptr; // owned, may be null
    PString audioFilePath;
    float* audioSamples = nullptr; // owned, audioFrames x audioChannels, interleaved
    float* audioPeaks = nullptr;   // owned display cache, audioPeakCount + 2 entries
    int32_t audioChannels = 0;     // 1 mono, 2 interleaved stereo
    int32_t audioFrames = 0;
    int32_t audioPeakCount = 0;
    float audioTempo = kDefaultAudioTempo;
    NewRhythmProcessing rhythmProcessing;

private:
    void DeleteControllers();
    void DeleteAudioCaches();
    // Exchanges everything but the velocity curve with other.
    void SwapContent(PhraseDef& other);
    int ReadRecord(PBuffer& buffer);
};

// Integer or float samples described by format to float (PCM signed and
// unsigned of 16, 24 and 32 bits, 32-bit float). Other kinds and widths, a
// null pointer or a count below 1 convert nothing.
void ConvertSamplesToFloat(const void* source, const AudioFormat& format, int count, float* target);
// The same for frames interleaved stereo frames, split into left and right.
void ConvertInterleavedSamplesToFloat(const void* source, const AudioFormat& format, int frames,
                                      float* left, float* right);
