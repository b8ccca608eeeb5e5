#pragma once
// PhraseController: the one object behind every phrase generator, variation
// and modificator. An initialisation function fills an empty controller with
// a name, flags, parameter rows and a work function; from then on it is a
// value that is copied, stored ('ctrl' records), edited and run through
// Apply2 like any other.
//
// A controller has no lock: one thread uses it at a time (the thread that
// edits or generates, or the track renderer under the song's lock).
#include <cstdint>
#include <functional>
#include <memory>

#include "MIDICCCurve.h"
#include "PString.h"
#include "TArray.h"
#include "TList.h"
#include "UIspec.h"
#include "rnd_context.h"

class PBuffer;
class PhraseDef;
class PhraseInstance;
class PhraseNoteList;
class Track;
class MelodyEditorSettings;
class MarkovState;
class SuperRhythm;
struct controller_parameters;
class PhraseController;
struct CurvePoint;

// ---- Controller flags ----
using PhraseControllerFlags = uint32_t;
inline constexpr PhraseControllerFlags PCF_TRACK_CAPABLE = 0x1;
inline constexpr PhraseControllerFlags PCF_TRACK_CALL = 0x2;
inline constexpr PhraseControllerFlags PCF_PERMANENT = 0x4;
inline constexpr PhraseControllerFlags PCF_SHIFTS_RANGE = 0x8;
inline constexpr PhraseControllerFlags PCF_NOT_IN_MENU = 0x10;
inline constexpr PhraseControllerFlags PCF_CHORD_DEPENDENT = 0x80;
inline constexpr PhraseControllerFlags PCF_MUTED = 0x400;
inline constexpr PhraseControllerFlags PCF_CHANGES_NOTES = 0x2000;
inline constexpr PhraseControllerFlags PCF_NEEDS_NEXT_PHRASE = 0x4000;
inline constexpr PhraseControllerFlags PCF_FOLLOWS_TRACK = 0x8000;
inline constexpr PhraseControllerFlags PCF_CONTAINER = 0x10000;
inline constexpr PhraseControllerFlags PCF_DIRTY = 0x40000;
inline constexpr PhraseControllerFlags PCF_REST = 0x100000;
inline constexpr PhraseControllerFlags PCF_AFTER_RENDERING = 0x200000;
inline constexpr PhraseControllerFlags PCF_HAS_TRANSPOSE = 0x800000;
inline constexpr PhraseControllerFlags PCF_PERCUSSION = 0x1000000;
inline constexpr PhraseControllerFlags PCF_RENDER_AFTER = 0x80000000u;
// The only bits a record carries: PCF_MUTED, 0x800, 0x1000, PCF_HAS_TRANSPOSE.
inline constexpr PhraseControllerFlags PCF_STORED_MASK = 0x801c00;

using VariationCategory = int32_t;

// ---- Row flags ----
inline constexpr uint64_t ROW_CONSTANT = 0x1;
inline constexpr uint64_t ROW_EXTENDED = 0x2;
inline constexpr uint64_t ROW_NO_EXTEND = 0x40;
inline constexpr uint64_t ROW_RECALC = 0x10000000;
inline constexpr uint64_t ROW_KEEP_EXTENDED = 0x100000000ull;
inline constexpr uint64_t ROW_EXTENDABLE = 0x200000000ull;

// The work function. When PCF_TRACK_CALL is set its second argument is a
// track_range (see AsTrackRange), not a phrase instance.
using controller_work_function = void (*)(PhraseController*, PhraseInstance*,
                                          controller_parameters*);

// What a work function receives in place of a phrase instance on a track
// call: the track's phrases in position order and the range being rendered.
struct track_range
{
    TList<PhraseInstance*>* phrases = nullptr; // not owned
    Track* track = nullptr;
    int32_t start = 0;
    int32_t end = 0;
};

// The instance argument of a track call and back.
inline PhraseInstance* AsInstanceArgument(track_range* range)
{
    return reinterpret_cast<PhraseInstance*>(range);
}
inline track_range* AsTrackRange(PhraseInstance* argument)
{
    return reinterpret_cast<track_range*>(argument);
}

// Where a phrase stands to a track call's range in the walk over the
// track's phrases (in position order): -1 it ends before the range (skip
// it), 1 it starts at or after the range's end (the walk stops), 0 inside.
int TrackRangePlace(const track_range* range, PhraseInstance* phrase);

// Calls fn with each instance a track call covers, in list order: the walk
// stops at the first instance that starts at or after the range's end and
// skips those that end before its start. Allocates nothing (track
// variations run while a track renders).
void ForEachInstanceInRange(const track_range* range, void (*fn)(PhraseInstance*, void*),
                            void* cookie);

// ---- Parameter row ----
// One keyed parameter of a controller: a constant value or an envelope over
// time, a random context of its own and the description of its control.
class phrase_control
{
public:
    static constexpr int32_t kTag = 0x705F6374; // 'p_ct'
    static constexpr uint32_t kVersion = 3;
    // Envelopes are curves of this controller number.
    static constexpr midicc kEnvelopeController = 253;

    phrase_control();
    phrase_control(const phrase_control& other);
    phrase_control(phrase_control&& other) noexcept;
    phrase_control& operator=(const phrase_control& other);
    phrase_control& operator=(phrase_control&& other) noexcept;
    ~phrase_control();

    // Switches between the constant value and the envelope; the second
    // argument is not used. Switching on gives an empty envelope one point at
    // tick 0 holding `value`.
    void EnableEnvelope(bool on, int unused = 0);
    void ResetEnvelope();
    int CountEnvelopePoints() const;
    // Point k clamped into the points; null when there are none.
    const CurvePoint* EnvelopeValueAt(int k) const;

    // The 'p_ct' record. Unflatten: 0, or -1 with the row unchanged for a
    // missing or damaged record.
    void Flatten(PBuffer& buffer) const;
    int Unflatten(PBuffer& buffer);

    PString key;
    PString label;
    PString tooltip;
    // printf format of the shown value; kind 32: the selectable note names;
    // kind 36: the row's text value.
    PString format;
    uint64_t flags = 0;
    int32_t kind = 0;
    float min = 0.0f;
    float max = 1.0f;
    float aux_low = 0.0f;
    float aux_high = 1.0f;
    float aux2_low = 0.0f;
    float aux2_high = 1.0f;
    // First word 0: not seeded yet (SetControllerSeedValue seeds it).
    rnd_context rnd{0, 0};
    int32_t user_int = 100;
    // Kind 19: the dropped rhythm pattern's name (stored).
    PString low_text;
    PString mid_text;
    PString high_text;
    PString text4;
    PString text5;
    PString text6;
    PString text7;
    // Links the settings panel sets; copied with the row, never stored or
    // dereferenced here.
    void* widget = nullptr;
    void* widget2 = nullptr;
    std::function<void(PhraseController*, int)> on_change;
    // Its disabled mark (MIDICCCurve::kConstant) follows ROW_CONSTANT.
    MIDICCCurve envelope{kEnvelopeController};
    UIspec ui;
    float value = 0.0f;
    float value2 = 0.0f;
    float value3 = 0.0f;
};

// ---- Percussion row of the Percussion Generator ----
struct PercussionTrackInfo
{
    PercussionTrackInfo();
    ~PercussionTrackInfo();

    bool muted = false;
    bool seed_locked = false;
    bool flag3 = false;
    // >= 0 a MIDI note; -1..-9 chord note ~note; lower a bass note.
    int16_t note = 60;
    uint32_t offset = 0;
    // The row's rhythm generator; owned, never null.
    std::unique_ptr<PhraseController> controller;
};

// ---- The controller ----
class PhraseController
{
public:
    static constexpr int32_t kTag = 0x6374726C;           // 'ctrl'
    static constexpr int32_t kOldTag = 0x63747270;        // 'ctrp'
    static constexpr int32_t kPercussionTag = 0x50726347; // 'PrcG'
    static constexpr uint8_t kVersion = 3;
    static constexpr uint32_t kDefaultColor = 0xffdddddd;
    static constexpr uint32_t kDefaultRepeatSequence = 33;
    // Nesting of controllers inside a record (percussion rows hold
    // controllers of their own); deeper records are refused.
    static constexpr int kMaxRecordDepth = 8;

    PhraseController();
    PhraseController(const PhraseController& other);
    PhraseController& operator=(const PhraseController& other);
    PhraseController(PhraseController&& other) noexcept;
    PhraseController& operator=(PhraseController&& other) noexcept;
    ~PhraseController();

    PString Name() const { return name; }
    VariationCategory Category() const { return category; }
    int CountRows() const { return rows.CountItems(); }

    // ---- Parameter access (indexes clamped; no rows: 0, null, nothing) ----
    int FindParameter(const char* key) const;
    void SetValue(const char* key, float v);
    void SetValue2(const char* key, float v);
    void SetValue(int n, float v);
    float GetValue(int n) const;
    void SetValue2(int n, float v);
    float GetValue2(int n) const;
    void SetValue3(int n, float v);
    float GetValue3(int n) const;
    // Address of row n's value; value2 and value3 follow it.
    float* GetValuePtr(int n);
    // The value of row n at tick; 0 and nothing stored for n out of range.
    float FindValue(int n, int tick, bool* enveloped) const;

    // ---- Envelope edits on row n (clamped) ----
    int AddControlPoint(int n, int tick, float v);
    int AddControlPointAsLast(int n, int tick, float v, int tag);
    int ControlPointAt(int n, int k, int* tick, float* v) const;
    void ClearControlPoints(int n);
    int CountEnvelopePoints(int n) const;
    const CurvePoint* EnvelopeValueAt(int n, int k) const;
    void AddTime(int n, int at, int length);
    void DuplicateTime(int n, int start, int length);
    void CopySection(int n, int from, int length, int to);
    void RemoveTime(int n, int start, int length);

    // ---- Running and seeds ----
    void Apply2(PhraseInstance* instance, controller_parameters* params);
    void ResetRandomSeed(int n);
    void ResetRandomSeed();
    void RandomizeParameters();

    // ---- Rhythm generators held in controllers (RhythmGenerator.cpp) ----
    // New controllers the caller owns; never null.
    static PhraseController* CreateRhythmGenerator(const char* name);
    static PhraseController* CreateManualRhythmGenerator(PhraseNoteList* rhythm);
    void ConvertRhythmToPhrase(PhraseNoteList* list);
    void ConvertPhraseToRhythm(PhraseNoteList* list, int fixedLength);
    void ConvertPhraseToRhythmOnlySpecificNotes(PhraseNoteList* list, int fixedLength, short note);

    // ---- Fitting a rhythm generator to a note count (RhythmFitting.cpp) ----
    // Sets the rows of a registered rhythm generator so that it writes at
    // least noteCount notes (at least 1) over length ticks and as few more
    // as the fit finds. Searched families run trials on a copy of the
    // registered generator; when no trial reaches the count the rows stay.
    // Null, "Manual Editing" and names without a fit: nothing changes. The
    // "Smooth Rhythm" fit draws from the global generator and the clock.
    static void SetUpRhythmGeneratorForNoteCount(PhraseController* generator, int length,
                                                 int noteCount);
    // The same for a rhythm repeating every repeatLength ticks: the count is
    // scaled to one repeat and the generator's rhythm_length becomes
    // repeatLength. Lengths of 256 or less count as 256.
    static void SetUpRhythmGeneratorForNoteCountWithRepetition(PhraseController* generator,
                                                               int length, int noteCount,
                                                               int repeatLength);
    // ---- end of fitting ----

    // ---- Records ----
    // 0, or -1 without a byte written when the controller holds parts whose
    // records cannot be written yet (sub-phrases, a source phrase, the
    // melody, Markov or combined-rhythm state).
    int FlattenBinary(PBuffer* buffer) const;
    // Reads a 'ctrl' or 'ctrp' record (versions 1 to 3) over this
    // controller: 0, or -1 with the controller unchanged for another tag or
    // version, or a record that cannot be trusted.
    int UnflattenBinary(PBuffer* buffer);
    // A copy of the named variation (or the one the record names, for a
    // null name) with the record read over it; null for an unknown name.
    static PhraseController* InstantiateAndUnflatten(const char* name, PBuffer* buffer);
    // The 'PrcG' section on its own; nothing without a percussion list.
    int FlattenPercussionGenerator(PBuffer& buffer) const;
    int UnflattenPercussionGenerator(PBuffer& buffer);

    // ---- Fields, in the order of the data model ----
    TArray<phrase_control> rows;
    std::unique_ptr<PhraseNoteList> rhythm;
    PhraseControllerFlags flags = 0;
    uint32_t color = kDefaultColor;
    int32_t transpose = 0;
    VariationCategory category = 0;
    // Ticks; the manual rhythm generator reads negative values as bars.
    int32_t rhythm_length = 0;
    int32_t output_length = 0;
    rnd_context rhythm_rnd{0, 0};
    bool scale_to_fit = false;
    uint32_t repeat_variation = 0;
    uint32_t repeat_sequence = kDefaultRepeatSequence;
    PString name;
    PString help;
    controller_work_function work = nullptr;
    // Exist together: both or neither. Own their items.
    std::unique_ptr<TObjectList<PhraseDef*>> subphrase_defs;
    std::unique_ptr<TObjectList<PhraseInstance*>> subphrase_instances;
    rnd_context last_list_seed{0, 0};
    int32_t last_list_state[4] = {-1, -1, -1, -1};
    std::unique_ptr<TObjectList<PercussionTrackInfo*>> percussion;
    std::unique_ptr<PhraseDef> source_def;
    std::unique_ptr<MelodyEditorSettings> melody;
    std::unique_ptr<MarkovState> markov;
    std::unique_ptr<SuperRhythm> super_rhythm;

private:
    int RowIndex(int n) const;
    void FreeOwnedParts();
    void CopyFrom(const PhraseController& other);
    int WriteRecord(PBuffer& buffer, int depth) const;
    int ReadRecord(PBuffer& buffer, int depth);
    int WritePercussion(PBuffer& buffer, int depth) const;
    int ReadPercussion(PBuffer& buffer, int depth);
};

// Seeds row n's random context from the clock when its first word is 0.
void SetControllerSeedValue(PhraseController* c, int n);
