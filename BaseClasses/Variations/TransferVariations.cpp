/*
 * Reshapes a phrase's rendered notes with material from elsewhere: a dropped rhythm pattern,
 * another track's rhythm or a melody phrase. Each variation is a pair: an Init function resets the
 * controller, adds its rows and stores the work function, which later rewrites
 * inst->renderedNotes. Work functions find their rows by index, so the order in which rows are
 * added and the indexes used for reading must change together. Rhythm work removes invalid events
 * and sorts the list after changing it; melody work first renders source_def against the chord and
 * scale at the instance's position.
 */
#include "TransferVariations.h"

#include "GeneratorRows.h"
#include "PhraseController.h"
#include "PhraseDef.h"
#include "PhraseInstance.h"
#include "PhraseNoteList.h"
#include "RhythmMapper.h"
#include "Song.h"
#include "Track.h"
#include "controller_parameters.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>

namespace
{

constexpr uint64_t kRowFlags = 0x3901000001ull;
// Used by both ExtractRhythm and GetRhythmSections, so Extract Rhythm and Follow Track Rhythm
// group note starts with the same tolerance.
constexpr int kSectionTolerance = 16;

// The two leading newlines set the body apart from the first line that MapperHelp puts before it.
// AddMappingRows skips exactly these two characters for its tooltip, so its offset must change if
// they do.
const char* const kMapperHelpBody =
    "\n\n[b]Direct 1:1 Mapping[/b]:\n    [d1]Each phrase event is mapped to the corresponding "
    "rhythm event.\n[t1]It is a good idea to use the same density for the rhythm as for the "
    "phrase.\n[t1]E.g. if the rhythm has more events, only the first few will be used\n[t1]and "
    "the phrase will be shorter.\n\n[b]Preserve Phrase Shape[/b]:\n [t1]The phrase length and "
    "shape is preserved, notes are split if needed.\n[t1]This works like the 'Apply Rhythm' "
    "variation.";

// Apply Melody rows, in order.
enum MelodyRow
{
    // The values are row indexes and must match the order of the rows added in
    // InitApplyMelodyController. The melody row itself is not read by applymelody_function, which
    // takes the melody from source_def.
    kMelodyRow = 0,
    kAllNotesRow = 1,
    kMelodyAccentRow = 2,
    kRemoveHigherRow = 3,
    kTransposeRow = 4,
    kMelodyExpressionRow = 5,
    kBackgroundExpressionRow = 6,
};

PString MapperHelp(const char* firstLine)
{
    PString help(firstLine);
    help += kMapperHelpBody;
    return help;
}

// Emptying the rows lets a controller be set up again without doubling them, and makes the first
// row added afterwards index 0. Every Init function here therefore calls this before adding rows.
void ResetController(PhraseController* c, const char* name, const char* help,
                     PhraseControllerFlags flags, VariationCategory category,
                     controller_work_function work)
{
    c->name = name;
    c->help = help;
    c->flags = flags;
    c->category = category;
    c->rows.MakeEmpty();
    c->work = work;
}

void AddRhythmDropRow(PhraseController* c)
{
    AddGeneratorRow(c, {"rhythm", "Rhythm pattern:", "Drop a rhythm pattern here.", "", 19, 0.0f,
                        0.0f, 0.0f, kRowFlags, "EighthNotes"});
}

void AddMelodyDropRow(PhraseController* c)
{
    AddGeneratorRow(c, {"rhythm", "Melody Phrase:", "Drop a melody phrase here.", "", 27, 0.0f,
                        0.0f, 0.0f, kRowFlags, "Empty"});
}

void AddMappingRows(PhraseController* c)
{
    // The tooltip explains both mappings as the help text does.
    PString tooltip(kMapperHelpBody + 2);
    // The text before the first bar is the label, so the entries count from 0: direct mapping is 0
    // and preserving the phrase shape is 1, the default.
    AddGeneratorRow(c, {"mapping", "Rhythm mapping|Direct 1:1 mapping|Preserve phrase shape",
                        tooltip.String(), "", 15, 0.0f, 1.0f, 1.0f, kRowFlags});
    // The value is a bit mask in the order of the labels: 0x1 uses the rhythm's note length, 0x2
    // joins notes, 0x4 removes unmatched notes and 0x8 keeps the original accents. The default 3
    // is 0x1 + 0x2, so one option is on for each mapping.
    AddGeneratorRow(c, {"opt",
                        "Mapping options|Use rhythm note length (Direct 1:1 mapping)|Join notes "
                        "before applying rhythm (Preserve phrase shape)|Remove unmatched notes "
                        "(Preserve phrase shape)|Preserve original accents (Preserve phrase shape)",
                        "Specify options for the rhythm mapping.", "", 17, 0.0f, 31.0f, 3.0f,
                        kRowFlags});
}

// The state a dropped rhythm pattern lands in.
void SetUpRhythmHolder(PhraseController* c)
{
    // The new list gets the same 1024 ticks as rhythm_length; change both together. At 256 ticks
    // to a beat that is four beats.
    c->rhythm_length = 1024;
    c->scale_to_fit = false;
    c->repeat_variation = 0;
    c->repeat_sequence = 0;
    c->rhythm_rnd.SetRandomSeed();
    c->rhythm = std::make_unique<PhraseNoteList>(1024);
}

// "Simple 1-3-5-3": the melody a new Apply Melody or Apply Shape starts with.
void SetUpDefaultMelody(PhraseController* c)
{
    // Builds four chord notes of 256 ticks at 0, 256, 512 and 768, which fill the 1024-tick phrase
    // without gaps. The length is set on the definition and on its note list, and the two must
    // agree. The finished definition replaces whatever source_def held before.
    auto def = std::make_unique<PhraseDef>();
    def->name = "Simple 1-3-5-3";
    def->length = 1024;
    def->noteList.phraseLength = 1024;
    static const int kIndexes[] = {0, 1, 2, 1};
    for (int i = 0; i < 4; i++)
    {
        PhraseNoteEvent note;
        note.InitAsChordNote(i * 256, 256, kIndexes[i], 0, 0, 0);
        note.velocityLevel = -1;
        note.expression = 1.0f;
        def->noteList.AddEvent(note);
    }
    c->source_def = std::move(def);
}

bool RowOn(PhraseController* c, int n, int tick)
{
    return RowInt(c, n, tick) != 0;
}

// A percentage row as a factor, held to the row's 0..200 % range; a value
// that is no number changes nothing.
float PercentFactor(PhraseController* c, int n, int tick)
{
    // A row value of 150 gives 1.5, and 250 is held to 200 and gives 2.0. Infinities end at the
    // same limits, 2.0 and 0.0. NaN needs an answer of its own because no comparison with it is
    // true, so std::clamp could not bring it into range.
    const float v = c->FindValue(n, tick, nullptr);
    if (!std::isfinite(v))
        return std::isnan(v) ? 1.0f : (v > 0.0f ? 2.0f : 0.0f);
    return std::clamp(v, 0.0f, 200.0f) / 100.0f;
}

// Maps the working list onto r (see RhythmMap); a list shortened by the
// event-by-event mapping makes the instance recompute its length.
void MapOntoRhythm(PhraseInstance* inst, PhraseNoteList& r, const PhraseNoteList& original,
                   int mapping, int options)
{
    // The working list is rewritten in place while original supplies the notes as they were, so
    // original must be a separate list; both callers pass a copy. It may also be shorter than the
    // working list, as when Follow Track Rhythm has cut its tail.
    PhraseNoteList& notes = inst->renderedNotes;
    const int length = RhythmMap(notes, r, original, mapping, options, r.phraseLength, true);
    if (length >= 0)
        inst->CalculateTemporaryLength();
    // Invalid events go first, so that the sort and whatever reads the list later see just the
    // notes that remain.
    notes.RemoveInvalidEvents();
    notes.SortEvents();
}

// The melody phrase rendered against the bag's chord and scale at the
// instance's position, as Apply Melody and Apply Shape lay it over the
// phrase. steps and velocity change the melody's notes before rendering.
void RenderMelody(PhraseInstance* inst, controller_parameters* bag, PhraseInstance& melody,
                  int steps, float velocity)
{
    // The melody borrows the instance's track before it generates its notes. Transposition and
    // velocity are then applied between Generate and RenderV2, and the neutral values 0 and 1.0,
    // which Apply Shape passes, leave the generated notes as they are.
    melody.track = inst->track;
    melody.Generate(nullptr);
    if (steps != 0)
        melody.renderedNotes.TransposeNotesByScaleSteps(steps);
    if (velocity != 1.0f)
        melody.renderedNotes.MultiplyNoteVelocities(velocity);
    // Declared outside the if block because bag may point to it until RenderV2 has returned.
    controller_parameters fallback;
    if (bag == nullptr)
    {
        fallback.SetupAsDefault();
        bag = &fallback;
    }
    // One chord and one scale, those at the instance's start, serve the whole melody; a chord
    // change later in the instance does not alter it.
    const int position = inst->Position();
    melody.RenderV2(0, melody.Length(), bag->GetChord(position), bag->GetScale(position), false,
                    false, false);
}

} // namespace

void SustainNotesToNext(PhraseNoteList& notes)
{
    // Just lengths change in this loop, never starts, so the start order that the binary search
    // depends on holds throughout. Example with a phrase length of 1024: notes at 0 and 256, each
    // 100 long, become 256 and 768 long.
    const int count = notes.CountEvents();
    for (int i = 0; i < count; i++)
    {
        PhraseNoteEvent& note = notes.EventAt(i);
        const int64_t end = note.End();
        // Starts are in order: the first later start at or after the end.
        const auto first = notes.events.begin() + i + 1;
        // Searching from the note's end rather than its start skips notes that sound together with
        // it. A note at 0 with length 300 passes over one at 256 and is extended to one at 512.
        const auto next =
            std::lower_bound(first, notes.events.end(), end,
                             [](const PhraseNoteEvent& n, int64_t t) { return n.start < t; });
        const int64_t to = next != notes.events.end() ? next->start : notes.phraseLength;
        const int64_t length = to - note.start;
        // The last notes can also get shorter: one at 900 with length 300 in a 1024-tick phrase is
        // cut to 124. A note that starts at or after the phrase length would get zero or less and
        // is left alone.
        if (length > 0)
            note.length = static_cast<int>(std::min<int64_t>(length, INT32_MAX));
    }
}

void InitExtractRhythmController(PhraseController* c)
{
    if (c == nullptr)
        return;
    ResetController(c, "Extract Rhythm",
                    "Set all notes of a phrase to a certain value.\nOverlapped notes are shortened.",
                    PCF_RENDER_AFTER | PCF_CHANGES_NOTES, 2, extractrhythm_function);
    // The entries count from 0 and are the case labels of the switch in extractrhythm_function, so
    // reordering the menu means reordering the cases. The default 1 is the lowest chord note.
    AddGeneratorRow(c, {"setnote",
                        "Set All Notes To|Bass Note|Lowest Chord Note|Second Chord Note|Third "
                        "Chord Note|Highest Chord Note|Absolute Note:",
                        "Set all notes of a phrase to this value.", "", 3, 0.0f, 5.0f, 1.0f,
                        0x3901000081ull});
    const int n = AddGeneratorRow(c, {"notenum", "MIDI Note",
                                      "Set to absolute note from C-1 (=0) to G9 (=127).", "%.0f",
                                      0, 0.0f, 127.0f, 60.0f, 0x301000001ull, "C-1", "G9"});
    c->rows.ItemAt(n).user_int = 48;
}

void InitApplyRhythmController(PhraseController* c)
{
    if (c == nullptr)
        return;
    ResetController(c, "Apply Rhythm",
                    "Slice notes according to the selected rhythm.\nIt is possible to join notes "
                    "first.\nThe accents can be preserved or replaced from the rhythm.",
                    PCF_RENDER_AFTER | PCF_CHANGES_NOTES, 2, applyrhythm_function);
    AddRhythmDropRow(c);
    // This row and the three after it are read as indexes 1 to 4 in applyrhythm_function. By
    // default notes are joined and unmatched ones removed, while sustain and original accents are
    // off.
    AddGeneratorRow(c, {"joinnotes", "Join notes before applying rhythm",
                        "Before slicing notes you may join neighboring notes.", "%.0f", 2, 0.0f,
                        1.0f, 1.0f, kRowFlags});
    AddGeneratorRow(c, {"removebadnotes", "Remove unmatched notes",
                        "Notes are sliced with the new rhythm when you disable this "
                        "setting.\nOtherwise unmatched notes are removed from the phrase.",
                        "%.0f", 2, 0.0f, 1.0f, 1.0f, kRowFlags});
    AddGeneratorRow(c, {"sustainnotes", "Sustain Notes",
                        "Sustain notes until the next note for a legato effect.", "%.0f", 2, 0.0f,
                        1.0f, 0.0f, kRowFlags});
    AddGeneratorRow(c, {"preserverh", "Preserve original accents",
                        "Preserve original accents/velocities.\nBy default they are replaced from "
                        "the rhythm.",
                        "%.0f", 2, 0.0f, 1.0f, 0.0f, kRowFlags});
    SetUpRhythmHolder(c);
}

void InitRhythmMapperController(PhraseController* c)
{
    if (c == nullptr)
        return;
    const PString help = MapperHelp("Maps the rhythm pattern to the phrase.");
    ResetController(c, "Rhythm Mapper", help.String(), PCF_RENDER_AFTER | PCF_CHANGES_NOTES, 2,
                    rhythm_mapper_function);
    // The pattern takes row 0, so mapping and options land on rows 1 and 2. The track-following
    // variant has the same layout, which lets both work functions read the same indexes.
    AddRhythmDropRow(c);
    AddMappingRows(c);
    SetUpRhythmHolder(c);
}

void InitRhythmMapperFromTrackController(PhraseController* c)
{
    if (c == nullptr)
        return;
    const PString help = MapperHelp("Maps the rhythm pattern from a rhythm track to the phrase.");
    ResetController(c, "Follow Track Rhythm", help.String(), PCF_RENDER_AFTER | PCF_FOLLOWS_TRACK,
                    2, rhythm_mapper_from_track_function);
    // The work function takes the track from this row's user_int, not from its value. No rhythm
    // holder is set up, since the rhythm is rendered from that track on each run.
    AddGeneratorRow(c, {"rhythm", "Rhythm track:", "Specify track to copy rhythm from", "", 9,
                        0.0f, 255.0f, 0.0f, kRowFlags});
    AddMappingRows(c);
}

void InitApplyMelodyController(PhraseController* c)
{
    if (c == nullptr)
        return;
    ResetController(c, "Apply Melody", "Move phrase notes according to a melody phrase",
                    PCF_RENDER_AFTER | PCF_CHANGES_NOTES, 1, applymelody_function);
    // The rows from here on must be added in the order of MelodyRow. A row put in between would
    // shift each later index.
    AddMelodyDropRow(c);
    AddGeneratorRow(c, {"allnotes", "Affect All Notes Vertically At The Same Position",
                        "Not just the closest note is adjusted to the melody\nbut all other notes "
                        "that begin at the same position.",
                        "%.0f", 2, 0.0f, 1.0f, 1.0f, kRowFlags});
    AddGeneratorRow(c, {"usemelacc", "Use Accent From Melody",
                        "The resulting phrase will use the 'note on' velocity values from the "
                        "melody.",
                        "%.0f", 2, 0.0f, 1.0f, 0.0f, kRowFlags});
    AddGeneratorRow(c, {"removehigher", "Remove Notes Higher Than Melody",
                        "The melody note will be on top.", "%.0f", 2, 0.0f, 1.0f, 0.0f,
                        kRowFlags});
    AddGeneratorRow(c, {"mtranspose", "Melody Transposition",
                        "Specify scale steps to transpose the melody by.", "%.0f", 0, -36.0f,
                        36.0f, 0.0f, 0x101000001ull, "-36", "36"});
    AddGeneratorRow(c, {"mexpr", "Melody Expression", "Change the velocity of melody notes.",
                        "%.0f", 0, 0.0f, 200.0f, 100.0f, 0x101000001ull, "0", "200%"});
    AddGeneratorRow(c, {"bgexpr", "Background Expression",
                        "Change the velocity of the background phrase.", "%.0f", 0, 0.0f, 200.0f,
                        100.0f, 0x101000001ull, "0", "200%"});
    SetUpDefaultMelody(c);
}

void InitApplyShapeController(PhraseController* c)
{
    if (c == nullptr)
        return;
    ResetController(c, "Apply Shape", "Use existing rhythm with the shape of another phrase",
                    PCF_RENDER_AFTER | PCF_CHANGES_NOTES, 1, applyshape_function);
    AddMelodyDropRow(c);
    SetUpDefaultMelody(c);
}

void extractrhythm_function(PhraseController* c, PhraseInstance* inst, controller_parameters*)
{
    if (c == nullptr || inst == nullptr)
        return;
    const int tick = inst->Position();
    const int mode = RowInt(c, 0, tick);
    // A MIDI note whatever the row holds.
    const int pitch = std::clamp(RowInt(c, 1, tick), 0, 127);
    PhraseNoteList& notes = inst->renderedNotes;
    PhraseNoteList r;
    // r receives the extracted rhythm as a list of its own. The loop below gives its events a new
    // pitch, and the phrase keeps its old notes until r is assigned back.
    notes.ExtractRhythm(&r, kSectionTolerance, false, -1);
    for (PhraseNoteEvent& note : r.events)
    {
        switch (mode)
        {
        case 0:
            note.flags = kNoteBass;
            note.noteValue = 0;
            break;
        case 1:
        case 2:
        case 3:
            // Entries 1 to 3 become chord note indexes 0 to 2, so "Third Chord Note", entry 3, is
            // stored as 2.
            note.flags = kNoteChord;
            note.noteValue = static_cast<signed char>(mode - 1);
            break;
        case 4:
            note.flags = kNoteChord | kNoteFromTop;
            note.noteValue = -1;
            break;
        case 5:
            note.flags = kNoteAbsolute;
            note.noteValue = static_cast<signed char>(pitch);
            break;
        default:
            break;
        }
        // Shifts left over from the extracted notes would move the chosen pitch, so they are
        // cleared. This also happens for a mode outside 0 to 5, which keeps its flags and note
        // value.
        note.scaleSteps = 0;
        note.semitoneOffset = 0;
        note.octave = 0;
    }
    notes = r;
    notes.RemoveInvalidEvents();
    notes.SortEvents();
}

void applyrhythm_function(PhraseController* c, PhraseInstance* inst, controller_parameters*)
{
    if (c == nullptr || inst == nullptr)
        return;
    const int tick = inst->Position();
    const bool join = RowOn(c, 1, tick);
    const bool removeUnmatched = RowOn(c, 2, tick);
    const bool sustain = RowOn(c, 3, tick);
    const bool keepAccents = RowOn(c, 4, tick);
    PhraseNoteList r;
    c->ConvertRhythmToPhrase(&r);
    PhraseNoteList& notes = inst->renderedNotes;
    notes.ApplyRhythm(&r, join, removeUnmatched, keepAccents);
    notes.RemoveInvalidEvents();
    notes.SortEvents();
    // Has to come after the sort, because SustainNotesToNext searches by start order.
    if (sustain)
        SustainNotesToNext(notes);
}

void rhythm_mapper_function(PhraseController* c, PhraseInstance* inst, controller_parameters*)
{
    if (c == nullptr || inst == nullptr)
        return;
    PhraseNoteList r;
    c->ConvertRhythmToPhrase(&r);
    // With no rhythm events the phrase is left exactly as it was.
    if (r.IsEmpty())
        return;
    SetControllerSeedValue(c, 0);
    const int tick = inst->Position();
    const int mapping = RowInt(c, 1, tick);
    const int options = RowInt(c, 2, tick);
    // Copied before mapping, since MapOntoRhythm changes renderedNotes and still needs the
    // untouched notes to read from.
    const PhraseNoteList original(inst->renderedNotes);
    MapOntoRhythm(inst, r, original, mapping, options);
}

void rhythm_mapper_from_track_function(PhraseController* c, PhraseInstance* inst,
                                       controller_parameters*)
{
    if (c == nullptr || inst == nullptr || c->rows.IsEmpty())
        return;
    Track* own = inst->GetTrack();
    Song* song = own != nullptr ? own->GetSong() : nullptr;
    if (song == nullptr)
        return;
    Track* source = song->FindTrack(c->rows.ItemAt(0).user_int);
    // A track cannot follow itself, and an unknown track has nothing to give; in both cases the
    // phrase stays unchanged.
    if (source == nullptr || source == own)
        return;
    PhraseNoteList rendered;
    // Renders just the stretch of the source track that lies under this instance, so the same
    // phrase can get another rhythm at another position.
    source->RenderRhythm(inst->Position(), inst->Length(), rendered);
    if (rendered.IsEmpty())
        return;
    SetControllerSeedValue(c, 0);
    const int tick = inst->Position();
    const int mapping = RowInt(c, 1, tick);
    const int options = RowInt(c, 2, tick);
    PhraseNoteList& notes = inst->renderedNotes;
    // The menu has two entries; an envelope's value is held to them.
    if (std::clamp(mapping, 0, 1) == 1)
    {
        // Preserve phrase shape: the rhythm is laid over the phrase as it is.
        notes.ApplyRhythm(&rendered, (options & 0x2) != 0, (options & 0x4) != 0,
                          (options & 0x8) != 0);
        notes.RemoveInvalidEvents();
        notes.SortEvents();
        return;
    }
    PhraseNoteList& r = rendered;
    // The track's rhythm is not repeated: sections past its notes go, and
    // the last one kept ends where the first dropped one began.
    PhraseNoteList original(notes);
    // Example: a phrase with six sections under a rhythm of four events keeps sections 0 to 3.
    // Sections 4 and 5 are dropped, and the phrase length becomes the start of section 4.
    TArray<PhraseNoteList::note_start> sections;
    original.GetRhythmSections(sections, kSectionTolerance, false);
    const int kept = r.CountEvents();
    if (sections.CountItems() > kept)
    {
        // Notes are marked first and removed after the loop. The sections hold indexes into the
        // list, and removing a note midway would make the remaining indexes point at the wrong
        // notes.
        for (int s = kept; s < sections.CountItems(); s++)
            for (int index : sections.ItemAt(s).notes)
                original.MarkEventInvalid(index);
        original.RemoveInvalidEvents();
        original.phraseLength = sections.ItemAt(kept).start;
    }
    // The mapping is fixed at 0 because the other case has returned above. The working list still
    // holds all its notes here; just the copy was shortened.
    MapOntoRhythm(inst, r, original, 0, options);
}

void applymelody_function(PhraseController* c, PhraseInstance* inst, controller_parameters* bag)
{
    if (c == nullptr || inst == nullptr || c->source_def == nullptr)
        return;
    const int tick = inst->Position();
    const bool allNotes = RowOn(c, kAllNotesRow, tick);
    const bool melodyAccents = RowOn(c, kMelodyAccentRow, tick);
    const bool removeHigher = RowOn(c, kRemoveHigherRow, tick);
    // Held to the row's range: scale steps are kept in a byte.
    const int steps = std::clamp(RowInt(c, kTransposeRow, tick), -36, 36);
    const float melodyFactor = PercentFactor(c, kMelodyExpressionRow, tick);
    const float backgroundFactor = PercentFactor(c, kBackgroundExpressionRow, tick);

    // The instance holds its own copy of the melody phrase.
    PhraseInstance melody(c->source_def.get());
    RenderMelody(inst, bag, melody, steps, melodyFactor);
    PhraseNoteList& notes = inst->renderedNotes;
    // Scaled before the melody is applied, so this factor reaches the phrase's own velocities and
    // not those taken over from the melody, which has its own factor.
    if (backgroundFactor != 1.0f)
        notes.MultiplyNoteVelocities(backgroundFactor);
    notes.ApplyMelody(&melody.renderedNotes, allNotes, melodyAccents, removeHigher);
}

void applyshape_function(PhraseController* c, PhraseInstance* inst, controller_parameters* bag)
{
    if (c == nullptr || inst == nullptr || c->source_def == nullptr)
        return;
    PhraseInstance melody(c->source_def.get());
    RenderMelody(inst, bag, melody, 0, 1.0f);
    PhraseNoteList& notes = inst->renderedNotes;
    // The working list is both the list being changed and the one passed as an argument, so the
    // phrase's own notes supply the rhythm for the new shape.
    notes.ApplyShape(&melody.renderedNotes, &notes);
}
