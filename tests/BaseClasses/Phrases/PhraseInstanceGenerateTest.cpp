/*
 * Checks how a phrase instance turns its definition into notes, for playback and for editing, and
 * how variations and switches act on it. Most tests build a PhraseDef by hand, construct a
 * PhraseInstance from it, call Generate or GenerateForEditing and then read renderedNotes or
 * editingNotes. The helpers supply work functions with predictable output: a fixed note, or an
 * entry in the shared trace ran, which has to be cleared before each measured call. Later tests
 * place instances on a Track, and where chords or a rhythm track matter on a Song, because drum
 * rules, selection and chord rendering depend on them.
 */
#include "PhraseInstance.h"

#include "BasicChord.h"
#include "PhraseController.h"
#include "SmallGenerators.h"
#include "Song.h"
#include "SongFragment.h"
#include "Track.h"
#include "controller_parameters.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

// A rhythm of notes of 128 ticks every 128 ticks over length.
PhraseNoteList Rhythm(int length)
{
    // The second argument is the grid, so Rhythm(512) holds notes at 0, 128, 256 and 384, and
    // Rhythm(1024) holds eight.
    return PhraseNoteList(length, 128);
}

// A generated definition of 1024 ticks: the "Dummy" generator (the rhythm
// on middle C) after a manual rhythm generator holding rhythm.
PhraseDef RhythmDefinition(int rhythmLength, bool stretch, uint32_t extraFlags)
{
    // The note list of the definition stays empty here, so notes found later in an instance must
    // come from its generators or its rendering.
    PhraseDef def;
    def.name = "Dummy";
    def.length = 1024;
    def.flags = kPDefGenerated | kPDefWithRhythmGenerator | extraFlags;
    def.controller = new PhraseController();
    InitializeDummyGenerator(def.controller);
    PhraseNoteList rhythm = Rhythm(rhythmLength);
    def.rhythmGenerator = PhraseController::CreateManualRhythmGenerator(&rhythm);
    // The rhythm's own length is kept apart from the 1024 ticks of the definition. The difference
    // between the two is what forces a repeat, a stretch or a cut.
    def.rhythmGenerator->rhythm_length = rhythmLength;
    def.rhythmGenerator->scale_to_fit = stretch;
    return def;
}

// Keeps the order of the list and does not sort, so a comparison with the result also checks that
// notes are stored by start.
std::vector<int> Starts(const PhraseNoteList& list)
{
    std::vector<int> starts;
    for (const PhraseNoteEvent& note : list.events)
        starts.push_back(note.start);
    return starts;
}

// Work functions that leave a trace of which controller ran, in order.
std::vector<std::string> ran;

// Ignores the instance and the parameters, so it works with a null parameter bag. The trace is
// global and grows across calls and tests, hence the clear before each measurement.
void RecordingWork(PhraseController* c, PhraseInstance*, controller_parameters*)
{
    ran.push_back(c->name.String());
}

// A melodic generator: one note 72 over the phrase.
void MelodyWork(PhraseController*, PhraseInstance* instance, controller_parameters*)
{
    // Emptying the list with the instance's length also gives the list that length; a test below
    // reads 1024 back from phraseLength.
    instance->def.noteList.MakeEmpty(instance->Length());
    PhraseNoteEvent note(0, 256, 72, 100);
    // An absolute note needs no chord or scale to find its pitch, so 72 comes out the same with or
    // without a song.
    note.flags = kNoteAbsolute;
    instance->def.noteList.events.AddItem(note);
}

// The caller owns the result. AddVariation stores a copy of its own, so the tests delete this
// object right after adding it.
PhraseController* Named(const char* name, uint32_t flags)
{
    auto* c = new PhraseController();
    c->name = name;
    c->flags = flags;
    c->work = RecordingWork;
    return c;
}

} // namespace

// A rhythm shorter than the phrase is repeated, or stretched if scale_to_fit is set. A longer one
// is cut at the phrase end in both modes, so stretching never shrinks.
TEST(PhraseInstanceGenerate, RhythmIsRepeatedStretchedOrCutToTheLength)
{
    struct Case
    {
        int rhythmLength;
        bool stretch;
        std::vector<int> starts;
        int noteLength;
    };
    // Stretching 512 to 1024 doubles everything: starts 0, 128, 256, 384 become 0, 256, 512, 768
    // and each note lasts 256. The 2048 rhythm has 16 notes, of which the eight from 1024 on are
    // dropped, whatever the stretch setting.
    const Case cases[] = {
        {512, false, {0, 128, 256, 384, 512, 640, 768, 896}, 128},
        {512, true, {0, 256, 512, 768}, 256},
        {2048, false, {0, 128, 256, 384, 512, 640, 768, 896}, 128},
        {2048, true, {0, 128, 256, 384, 512, 640, 768, 896}, 128},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.rhythmLength << (c.stretch ? " stretch" : " repeat"));
        PhraseDef def = RhythmDefinition(c.rhythmLength, c.stretch, kPDefRegenerate);
        PhraseInstance instance(&def);
        instance.Generate(nullptr);
        EXPECT_EQ(Starts(instance.def.rhythmList), c.starts);
        EXPECT_EQ(instance.def.rhythmList.phraseLength, 1024);
        // The generator reports the length of the rhythm it produced, before it was fitted to the
        // phrase: 512 or 2048, not 1024.
        EXPECT_EQ(instance.def.rhythmGenerator->output_length, c.rhythmLength);
        EXPECT_EQ(Starts(instance.renderedNotes), c.starts);
        // Stops this test on an empty rendering, because the next line reads the first event.
        ASSERT_FALSE(instance.renderedNotes.IsEmpty());
        EXPECT_EQ(instance.renderedNotes.EventAt(0).length, c.noteLength);
        // The request mark is cleared once generation has run, otherwise each later call would
        // generate again.
        EXPECT_EQ(instance.def.flags & kPDefRegenerate, 0u);
    }
}

// A dirty rhythm generator alone is enough reason to regenerate for playback, but not for editing.
TEST(PhraseInstanceGenerate, PendingRhythmGeneratorRegeneratesOnlyForPlayback)
{
    PhraseDef def = RhythmDefinition(512, false, 0);
    // The definition itself carries no regenerate mark, so this flag is the only thing that can
    // trigger generation.
    def.rhythmGenerator->flags |= PCF_DIRTY;

    PhraseInstance editing(&def);
    editing.GenerateForEditing(nullptr);
    EXPECT_TRUE(editing.editingNotes.IsEmpty());
    // Editing leaves the mark in place, so the pending change is still there for the next playback
    // run.
    EXPECT_NE(editing.def.rhythmGenerator->flags & PCF_DIRTY, 0u);

    PhraseInstance playback(&def);
    playback.Generate(nullptr);
    // The four notes of the 512 rhythm are repeated once to fill 1024 ticks, which gives eight.
    EXPECT_EQ(playback.renderedNotes.CountEvents(), 8);
    EXPECT_EQ(playback.def.rhythmGenerator->flags & PCF_DIRTY, 0u);

    // Editing regenerates for the definition's own marks, without cutting a
    // longer rhythm.
    PhraseDef marked = RhythmDefinition(2048, false, kPDefRequestGeneration);
    PhraseInstance editor(&marked);
    editor.GenerateForEditing(nullptr);
    EXPECT_EQ(editor.def.rhythmList.phraseLength, 2048);
    // 2048 / 128 = 16: all notes are there, including those that playback would cut at 1024.
    EXPECT_EQ(editor.editingNotes.CountEvents(), 16);
    // Editing notes have no rendered pitch. They carry -1000, the value that also marks a note as
    // not played in the baking and voicing tests below.
    for (const PhraseNoteEvent& note : editor.editingNotes.events)
        EXPECT_EQ(note.renderedNote, -1000);
}

// The limit applies to the start of a note, not its end: 1023 stays although 1023 + 64 reaches
// past the phrase, while 1024 itself is already outside.
TEST(PhraseInstanceGenerate, NoRenderedNoteStartsAtOrAfterTheLength)
{
    PhraseDef def;
    def.length = 1024;
    def.noteList.phraseLength = 1024;
    for (int start : {0, 1023, 1024, 1500})
        def.noteList.events.AddItem(PhraseNoteEvent(start, 64, 60, 100));
    PhraseInstance instance(&def);
    instance.Generate(nullptr);
    EXPECT_EQ(Starts(instance.renderedNotes), (std::vector<int>{0, 1023}));
    // The highest note lies below the lowest, which is an empty range. Generate leaves it so even
    // though two notes were rendered.
    EXPECT_EQ(instance.playbackHighestNote, -256);
    EXPECT_EQ(instance.playbackLowestNote, 256);

    // A list without length ends with the instance, not at 0.
    def.noteList.phraseLength = 0;
    PhraseInstance unsized(&def);
    unsized.Generate(nullptr);
    EXPECT_EQ(Starts(unsized.renderedNotes), (std::vector<int>{0, 1023}));
}

// The flags promise a generator but the controller is null. Generate then touches nothing: the old
// note at 256 stays, the defined note at 0 does not replace it, and the request mark remains set.
TEST(PhraseInstanceGenerate, GeneratedWithoutGeneratorKeepsItsRendering)
{
    PhraseDef def;
    def.length = 1024;
    def.flags = kPDefGenerated | kPDefRegenerate;
    def.noteList.phraseLength = 1024;
    def.noteList.events.AddItem(PhraseNoteEvent(0, 64, 60, 100));
    PhraseInstance instance(&def);
    instance.renderedNotes.events.AddItem(PhraseNoteEvent(256, 64, 67, 100));
    instance.Generate(nullptr);
    EXPECT_EQ(Starts(instance.renderedNotes), (std::vector<int>{256}));
    EXPECT_NE(instance.def.flags & kPDefRegenerate, 0u);
}

// Covers an instance with neither a track nor a parameter bag: the generator must still run, and
// its note must reach the rendering.
TEST(PhraseInstanceGenerate, GeneratorRunsWithDefaultParametersWithoutTrack)
{
    PhraseDef def;
    def.name = "Melody Generator";
    def.length = 1024;
    // The mark for hand edits is set on purpose: regeneration replaces the edited notes, so the
    // mark has to go together with the request.
    def.flags = kPDefGenerated | kPDefRegenerate | kPDefEditedByHand;
    def.controller = new PhraseController();
    def.controller->name = "Melody Generator";
    def.controller->work = MelodyWork;
    PhraseInstance instance(&def);
    instance.Generate(nullptr);
    ASSERT_EQ(instance.renderedNotes.CountEvents(), 1);
    EXPECT_EQ(instance.renderedNotes.EventAt(0).noteValue, 72);
    EXPECT_EQ(instance.def.noteList.phraseLength, 1024);
    EXPECT_EQ(instance.def.flags & (kPDefRegenerate | kPDefEditedByHand), 0u);
}

// The source holds different pitches in its definition (60) and its rendering (62, plus a voicing
// copy at 72), so the pitch a ghost ends up with tells which list it was taken from.
TEST(PhraseInstanceGenerate, GhostsTakeTheirSourcesNotes)
{
    PhraseDef def;
    def.length = 1024;
    def.noteList.phraseLength = 1024;
    def.noteList.events.AddItem(PhraseNoteEvent(0, 64, 60, 100));
    PhraseInstance source(&def);
    source.position = 1024;
    PhraseNoteEvent voiced(0, 64, 72, 100);
    voiced.flags |= kNoteDuplicatedVoicing;
    source.renderedNotes.events.AddItem(PhraseNoteEvent(0, 64, 62, 100));
    source.renderedNotes.events.AddItem(voiced);

    PhraseInstance follower(nullptr);
    follower.ghostSource = &source;
    // This ghost lies after its source at 1024, so it can take the source's rendering as it
    // stands.
    follower.position = 4096;
    follower.Generate(nullptr);
    EXPECT_EQ(follower.renderedNotes.CountEvents(), 1); // the voicing copy goes
    // The source defines one note but has rendered two. The count of two shows that the ghost's
    // own definition received the rendering, voicing copy included; the copy is left out only from
    // renderedNotes.
    EXPECT_EQ(follower.def.noteList.CountEvents(), 2);

    // With this switch the ghost reads the source's definition, so it gets 60 instead of the
    // rendered 62.
    follower.ghostFollowsDefinition = 1;
    follower.Generate(nullptr);
    ASSERT_EQ(follower.renderedNotes.CountEvents(), 1);
    EXPECT_EQ(follower.renderedNotes.EventAt(0).noteValue, 60);

    // A ghost before its source on the same track refreshes the source.
    follower.ghostFollowsDefinition = 0;
    // Position 0 is before the source at 1024. The source's rendering cannot be relied on yet, so
    // it is generated again: the hand-placed 62 and 72 give way to the defined 60.
    follower.position = 0;
    follower.Generate(nullptr);
    EXPECT_EQ(source.renderedNotes.CountEvents(), 1);
    EXPECT_EQ(source.renderedNotes.EventAt(0).noteValue, 60);
}

// Two instances name each other as source. Following the chain has to stop by itself, since
// nothing in the data ends it; as neither instance has notes, the result is empty.
TEST(PhraseInstanceGenerate, GhostCycleForEditingEnds)
{
    PhraseInstance a(nullptr);
    PhraseInstance b(nullptr);
    a.ghostSource = &b;
    b.ghostSource = &a;
    a.GenerateForEditing(nullptr);
    EXPECT_TRUE(a.editingNotes.IsEmpty());
}

// A length of -1 leaves the end of a note open. It is closed at the next later start, or at the
// phrase end when no note follows.
TEST(PhraseInstanceGenerate, PlainNotesForEditingGetLengths)
{
    PhraseDef def;
    def.length = 1024;
    def.noteList.phraseLength = 1024;
    def.noteList.events.AddItem(PhraseNoteEvent(0, -1, 60, 100));
    def.noteList.events.AddItem(PhraseNoteEvent(0, 100, 64, 100));
    def.noteList.events.AddItem(PhraseNoteEvent(384, -1, 67, 100));
    def.noteList.events.AddItem(PhraseNoteEvent(2000, 64, 67, 100));
    PhraseInstance instance(&def);
    instance.GenerateForEditing(nullptr);
    ASSERT_EQ(instance.editingNotes.CountEvents(), 3);
    // The second note also starts at 0 and therefore does not end the first one; the next later
    // start is 384, so the length is 384 - 0.
    EXPECT_EQ(instance.editingNotes.EventAt(0).length, 384);
    // No note inside the phrase follows this one, so it runs to the end: 1024 - 384 = 640. The
    // note at 2000 is outside and was dropped, so it does not count as a successor.
    EXPECT_EQ(instance.editingNotes.EventAt(2).length, 640);
    for (const PhraseNoteEvent& note : instance.editingNotes.events)
    {
        EXPECT_GT(note.length, 0);
        EXPECT_EQ(note.renderedNote, -1000);
    }
}

// The list has no length of its own here, so the definition's 1024 is the limit. The note that
// starts exactly there is dropped, as in playback.
TEST(PhraseInstanceGenerate, EditingNotesOfAListWithoutLengthAreCutAtTheDefinitionLength)
{
    PhraseDef def;
    def.length = 1024;
    def.noteList.events.AddItem(PhraseNoteEvent(0, 128, 60, 100));
    def.noteList.events.AddItem(PhraseNoteEvent(512, 128, 64, 100));
    def.noteList.events.AddItem(PhraseNoteEvent(1024, 128, 67, 100));
    PhraseInstance instance(&def);
    instance.GenerateForEditing(nullptr);
    ASSERT_EQ(instance.editingNotes.CountEvents(), 2);
    EXPECT_EQ(instance.editingNotes.EventAt(1).start, 512);
}

// GenerateRhythm can write into a definition other than the instance's own and takes the name and
// a rhythm generator along.
TEST(PhraseInstanceGenerate, GenerateRhythmIntoAnotherDefinition)
{
    PhraseDef def = RhythmDefinition(512, false, 0);
    PhraseInstance instance(&def);
    PhraseDef target;
    instance.GenerateRhythm(nullptr, &target, true);
    EXPECT_STREQ(target.name.String(), "Dummy");
    EXPECT_NE(target.rhythmGenerator, nullptr);
    // Four notes only: the rhythm arrives in its own length of 512 and is not repeated to 1024,
    // unlike in Generate.
    EXPECT_EQ(Starts(target.noteList), (std::vector<int>{0, 128, 256, 384}));
    EXPECT_EQ(instance.def.rhythmGenerator->output_length, 512);

    PhraseInstance none(nullptr);
    // With no target and no rhythm generator there is nothing to do, and the call must leave the
    // instance empty.
    none.GenerateRhythm(nullptr, nullptr, false);
    EXPECT_TRUE(none.def.noteList.IsEmpty());
}

// Walks one list through adding, removing and moving. Index -1 appends, other indexes insert, and
// an index or name that matches nothing leaves the list unchanged.
TEST(PhraseInstanceGenerate, VariationListOperations)
{
    PhraseInstance instance(nullptr);
    const char* names[] = {"Humanize", "Swing", "Accent", "Quantize"};
    for (const char* name : names)
    {
        PhraseController* source = Named(name, 0);
        PhraseController* copy = instance.AddVariation(source, -1);
        // The list keeps a separate object, which is why the source may be deleted at once.
        EXPECT_NE(copy, source);
        delete source;
    }

    instance.RemoveVariation("Swing", 3); // not at 3: the first one, at 1
    ASSERT_EQ(instance.CountVariations(), 3);
    EXPECT_STREQ(instance.VariationAt(1)->name.String(), "Accent");
    EXPECT_STREQ(instance.VariationAt(2)->name.String(), "Quantize");
    // Here index and name agree, so exactly this entry goes. The next three calls match nothing,
    // and Humanize and Accent remain.
    instance.RemoveVariation("Quantize", 2);
    instance.RemoveVariation("Missing", 0);
    instance.RemoveVariation(7);
    instance.RemoveVariation(-1);
    ASSERT_EQ(instance.CountVariations(), 2);

    PhraseController* last = Named("Quantize", 0);
    instance.AddVariation(last, 0);
    delete last;
    // Quantize, Humanize, Accent
    instance.MoveDownVariation(2); // the last stays last
    EXPECT_STREQ(instance.VariationAt(2)->name.String(), "Accent");
    // Swaps with the entry below: Humanize, Quantize, Accent.
    instance.MoveDownVariation(0);
    EXPECT_STREQ(instance.VariationAt(1)->name.String(), "Quantize");
    // Swaps with the entry above: Humanize, Accent, Quantize. The following move of entry 0 has no
    // entry above it and does nothing.
    instance.MoveUpVariation(2);
    instance.MoveUpVariation(0);
    EXPECT_STREQ(instance.VariationAt(0)->name.String(), "Humanize");
    EXPECT_STREQ(instance.VariationAt(1)->name.String(), "Accent");
    EXPECT_EQ(instance.VariationAt(3), nullptr);
    EXPECT_EQ(instance.VariationAt(-1), nullptr);

    EXPECT_FALSE(instance.AnyVariationsRequireNextPhrase());
    // One variation with this flag is enough to make the whole instance depend on the next phrase.
    PhraseController* connect = Named("Connect", PCF_NEEDS_NEXT_PHRASE);
    instance.AddVariation(connect, -1);
    delete connect;
    EXPECT_TRUE(instance.AnyVariationsRequireNextPhrase());
    instance.RemoveAllVariations();
    EXPECT_EQ(instance.CountVariations(), 0);
}

// The two passes split the list by flag and keep its order. A muted variation runs in neither
// pass.
TEST(PhraseInstanceGenerate, VariationsRunBeforeOrAfterRendering)
{
    PhraseInstance instance(nullptr);
    // The braced list has a single element type, so the flag constants must have the same unsigned
    // type as 0u or the loop does not compile.
    for (auto [name, flags] : {std::pair{"A", 0u}, std::pair{"Late", PCF_AFTER_RENDERING},
                               std::pair{"B", 0u}, std::pair{"Off", PCF_MUTED}})
    {
        PhraseController* c = Named(name, flags);
        instance.AddVariation(c, -1);
        delete c;
    }
    ran.clear();
    instance.ApplyVariations(nullptr);
    EXPECT_EQ(ran, (std::vector<std::string>{"A", "B"}));
    ran.clear();
    instance.ApplyVariationsAfterRendering(nullptr);
    EXPECT_EQ(ran, (std::vector<std::string>{"Late"}));
}

// Baking writes the rendering into the definition, removes generators and variations and resets
// the settings that would otherwise change the baked notes a second time.
TEST(PhraseInstanceGenerate, RenderWithVariationsBakesAPlainPhrase)
{
    PhraseDef def = RhythmDefinition(512, false, kPDefRegenerate | kPDefRenderLast);
    PhraseInstance instance(&def);
    instance.Generate(nullptr);
    // The bake takes over the rendered pitch, so each note gets a valid one before one of them is
    // silenced again.
    for (PhraseNoteEvent& note : instance.renderedNotes.events)
        note.renderedNote = 60;
    instance.renderedNotes.EventAt(1).renderedNote = -1000; // not played: dropped
    instance.lockToScaleMode = 1;
    instance.voicingMode = 0;
    instance.voicingKind = 2;
    instance.transposition = 5;
    // All three share the same work function and flags, so only their names can make a difference.
    // Just one Transpose leaves a trace in ran, yet the whole list is empty afterwards.
    for (const char* name : {"Swing", "Transpose", "Transpose"})
    {
        PhraseController* c = Named(name, 0);
        instance.AddVariation(c, -1);
        delete c;
    }
    ran.clear();
    instance.RenderWithVariations(true);
    EXPECT_STREQ(instance.def.name.String(), "Rendered");
    EXPECT_EQ(instance.def.controller, nullptr);
    EXPECT_EQ(instance.def.rhythmGenerator, nullptr);
    EXPECT_EQ(instance.def.flags & (kPDefGenerated | kPDefWithRhythmGenerator | kPDefRenderLast),
              0u);
    EXPECT_EQ(instance.CountVariations(), 0);
    EXPECT_EQ(ran, (std::vector<std::string>{"Transpose"}));
    EXPECT_EQ(instance.lockToScaleMode, 0);
    EXPECT_EQ(instance.voicingKind, 0);
    EXPECT_EQ(instance.voicingMode, 0);
    // The 512 rhythm filled the phrase with eight notes; the one marked -1000 is left out.
    EXPECT_EQ(instance.def.noteList.CountEvents(), 7);
    EXPECT_EQ(instance.Length(), 1024);
    // The dummy's notes are absolute: the transposition no longer applies.
    EXPECT_EQ(instance.transposition, 0);
}

// For a phrase that is rendered last, conversion keeps what was rendered and not what the
// definition holds.
TEST(PhraseInstanceGenerate, ConvertToNonGeneratorTakesTheRenderingWhenRenderedLast)
{
    PhraseDef def = RhythmDefinition(512, false, kPDefRenderLast | kPDefRenderLastCompanion);
    PhraseInstance instance(&def);
    instance.localHistory.AddItem(new PhraseDef(def));
    // The definition's own list is empty, so the eight notes expected below can only come from
    // this rendering.
    instance.renderedNotes = Rhythm(1024);
    instance.ConvertToNonGenerator();
    EXPECT_EQ(instance.def.noteList.CountEvents(), 8);
    EXPECT_EQ(instance.def.flags & (kPDefGenerated | kPDefRenderLast | kPDefRenderLastCompanion),
              0u);
    EXPECT_EQ(instance.def.controller, nullptr);
    // The stored definitions still described the generator, so the history is emptied together
    // with it.
    EXPECT_EQ(instance.CountHistoryEntries(), 0);
}

// Each sounding chord note that the voicing doubles gets a second, flagged note; others and silent
// ones are left alone.
TEST(PhraseInstanceGenerate, ChordVoicingDuplicatesChordNotes)
{
    BasicChord chord;
    chord.SetTo("Maj7", 0, 4, 7, 11);
    chord.SetUniversalVoicing(PString("D@0,1;0;0$0;-1")); // the root doubled an octave up
    PhraseInstance instance(nullptr);
    // For chord notes, noteValue is a step within the chord and not a pitch. The rendered pitch of
    // 60 only marks the note as sounding.
    auto chordNote = [](int start, int value, int octave)
    {
        PhraseNoteEvent note(start, 128, 60, 100);
        note.flags = kNoteChord;
        note.noteValue = static_cast<signed char>(value);
        note.octave = static_cast<signed char>(octave);
        note.renderedNote = 60;
        return note;
    };
    instance.renderedNotes.events.AddItem(chordNote(0, 0, 0));
    instance.renderedNotes.events.AddItem(chordNote(0, 1, 0));
    instance.renderedNotes.events.AddItem(chordNote(256, -4, 1)); // folds to the root
    PhraseNoteEvent silent = chordNote(512, 0, 0);
    silent.renderedNote = -1000;
    instance.renderedNotes.events.AddItem(silent);
    instance.ApplyChordVoicingDuplication(chord);
    // Four notes plus two copies: one for the root at 0 and one for the folded root at 256. Step 1
    // is not doubled, and the silent note at 512 gets no copy.
    ASSERT_EQ(instance.renderedNotes.CountEvents(), 6);
    int doubled = 0;
    for (const PhraseNoteEvent& note : instance.renderedNotes.events)
    {
        if ((note.flags & kNoteDuplicatedVoicing) == 0)
            continue;
        doubled++;
        // Each copy lies one octave above its note: 0 + 1 at start 0, and 1 + 1 at 256. Folding
        // step -4 over the four chord notes gives the root but does not lower the octave.
        EXPECT_EQ(note.octave, note.start == 0 ? 1 : 2);
    }
    EXPECT_EQ(doubled, 2);
    // The copies are sorted in by start rather than appended at the end.
    EXPECT_EQ(Starts(instance.renderedNotes), (std::vector<int>{0, 0, 0, 256, 256, 512}));

    BasicChord plain;
    plain.SetTo("Maj7", 0, 4, 7, 11);
    // A chord without a voicing adds nothing, and it does not take back the copies made before.
    instance.ApplyChordVoicingDuplication(plain);
    EXPECT_EQ(instance.renderedNotes.CountEvents(), 6);
}

// Without a track there are no other phrases to reach, so each switch acts on this instance alone.
TEST(PhraseInstanceGenerate, SwitchesOfAnUnplacedInstance)
{
    PhraseInstance instance(nullptr);
    instance.EnableAutoGeneration(true);
    EXPECT_EQ(instance.flags, 0x80u);
    instance.EnableAutoGeneration(false);
    EXPECT_EQ(instance.flags, 0u);
    instance.Mute(true);
    EXPECT_EQ(instance.muted, 1);
    instance.Lock(true);
    EXPECT_EQ(instance.lockToScaleMode, 1);
    instance.lockToScaleMode = 3;
    instance.Lock(true); // already on: a preferred direction stays
    EXPECT_EQ(instance.lockToScaleMode, 3);
    // A selected phrase normally passes the switch on to its track. Here there is none, and the
    // call must still work.
    instance.selected = true;
    instance.Lock(false);
    EXPECT_EQ(instance.lockToScaleMode, 0);
}

// The curve list does not exist until the first controller is added, so code that reads ccCurves
// has to expect null.
TEST(PhraseInstanceGenerate, AddMIDIControllerMakesTheCurveList)
{
    PhraseInstance instance(nullptr);
    EXPECT_EQ(instance.def.ccCurves, nullptr);
    MIDICCCurve* curve = instance.AddMIDIController(7, false);
    ASSERT_NE(curve, nullptr);
    EXPECT_NE(instance.def.ccCurves, nullptr);
}

// On a drum track a melodic generator is replaced by the dummy, which plays the rhythm on middle
// C. Three generator names are exempt for both uses; the percussion flag exempts a generator for
// playback only.
TEST(PhraseInstanceGenerate, DrumTrackRules)
{
    struct Case
    {
        TrackType type;
        const char* name;
        uint32_t generatorFlags;
        int playbackNote, editingNote; // 72: own generator, 60: the dummy's
    };
    const Case cases[] = {
        {kTrackDrum, "Melody Generator", 0, 60, 60},
        {kTrackDrum, "Melody Generator", PCF_PERCUSSION, 72, 60},
        {kTrackDrum, "Percussion Generator", 0, 72, 72},
        {kTrackDrum, "Phrase Container", 0, 72, 72},
        {kTrackDrum, "Phrase Morpher", 0, 72, 72},
        {kTrackInstrument, "Melody Generator", 0, 72, 72},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.name << " flags " << c.generatorFlags);
        Track track(c.type, 1, nullptr, nullptr, false);
        PhraseDef def;
        def.name = c.name;
        def.length = 1024;
        def.flags = kPDefGenerated | kPDefRegenerate;
        def.controller = new PhraseController();
        def.controller->name = c.name;
        def.controller->flags = c.generatorFlags;
        def.controller->work = MelodyWork;
        // The dummy takes its starts from this rhythm, while MelodyWork ignores it. The pitch of
        // the first note therefore tells which of the two ran: 60 or 72.
        def.rhythmList = Rhythm(1024);
        controller_parameters bag;
        bag.SetupAsDefault();

        PhraseInstance playback(&def);
        playback.track = &track;
        // Without a bag the track prepares its own.
        playback.Generate(c.type == kTrackInstrument ? nullptr : &bag);
        ASSERT_FALSE(playback.renderedNotes.IsEmpty());
        EXPECT_EQ(playback.renderedNotes.EventAt(0).noteValue, c.playbackNote);

        PhraseInstance editing(&def);
        editing.track = &track;
        editing.GenerateForEditing(&bag);
        ASSERT_FALSE(editing.editingNotes.IsEmpty());
        EXPECT_EQ(editing.editingNotes.EventAt(0).noteValue, c.editingNote);
    }
}

// The switches are called on the first phrase only. The third is selected too and follows; the
// second is not and keeps its state.
TEST(PhraseInstanceGenerate, SwitchesReachEverySelectedPhraseOfTheTrack)
{
    Track track(kTrackInstrument, 1, nullptr, nullptr, false);
    PhraseInstance* phrases[3];
    for (PhraseInstance*& phrase : phrases)
    {
        phrase = new PhraseInstance(nullptr);
        phrase->track = &track;
        track.phrases.AddItem(phrase);
    }
    phrases[0]->selected = true;
    phrases[2]->selected = true;
    // Cleared after the setup, so that a true value below can only come from the switches.
    track.dirty = false;
    phrases[0]->Mute(true);
    phrases[0]->Lock(true);
    phrases[0]->EnableAutoGeneration(true);
    EXPECT_TRUE(track.dirty);
    for (int i : {0, 2})
    {
        EXPECT_EQ(phrases[i]->muted, 1);
        EXPECT_EQ(phrases[i]->lockToScaleMode, 1);
        EXPECT_EQ(phrases[i]->flags, 0x80u);
    }
    EXPECT_EQ(phrases[1]->muted, 0);
    EXPECT_EQ(phrases[1]->flags, 0u);

    // Unselected: only a real change invalidates.
    track.dirty = false;
    phrases[1]->Mute(false);
    EXPECT_FALSE(track.dirty);
    phrases[1]->Mute(true);
    EXPECT_TRUE(track.dirty);
}

// After a bake, rendering a note again over the same chord must give the pitch that was heard
// before.
TEST(PhraseInstanceGenerate, BakedChordNotesRenderToTheirPitchAgain)
{
    // One C major chord over the song.
    Song song;
    SongFragment* part = new SongFragment();
    song.TopFragment()->AddChild(part);
    SongFragment* line = new SongFragment();
    part->AddChild(line);
    SongFragment* chord = new SongFragment();
    chord->length = 4096;
    chord->chord.SetTo(static_cast<short>(0), false);
    line->AddChild(chord);
    // The lengths are computed once the tree is complete, from the 4096 ticks set on the chord.
    // That covers the whole phrase of 2048.
    song.CalculateFragmentLengths(nullptr);
    Track track(kTrackInstrument, 1, nullptr, &song, false);

    PhraseInstance instance(nullptr);
    instance.track = &track;
    instance.SetLength(2048);
    instance.renderedNotes.phraseLength = 2048;
    const int pitches[] = {64, 72, 55, 71}; // chord notes, and the major seventh
    for (int i = 0; i < 4; i++)
    {
        PhraseNoteEvent note(i * 256, 256, 0, 100);
        note.flags = kNoteChord;
        // Step and octave are the same for all four notes and do not fit the pitches, so the bake
        // has to derive them anew from renderedNote.
        note.noteValue = 1;
        note.octave = 3;
        note.renderedNote = static_cast<short>(pitches[i]);
        instance.renderedNotes.events.AddItem(note);
    }
    instance.lockToScaleMode = 1;
    instance.RenderWithVariations(true);
    EXPECT_EQ(instance.lockToScaleMode, 0);
    ASSERT_EQ(instance.def.noteList.CountEvents(), 4);
    for (int i = 0; i < 4; i++)
    {
        SCOPED_TRACE(pitches[i]);
        PhraseNoteEvent note = instance.def.noteList.EventAt(i);
        // 64, 72 and 55 are notes of the C major triad. 71 is its major seventh, which a plain
        // triad lacks, so this call must be able to extend the chord.
        EXPECT_EQ(instance.RenderSingleEventAdd7_9_11_13(&note, false), pitches[i]);
    }
}

// When a variation that follows a track is added, the copy is pointed at the song's rhythm track.
// The caller's object is not changed.
TEST(PhraseInstanceGenerate, AddedRhythmFollowerFollowsTheSongsRhythmTrack)
{
    Song song;
    auto* own = new Track(kTrackInstrument, 1, nullptr, &song, false);
    song.tracks.AddItem(own);
    song.tracks.AddItem(new Track(kTrackRhythm, 7, nullptr, &song, false));
    PhraseInstance instance(nullptr);
    instance.track = own;

    PhraseController follower;
    follower.name = "Apply Rhythm";
    follower.flags = PCF_FOLLOWS_TRACK;
    // The first row of the controller, hence GetValue(0) below. It starts at 0 and becomes 7, the
    // number the rhythm track was created with.
    phrase_control* row = follower.rows.AddItemDirect(-1);
    row->key = "track";
    row->flags = ROW_CONSTANT;
    PhraseController* copy = instance.AddVariation(&follower, -1);
    EXPECT_EQ(copy->GetValue(0), 7.0f);
    EXPECT_EQ(follower.GetValue(0), 0.0f);

    // Without the flag the row is an ordinary value, and the copy keeps its 0.
    follower.flags = 0;
    EXPECT_EQ(instance.AddVariation(&follower, 0)->GetValue(0), 0.0f);
}
