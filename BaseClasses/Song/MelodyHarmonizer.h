#pragma once
// The melody harmonizer: a melody cut into note sections (one chord each),
// the sections' statistics and the three methods that choose the chords
// (18th-century degree rules, a rule-set tree search, adaptive chord
// database search). Song::HarmonizeMelody drives it; everything here lives
// for one harmonization on the calling thread. Ticks: 256 per quarter note.
#include "BasicChord.h"
#include "PString.h"
#include "Signature.h"
#include "TArray.h"
#include "TList.h"

#include <cstdint>

class ChordProgressionRule;
class PhraseInstance;
class Scale;
struct rnd_context;

// One melody note as seen from one section.
struct note_desc
{
    int16_t note = 0;
    int8_t velocity = 0;
    int32_t start = 0;  // the later of the note's and the section's start
    int32_t length = 0; // from start to the note's end, not cut at the section's end
    int32_t note_start = 0;
    int32_t note_length = 0;
    float percent = 0.0f;
    int32_t event_index = 0;
};

// One note section. It owns the records of notes and of joined_notes;
// copying a section copies its records, so no record has two owners.
class note_section_harm
{
public:
    note_section_harm() = default;
    note_section_harm(int start, int length) : start(start), length(length) {}
    note_section_harm(const note_section_harm& other);
    note_section_harm& operator=(const note_section_harm& other);
    ~note_section_harm();

    int CountUniqueNotes(short* histogram) const;
    int CountDifferentUniqueNotes(note_section_harm* other, int* onlyHere, int* onlyThere) const;
    void GenerateJoinedNotesList();
    // Joined by pitch class, in weight order; the list and its records
    // belong to the caller (delete with DeleteNoteList).
    TList<note_desc*>* GenerateJoinedNotesListMod12() const;
    void ApplyWeights(int lengthClass);
    void DropIrrelevantNotes();
    // 256, 512 or 1024.
    int LengthClass() const;
    // The strongest pitch class's note, -1 without notes. Computed once (the
    // weighting it applies compounds) and kept until the notes change.
    int MainNote();

    int32_t start = 0;
    int32_t length = 0;
    TList<note_desc*> notes;
    TList<note_desc*> joined_notes;
    BasicChord chord;

private:
    void CopyNotesFrom(const note_section_harm& other);
    int m_mainNote = -1;
    bool m_mainNoteKnown = false;
};

// Deletes the records and the list itself.
void DeleteNoteList(TList<note_desc*>* list);
// Deletes every section and empties the list.
void DeleteSectionList(TList<note_section_harm*>* sections);

// qsort-style comparators over arrays of record pointers.
int sort_note_desc_by_percent(const void* a, const void* b);
int sort_note_desc_by_position(const void* a, const void* b);
int sort_by_note_section_position(const void* a, const void* b);

// Beat and measure in ticks; a numerator below 1 counts as 4/4.
int HarmonizerBeat(Signature signature);
int HarmonizerMeasure(Signature signature);

void ConvertPhraseToList(PhraseInstance* melody, TList<note_section_harm*>* sections,
                         Signature signature, int start_tick);
void SimplifyNoteList(TList<note_section_harm*>* sections, int mode, Scale* scale,
                      Signature signature);

// The hook data of the rule-set method.
struct rule_harmonizer_context
{
    ChordProgressionRule* rules = nullptr;
    Scale* scale = nullptr;
    TList<note_section_harm*>* sections = nullptr;
    rnd_context* generator = nullptr;
    int cadence_flags = 0;
    int substitution = 0;
    int extensions = 0;
    int voicing = 0;
    int variation = 0;
    bool relaxed = false;
};

void collect_all_chords(void* context, int level, void* previous, TList<BasicChord*>* options);
int delete_chord_list(void* context, TList<BasicChord*>* list);
BasicChord* duplicate_chord(void* context, BasicChord* chord);

void HarmonizeMelody18thCentury(Scale* scale, TList<note_section_harm*>* sections,
                                rnd_context* generator, int cadence_flags, int substitution,
                                int extensions, int voicing, PString& error);
void HarmonizeMelodyWithRules(Scale* scale, const char* rule_name,
                              TList<note_section_harm*>* sections, rnd_context* generator,
                              int cadence_flags, int substitution, int extensions, int voicing,
                              int variation, PString& error);
void HarmonizeMelodyAdaptive(Scale* scale, TList<note_section_harm*>* sections,
                             rnd_context* generator, int cadence_flags, int substitution,
                             int extensions, int voicing, PString& error);
TArray<int> GetPossibleNextDegrees(Scale* scale, int degree);

// The "5add7" short-name fix: "7" when the scale holds the major third above
// root, else "m7" with the minor third; unchanged otherwise.
PString FixSeventhName(const PString& name, int rootPitchClass, Scale* scale);

// Rule-set search budget per pass; the clock the search reads (null: the
// system clock). Tests set a clock of their own.
extern long long harmonizer_time_budget;
extern int64_t (*harmonizer_clock)(void*);
