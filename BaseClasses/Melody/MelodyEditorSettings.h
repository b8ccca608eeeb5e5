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

class ChordProgression;
class PBuffer;
class PhraseDef;
class PhraseNoteList;
class Scale;

// The fixed seed that new option records and the velocity variation start
// from (the process-wide generator's own starting state).
inline constexpr rnd_context kMelodyDefaultSeed = {0x2001DEC171800ABCull, 0x1969FEB24FEB6030ull};

// An identity a new object at a freed one's address does not share, for
// holders that outlive a melody replacement: every construction (a copy
// too) takes the next process-wide number, assignment keeps the target's
// own. Never stored.
struct ObjectSerial
{
    ObjectSerial() : value(Next()) {}
    ObjectSerial(const ObjectSerial&) : value(Next()) {}
    ObjectSerial& operator=(const ObjectSerial&) { return *this; }
    operator uint64_t() const { return value; }
    // Starts at 1: 0 names no object.
    static uint64_t Next();

    uint64_t value;
};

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

    static constexpr int32_t kRecordTag = 0x5268794F; // 'RhyO'
    static constexpr int32_t kRecordVersion = 2;

    // Record 'RhyO': version 2 written, 1 and 2 read. Unflatten returns 0,
    // or -1 (options unchanged) for a wrong tag or version or a record cut
    // short.
    void Flatten(PBuffer& buffer) const;
    int Unflatten(PBuffer& buffer);
    // Draws from the working context (and once from the global generator
    // for the method when amount >= 1).
    void Mutate(float amount);

    // Notes for a rhythm of length ticks in the style at this density: an
    // eighth-note grid (triplet eighths for style 1), at least one note.
    int CalculateNoteCount(int length, int style) const;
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

    static constexpr int32_t kRecordTag = 0x4D656C4F; // 'MelO'
    static constexpr int32_t kRecordVersion = 2;

    // Record 'MelO': version 2 written, 1 and 2 read. Unflatten returns 0,
    // or -1 (options unchanged) for a wrong tag or version, a leap table
    // size of 0 or less or a record cut short. A size above 11 reads 11
    // entries of each table and skips the rest.
    void Flatten(PBuffer& buffer) const;
    int Unflatten(PBuffer& buffer);
    // Draws from the working context. Mutate and CheckFormula live in
    // MelodyEditorSettings.cpp with the records.
    void Mutate(float amount);
    // True when the text holds only the letters r R u d U D (or is empty).
    static bool CheckFormula(const char* formula);

    // The notes of the first chord record covering position, else of the
    // last record; root receives that record's root. Null without chord
    // data (also for an empty list).
    const TArray<scale_note_and_offset>* ChordNotesFor(int position,
                                                       scale_note_and_offset* root) const;
};

// One motive letter: its notes and both option records.
struct NoteListWithOptions
{
    // Takes ownership of list (a new empty list when null).
    explicit NoteListWithOptions(NoteList* list);
    // Deep copy: notes, options, texts and the generated flag.
    NoteListWithOptions(const NoteListWithOptions& other);
    NoteListWithOptions& operator=(const NoteListWithOptions&) = delete;
    ~NoteListWithOptions();

    NoteList* notes = nullptr; // owned
    MelodyOptions melody_options;
    RhythmOptions rhythm_options;
    bool generated = false;
    ObjectSerial serial;
};

class MelodyEditorSettings
{
public:
    static constexpr int kMaxLetters = 8;
    // Bounds on a stored model, so that reading and rendering one stay
    // bounded in time and memory. The melody's ticks still fit a song; the
    // notes are the motive notes all sections copy when rendered.
    static constexpr int64_t kMaxMelodyTicks = 0x7fff0000;
    static constexpr int kMaxSections = 4096;
    static constexpr int kMaxSectionVariations = 64;
    static constexpr int64_t kMaxRenderedMotiveNotes = 1 << 18;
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

        // ---- Section transforms and variations (MelodyVariations.cpp) ----
        static constexpr float MinContour = -4.0f;
        static constexpr float MaxContour = 4.0f;
        // What the section widgets let the user set: shift in ticks,
        // transposition in scale steps, and the count sliders of the
        // variation list. Stored records are held to these.
        static constexpr int32_t kMaxShift = 1024;
        static constexpr int32_t kMaxTranspose = 20;
        static constexpr int32_t kMaxVariationCount = 20;
        // The parameters a stored variation of its type may hold (counts,
        // steps, tick lengths); a record beyond them is clamped on reading.
        static void ClampStoredVariation(MelodyVariation& variation);
        // Offsets, contour and caesura of a read section within the ranges
        // above (a NaN contour is neutral), its variations likewise.
        void ClampStoredFields();
        // Offsets and inversions 0, contour 1.0, no variations; caesura stays.
        void ResetVariations();
        void SortVariations();
        bool HasEnabledVariations() const;
        void DisableAllVariations();
        // Two rnd64bit words per variation, in list order.
        void ResetRandomSeedForVariations();
        // Transforms a copy of the motive in place; previous is the previous
        // section's transformed notes (or null). full enables variations,
        // caesura, note length and velocity; intoPrevious the lead-in notes
        // and the previous section's note length and velocity.
        void CalculateTransformation(NoteList& notes, NoteList* previous, bool full,
                                     bool intoPrevious);
        void ApplyVariations(NoteList& notes, NoteList* unused);
        void ApplyVariationsForPreviousSectionAfterRendering(NoteList& notes, NoteList* previous);
        // One rendered note (start relative to the section) back in motive
        // terms; valid after CalculateTransformation with current settings.
        // Length -1 marks a note outside the section.
        void CalculateInverseTransformation(int start, int length, int pitch, int octave,
                                            int offset, int& outStart, int& outLength,
                                            int& outPitch, int& outOctave, int& outOffset);
        void DoLeadInNotes(NoteList& previous, int target, int count, int noteLength,
                           rnd_context* unused);
        void DoTransposeNotes(NoteList& notes, int count, int direction, int steps,
                              rnd_context* context);
        void DoRhythmDisplacement(NoteList& notes, int direction, int mode, int shift,
                                  rnd_context* context);
        // Reads and may set scale_note_count (0 becomes 7).
        void DoSimplify(NoteList& notes, int steps, rnd_context* context);
        void DoSplitLongNotes(NoteList& notes, int count, rnd_context* context);
        void DoConnectNotes(NoteList& notes, int count, int position, int noteLength,
                            rnd_context* context);
        // ---- end section transforms and variations ----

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
        ObjectSerial serial;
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

    static constexpr int32_t kRecordTag = 0x4D656C6F; // 'Melo'
    static constexpr int32_t kRecordVersion = 6;

    // Record 'Melo' (version 6 written, 1..6 read) with every letter's
    // 'NLst', 'RhyO' and 'MelO' records. Flatten returns 0. Unflatten reads
    // into a new model and replaces this one's stored fields, letters and
    // sections only when the record was whole: 0, or -1 with nothing
    // changed. Values the editor cannot set are clamped to its ranges; a
    // record beyond the bounds above (negative or too long sections, too
    // many sections or variations, too many notes to render) is refused.
    // Section working values, chord data and rendered sections stay; the
    // caller refreshes them.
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
    // Letters are numbered from 1. Operations that would make a ninth
    // letter refuse (-1 or false) and change nothing.

    // The section plays a copy of its letter: the new letter number, or -1
    // (also for a rest section or one not in the model).
    int AddNewSegmentCopyCurrent(MelodySegment* section);
    // Appends a letter and takes it: the new letter count, or -1 (letter
    // not taken) when 8 exist or letter is null.
    int AddNewLetter(NoteListWithOptions* letter);
    // The section plays a newly generated letter of its length, with its
    // offsets, inversion, contour and variations reset. The new letter
    // number, or -1 with nothing changed.
    int AddNewSegmentGenerateNew(MelodySegment* section, Scale* scale);
    // Removes and deletes the section; one not in the model is ignored.
    void DeleteSegment(MelodySegment* section);
    // Appends a one-bar section playing letter 1.
    void AddNewRestSegmentAtTheEnd();
    // Inserts a rest section of length ticks after the section.
    void AddNewRestSegmentAfter(MelodySegment* section, int length);
    // Inserts a copy of the section before it (after it when after is
    // true) and returns it; for a section not in the model the copy is not
    // inserted and the caller owns it.
    MelodySegment* AddNewSegment(MelodySegment* section, bool after);
    // Appends copies of all sections.
    void DuplicateMelody();
    // Joins the section with the next one; false (nothing changed) for the
    // last section, a rest on either side or a section not in the model.
    bool GlueSegment(MelodySegment* section);
    // Splits the section at tick from its start into itself and a section
    // playing a new letter; true also when tick is outside the section
    // (nothing to do). False with nothing changed when 8 letters exist, for
    // a rest section or a section not in the model.
    bool SplitSegment(MelodySegment* section, int tick);
    // Puts letter in place of letter n (deleting the old one); false (the
    // letter not taken) for n outside 1..letter count.
    bool ReplaceLetter(int n, NoteListWithOptions* letter);
    // Letter n's notes become a copy of notes; false for a bad n.
    bool ReplaceLetter(int n, const NoteList* notes);
    // Letter n's notes, or null for n outside 1..letter count.
    NoteList* GetLetter(int n);
    NoteListWithOptions* GetOptions(int n);
    MelodySegment* FirstSegmentByLetter(int n);
    // The section containing tick (a zero-length one only at its start).
    MelodySegment* SegmentByTime(int tick);
    // Index of the section in the model, or -1.
    int IndexOfSegment(const MelodySegment* section) const;
    // Start tick; the total length for a section not in the model.
    int SegmentPosition(const MelodySegment* section) const;
    void DeselectAllNotesInAllSegments();
    void DeselectNotesInInactiveSegments(PhraseNoteList& phrase, int tick);
    // Maps the edited rendered phrase back into the letters' motives
    // through each section's inverse transformation.
    void RecalculateAllNotesInSections(PhraseNoteList& phrase, Scale& scale);
    // As above for the sections holding the edited notes (positions) and
    // the places they came from (before, may be empty); one section per
    // letter.
    void RecalculateNotesInSections(TArray<int>& positions, TArray<int>& before,
                                    PhraseNoteList& phrase, Scale& scale);

    // ---- Rendering (MelodyRendering.cpp) ----

    // Replaces events by the rendered melody (scale notes, one section after
    // the other) and returns its length. editedSection (or -1) is rendered
    // plain and gets no lead-in notes from the section after it.
    int GenerateMelody(TArray<PhraseNoteEvent>& events, int editedSection);
    // The notes of one section from its motive into output.
    void GenerateSegment(MelodySegment* section, NoteList& motive, NoteList& output, int index,
                         bool ownVariations, bool intoPrevious);
    // output = the melody's pitches on the rhythm's notes; the flags are not used.
    void ApplyRhythm(NoteList& rhythm, NoteList& melody, NoteList& output, bool unused1,
                     bool unused2);
    void MapRhythmToNotes(NoteList& rhythm, NoteList& melody, NoteList& output, bool option);
    // The chord track as scale degrees for the letters' melody options.
    void SetGlobalChords(bool follow, ChordProgression* progression, Scale* scale);
    // One section and one letter holding the phrase's notes (null: nothing).
    void SetupFromPhraseDef(PhraseDef* def);
    void SetGlobalNoteLength(int length);
    void SetGlobalVelocity(float value);
    // A changed amount renews the velocity seed; the same amount keeps it.
    void SetGlobalVelocityRandomness(float amount);

    // ---- Random generation and mutation (MelodyGeneration.cpp) ----

    // Appends a newly generated letter of lengthTicks; the new letter count,
    // or -1 with 8 letters.
    int AddNewLetter(int lengthTicks, Scale* scale);
    void GenerateRandomRhythm(int lengthTicks, NoteList& target, RhythmOptions& options,
                              NoteList* avoid);
    // New seed, then pitches from the motive note generator; the first int
    // has no effect, position is the motive's start in the melody.
    void GenerateRandomNotesForRhythm(int unused, NoteList& rhythm, MelodyOptions& options,
                                      int position);
    // A new rhythm (old pitches kept) or a new shape (rhythm kept) for
    // letter 1..count; other numbers do nothing.
    void RegenerateRhythmOnlyForMotive(int letter);
    void RegenerateShapeOnlyForMotive(int letter);
    void MutateRhythm(int letter) { RegenerateRhythmOnlyForMotive(letter); }
    void MutateMotive(int letter) { RegenerateShapeOnlyForMotive(letter); }
    // replace: fresh variations from the generation context; else the
    // present ones change, drawing from the global generator.
    void MutateVariations(MelodySegment* section, bool replace);
    void MutateVariationsInternal(MelodySegment* section);

    // ---- Section transforms and variations (MelodyVariations.cpp) ----

    // Pitches for notes from the options' stored formula (letter unused, the
    // seed not renewed, so the same formula repeats its leap sizes); a
    // formula that stops early leaves the later notes as they were.
    void GenerateRandomNotesForRhythmUsingFormula(int letter, NoteList& notes,
                                                  MelodyOptions& options, int position);

private:
    // A model whose generation context stays zero (no global draws), for
    // reading records into.
    struct unseeded_tag
    {
    };
    explicit MelodyEditorSettings(unseeded_tag);

    // A new seed: two words of the generation context, s0 first.
    void DrawSeed(rnd_context& seed);
    void CopyFrom(const MelodyEditorSettings& other);
    // The settings of a copy (every stored field but letters and sections).
    void CopySettingsFrom(const MelodyEditorSettings& other);
    void DeleteSectionsAndLetters();
    // Steps of GenerateRandomSegments: count letters of beats each, their
    // rhythms and shapes (after the sections are made); then every
    // section's random variations and, following chords, its transposition.
    void MakePatternLetters(int count, int beats, int beatLength);
    void AddSectionVariations();
};
