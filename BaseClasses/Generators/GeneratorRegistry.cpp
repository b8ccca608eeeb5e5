/*
 * Turns one table into all the built-in generators. Each row becomes a phrase definition whose
 * set-up function fills a new controller. Rhythm rows go into the shared rhythm generator list;
 * the others first get a rhythm generator of their own, made from that list or from a preset, and
 * then go into the database. A single pass does both jobs, so the rows that get copied must stand
 * above the rows that copy them.
 */
#include "GeneratorRegistry.h"

#include "Arpeggiator.h"
#include "BassGenerator.h"
#include "ChordGenerator.h"
#include "ClaveRhythm.h"
#include "EuclideanRhythm.h"
#include "FingerPicking.h"
#include "GenericGenerator.h"
#include "GenericRhythm.h"
#include "MarkovGenerators.h"
#include "MelodyGenerators.h"
#include "ModernChordPattern.h"
#include "ModernIrregularRhythm.h"
#include "ModernRandomRhythm.h"
#include "ModernRhythm.h"
#include "ModernRhythmPatterns.h"
#include "OstinatoGenerator.h"
#include "PercussionGenerator.h"
#include "PhraseContainer.h"
#include "PhraseController.h"
#include "PhraseDB.h"
#include "PhraseDef.h"
#include "PianoChordPattern.h"
#include "ProbabilisticRhythm.h"
#include "RetroRhythm.h"
#include "RhythmGeneratorList.h"
#include "RhythmLab.h"
#include "RhythmMapper.h"
#include "RunGenerators.h"
#include "SchillingerRhythm.h"
#include "SimpleDivisions.h"
#include "SmallGenerators.h"
#include "SmoothRhythm.h"
#include "StringsStaccato.h"
#include "StrumPattern.h"
#include "SubdivisionRhythm.h"
#include "SuperRhythm.h"

#include <cstdint>

// Read at the moment a copy is made, so a new value reaches the databases set up afterwards and
// leaves attached rhythm generators as they are. An entry with keepLength set ignores it.
int default_rhythm_length_to_generate_option = -1;

namespace
{

constexpr const char* kRhythmCategory = "Rhythm Generators";
constexpr const char* kGeneratorCategory = "Generators";
// The combined rhythm generator every preset-form attachment copies; it is
// registered first, before any phrase generator needs it.
constexpr const char* kRhythmLabName = "Rhythm Lab";

// How an entry gets its rhythm generator.
enum class RhythmSource : uint8_t
{
    kIsRhythmGenerator, // goes into the rhythm generator list itself
    kNone,
    kPreset, // a copy of "Rhythm Lab" set up from a preset of the combined rhythm
    kCopy,   // a copy of a registered rhythm generator
};

// One row of the table, filled by position: a new field belongs at the end, or the rows below
// would shift. The defaults let a rhythm generator state just name, flags and set-up, while
// "Rhythm Mapper" has to spell out 0 and -1.0f to reach keepLength.
struct Entry
{
    const char* name;
    uint32_t flags;
    void (*setup)(PhraseDef*);
    RhythmSource source = RhythmSource::kIsRhythmGenerator;
    // The preset or rhythm generator's name.
    const char* from = nullptr;
    // Read for kPreset entries alone, where it is written even when it is 0.
    int32_t noteLimit = 0;
    // Negative: the copy keeps the expectedness of "Rhythm Lab".
    float expectedness = -1.0f;
    // A copy that keeps the copied rhythm length and fitting.
    bool keepLength = false;
};

using S = RhythmSource;

// Registration order is observable: it is the order of the rhythm generator
// list (menus, the copy fallback) and of the generator records.
const Entry kEntries[] = {
    {"Rhythm Lab", 0x100080, InitializeSuperRhythmGenerator},
    {"Clave Rhythm", 0x100080, InitializeClaveRhythmGenerator},
    {"Schillinger's Interference", 0x100880, InitializeSchillingerGenerator},
    {"Subdivision", 0x100080, InitializeSubdivisionGenerator},
    {"Polyrhythm", 0x100880, InitializeDenseRhythmGenerator},
    {"Generic Rhythm", 0x100080, InitializeOriginalRhythmGenerator},
    {"Probabilistic Rhythm", 0x100080, InitializeProbabilisticRhythmGenerator},
    {"Euclidean Rhythm", 0x100080, InitializeEuclideanRhythmGenerator},
    {"Smooth Rhythm", 0x100080, InitializeSmoothRhythmGenerator},
    {"Modern Rhythm", 0x100080, InitializeModernRhythmGenerator},
    {"Modern Random Rhythm", 0x100080, InitializeModernRandomRhythmGenerator},
    {"Modern Irregular Rhythm", 0x100080, InitializeModernIrregularRhythmGenerator},
    {"Modern Rhythm Patterns", 0x100080, InitializeModernRhythmPatternsGenerator},
    {"Retro Rhythm", 0x100080, InitializeBassRhythmGenerator},
    {"Simple Divisions", 0x100880, InitializeSimpleIntervalsRhythmGenerator},
    {"Toggle Divisions", 0x100880, InitializeToggleIntervalsRhythmGenerator},
    {"Follow Track", 0x100880, InitializeCopyTrackRhythmGenerator},
    {"Chord Generator", 0x100b40, InitializeChordGenerator, S::kPreset,
     "1/4 and 1/8 accented in 4/4", 4, 1.0f},
    {"Generic Generator", 0x100340, InitializeGenericGenerator, S::kPreset, "1/4 and 1/8 and 1/16",
     6, 0.6f},
    {"Bass Generator", 0x100340, InitializeBassGenerator, S::kPreset, "1/4 and 1/8", 4},
    {"Phrase Morpher", 0x10d300, InitializePhraseMorpher, S::kNone},
    {"Phrase Container", 0x100300, InitializePhraseContainer, S::kNone},
    {"Percussion Generator", 0x100300, InitializePercussionGenerator, S::kNone},
    {"Motive Generator", 0x100300, InitializeMelodyEditor, S::kNone},
    {"Fingerpicking Generator", 0x100340, InitializeFingerPicking, S::kPreset, "1/8 and 1/16", 0,
     1.0f},
    {"Random Melody Generator", 0x100348, InitializeRandomMelodyGenerator, S::kPreset,
     "1/4 and 1/8 and 1/16", 6, 0.6f},
    {"Melody Generator", 0x100348, InitializeMelodyGenerator, S::kPreset, "1/4 and 1/8 and 1/16", 6,
     0.6f},
    {"Melody Generator v2", 0x100348, InitializeBetterMelodyGenerator, S::kPreset,
     "1/4 and 1/8 and 1/16", 6, 0.6f},
    {"Dyads Run Generator", 0x100b40, InitializeDyadsRunGenerator, S::kPreset, "1/4 and 1/8", 5},
    {"Piano Run Generator", 0x100b40, InitializePianoRunGenerator, S::kPreset,
     "1/4 and 1/8 and 1/16", 0, 0.6f},
    {"Strings Staccato Generator", 0x100300, InitializeStringStaccatoGenerator, S::kNone},
    {"Arpeggiator", 0x100340, InitializeArpeggioGenerator, S::kPreset, "1/16", 0, 0.5f},
    {"Rest", 0x100300, InitializeRest, S::kNone},
    {"Ostinato Generator", 0x100340, InitializeOstinatoGenerator, S::kPreset, "1/16", 0, 0.5f},
    {"MIDI Transformer", 0x100300, InitializeMarkovGenerator, S::kNone},
    {"Markov Melody Generator", 0x100340, InitializeMarkovMelodyGenerator, S::kCopy, "Subdivision"},
    {"Piano Chord Pattern Generator", 0x100b40, InitializePianoChordPatternGenerator, S::kPreset,
     "1/4 and 1/8 and 1/16", 8, 1.0f},
    {"Strum Pattern Generator", 0x100340, InitializeStrumPatternGenerator, S::kCopy, "Subdivision"},
    {"Modern Chord Pattern Generator", 0x100340, InitializeModernChordsGenerator, S::kCopy,
     "Modern Rhythm"},
    // The one copy that keeps the registered generator's rhythm length and
    // fitting as they are.
    {"Rhythm Mapper", 0x100340, InitializeRhythmMapperGenerator, S::kCopy, "Simple Divisions", 0,
     -1.0f, true},
    {"Random Note Generator", 0x100300, InitializeRandomNoteGenerator, S::kNone},
};

// Builds the definition that both kinds of entry share. The caller takes over the result and hands
// it to the rhythm generator list or to the database.
PhraseDef* MakeDefinition(const Entry& entry, const char* category)
{
    auto* def = new PhraseDef();
    def->name = entry.name;
    def->group = category;
    def->flags = entry.flags;
    def->length = 0;
    def->noteList.MakeEmpty();
    // Made before the set-up runs, so an initialiser that asks DefinitionController for the
    // controller fills this one.
    def->controller = new PhraseController();
    // Runs last, so what the set-up function writes wins over the fields assigned above.
    entry.setup(def);
    return def;
}

// Starts from a "Rhythm Lab" controller and adapts its combined rhythm. For "Chord Generator" that
// means the preset "1/4 and 1/8 accented in 4/4", a note limit of 4 and an expectedness of 1.0;
// "Bass Generator" states no expectedness, so its -1.0 leaves that field alone.
PhraseController* PresetRhythmGenerator(const Entry& entry)
{
    PhraseController* c = PhraseController::CreateRhythmGenerator(kRhythmLabName);
    if (c->super_rhythm)
    {
        // The preset is loaded first so that the entry's own limit and expectedness have the last
        // word.
        c->super_rhythm->SetupRhythmFromPreset(0, entry.from, 0);
        c->super_rhythm->noteLimit = entry.noteLimit;
        if (entry.expectedness >= 0.0f)
            c->super_rhythm->expectedness = entry.expectedness;
    }
    c->rhythm_length = default_rhythm_length_to_generate_option;
    c->scale_to_fit = false;
    return c;
}

// Copies the controller of the rhythm generator named in the entry. An unknown name falls back to
// the first one in the list, and with no source at all the result is a newly constructed
// controller, so the caller gets an object in every case.
PhraseController* CopiedRhythmGenerator(const Entry& entry)
{
    const PhraseDef* source = FindRhythmGeneratorDef(entry.from);
    if (source == nullptr && rhythm_generator_list != nullptr)
        source = rhythm_generator_list->ItemAt(0);
    auto* c = new PhraseController();
    if (source != nullptr && source->controller != nullptr)
        *c = *source->controller;
    // The copy is a separate object, so resetting its length and fitting leaves the registered
    // generator's values alone.
    if (!entry.keepLength)
    {
        c->rhythm_length = default_rhythm_length_to_generate_option;
        c->scale_to_fit = false;
    }
    return c;
}

} // namespace

void AddPhraseGeneratorsToDB(PhraseDB* db)
{
    if (db == nullptr)
        return;
    // Has to come before the look-up and the loop, since both work on the list.
    CreateRhythmGeneratorList();
    // Several plug-in instances share the process: the rhythm generators of
    // the first database stay, and later ones copy from them.
    const bool registerRhythm = FindRhythmGeneratorDef(kRhythmLabName) == nullptr;

    // registerRhythm is settled before the loop on purpose: tested again for each entry, it would
    // turn false once "Rhythm Lab" was in the list, and the other 16 rhythm generators would be
    // left out.
    for (const Entry& entry : kEntries)
    {
        if (entry.source == S::kIsRhythmGenerator)
        {
            if (registerRhythm)
                rhythm_generator_list->AddItem(MakeDefinition(entry, kRhythmCategory), -1);
            continue;
        }
        PhraseDef* def = MakeDefinition(entry, kGeneratorCategory);
        switch (entry.source)
        {
        case S::kPreset:
            def->rhythmGenerator = PresetRhythmGenerator(entry);
            break;
        case S::kCopy:
            def->rhythmGenerator = CopiedRhythmGenerator(entry);
            break;
        // kNone entries end up with a null rhythm generator, even when the set-up function
        // attached one.
        default:
            delete def->rhythmGenerator;
            def->rhythmGenerator = nullptr;
            break;
        }
        // Added last, when the definition already has its final rhythm generator.
        db->AddPhrase(true, def, kGeneratorCategory, true);
    }
}
