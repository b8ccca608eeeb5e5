#pragma once
// MelodyEditorSettings: the melody model behind the Melody Editor and the
// Motive Generator. A melody is up to eight motive letters (short scale-
// relative note lists with their rhythm and melody options) and an ordered
// list of sections that play them with their own transformations and
// variations, plus the global generation and rendering settings and the
// random contexts whose stored seeds make a regeneration repeat.
//
// A value owned by one panel or one phrase controller; no lock of its own.
#include "NoteList.h"
#include "PString.h"
#include "Signature.h"
#include "TArray.h"
#include "TList.h"
#include "rnd_context.h"

#include <cstdint>

class PBuffer;
class Scale;

// The fixed seed that new option records and the velocity variation start
// from (the process-wide generator's own starting state).
inline constexpr rnd_context kMelodyDefaultSeed = {0x2001DEC171800ABCull, 0x1969FEB24FEB6030ull};

struct scale_note_and_offset
{
    int8_t degree = 0; // scale index
    int8_t offset = 0; // chromatic offset
};

// One chord of the chord track the melody follows.
struct chord_note_degrees
{
    int32_t start = 0;  // ticks, sum of the lengths before it
    int32_t length = 0; // ticks
    int8_t root_degree = 0;
    int8_t root_offset = 0;
    TArray<scale_note_and_offset> notes; // sorted by degree, then offset
};

// Options of one letter's rhythm.
struct RhythmOptions
{
    float density = 0.2f; // share of the eighth-note grid that carries notes
    int32_t method = 0;   // 0..2 subdivision modes, 3 weighted random, 4 modern
    float randomness = 0.5f;
    int32_t sixteenth_grid = 1;
    rnd_context seed = kMelodyDefaultSeed;
    rnd_context working = {0, 0}; // set from seed before each generation
};

// Options of one letter's melody shape.
struct MelodyOptions
{
    static constexpr int kLeapWeightCount = 11;
    static constexpr int kScaleWeightCount = 12;

    float steps_leaps = 0.5f;
    int32_t reserved = 4;
    int32_t after_leap = 0;
    float repetition = 0.2f;
    float returning = 0.2f;
    int32_t lowest_note = -7; // scale steps
    int32_t highest_note = 7;
    int32_t scale_note_count = 7;
    int32_t start_notes = 0;
    PString formula;
    PString message;
    int32_t chord_options = 5;
    TArray<chord_note_degrees>* chord_degrees = nullptr; // not owned
    bool chords_followed = false;
    Signature signature{0, 0};
    float leap_up_weights[kLeapWeightCount] = {1.0f, 0.6f, 0.2f};
    float leap_down_weights[kLeapWeightCount] = {1.0f, 0.6f, 0.2f};
    float scale_note_weights[kScaleWeightCount] = {1.0f, 0.5f, 0.9f, 0.5f, 1.0f, 0.6f,
                                                   0.3f, 0.5f, 0.5f, 0.5f, 0.5f, 0.0f};
    rnd_context seed = kMelodyDefaultSeed;
    rnd_context working = {0, 0};
};

// One motive letter: its notes and both option records.
struct NoteListWithOptions
{
    // Takes ownership of list (a new empty list when null).
    explicit NoteListWithOptions(NoteList* list);
    // Deep copy; the copy is not marked generated.
    NoteListWithOptions(const NoteListWithOptions& other);
    NoteListWithOptions& operator=(const NoteListWithOptions&) = delete;
    ~NoteListWithOptions();

    NoteList* notes = nullptr; // owned
    MelodyOptions melody_options;
    RhythmOptions rhythm_options;
    bool generated = false;
};

class MelodyEditorSettings
{
public:
    static constexpr int kMaxLetters = 8;
    static constexpr int kDefaultPatternModeCount = 3;

    // Types of section variations.
    enum MelodyVariationType : int32_t
    {
        kRhythmDisplacement = 100,
        kTransposeNotes = 400,
        kSimplify = 500,
        kSplitLongNotes = 600,
        kConnectingNotes = 700,
        kLeadInNotes = 800,
    };

    struct MelodyVariation
    {
        int32_t type = kRhythmDisplacement;
        int32_t enabled = 1;
        int32_t param1 = 0;
        int32_t param2 = 0;
        int32_t param3 = 0;
        float fparam1 = 0.0f;
        float fparam2 = 0.0f;
        rnd_context seed = kMelodyDefaultSeed;
    };

    struct MelodySegment
    {
        // A record of the type, appended (kept sorted by type) with new seed
        // words from the global generator unless one exists already.
        MelodyVariation* AddNewVariation(int32_t type, int param1, int param2, int param3,
                                         float fparam1, float fparam2);
        MelodyVariation* FindMelodyVariationType(int32_t type);

        int32_t motive = 1; // letter 1..8, 0 for a rest section
        int32_t rhythm = 1; // rhythm letter; 0 or motive: the motive's own
        int32_t length = 1024;
        int32_t shift = 0;     // ticks
        int32_t transpose = 0; // scale steps
        int32_t mirror = 0;    // bit 0 in time, bit 1 in pitch
        float contour = 1.0f;
        int32_t caesura_start = -1;
        int32_t caesura_end = -1;
        int32_t caesura_kind = 1; // 1 rest, 2 held note
        TArray<MelodyVariation> variations;
        // Working values, refreshed from the model and copied, not stored.
        int32_t lowest_pitch = 60;
        int32_t highest_pitch = 72;
        int32_t first_pitch = 0;
        bool variations_applied = true;
        int32_t scale_note_count = 0;
        int32_t note_length = 0;
        float velocity = 1.0f;
        float velocity_randomness = 0.0f;
        rnd_context velocity_seed = {0, 0};
    };

    // Defaults; the generation context takes two words of the global
    // generator.
    MelodyEditorSettings();
    // Deep copy (sections, letters, settings and seeds); the active section,
    // the chord data, the pattern mode and the rendered sections are not
    // copied.
    MelodyEditorSettings(const MelodyEditorSettings& other);
    MelodyEditorSettings& operator=(const MelodyEditorSettings& other);
    ~MelodyEditorSettings();

    // New seeds from the global generator: every section variation's, then
    // the generation context.
    void ResetRandomSeed();

    // A new random melody of lengthTicks: positive counts replace the melody
    // and rhythm variety; a scale sets the note range in scale steps and the
    // scale note count. Draws from the generation context. Each letter gets
    // its rhythm; the motive's pitches come with the motive note generator.
    void GenerateRandomSegments(int lengthTicks, int melodyVariety, int rhythmVariety,
                                Scale* scale);

    // Options of a new letter from the model's settings, drawing from the
    // generation context.
    void MakeSegmentRhythmOptions(RhythmOptions& options);
    void MakeSegmentMelodyOptions(MelodyOptions& options);
    // Random variations for one section (draws from the generation context).
    void AddRandomVariations(MelodySegment* section);
    // Note range in scale steps and scale note count from the scale (when
    // given), then every section's working values from the model.
    void RecalculateNoteRange(Scale* scale);
    // A rhythm of count notes over target's length (nothing for length 0),
    // in the model's rhythm style; a new seed from the generation context
    // for each attempt, up to 11 while the result equals avoid.
    void GenerateRandomRhythmForNoteCount(int count, NoteList& target, RhythmOptions& options,
                                          NoteList* avoid);
    // One run of the rhythm generator the options' method names, on a
    // temporary definition seeded with the options' working context; grid 3
    // or 4 (beats for the weighted random method). Other methods leave the
    // list unchanged. Allocates.
    static void GenerateRandomRhythmIntoNoteList(NoteList& target, int count, int grid,
                                                 RhythmOptions& options);

    int GetLength() const;
    int CountLetters() const { return letters.CountItems(); }
    int CountSections() const { return sections.CountItems(); }
    // Ticks of one beat for the time signature (256 for an invalid one).
    int BeatLength() const;

    // The 'Melo' record comes with the melody model's records: until then
    // nothing is written or read and both return -1.
    int Flatten(PBuffer& buffer) const;
    int Unflatten(PBuffer& buffer);

    TObjectList<NoteListWithOptions*> letters;
    TObjectList<MelodySegment*> sections;
    MelodySegment* active_section = nullptr; // not owned
    Signature signature{0, 0};
    int32_t rhythm_style = 0; // 0 straight, 1 triplet, 2 swing, 3 syncopation
    float rhythm_density[2] = {0.4f, 0.7f};
    int32_t rhythm_method = 0;
    float rhythm_randomness = 0.5f;
    int32_t sixteenth_grid = 1;
    int32_t pattern_mode = 0;
    int32_t pattern_mode_count = kDefaultPatternModeCount;
    int32_t octave_offset = 0;
    float steps_leaps[2] = {0.4f, 0.6f};
    float repetition[2] = {0.0f, 0.2f};
    float returning[2] = {0.0f, 0.2f};
    int32_t after_leap = 0;
    int32_t start_notes = 0x15;
    int32_t scale_note_count = 7;
    float scale_note_weights[MelodyOptions::kScaleWeightCount] = {
        1.0f, 0.5f, 0.9f, 0.5f, 1.0f, 0.6f, 0.3f, 0.5f, 0.5f, 0.5f, 0.5f, 0.0f};
    float leap_up_weights[MelodyOptions::kLeapWeightCount] = {1.0f, 0.6f, 0.2f};
    float leap_down_weights[MelodyOptions::kLeapWeightCount] = {1.0f, 0.6f, 0.2f};
    bool chords_followed = false;
    TArray<chord_note_degrees> chord_degrees;
    int32_t chord_note_rules = 13;
    int32_t note_range[2] = {48, 72};     // MIDI notes
    int32_t note_range_steps[2] = {0, 0}; // 0, 0: not computed yet
    int32_t note_length = 0;              // 0 motive's, -1 legato, >0 legato capped
    float velocity = 1.0f;
    float velocity_randomness = 0.0f;
    rnd_context velocity_seed = kMelodyDefaultSeed;
    int32_t melody_variety = 2;
    int32_t rhythm_variety = 2;
    // The thirteen probabilities of section variations, in this order.
    float prob_horizontal_offset = 0.0f;
    float prob_vertical_offset = 0.4f;
    float prob_horizontal_inversion = 0.0f;
    float prob_vertical_inversion = 0.2f;
    float prob_contour = 0.0f;
    float prob_rest = 0.0f;
    float prob_held_note = 0.0f;
    float prob_rhythm_displacement = 0.2f;
    float prob_lead_in_notes = 0.2f;
    float prob_split_long_notes = 0.2f;
    float prob_transpose_notes = 0.2f;
    float prob_simplify = 0.0f;
    float prob_connecting_notes = 0.2f;
    int32_t rhythm_mutation = 0x100;
    int32_t motive_mutation = 0;
    int32_t variation_mutation = 0;
    TObjectList<NoteList*> rendered_sections;
    rnd_context generation = {0, 0};

    // ---- Section and motive editing (MelodyEditing.cpp) ----

    // ---- Rendering (MelodyRendering.cpp) ----

    // ---- Random generation and mutation (MelodyGeneration.cpp) ----

    // ---- Section transforms and variations (MelodyVariations.cpp) ----

private:
    void CopyFrom(const MelodyEditorSettings& other);
    void DeleteSectionsAndLetters();
};
