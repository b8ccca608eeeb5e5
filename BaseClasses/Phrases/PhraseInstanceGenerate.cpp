// Generation of a phrase instance's notes, its variation list and the
// switches that decide when it regenerates.
#include "PhraseInstance.h"

#include "ExpressionControllers.h"
#include "MIDICCCurveList.h"
#include "PhraseController.h"
#include "SmallGenerators.h"
#include "Song.h"
#include "SongFragment.h"
#include "Track.h"
#include "controller_parameters.h"

#include <memory>

namespace
{

// Ghosts generate their source's editing notes first. Ghost links come from
// stored songs and may form a cycle of instances at one position: the
// recursion stops this deep.
constexpr int kMaxGhostRecursion = 64;
// Counts, per thread, how many ghost sources GenerateForEditing is currently inside. Each level
// raises it before the nested call and lowers it after, so it is back at 0 once the outermost call
// returns.
thread_local int ghostEditingDepth = 0;

bool NameIs(const PString32& name, const char* text)
{
    return name == text;
}

// Generators that run as they are on a drum track whatever their flags.
bool RunsOnDrumTracks(const PString32& name)
{
    return NameIs(name, "Phrase Container") || NameIs(name, "Phrase Morpher");
}

} // namespace

// Decides for Generate whether the note list must be made anew. A phrase that is not generated is
// never due, whatever its other flags say. GenerateForEditing tests the flags itself because it
// leaves out the rhythm generator's mark.
bool PhraseInstance::RegenerationDue() const
{
    if ((def.flags & kPDefGenerated) == 0)
        return false;
    if ((def.flags & (kPDefRegenerate | kPDefRequestGeneration)) != 0)
        return true;
    return def.rhythmGenerator != nullptr && (def.rhythmGenerator->flags & PCF_DIRTY) != 0;
}

// Leaves parameters non-null on return. A caller's own object is kept as it is; otherwise the
// track's shared generationParameters are filled and used, and without a track the pointer goes to
// local. The caller must therefore keep local alive for as long as it uses parameters.
void PhraseInstance::PrepareParameters(controller_parameters*& parameters,
                                       controller_parameters& local, bool emptyWithoutTrack)
{
    if (parameters != nullptr)
        return;
    if (track != nullptr)
    {
        Song* song = track->GetSong();
        SongFragment* first = nullptr;
        SongFragment* last = nullptr;
        if (song != nullptr)
        {
            first = song->LocateNearestFragmentByTime(position, -1).first;
            // The last fragment is looked up half a beat before the end, so that one starting
            // right at the end is not taken. With position 1024 and length 1024 the lookup is at
            // 1920, not 2048.
            last = song->LocateFragmentByTime(position + Length() - 128, -1);
        }
        track->PrepareGenerationParameters(first, last, this);
        parameters = &track->generationParameters;
        return;
    }
    // GenerateRhythm asks for the object just as constructed; the two note-generating methods want
    // the defaults filled in.
    if (!emptyWithoutTrack)
        local.SetupAsDefault();
    parameters = &local;
}

// The rhythm just generated, brought to the phrase's length: a shorter one
// is stretched or repeated by the rhythm generator's own settings, a longer
// one cut (cutLonger, which also settles the rhythm's length and clears the
// pending mark).
void PhraseInstance::FitRhythm(bool cutLonger)
{
    PhraseController* rhythm = def.rhythmGenerator;
    if (rhythm == nullptr)
        return;
    // An instance without a length of its own falls back to the definition's length.
    const int target = Length() != 0 ? Length() : def.length;
    PhraseNoteList& notes = def.rhythmList;
    const int produced = notes.phraseLength;
    // Records what the generator really produced, before any stretching, repeating or cutting
    // changes the list.
    rhythm->output_length = produced;
    if (produced < target)
    {
        // With 512 ticks produced and a target of 1024, scaling spreads the rhythm over the full
        // 1024, while repeating fills the second 512 from the beginning, using the generator's own
        // random state for variation.
        if (rhythm->scale_to_fit)
            notes.ScaleRhythm(produced, target);
        else
            notes.RepeatBeginning(produced, target, rhythm->repeat_variation,
                                  rhythm->repeat_sequence, &rhythm->rhythm_rnd);
    }
    else if (produced > target && cutLonger)
    {
        notes.RepeatBeginning(target, target, 0, 0, nullptr);
    }
    // Without cutLonger the dirty mark survives, so a later Generate still sees the rhythm as
    // pending and does the full fit.
    if (cutLonger)
    {
        notes.phraseLength = target;
        rhythm->flags &= ~PCF_DIRTY;
    }
}

// On a drum track melodic generators give way to the "Dummy" generator's
// work (the rhythm on one note), unless they are made for drums.
void PhraseInstance::RunGenerator(controller_parameters* parameters, bool consultDrumFlag)
{
    PhraseController* generator = def.controller;
    if (generator == nullptr)
        return;
    const bool onDrums = track != nullptr && track->GetTrackType() == kTrackDrum;
    // The name decides first: the three exempt names run their own generator even on a drum track.
    // Off drum tracks dummy is false from the start and the flag test below has no effect.
    bool dummy =
        onDrums && !RunsOnDrumTracks(def.name) && !NameIs(def.name, "Percussion Generator");
    // Generate lets PCF_PERCUSSION exempt a generator from the dummy. GenerateForEditing passes
    // false, so there only the names count.
    if (dummy && consultDrumFlag && (generator->flags & PCF_PERCUSSION) != 0)
        dummy = false;
    if (dummy)
        dummy_generator_function(generator, this, parameters);
    else
        generator->Apply2(this, parameters);
}

// Leaves the instance's notes in renderedNotes, either copied from a ghost source or made from its
// own definition. A ghost returns before the regeneration step, so its own generator and rhythm
// generator do not run here.
void PhraseInstance::Generate(controller_parameters* parameters)
{
    ResetHighestLowestNote(false);

    // An instance that names itself as its source is treated as an ordinary phrase; otherwise it
    // would copy its own lists onto themselves and delete its curves before copying them.
    if (PhraseInstance* source = ghostSource; source != nullptr && source != this)
    {
        if (source->track == track)
        {
            // A ghost placed before its source on the same track would otherwise copy what an
            // earlier rendering left there. Seeding the source's rendered list from its definition
            // gives the copy below current notes.
            if (position < source->position)
                source->renderedNotes = source->def.noteList;
        }
        else if (source->track != nullptr && !source->track->renderedInPass)
        {
            // Rendered again once the source's track has been rendered.
            if (track != nullptr)
                track->deferredPhrases.AddItem(this);
            // Until then the ghost keeps the notes and curves it already has.
            return;
        }
        // Two kinds of ghost: one repeats the source's unrendered definition, the other its
        // rendered result. In the second case the octave doublings added by
        // ApplyChordVoicingDuplication are taken out of the rendered copy, so that voicing this
        // ghost does not double them again.
        if (ghostFollowsDefinition != 0)
        {
            def.noteList = source->def.noteList;
            renderedNotes = def.noteList;
        }
        else
        {
            def.noteList = source->renderedNotes;
            renderedNotes = source->renderedNotes;
            renderedNotes.RemoveDuplicatedVoicingNotes();
        }
        // The definition owns its curve list, so the old one is freed and the source's is cloned.
        // Sharing the pointer would let both instances delete the same list.
        delete def.ccCurves;
        def.ccCurves =
            source->def.ccCurves != nullptr ? new MIDICCCurveList(*source->def.ccCurves) : nullptr;
        def.noteList.ResetExpressionFlts();
        renderedNotes.ResetExpressionFlts();
        return;
    }

    if (RegenerationDue())
    {
        // A generated phrase without generator keeps its last rendering.
        if (def.controller == nullptr)
            return;
        // Declared outside the rhythm block because parameters may point to it through both
        // generator runs below.
        controller_parameters local;
        PrepareParameters(parameters, local, false);
        if (def.rhythmGenerator != nullptr)
        {
            // The rhythm comes first and is processed and fitted before the note generator runs,
            // so rhythmList already has its final length by then.
            def.rhythmGenerator->Apply2(this, parameters);
            def.rhythmProcessing.Apply(def.rhythmList);
            FitRhythm(true);
        }
        RunGenerator(parameters, true);
        if (def.noteList.phraseLength == 0)
            def.noteList.phraseLength = def.length;
        // Fresh notes have replaced any manual changes, so the mark set by ApplyEditing goes too.
        // kPDefRequestGeneration is not cleared here; while it stays set, each call generates
        // again.
        def.flags &= ~(kPDefRegenerate | kPDefEditedByHand);
    }

    renderedNotes = def.noteList;
    // Nothing may start at or after the end: it would sound in the next
    // phrase's time. A list without length (built by code, not read from a
    // record) ends where the instance does.
    const int end = renderedNotes.phraseLength > 0 ? renderedNotes.phraseLength : Length();
    // Only the last event is tested each time, which relies on the list being sorted by start.
    // With end 1024 and starts 0, 512, 1024 and 1100, the last two go and the loop stops at 512.
    while (!renderedNotes.IsEmpty() &&
           renderedNotes.EventAt(renderedNotes.CountEvents() - 1).start >= end)
        renderedNotes.RemoveEvent(renderedNotes.CountEvents() - 1);
}

// Fills editingNotes and leaves renderedNotes alone. It follows Generate's split into ghost,
// generated and plain phrases, but with its own rules for when to regenerate and how to fit the
// rhythm.
void PhraseInstance::GenerateForEditing(controller_parameters* parameters)
{
    ResetHighestLowestNote(true);

    if (PhraseInstance* source = ghostSource; source != nullptr && source != this)
    {
        // Only a source at or after this position is generated first; an earlier one is used with
        // the editing notes it has. Positions therefore never decrease along the recursion, and a
        // cycle can only go on among instances at the same position.
        if (source->position >= position && ghostEditingDepth < kMaxGhostRecursion)
        {
            ghostEditingDepth++;
            source->GenerateForEditing(parameters);
            ghostEditingDepth--;
        }
        // At the recursion limit this copies whatever the source holds at that moment.
        editingNotes = source->editingNotes;
        return;
    }

    if ((def.flags & kPDefGenerated) != 0)
    {
        // The rhythm generator's pending mark alone does not regenerate here.
        if ((def.flags & (kPDefRegenerate | kPDefRequestGeneration)) != 0 &&
            def.controller != nullptr)
        {
            controller_parameters local;
            PrepareParameters(parameters, local, false);
            if (def.rhythmGenerator != nullptr)
            {
                def.rhythmGenerator->Apply2(this, parameters);
                def.rhythmProcessing.Apply(def.rhythmList);
                // A rhythm longer than the phrase stays uncut here, and its pending mark is kept
                // for Generate.
                FitRhythm(false);
            }
            RunGenerator(parameters, false);
            // The edited-by-hand mark is left in place here, unlike in Generate.
            def.flags &= ~kPDefRegenerate;
        }
        editingNotes = def.noteList;
    }
    else
    {
        editingNotes = def.noteList;
        // Open notes get their lengths in the working copy only; the definition keeps them at -1
        // until ApplyEditing commits the copy.
        GiveLengthsToOpenNotes(editingNotes);
    }

    for (PhraseNoteEvent& note : editingNotes.events)
        note.renderedNote = -1000;
    // A note list without a length of its own has the definition's, as in
    // Generate; cutting at 0 would empty the editor of a phrase that plays.
    if (editingNotes.phraseLength == 0)
        editingNotes.phraseLength = def.length;
    editingNotes.RemoveNotesAfter(editingNotes.phraseLength);
}

// Turns the rhythm itself into a note list, in this definition or in target. The generator writes
// to this instance's rhythmList in either case, even when the result is meant for another
// definition.
void PhraseInstance::GenerateRhythm(controller_parameters* parameters, PhraseDef* target,
                                    bool applyProcessing)
{
    PhraseController* rhythm = def.rhythmGenerator;
    if (rhythm == nullptr)
        return;
    controller_parameters local;
    PrepareParameters(parameters, local, true);
    rhythm->Apply2(this, parameters);
    rhythm->output_length = def.rhythmList.phraseLength;

    PhraseDef* chosen = target != nullptr ? target : &def;
    // The copy is made after generation, so target receives the new rhythm, and before processing,
    // so with a separate target this definition's rhythmList stays unprocessed.
    if (chosen != &def)
        chosen->SetTo(&def, true);
    if (applyProcessing)
        chosen->rhythmProcessing.Apply(chosen->rhythmList);
    chosen->noteList = chosen->rhythmList;
}

PhraseController* PhraseInstance::VariationAt(int index) const
{
    if (index < 0 || index >= variations.CountItems())
        return nullptr;
    return variations.ItemAt(index);
}

// Stores a copy of its own, so the caller keeps ownership of controller. The returned pointer
// belongs to the instance and dies when the variation is removed.
PhraseController* PhraseInstance::AddVariation(PhraseController* controller, int index)
{
    if (controller == nullptr)
        return nullptr;
    PhraseController* copy = new PhraseController(*controller);
    variations.AddItem(copy, index);
    // The first row of such a variation holds the id of the track it follows. It is set for the
    // song this copy lands in, replacing the id brought along from the original; if no usable
    // rhythm track is found, the old value stays.
    if ((copy->flags & PCF_FOLLOWS_TRACK) != 0 && track != nullptr && track->GetSong() != nullptr)
    {
        Track* rhythmTrack = track->GetSong()->FindFirstUsableRhythmTrack(track);
        if (rhythmTrack != nullptr && copy->CountRows() > 0)
            copy->SetValue(0, static_cast<float>(rhythmTrack->id));
    }
    return copy;
}

// Deletes the variation, so pointers obtained from AddVariation or VariationAt must not be used
// afterwards.
void PhraseInstance::RemoveVariation(int index)
{
    if (index < 0 || index >= variations.CountItems())
        return;
    PhraseController* variation = variations.RemoveItem(index);
    delete variation;
}

// The index is a first guess. If the variation there has another name, the first one in the list
// with the right name is removed instead, and at most one goes per call.
void PhraseInstance::RemoveVariation(const char* name, int index)
{
    if (name == nullptr)
        return;
    PhraseController* atIndex = VariationAt(index);
    if (atIndex != nullptr && atIndex->Name() == name)
    {
        RemoveVariation(index);
        return;
    }
    for (int i = 0; i < variations.CountItems(); i++)
    {
        PhraseController* variation = variations.ItemAt(i);
        if (variation != nullptr && variation->Name() == name)
        {
            RemoveVariation(i);
            return;
        }
    }
}

void PhraseInstance::MoveUpVariation(int index)
{
    if (index < 1 || index >= variations.CountItems())
        return;
    PhraseController* variation = variations.RemoveItem(index);
    variations.AddItem(variation, index - 1);
}

void PhraseInstance::MoveDownVariation(int index)
{
    if (index < 0 || index >= variations.CountItems())
        return;
    PhraseController* variation = variations.RemoveItem(index);
    // After the removal the next neighbour has moved down to index, so index + 1 is the place
    // behind it: moving 0 in A B C gives B A C.
    variations.AddItem(variation, index + 1);
}

void PhraseInstance::RemoveAllVariations()
{
    DeleteVariations();
}

bool PhraseInstance::AnyVariationsRequireNextPhrase() const
{
    for (int i = 0; i < variations.CountItems(); i++)
    {
        const PhraseController* variation = variations.ItemAt(i);
        if (variation != nullptr && (variation->flags & PCF_NEEDS_NEXT_PHRASE) != 0)
            return true;
    }
    return false;
}

// Runs the variations in list order, so moving one up or down can change the result. Those marked
// PCF_AFTER_RENDERING wait for ApplyVariationsAfterRendering; between them the two methods cover
// each variation once.
void PhraseInstance::ApplyVariations(controller_parameters* parameters)
{
    for (int i = 0; i < variations.CountItems(); i++)
    {
        PhraseController* variation = variations.ItemAt(i);
        if (variation != nullptr && (variation->flags & PCF_AFTER_RENDERING) == 0)
            variation->Apply2(this, parameters);
    }
}

void PhraseInstance::ApplyVariationsAfterRendering(controller_parameters* parameters)
{
    for (int i = 0; i < variations.CountItems(); i++)
    {
        PhraseController* variation = variations.ItemAt(i);
        if (variation != nullptr && (variation->flags & PCF_AFTER_RENDERING) != 0)
            variation->Apply2(this, parameters);
    }
}

void PhraseInstance::ApplyExpression(bool flag)
{
    apply_expression_for_phrase(this, flag);
}

void PhraseInstance::ApplyChordVoicingDuplication(BasicChord& chord)
{
    const int n = chord.noteCount;
    if (n <= 0 || renderedNotes.IsEmpty())
        return;
    bool added = false;
    // Taken before the loop so that the copies added below are not doubled in turn.
    const int count = renderedNotes.CountEvents();
    for (int i = 0; i < count; i++)
    {
        // Read afresh: adding may move the list.
        if ((renderedNotes.EventAt(i).flags & kNoteChord) == 0 ||
            renderedNotes.EventAt(i).renderedNote == -1000)
            continue;
        const int v = renderedNotes.EventAt(i).noteValue;
        // Maps any note value to a note of the chord. The added multiple of n keeps the remainder
        // from going negative: with three notes, 4 gives 1 and -1 gives 359 % 3 = 2, the top note.
        const int index = v >= 0 ? v % n : (v + 120 * n) % n;
        int offsets[32];
        const int doublings = chord.GetDuplicatedOctavesForChordNote(index, offsets);
        for (int k = 0; k < doublings && k < 32; k++)
        {
            PhraseNoteEvent copy(renderedNotes.EventAt(i));
            copy.octave = static_cast<signed char>(copy.octave + offsets[k]);
            // The mark is what lets Generate strip these doublings from a ghost's copy.
            copy.flags |= kNoteDuplicatedVoicing;
            renderedNotes.AddEvent(copy);
            added = true;
        }
    }
    // Sorting waits until the loop is done, because reordering inside it would make index i point
    // at other notes.
    if (added)
        renderedNotes.SortEvents();
}

// Bakes the last rendering into a plain definition: the rendered notes become the note list, then
// the generators and variations that made them are dropped. It uses renderedNotes as they stand,
// so they must be up to date before the call.
void PhraseInstance::RenderWithVariations(bool force)
{
    def.noteList = renderedNotes;
    def.noteList.RevertTrackTransposition(variationTransposition[0], variationTransposition[1],
                                          variationTransposition[2]);
    def.flags &= ~(kPDefWithRhythmGenerator | kPDefGenerated | kPDefRenderLast |
                   kPDefRenderLastCompanion | kPDefEnvelopeTranspose | kPDefRouting);
    def.name = "Rendered";
    def.noteList.RemoveEventsWithInvalidRenderedNotes();
    def.noteList.ClearAbsoluteNotesFlags();
    def.noteList.ResetExpressionFlts();
    def.noteList.RemoveGeneratedFromAllEvents();
    length = def.noteList.phraseLength;
    def.length = def.noteList.phraseLength;
    // With both generators gone and kPDefGenerated cleared, RegenerationDue returns false, and the
    // baked notes are not overwritten by a new generation.
    delete def.controller;
    def.controller = nullptr;
    delete def.rhythmGenerator;
    def.rhythmGenerator = nullptr;

    // Only the first Transpose variation is applied to the baked notes. This has to happen before
    // the whole list is deleted.
    for (int i = 0; i < variations.CountItems(); i++)
    {
        PhraseController* variation = variations.ItemAt(i);
        if (variation != nullptr && variation->Name() == "Transpose")
        {
            variation->Apply2(this, nullptr);
            break;
        }
    }
    DeleteVariations();

    // This test reads voicingKind and voicingMode, so it must come before both are reset below.
    if (force || (global_default_voicing_apply_on_chord == 1 && voicingMode == 0 &&
                  (voicingKind == 1 || voicingKind == 2)))
        EncodeChordNotesAgainstSong(force);

    voicingKind = 0;
    voicingMode = 0;
    duplicateNotes = global_default_voicing_apply_on_chord;

    // One absolute note is enough to drop the instance's transposition. Without any, the
    // transposition stays and the track is not invalidated here.
    for (const PhraseNoteEvent& note : def.noteList.events)
    {
        if ((note.flags & kNoteAbsolute) != 0)
        {
            transposition = 0;
            if (track != nullptr)
                track->InvalidatePhrase(this, true);
            break;
        }
    }
}

// Gives every baked chord note the chord index, scale steps and octave that
// render to the pitch it sounded at, against the chord in force at its start.
void PhraseInstance::EncodeChordNotesAgainstSong(bool force)
{
    Song* song = track != nullptr ? track->GetSong() : nullptr;
    if (song != nullptr)
    {
        for (PhraseNoteEvent& note : def.noteList.events)
        {
            if ((note.flags & kNoteChord) == 0)
                continue;
            SongFragment* fragment =
                song->LocateNearestFragmentByTime(position + note.start, -1).first;
            // A new chord for each note, because the extensions added below must not carry over to
            // the next note's chord.
            BasicChord chord;
            Scale scaleStorage;
            Scale* scale = nullptr;
            // The song's chord without the instance's own voicing.
            voicingKind = 0;
            track->GetChordAndScaleForRendering(chord, &scale, fragment, this, &scaleStorage);
            // The trial renderings below run with voicing kind 2, whatever it was before;
            // RenderWithVariations sets it to 0 once this method returns.
            voicingKind = 2;
            if (scale == nullptr)
                continue;
            // Kept from before the extensions are added, so that an index below it still means one
            // of the chord's own notes.
            const int chordNotes = chord.noteCount;
            for (int extension : {7, 9, 11, 13})
            {
                if (!chord.HasExtensionNote(extension, nullptr))
                    chord.SetExtensionNote(extension, true, scale);
            }
            chord.RenderNotes(scale);

            // Trials change only this copy. A note for which no combination fits keeps its old
            // encoding.
            PhraseNoteEvent copy(note);
            bool matched = false;
            for (int i = 0; i < chord.renderedCount && !matched; i++)
            {
                const int pitch = chord.renderedNotes[i];
                if (pitch < 0 || pitch > 127)
                    continue;
                copy.noteValue = static_cast<signed char>(i);
                matched = MatchOctave(copy, note.renderedNote, true);
                if (matched || i < chordNotes)
                    continue;
                // An added extension that did not match directly is tried as scale steps above the
                // chord's last own note. With three own notes, a failed index 3 becomes note value
                // 2 with 0 to 6 steps, each tried in all octaves.
                copy.noteValue = static_cast<signed char>(chordNotes - 1);
                for (int steps = 0; steps <= 6 && !matched; steps++)
                {
                    copy.scaleSteps = static_cast<signed char>(steps);
                    matched = MatchOctave(copy, note.renderedNote, false);
                }
            }
            if (matched)
            {
                note.noteValue = copy.noteValue;
                note.scaleSteps = copy.scaleSteps;
                note.octave = copy.octave;
            }
        }
    }
    // Runs even without a track or song: a forced bake also releases the scale lock set by Lock.
    if (force)
        lockToScaleMode = 0;
}

// The first octave from -6 to 3 at which the note renders to pitch.
bool PhraseInstance::MatchOctave(PhraseNoteEvent& note, int pitch, bool withExtensions)
{
    for (int octave = -6; octave <= 3; octave++)
    {
        note.octave = static_cast<signed char>(octave);
        const short rendered = withExtensions ? RenderSingleEventAdd7_9_11_13(&note, false)
                                              : RenderSingleEvent(&note, false);
        if (rendered == pitch)
            return true;
    }
    return false;
}

void PhraseInstance::ConvertToNonGenerator()
{
    if ((def.flags & kPDefGenerated) != 0)
    {
        // For such a phrase the rendered notes, not the definition's, are the ones to keep. They
        // are taken over before the definition is converted.
        if ((def.flags & kPDefRenderLast) != 0)
        {
            def.flags &= ~(kPDefRenderLast | kPDefRenderLastCompanion);
            def.noteList = renderedNotes;
        }
        ResetLocalHistory();
    }
    def.ConvertToNonGenerator2();
}

void PhraseInstance::MakeRhythmGeneratorDirty()
{
    // For a generated phrase this makes the next Generate run both the rhythm and the note
    // generator.
    if (def.rhythmGenerator != nullptr)
        def.rhythmGenerator->flags |= PCF_DIRTY;
    if (track != nullptr)
        track->InvalidatePhrase(this, true);
}

// Creates the definition's curve list on first use and returns null if that fails. With first set,
// the curve is asked for at index 0.
MIDICCCurve* PhraseInstance::AddMIDIController(midicc cc, bool first)
{
    if (def.ccCurves == nullptr)
    {
        def.ccCurves = new (std::nothrow) MIDICCCurveList();
        if (def.ccCurves == nullptr)
            return nullptr;
    }
    return def.ccCurves->AddCC(cc, 1, false, first ? 0 : -1);
}

namespace
{
// The selected phrases of the track when this one is among them, else null.
TList<PhraseInstance*>* SelectedPhrasesOf(PhraseInstance* instance)
{
    // The caller owns the returned list but not the phrases in it; the methods below hold it in a
    // unique_ptr so that it is freed on each way out.
    if (!instance->selected || instance->track == nullptr)
        return nullptr;
    return instance->track->ListOfSelectedPhrases();
}
} // namespace

void PhraseInstance::EnableAutoGeneration(bool on)
{
    if (std::unique_ptr<TList<PhraseInstance*>> list{SelectedPhrasesOf(this)})
    {
        for (int i = 0; i < list->CountItems(); i++)
        {
            PhraseInstance* phrase = list->ItemAt(i);
            if (phrase != nullptr)
                phrase->flags = on ? (phrase->flags | 0x80u) : (phrase->flags & ~0x80u);
        }
        // One invalidation of the whole track covers the entire selection.
        track->InvalidatePhrases(0, Track::kWholeTrackEnd, true);
        return;
    }
    flags = on ? (flags | 0x80u) : (flags & ~0x80u);
}

void PhraseInstance::Mute(bool on)
{
    if (std::unique_ptr<TList<PhraseInstance*>> list{SelectedPhrasesOf(this)})
    {
        for (int i = 0; i < list->CountItems(); i++)
        {
            if (PhraseInstance* phrase = list->ItemAt(i))
                phrase->muted = on ? 1 : 0;
        }
        track->InvalidatePhrases(0, Track::kWholeTrackEnd, true);
        return;
    }
    // Reached when this phrase is selected but no list could be had, for instance without a track.
    // The value is then set with no invalidation.
    if (selected)
    {
        muted = on ? 1 : 0;
        return;
    }
    // Setting the state it already has does nothing, which spares the track a needless
    // invalidation.
    if ((muted != 0) != on)
    {
        muted = on ? 1 : 0;
        if (track != nullptr)
            track->InvalidatePhrase(this, true);
    }
}

// Follows the same three cases as Mute, but on lockToScaleMode: the whole selection, a selected
// phrase without a list, and a single phrase that invalidates its track only on a real change.
void PhraseInstance::Lock(bool on)
{
    if (std::unique_ptr<TList<PhraseInstance*>> list{SelectedPhrasesOf(this)})
    {
        for (int i = 0; i < list->CountItems(); i++)
        {
            if (PhraseInstance* phrase = list->ItemAt(i))
                phrase->lockToScaleMode = on ? 1 : 0;
        }
        track->InvalidatePhrases(0, Track::kWholeTrackEnd, true);
        return;
    }
    if (selected)
    {
        lockToScaleMode = on ? 1 : 0;
        return;
    }
    if ((lockToScaleMode != 0) != on)
    {
        lockToScaleMode = on ? 1 : 0;
        if (track != nullptr)
            track->InvalidatePhrase(this, true);
    }
}
