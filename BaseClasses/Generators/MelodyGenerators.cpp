#include "MelodyGenerators.h"

#include "GeneratorRows.h"
#include "MelodyEditorSettings.h"
#include "PhraseController.h"
#include "PhraseDef.h"
#include "Scale.h"

#include <memory>
#include <string>

namespace
{

// The row flag words the parameter sets use.
constexpr uint64_t kRowFlags = 0x3900000001ull;
constexpr uint64_t kWideBitSetFlags = 0x3900000201ull;
constexpr uint64_t kEnvelopeRowFlags = ROW_KEEP_EXTENDED | ROW_CONSTANT;
constexpr int kMotiveLength = 4096;

constexpr const char* kNoteRangeTooltip = "Specify the melody note range";
constexpr const char* kAllowedMotionTooltip = "Specify allowed intervals for steps and leaps";
constexpr const char* kAfterLeapTooltip = "Specify rule to execute after a leap.";
constexpr const char* kStepLeapTooltip =
    "Proportion of steps and leaps. Ideally between 50% and 70%; other settings or local "
    "conditions may override it.";
constexpr const char* kRepetitionTooltip =
    "Note repetition probability; 0% means no repetition. Only chord notes are repeated, and a "
    "repetition is not guaranteed when other conditions forbid it.";
constexpr const char* kMovementTooltip =
    "Probability of the expected movement: at 100% the seventh moves up to the root and the "
    "fourth down to the third, among other rules. Not always possible.";

// The menu items after the fixed choices of the first and last note rows:
// every note from C#0 up to C7, in semitones, spelled with sharps.
std::string WithNoteNames(const char* menu)
{
    static const char* const kNames[12] = {"C",  "C#", "D",  "D#", "E",  "F",
                                           "F#", "G",  "G#", "A",  "A#", "B"};
    std::string label = menu;
    for (int note = 1; note <= 84; note++)
        label += std::string("|") + kNames[note % 12] + std::to_string(note / 12);
    return label;
}

void AddNoteRangeRow(PhraseController* c, const char* label)
{
    AddGeneratorRow(c, {"noterange", label, kNoteRangeTooltip, "%s", 8, 12.0f, 96.0f, 43.0f,
                        kRowFlags, "C0", "C7", 65.0f, 6.0f});
}

void AddStepLeapRow(PhraseController* c, const char* label)
{
    const int n = AddGeneratorRow(c, {"stepleapprop", label, kStepLeapTooltip, "%.0f", 5, 0.0f,
                                      100.0f, 70.0f, kRowFlags, "Steps: %.0f %%"});
    c->rows.ItemAt(n).mid_text = "Leaps: %.0f %%";
}

void AddRepetitionRow(PhraseController* c, const char* label)
{
    AddGeneratorRow(c, {"repetition", label, kRepetitionTooltip, "%.1f %%", 0, 0.0f, 100.0f, 10.0f,
                        kEnvelopeRowFlags, "0", "100%"});
}

void AddMovementRow(PhraseController* c)
{
    AddGeneratorRow(c, {"expectedmovemnt", "Movement", kMovementTooltip, "%.1f %%", 0, 0.0f, 100.0f,
                        0.0f, kEnvelopeRowFlags, "Random", "Expected"});
}

} // namespace

void InitializeMelodyEditor(PhraseDef* def)
{
    if (def == nullptr)
        return;
    PhraseController* c = DefinitionController(def);
    c->name = "Motive Generator";
    c->flags = 0x60020000;
    c->work = melody_editor_function;
    // Kind 30: the row stands for the melody model's own panel.
    AddGeneratorRow(c, {"complexui", "UI", nullptr, nullptr, 30, 1.0f, 100.0f, 1.0f, kRowFlags});
    def->length = kMotiveLength;

    auto melody = std::make_unique<MelodyEditorSettings>();
    melody->signature = Signature(4, 4);
    Scale major;
    major.SetTo(0, false);
    melody->RecalculateNoteRange(&major);
    melody->GenerateRandomSegments(kMotiveLength, 2, 2, &major);
    c->melody = std::move(melody);
}

void InitializeRandomMelodyGenerator(PhraseDef* def)
{
    if (def == nullptr)
        return;
    PhraseController* c = DefinitionController(def);
    c->name = "Random Melody Generator";
    c->flags = 0xa00c0;
    c->work = random_melody_generator_function;
    AddGeneratorRow(c, {"options",
                        "Options|Wide Melody (Bigger Steps)|Last Note Is 'I'|Force Chord Note For "
                        "Notes Longer Than 2/4",
                        "Specify melody options", nullptr, 6, 0.0f, 7.0f, 7.0f, kRowFlags});
    AddGeneratorRow(c, {"harmonyprob", "Harmony Note Probability",
                        "Probability that a note becomes a chord note. Not an exact share: a note "
                        "can also be a chord note by chance.",
                        "%0F %%", 0, 0.0f, 1.0f, 0.5f, kRowFlags, "0%", "100%"});
    AddNoteRangeRow(c, "Note Range");
    AddGeneratorRow(c, {"repetition", "Note Repetition Probability",
                        "Specify the probability of a note repeating.", "%0F %%", 0, 0.0f, 1.0f,
                        0.2f, kRowFlags, "0%", "100%"});
}

void InitializeMelodyGenerator(PhraseDef* def)
{
    if (def == nullptr)
        return;
    PhraseController* c = DefinitionController(def);
    c->name = "Melody Generator";
    c->flags = 0x400a00c0;
    c->work = melody_generator_function;
    AddGeneratorRow(
        c, {"mode",
            "Mode|Scale notes only (independent of harmony)|Downbeat is always a chord note|"
            "Downbeat and on-beat (1st and 3rd beat) is always a chord note|Chord notes only|"
            "Scale notes+chord notes (even if not all chords are on scale)",
            "Specify if/how the melody notes adjust to chord notes.", nullptr, 3, 0.0f, 4.0f, 1.0f,
            kRowFlags});
    AddGeneratorRow(
        c, {"meloptions",
            "Options|#  Penultimate note is step above chord root|#  Penultimate note is step "
            "above tonic|#  Penultimate note is step below tonic|#Future3|#Future4|#Future5|"
            "#Future6|-Conversion:|  Convert Notes To 'Chord Note+Scale Step' Form|#Future9|"
            "#Future10|#Future11|-Allowed Notes (When Chord Notes Used):|  Allow 2nd to be a "
            "melody note|  Allow 7th to be a melody note",
            "Specify other note placement options", nullptr, 6, 0.0f, 1.0f, 0.0f, 0x3900000101ull});
    // Bits 1 to 9 every up-motion, 13 to 21 every down-motion.
    AddGeneratorRow(
        c, {"allowedmotion",
            "Allowed Motion|-Allowed Up-Motion:|  Minor Second|  Major Second|  Minor 3rd|  Major "
            "3rd|  Perfect 4th|  Perfect 5th|  Minor 6th|  Major 6th|  Octave|#FutureBit10|"
            "#FutureBit11|-Allowed Down-Motion:|  Minor Second|  Major Second|  Minor 3rd|  Major "
            "3rd|  Perfect 4th|  Perfect 5th|  Minor 6th|  Major 6th|  Octave",
            kAllowedMotionTooltip, nullptr, 6, 0.0f, 4187134.0f, 4187134.0f, kWideBitSetFlags});
    const std::string first =
        WithNoteNames("First Note|Chord Root Note|Any Chord Note|Any Scale Note In Note Range|"
                      "Near To Middle Scale Note in Note Range");
    AddGeneratorRow(c, {"firstnote", first.c_str(), "Specify first note of the melody", nullptr, 3,
                        0.0f, 88.0f, 1.0f, kRowFlags});
    const std::string last = WithNoteNames(
        "Last Note|Tonic|Step Above Tonic|Step Below Tonic|Last Chord Root Note (Tonic If Chord Is "
        "I)|Any Chord Note|Any Scale Note In Note Range|Near To Middle Scale Note in Note Range");
    AddGeneratorRow(c, {"lastnote", last.c_str(), "Specify last note of the melody", nullptr, 3,
                        0.0f, 88.0f, 3.0f, kRowFlags, nullptr, nullptr, 0.0f, 2.0f});
    AddGeneratorRow(c,
                    {"mel2ndlastnote",
                     "2nd Last Note|Unspecified|Tonic|Step Above Tonic|Step Below Tonic|Last "
                     "Chord Root Note|Step Above Last Chord Root Note|Step Below Last Chord Root "
                     "Note",
                     "Specify the note before the last note of the melody", nullptr, 3, 0.0f, 88.0f,
                     0.0f, kRowFlags});
    AddGeneratorRow(
        c, {"climax",
            "Climax|No Climax|First Note+Random Allowed Offset|First Note+Minor 3rd (3 Semitones)|"
            "First Note+Major 3rd (4 Semitones)|First Note+Perfect 4th (5 Semitones)|First "
            "Note+Perfect 5th (7 Semitones)|First Note+Minor 6th (8 Semitones)|First Note+Major "
            "6th (9 Semitones)|First Note+Octave|First Note+Octave+Minor 3rd (15 Semitones)|First "
            "Note+Octave+Major 3rd (16 Semitones)",
            "Whether the melody has a climax, and its interval above the first note. The climax "
            "falls on a strong beat; only 3, 4, 5, 7, 8, 9, 12, 15 and 16 semitones are allowed.",
            nullptr, 3, 0.0f, 10.0f, 3.0f, kRowFlags});
    AddGeneratorRow(c, {"afterleap",
                        "After Leap|Step in the opposite direction|Step in any directions|Step or "
                        "smaller leap in opposite direction|Leap in opposite direction|Any step or "
                        "leap (Allow 2 leaps in the same direction)",
                        kAfterLeapTooltip, nullptr, 3, 0.0f, 4.0f, 4.0f, kRowFlags});
    AddStepLeapRow(c, "Steps/Leaps Proportion");
    AddRepetitionRow(c, "Note Repetition");
    AddNoteRangeRow(c, "Note Range");
    AddMovementRow(c);
}

void InitializeBetterMelodyGenerator(PhraseDef* def)
{
    if (def == nullptr)
        return;
    PhraseController* c = DefinitionController(def);
    c->name = "Melody Generator v2";
    c->flags = 0xa00c0;
    c->work = better_melody_generator_function;
    // 29: Tonic, Mediant, Subdominant and Dominant.
    AddGeneratorRow(c, {"scaleprob",
                        "Scale tone usage|Tonic (I)|Supertonic (II)|Mediant (III)|Subdominant "
                        "(IV)|Dominant (V)|Submediant (VI)|Subtonic (VII)|-|Use the master track "
                        "scale",
                        "Enables or disables scale tones. With \"Use the master track scale\" off "
                        "the scale is the chord's own, not the master track's: an E minor chord "
                        "uses the E minor scale.",
                        nullptr, 6, 0.0f, 127.0f, 29.0f, kWideBitSetFlags});
    // Steps and leaps up to the major sixth both ways; octaves off.
    AddGeneratorRow(
        c, {"allowedmotion",
            "Allowed motion|-Allowed up-motion:|  Minor Second|  Major Second|  Minor 3rd|  Major "
            "3rd|  Perfect 4th|  Perfect 5th|  Minor 6th|  Major 6th|  Octave|#FutureBit10|"
            "#FutureBit11|-Allowed down-motion:|  Minor Second|  Major Second|  Minor 3rd|  Major "
            "3rd|  Perfect 4th|  Perfect 5th|  Minor 6th|  Major 6th|  Octave",
            kAllowedMotionTooltip, nullptr, 6, 0.0f, 4187134.0f, 2089470.0f, kWideBitSetFlags});
    AddGeneratorRow(c,
                    {"firstnote",
                     "First note|Chord root note|Any chord note|Any scale note in note "
                     "range|Near to middle scale note in note range",
                     "Specify first note of the melody", nullptr, 3, 0.0f, 88.0f, 0.0f, kRowFlags});
    AddGeneratorRow(c, {"lastnote",
                        "Last note|Tonic|Step above tonic|Step below tonic|Last chord root note "
                        "(tonic if chord is I)|Any chord note|Any scale note in note range|Near to "
                        "middle scale note in note range|Any note",
                        "Specify last note of the melody", nullptr, 3, 0.0f, 7.0f, 3.0f, kRowFlags,
                        nullptr, nullptr, 0.0f, 2.0f});
    AddGeneratorRow(c, {"afterleap",
                        "After leap|Step in the opposite direction|Step in any directions|Step or "
                        "smaller leap in opposite direction|Leap in opposite direction|Any step or "
                        "leap (allow 2 leaps in the same direction)",
                        kAfterLeapTooltip, nullptr, 3, 0.0f, 4.0f, 4.0f, kRowFlags});
    AddStepLeapRow(c, "Steps/Leaps proportion");
    AddRepetitionRow(c, "Note repetition");
    AddNoteRangeRow(c, "Note range");
    AddMovementRow(c);
}

void melody_editor_function(PhraseController*, PhraseInstance*, controller_parameters*) {}
void random_melody_generator_function(PhraseController*, PhraseInstance*, controller_parameters*) {}
void melody_generator_function(PhraseController*, PhraseInstance*, controller_parameters*) {}
void better_melody_generator_function(PhraseController*, PhraseInstance*, controller_parameters*) {}
