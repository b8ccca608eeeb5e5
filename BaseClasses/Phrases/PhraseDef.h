#pragma once
// PhraseDef: the content of a phrase apart from where it is placed: its
// length and notes and, for a generated phrase, the generator controller, an
// optional rhythm generator with its rhythm notes and the rhythm
// post-processing settings. A plain class, copied by value through SetTo;
// every PhraseInstance embeds one and the phrase database stores them.
//
// No lock of its own: a definition inside a song is guarded by the song's
// lock, a database record by the database's.
#include "NewRhythmProcessing.h"
#include "PString.h"
#include "PhraseNoteList.h"

#include <cstdint>

class MIDICCCurve;
class MIDICCCurveList;
class PBuffer;
class PhraseController;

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

class PhraseDef
{
public:
    static constexpr int32_t kRecordTag = 0x50446566; // 'PDef'
    static constexpr float kDefaultAudioTempo = 120.0f;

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

    // Marks the definition for regeneration; newRhythmSeed renews the rhythm
    // generator's seed (only with kPDefWithRhythmGenerator), newSeed the
    // generator's, randomize draws new parameters. A "Motive Generator" also
    // draws new random segments for its melody model.
    void ForceRegeneration2(bool newRhythmSeed, bool newSeed, bool randomize);

    // The rhythm post-processing pass on the rhythm list.
    void ApplyRhythmPostProcessing();

    // The 'PDef' record is not written yet: both write nothing and return -1.
    int FlattenBinary(PBuffer* buffer) const;
    int UnflattenBinary(PBuffer* buffer);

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
    float* audioDisplayCache = nullptr; // owned, channels x values per channel
    int32_t audioChannelCount = 0;
    int32_t audioValuesPerChannel = 0;
    int32_t* audioSampleCache = nullptr; // owned, audioSampleCount values
    int32_t audioSampleCount = 0;
    float audioTempo = kDefaultAudioTempo;
    NewRhythmProcessing rhythmProcessing;

private:
    void DeleteControllers();
    void DeleteAudioCaches();
};
