// Track variations, controller curves and transposition: list operations and
// their edges, muting, copying between tracks through the records, the
// transposition the "Transpose" variation implies, the envelope temp store,
// the realtime-note counters and the collection of rendered notes.
#include "Track.h"

#include "../Song/SongCoreFixtures.h"
#include "PhraseController.h"
#include "Song.h"
#include "TestSupport.h"
#include "VariationDB.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

using cantivo_test::TempDir;

namespace
{
// Returns a heap object with no rows, which the receiver must delete or pass to a list. Tests that
// take a variation back out of a track delete it themselves.
PhraseController* Named(const char* name, PhraseControllerFlags flags = 0)
{
    auto* controller = new PhraseController();
    controller->name = name;
    controller->flags = flags;
    return controller;
}

// A "Transpose" variation with one row per (label, value).
PhraseController* Transpose(std::initializer_list<std::pair<const char*, float>> rows,
                            PhraseControllerFlags flags = 0)
{
    // The rows are found by label, so each label has to match the text the transposition code
    // looks for.
    PhraseController* controller = Named("Transpose", flags);
    for (const auto& [label, value] : rows)
    {
        phrase_control* row = controller->rows.AddItemDirect(-1);
        row->label = label;
        row->flags = ROW_CONSTANT;
        // The range is far wider than the values used by the cases, so the bounds do not come into
        // play and value alone decides the result.
        row->min = -100.0f;
        row->max = 100.0f;
        row->value = value;
    }
    return controller;
}

// A track without the default "Expression" variation.
class BareTrack : public ::testing::Test
{
public:
    // The track member is built before this body runs, so whatever variations its constructor
    // added are already listed and can be stripped here.
    BareTrack()
    {
        // Index 0 is taken each time because a removal shifts the rest down. RemoveVariation only
        // unlinks the entry, so the object is deleted here as well.
        while (track.CountVariations() > 0)
        {
            PhraseController* variation = track.VariationAt(0);
            track.RemoveVariation(variation);
            delete variation;
        }
        // The removals above raise this flag. Clearing it lets a test tell its own changes from
        // the setup.
        track.variationsChanged = false;
    }

    // Reads the names in list order. Each entry is dereferenced, so this must not be called while
    // the list holds a null entry.
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (int i = 0; i < track.CountVariations(); ++i)
            names.emplace_back(track.VariationAt(i)->name.String());
        return names;
    }

    // Gives the controller numbers in list order, which lets one comparison check membership,
    // order and count together.
    std::vector<int> Curves() const
    {
        std::vector<int> controllers;
        for (int i = 0; i < track.CountMIDIControllers(); ++i)
            controllers.push_back(track.MIDIControllerAt(i)->Controller());
        return controllers;
    }

    Track track{kTrackInstrument, 1, nullptr, nullptr, false};
};

// The variation catalogue knows "Swing" only.
class VariationCatalogue
{
public:
    // Puts a private database in the global pointer for the lifetime of this object. Only one
    // should be alive at a time unless they are nested, since each restores the pointer it found.
    VariationCatalogue() : m_db(m_folder.Path().c_str())
    {
        m_saved = variation_database;
        variation_database = &m_db;
        m_db.RemoveAllRecords(); // without the built-in catalogue
        PhraseController* swing = Named("Swing");
        phrase_control* row = swing->rows.AddItemDirect(-1);
        row->key = "amount";
        row->flags = ROW_CONSTANT;
        // The catalogue default of 0.5 differs from the 0.75 used by the copy test, so a copy that
        // kept the default can be told from one that carried the value over.
        row->value = 0.5f;
        m_db.AddVariation(swing);
    }
    // The pointer is restored before the members are destroyed, so the global does not point at a
    // dead database.
    ~VariationCatalogue() { variation_database = m_saved; }

private:
    // Declared before m_db on purpose: the folder must exist when the database is built from its
    // path, and must outlive it, since members are destroyed in reverse order.
    TempDir m_folder;
    VariationDB m_db;
    VariationDB* m_saved = nullptr;
};
} // namespace

TEST_F(BareTrack, VariationListEdges)
{
    EXPECT_TRUE(track.IsLastVariation(nullptr)); // empty list
    // A null variation is not listed, yet the call still sets variationsChanged.
    track.AddVariation(nullptr, -1);
    EXPECT_EQ(0, track.CountVariations());
    EXPECT_TRUE(track.variationsChanged);

    PhraseController* a = Named("A");
    PhraseController* b = Named("B");
    PhraseController* c = Named("C");
    // Position -1 appends and any other valid index inserts. A and C go to the end, then B at
    // index 1 lands between them, giving A, B, C.
    track.AddVariation(a, -1);
    track.AddVariation(c, -1);
    track.AddVariation(b, 1);
    EXPECT_EQ((std::vector<std::string>{"A", "B", "C"}), Names());
    EXPECT_EQ(nullptr, track.VariationAt(3));
    EXPECT_EQ(nullptr, track.VariationAt(-1));
    EXPECT_EQ(b, track.FindVariation("B"));
    EXPECT_EQ(nullptr, track.FindVariation("D"));

    // Lives on the stack and is not added to the list, so it stands for a controller the track
    // does not know.
    PhraseController stranger;
    EXPECT_FALSE(track.IsLastVariation(&stranger));
    EXPECT_FALSE(track.IsLastVariation(b));
    EXPECT_TRUE(track.IsLastVariation(c));

    // Cleared so that the check after the moves shows that reordering alone leaves the flag down.
    track.variationsChanged = false;
    track.MoveUpVariation(a);         // first stays first
    track.MoveDownVariation(c);       // last stays last
    track.MoveUpVariation(&stranger); // not listed
    track.MoveDownVariation(nullptr);
    EXPECT_EQ((std::vector<std::string>{"A", "B", "C"}), Names());
    // A swaps with its lower neighbour: A, B, C becomes B, A, C. Moving C up then swaps it with A
    // and gives B, C, A.
    track.MoveDownVariation(a);
    EXPECT_EQ((std::vector<std::string>{"B", "A", "C"}), Names());
    track.MoveUpVariation(c);
    EXPECT_EQ((std::vector<std::string>{"B", "C", "A"}), Names());
    EXPECT_FALSE(track.variationsChanged);

    // Removing hands the controller back (deleted here, once: ASan).
    track.RemoveVariation(c);
    EXPECT_TRUE(track.variationsChanged);
    EXPECT_EQ((std::vector<std::string>{"B", "A"}), Names());
    delete c;
}

TEST_F(BareTrack, MutingSparesExpressionVariations)
{
    // This variation has both the name "Expression" and the permanent flag, while "Swing" has
    // neither, so the two differ in everything the exemption could look at.
    PhraseController* expression = Named("Expression", PCF_PERMANENT);
    PhraseController* swing = Named("Swing");
    track.AddVariation(expression, -1);
    track.AddVariation(swing, -1);
    track.MuteAllVariationsExceptExpression();
    EXPECT_EQ(0u, expression->flags & PCF_MUTED);
    EXPECT_NE(0u, swing->flags & PCF_MUTED);
    // Set by hand because the mute call leaves this variation alone. If the unmute call touched
    // it, the bit would be gone at the end, so the exemption is checked in both directions.
    expression->flags |= PCF_MUTED;
    track.UnmuteAllVariationsExceptExpression();
    EXPECT_EQ(0u, swing->flags & PCF_MUTED);
    EXPECT_NE(0u, expression->flags & PCF_MUTED);
}

TEST_F(BareTrack, TranspositionFromTheTransposeVariation)
{
    // The controllers are allocated when the table is built, and the loop below deletes each one
    // after its own case.
    struct Case
    {
        const char* what;
        std::vector<PhraseController*> variations;
        // Expected sum of semitones plus 12 per octave. For 5.7 and -1 the fraction is dropped
        // first, so 5 - 12 = -7; rounding 5.7 to 6 would give -6. A scale step row of 2 adds
        // nothing, and 2 octaves alone give 24. With a muted 3 ahead of an active -2 the answer is
        // -2, not 1.
        int semitones;
    } cases[] = {
        {"semitones and octaves",
         {Transpose({{"Semitone Transpose", 5.7f}, {"Octave Transpose", -1.0f}})},
         -7},
        {"scale steps ignored",
         {Transpose({{"Semitone Transpose", 5.7f},
                     {"Octave Transpose", -1.0f},
                     {"Scale Steps Transpose", 2.0f}})},
         -7},
        {"octave row alone", {Transpose({{"Octave Transpose", 2.0f}})}, 24},
        {"muted one skipped",
         {Transpose({{"Semitone Transpose", 3.0f}}, PCF_MUTED),
          Transpose({{"Semitone Transpose", -2.0f}})},
         -2},
        {"other names", {Named("Swing"), Named("transpose")}, 0},
        {"no rows", {Named("Transpose")}, 0},
        {"null entry ends the search", {nullptr, Transpose({{"Semitone Transpose", 3.0f}})}, 0},
    };
    for (Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        track.variations.MakeEmpty();
        // Entries go straight into the list because AddVariation drops a null, and one case needs
        // a null in front of a valid "Transpose" variation to show that the search stops there and
        // yields 0.
        for (PhraseController* variation : c.variations)
            track.variations.AddItem(variation);
        EXPECT_EQ(c.semitones, track.GetTransposition());
        for (PhraseController* variation : c.variations)
            delete variation;
        // The objects are already deleted, so the list is emptied to keep dangling pointers away
        // from the next case and from the track's own teardown. The null entry needs no special
        // care, as deleting null does nothing.
        track.variations.MakeEmpty();
    }
}

TEST_F(BareTrack, CopyingVariationsGoesThroughTheCatalogue)
{
    // Has to be in place before CopyVariationsFrom runs, and as the first local it also outlives
    // the tracks built below.
    VariationCatalogue catalogue;
    Track source(kTrackInstrument, 2, nullptr, nullptr, false);
    PhraseController* swing = Named("Swing");
    phrase_control* row = swing->rows.AddItemDirect(-1);
    // The key is the same as in the catalogue's record, while the value differs, which shows that
    // the copy starts from the record and then takes over the source's setting.
    row->key = "amount";
    row->flags = ROW_CONSTANT;
    row->value = 0.75f;
    source.variations.AddItem(swing);
    source.variations.AddItem(Named("Mystery")); // unknown to the catalogue
    // Gives the target something to lose: the copy replaces the list instead of adding to it, so
    // "Old" is gone afterwards.
    track.AddVariation(Named("Old"), -1);
    track.dirty = false;

    track.CopyVariationsFrom(&source);
    // Only "Swing" arrives, because "Mystery" has no record to build a copy from. The assertion is
    // fatal since the next lines read entry 0.
    ASSERT_EQ((std::vector<std::string>{"Swing"}), Names());
    // The copy is a new object, so the two tracks do not share a controller and editing one leaves
    // the other as it was.
    EXPECT_NE(swing, track.VariationAt(0));
    EXPECT_FLOAT_EQ(0.75f, track.VariationAt(0)->GetValue(0));
    EXPECT_TRUE(track.variationsChanged);
    EXPECT_TRUE(track.dirty);
    // A changed variation can affect every phrase, so the dirty range reaches to the end of the
    // track.
    EXPECT_EQ(Track::kWholeTrackEnd, track.dirtyEnd);

    // Audio, folder and metronome tracks neither give nor take.
    Track folder(kTrackFolder, 3, nullptr, nullptr, false);
    Track audio(kTrackAudio, 4, nullptr, nullptr, false);
    // Its kind is that of a normal instrument track, so only the reserved ID sets it apart.
    Track metronome(kTrackInstrument, Track::kMetronomeID, nullptr, nullptr, false);
    for (Track* side : {&folder, &audio, &metronome})
    {
        // The count is taken first because a new track may already have variations of its own. The
        // test asks for no change, not for an empty list.
        const int count = side->CountVariations();
        side->CopyVariationsFrom(&source);
        EXPECT_EQ(count, side->CountVariations());
        track.CopyVariationsFrom(side);
        EXPECT_EQ((std::vector<std::string>{"Swing"}), Names());
    }
    track.CopyVariationsFrom(nullptr);
    // Copying from itself must be a no-op: a copy that emptied its own list before reading the
    // source would lose "Swing".
    track.CopyVariationsFrom(&track);
    EXPECT_EQ((std::vector<std::string>{"Swing"}), Names());
}

TEST_F(BareTrack, ControllerCurveList)
{
    EXPECT_EQ(0, track.CountMIDIControllers());
    EXPECT_FALSE(track.IsFirstMIDIController(7));
    EXPECT_FALSE(track.IsLastMIDIController(7));
    EXPECT_FALSE(track.HasMIDIController(7));
    // Moving or removing on a track without curves must not create the list, which is why the
    // curves pointer is still null below.
    track.MoveUpMIDIController(7);
    track.RemoveMIDIController(7);
    EXPECT_EQ(nullptr, track.curves);

    // The flag picks the end of the list: true puts the curve in front, false appends it. So 7,
    // then 1 appended, then 10 in front gives 10, 7, 1.
    MIDICCCurve* volume = track.AddMIDIController(7, true);
    ASSERT_NE(nullptr, volume);
    EXPECT_EQ(7, volume->Controller());
    track.AddMIDIController(1, false);
    track.AddMIDIController(10, true);
    EXPECT_EQ((std::vector<int>{10, 7, 1}), Curves());
    EXPECT_TRUE(track.HasMIDIController(1));
    EXPECT_TRUE(track.IsFirstMIDIController(10));
    EXPECT_TRUE(track.IsLastMIDIController(1));
    EXPECT_FALSE(track.IsLastMIDIController(7));
    EXPECT_EQ(nullptr, track.MIDIControllerAt(3));

    // These three calls have nowhere to go or nothing to move, and must leave the order alone
    // instead of wrapping around.
    track.MoveUpMIDIController(10);  // first
    track.MoveDownMIDIController(1); // last
    track.MoveUpMIDIController(64);  // missing
    EXPECT_EQ((std::vector<int>{10, 7, 1}), Curves());
    // Moves work on the controller number, not on an index. 1 swaps with 7 to give 10, 1, 7, then
    // 10 moves down past 1 to give 1, 10, 7.
    track.MoveUpMIDIController(1);
    EXPECT_EQ((std::vector<int>{10, 1, 7}), Curves());
    track.MoveDownMIDIController(10);
    EXPECT_EQ((std::vector<int>{1, 10, 7}), Curves());

    track.RemoveMIDIController(10);
    EXPECT_EQ((std::vector<int>{1, 7}), Curves());

    // The muted bit is set by hand because MuteAllMIDICCs raises a separate request bit. Both are
    // present before the unmute call.
    for (int i = 0; i < track.CountMIDIControllers(); ++i)
        track.MIDIControllerAt(i)->SetStateFlags(MIDICCCurve::kMuted);
    track.MuteAllMIDICCs();
    track.MakeDirtyAllControllers();
    for (int i = 0; i < track.CountMIDIControllers(); ++i)
        EXPECT_EQ(MIDICCCurve::kMuted | MIDICCCurve::kMuteRequested | MIDICCCurve::kDirty,
                  track.MIDIControllerAt(i)->StateFlags());
    // Unmuting clears the request bit and the muted bit together and leaves the dirty bit, so
    // curves still count as changed afterwards.
    track.UnmuteAllMIDICCs();
    for (int i = 0; i < track.CountMIDIControllers(); ++i)
        EXPECT_EQ(MIDICCCurve::kDirty, track.MIDIControllerAt(i)->StateFlags());
}

TEST_F(BareTrack, CopyingCurvesReplacesTheListAndMarksItDirty)
{
    Track source(kTrackInstrument, 2, nullptr, nullptr, false);
    // One curve gets a point and the other stays empty, so the copy is checked for content as well
    // as for the list of numbers.
    source.AddMIDIController(7, false)->AddPoint(0, 0.25f, 0.0f, static_cast<CurveType>(0), false);
    source.AddMIDIController(11, false);
    // This curve has to disappear, which shows that the list is replaced and not merged.
    track.AddMIDIController(1, false);
    track.dirty = false;

    track.CopyMIDICCsFrom(&source);
    EXPECT_EQ((std::vector<int>{7, 11}), Curves());
    EXPECT_NE(source.MIDIControllerAt(0), track.MIDIControllerAt(0));
    EXPECT_EQ(1, track.MIDIControllerAt(0)->CountPoints());
    // Each copied curve is marked, including the one without points, in addition to the track's
    // own flag.
    for (int i = 0; i < track.CountMIDIControllers(); ++i)
        EXPECT_NE(0, track.MIDIControllerAt(i)->StateFlags() & MIDICCCurve::kDirty);
    EXPECT_TRUE(track.dirty);

    // A source without curves empties ours.
    Track empty(kTrackInstrument, 3, nullptr, nullptr, false);
    track.CopyMIDICCsFrom(&empty);
    EXPECT_EQ(0, track.CountMIDIControllers());

    Track folder(kTrackFolder, 4, nullptr, nullptr, false);
    // The source still has two curves, so the empty result comes from the folder kind of the
    // target.
    folder.CopyMIDICCsFrom(&source);
    EXPECT_EQ(0, folder.CountMIDIControllers());
}

TEST_F(BareTrack, RealtimeNoteCounters)
{
    // Counters go up on note-on and down on note-off without passing below 0. For 60 the steps
    // off, on, on, off give 0, 1, 2, 1, so it is still active, while 64 returns to 0. Keys 0 and
    // 127 are the outermost valid ones.
    struct Step
    {
        short note;
        bool on;
    } steps[] = {
        {60, false}, // stays 0
        {60, true},  {60, true},  {60, false}, {0, true},    {127, true},
        {128, true}, {-1, true},  {200, true}, {200, false}, // ignored
        {64, true},  {64, false},
    };
    for (const Step& s : steps)
        track.SetRealtimeNoteState(s.note, s.on);
    TArray<short> active;
    active.AddItem(5); // appended to
    track.GetAllActiveRealtimeNotes(active);
    // The 5 that was there stays in front, followed by the active keys in ascending order and not
    // in the order they were struck. A key counted more than once would be listed once.
    EXPECT_EQ((std::vector<short>{5, 0, 60, 127}),
              std::vector<short>(active.begin(), active.end()));
    EXPECT_EQ(1, track.realtimeNotes[60]);

    // Dropping pending events also clears the note counters, so none of the three active keys is
    // reported any more.
    track.ResetPendingEvents();
    TArray<short> none;
    track.GetAllActiveRealtimeNotes(none);
    EXPECT_EQ(0, none.CountItems());

    track.SetRealtimeNoteState(3, true);
    track.ResetAllActiveRealtimeNotes();
    // The array can be reused without clearing because the call before it appended nothing.
    track.GetAllActiveRealtimeNotes(none);
    EXPECT_EQ(0, none.CountItems());
}

TEST_F(BareTrack, EnvelopeTempStoreFollowsTheLocalFlag)
{
    ASSERT_GT(track.phraseEnvelope.CountRows(), 0);
    // Gives the envelope content, so the empty temp store below is due to the cleared local flag
    // and not to an empty source.
    track.phraseEnvelope.AddControlPoint(0, 0, 0.5f);
    track.StoreEnvelopeToTemp(); // global envelope in use: nothing
    EXPECT_EQ(0, track.envelopeTemp.CountRows());

    track.UseLocalCounterPointEnvelope(true);
    track.StoreEnvelopeToTemp();
    // The number is read from the store instead of being written as a constant, because the
    // envelope may have points of its own besides the one added here.
    const int points = track.envelopeTemp.CountEnvelopePoints(0);
    EXPECT_GT(points, 0);
    // Added after the store was filled. Restoring replaces the whole envelope, so this point
    // vanishes and the count returns to the saved one.
    track.phraseEnvelope.AddControlPoint(0, 512, 0.7f);
    track.RestoreEnvelopeFromTemp();
    EXPECT_EQ(points, track.phraseEnvelope.CountEnvelopePoints(0));

    // Going back to the global envelope clears the local flag and also removes the points of row
    // 0.
    track.UseGlobalCounterPointEnvelope();
    EXPECT_FALSE(track.localEnvelope);
    EXPECT_EQ(0, track.phraseEnvelope.CountEnvelopePoints(0));
    track.phraseEnvelope.AddControlPoint(0, 256, 0.1f);
    track.RestoreEnvelopeFromTemp(); // flag clear: kept
    EXPECT_GT(track.phraseEnvelope.CountEnvelopePoints(0), 0);

    Song song;
    song.globalEnvelope.name = "Global";
    track.SetSong(&song);
    // Takes the song's envelope over, including its name, without switching the track to local
    // use.
    track.CopyGlobalCounterPointEnvelope();
    EXPECT_STREQ("Global", track.phraseEnvelope.name.String());
    EXPECT_FALSE(track.localEnvelope);
    // The song is a local and dies before the fixture's track, so the track must let go of it
    // here.
    track.SetSong(nullptr);
}

TEST_F(BareTrack, RenderedNotesBecomeOneDefinitionAtAbsoluteTicks)
{
    // Adds a phrase without a definition and fills in its rendered notes directly, with starts
    // relative to the phrase.
    auto place = [&](int position, std::initializer_list<std::pair<int, short>> notes)
    {
        auto* phrase = new PhraseInstance(nullptr);
        track.phrases.AddItem(phrase);
        phrase->position = position;
        for (const auto& [start, pitch] : notes)
            phrase->renderedNotes.AddEvent(PhraseNoteEvent(start, 128, pitch, 100));
    };
    // The later note comes first on purpose, so a result sorted by time would be noticed. The last
    // phrase has no notes and must add none.
    place(0, {{256, 60}, {0, 62}});
    place(1024, {{100, 64}});
    place(2048, {});

    PhraseDef definition;
    definition.noteList.phraseLength = 4096;
    // An old note that has to be gone: the result holds 3 notes, not 4, so the definition is
    // emptied before it is filled.
    definition.noteList.AddEvent(PhraseNoteEvent(0, 64, 40, 100));
    EXPECT_EQ(3, track.MakePhraseFromRenderedNotes(definition));
    ASSERT_EQ(3, definition.noteList.CountEvents());
    // List order, not sorted.
    EXPECT_EQ(256, definition.noteList.EventAt(0).start);
    EXPECT_EQ(0, definition.noteList.EventAt(1).start);
    // Phrase position plus relative start: 1024 + 100 = 1124.
    EXPECT_EQ(1124, definition.noteList.EventAt(2).start);
    EXPECT_EQ(64, definition.noteList.EventAt(2).renderedNote);
    // The length set beforehand is kept and not worked out again from the notes.
    EXPECT_EQ(4096, definition.noteList.phraseLength);
}

TEST_F(BareTrack, ArticulationsOfEveryPhraseAreRemoved)
{
    auto* phrase = new PhraseInstance(nullptr);
    track.phrases.AddItem(phrase);
    // Each field gets a value other than its cleared state, so the checks below show a real reset:
    // 0 for both sets and the hash, -1 for the articulation.
    phrase->SetControllerSet(3);
    phrase->SetArticulationSet(4);
    phrase->SetDefaultArticulation(9, 5);
    // The track has a controller set of its own, which the call must leave at 7 because it only
    // goes through the phrases.
    track.SetControllerSet(7);
    track.RemoveAllPhraseAndNoteArticulations();
    EXPECT_EQ(0u, phrase->GetControllerSet());
    EXPECT_EQ(0u, phrase->GetArticulationSet());
    EXPECT_EQ(-1, phrase->GetArticulation());
    EXPECT_EQ(0u, phrase->GetArticulationHash());
    EXPECT_EQ(7u, track.GetControllerSet());
}

namespace
{
// Three phrases of absolute notes (they move by semitones) on a song of three
// C major bars; the middle one is aimed at the line between the outer ones.
class AutoTransposeLine : public ::testing::Test
{
public:
    AutoTransposeLine()
    {
        // Three bars of 1024 ticks, matching the phrase positions 0, 1024 and 2048 used by Place.
        songcore_test::BuildLine(song, {1024, 1024, 1024});
        track = songcore_test::AddKindTrack(song, kInstrumentMIDI);
    }

    // Highest notes of the three phrases; -1 leaves the middle one empty.
    void Place(short first, short middle, short last, int middlePosition = 1024)
    {
        // The low 48 is there so that the phrase's highest note differs from its first one. In the
        // middle phrase the 50 plays the same part, as long as the note passed in is higher.
        songcore_test::AddPhrase(track, 0, {{0, 256, 48}, {256, 256, first}});
        if (middle < 0)
            songcore_test::AddPhrase(track, middlePosition, {});
        else
            songcore_test::AddPhrase(track, middlePosition, {{0, 256, middle}, {512, 256, 50}});
        songcore_test::AddPhrase(track, 2048, {{0, 256, last}});
    }

    // Index 1 is the middle phrase because Place adds the phrases in time order to an empty list.
    int MiddleTransposition() const { return track->PhraseAt(1)->Transpose(); }

    Song song;
    Track* track = nullptr;
};
} // namespace

TEST_F(AutoTransposeLine, AimsAtTheLineBetweenTheOuterPhrases)
{
    // The target is halfway between the outer top notes: (60 + 72) / 2 = 66, so a middle top of 60
    // moves by 6 and one of 70 by -4. With 60 and 71 the midpoint 65.5 is equally far from 65 and
    // 66, and 66 is taken from either side.
    struct Case
    {
        const char* what;
        short first, middle, last;
        int transposition;
    } cases[] = {
        {"60 to 72 aims at 66", 60, 60, 72, 6},
        {"a tie upward goes to the higher", 60, 60, 71, 6}, // 65.5: 65 or 66
        {"downward", 60, 70, 72, -4},
        {"a tie downward goes to the higher", 60, 70, 71, -4}, // 66 or 65
        {"already there", 60, 66, 72, 0},
        {"nothing to reach gives up at 48", 60, -1, 72, 48},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Without this the phrases of the previous case would remain and index 1 would no longer
        // be the new middle phrase.
        track->phrases.MakeEmpty();
        Place(c.first, c.middle, c.last);
        // Phrases 0 and 2 are the anchors, so only phrase 1 between them is moved.
        track->AutoTranspose(0, 2, kTransposeSorted);
        EXPECT_EQ(c.transposition, MiddleTransposition());
        // The mode is stored in every case, including the one where the transposition comes out as
        // 0.
        EXPECT_EQ(kTransposeSorted, track->PhraseAt(1)->GetTransposeMode());
        // The outer phrases stay where they are.
        EXPECT_EQ(0, track->PhraseAt(0)->Transpose());
        EXPECT_EQ(0, track->PhraseAt(2)->Transpose());
    }
}

TEST_F(AutoTransposeLine, RangesWithoutInnerPhrasesChangeNothing)
{
    Place(60, 60, 72);
    // A value no case would produce by chance, so any change to the middle phrase shows.
    track->PhraseAt(1)->SetTranspose(3, kTransposeSorted, false);
    // Only indices 0 to 2 exist. The pairs cover neighbours with nothing between them, ends past
    // the last phrase, and a negative start that becomes 0 and so has no inner phrase either. The
    // first pair spells out its type because the others take theirs from it.
    for (auto [first, last] : {std::pair{0, 1}, {1, 2}, {0, 3}, {3, 5}, {-4, 1}})
    {
        SCOPED_TRACE(first);
        track->AutoTranspose(first, last, kTransposeSorted);
        EXPECT_EQ(3, MiddleTransposition());
    }
    // A negative first counts from 0.
    track->AutoTranspose(-4, 2, kTransposeSorted);
    // The result is 6 and not 9: the earlier 3 is not added on top of the distance from 60 to 66.
    EXPECT_EQ(6, MiddleTransposition());
}
