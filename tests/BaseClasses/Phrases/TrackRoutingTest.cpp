// Track routing: octave folding, the forwarding tests of every rule type, the
// order of rules, where forwarded notes land, the routing phrases' life in the
// target track (deferred deletion included), target lists and the rhythm
// followers' invalidation.
#include "../Song/SongCoreFixtures.h"

#include "PhraseController.h"
#include "Song.h"
#include "SongFragment.h"
#include "Track.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

using namespace songcore_test;

namespace
{
// Tests write these as brace lists, so the member order matters. A note given as {0, 60} gets
// length 128 and expression 1.0, which the velocity rules read as 127.
struct RenderedNote
{
    int start;
    short pitch;
    int length = 128;
    float expression = 1.0f;
};

// A song of 4096 ticks with a source track and two targets; the tests write
// rendered notes straight into the source's phrases, as a render leaves them.
class TrackRouting : public ::testing::Test
{
public:
    // The default argument lets the test framework build the fixture without arguments. Tracks get
    // the IDs 1, 2 and 3, and the tests name them by those literal numbers, so the order and IDs
    // here must not change.
    explicit TrackRouting(Signature signature = Signature(4, 4))
    {
        BuildLine(song, {1024, 1024, 1024, 1024});
        song.TopFragment()->signature = signature;
        // The signature is written straight into the fragment, so the structure is marked dirty
        // before Consolidate runs.
        song.MakeStructureDirty();
        song.Consolidate();
        source = AddTrack(1);
        target = AddTrack(2);
        other = AddTrack(3);
    }

    Track* AddTrack(int id)
    {
        auto* track = new Track(kTrackInstrument, id, nullptr, &song, false);
        song.tracks.AddItem(track);
        return track;
    }

    // Adds a phrase of 1024 ticks at an absolute song position, with note starts counted from the
    // phrase's own start. The notes go into renderedNotes, which the routing rules read, and not
    // into def.noteList. The check is an EXPECT because an ASSERT cannot be used in a function
    // that returns a value.
    PhraseInstance* Phrase(Track* track, int position, std::initializer_list<RenderedNote> notes)
    {
        auto* phrase = new PhraseInstance(nullptr);
        phrase->length = 1024;
        EXPECT_TRUE(track->AddPhrase(phrase, position));
        for (const RenderedNote& n : notes)
        {
            PhraseNoteEvent note(n.start, n.length, n.pitch, 100);
            // The velocity rules go by expression, not by the fixed 100 passed to the constructor,
            // so it has to be set separately.
            note.expression = n.expression;
            phrase->renderedNotes.AddEvent(note);
        }
        return phrase;
    }

    // Without a targetID the rule points at track 2, the fixture's target. Rules with a single
    // limit leave value2 at 0.
    static routing_condition Rule(uint8_t type, int value1, int value2 = 0, int targetID = 2)
    {
        routing_condition rule;
        rule.type = type;
        rule.value1 = value1;
        rule.value2 = value2;
        rule.targetTrackID = targetID;
        return rule;
    }

    // What a render of the source does after its variations.
    void Route()
    {
        // Both resets must come before the rules. Notes forwarded last time still carry their
        // mark, which keeps a later rule from taking them, and the target still holds the notes it
        // received. Without the resets a second call would lose or double notes.
        source->ResetAllRoutedNotes();
        source->ClearRoutingPhrases();
        // Rules run one after the other over the whole source, in list order, so an earlier rule
        // gets the first claim on a note.
        for (int i = 0; i < source->routingConditions.CountItems(); ++i)
            source->ApplyRouting(source->routingConditions.ItemAt(i));
    }

    // The vector holds plain pointers into the track. They go stale once the track deletes its
    // retired routing phrases.
    static std::vector<PhraseInstance*> RoutingPhrases(Track* track)
    {
        std::vector<PhraseInstance*> found;
        for (int i = 0; i < track->CountPhrases(); ++i)
            if (Track::IsRoutingPhrase(track->PhraseAt(i)))
                found.push_back(track->PhraseAt(i));
        return found;
    }

    // Pitches forwarded into track, in order.
    static std::vector<int> Forwarded(Track* track)
    {
        // Reads def.noteList, where forwarding puts notes, so the result is there before the
        // target has rendered anything.
        std::vector<int> pitches;
        for (PhraseInstance* phrase : RoutingPhrases(track))
            for (int i = 0; i < phrase->def.noteList.CountEvents(); ++i)
                pitches.push_back(phrase->def.noteList.EventAt(i).renderedNote);
        return pitches;
    }

    // The starts are relative to the routing phrase. They equal song ticks in these tests because
    // a routing phrase fed by a whole track begins at position 0.
    static std::vector<int> Starts(Track* track)
    {
        std::vector<int> starts;
        for (PhraseInstance* phrase : RoutingPhrases(track))
            for (int i = 0; i < phrase->def.noteList.CountEvents(); ++i)
                starts.push_back(phrase->def.noteList.EventAt(i).start);
        return starts;
    }

    // Reads renderedNotes, the list that folding changes in place, so it shows a source phrase
    // after its rules have run.
    static std::vector<int> Pitches(const PhraseInstance* phrase)
    {
        std::vector<int> pitches;
        for (int i = 0; i < phrase->renderedNotes.CountEvents(); ++i)
            pitches.push_back(phrase->renderedNotes.EventAt(i).renderedNote);
        return pitches;
    }

    Song song;
    Track* source;
    Track* target;
    Track* other;
};

// With 256 ticks to a quarter note, a 3/4 bar is 768 ticks, so bars no longer line up with the
// 1024-tick phrases.
class TrackRoutingThreeFour : public TrackRouting
{
public:
    TrackRoutingThreeFour() : TrackRouting(Signature(3, 4)) {}
};
} // namespace

// A fold shifts by 12 until the note is inside the bound, and the bound itself counts as inside.
// With a lower bound of 48, 35 goes to 47 and then 59, while 48 stays. With an upper bound of 72,
// 85 goes to 73 and then 61, while 84 stops at 72.
TEST_F(TrackRouting, FoldingRulesMoveNotesIntoTheWindowByOctaves)
{
    struct Case
    {
        uint8_t type;
        int bound;
        std::vector<int> before, after;
    } cases[] = {
        {routing_condition::kFoldUp, 48, {47, 36, 35, 48, 60}, {59, 48, 59, 48, 60}},
        {routing_condition::kFoldDown, 72, {73, 84, 85, 72, 60}, {61, 72, 61, 72, 60}},
        // Notes without a playable pitch are never folded.
        {routing_condition::kFoldUp, 48, {-1000, 129}, {-1000, 129}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.bound);
        // The rule works on the source's phrases, so the one from the previous case is taken out
        // first.
        source->phrases.MakeEmpty();
        PhraseInstance* phrase = Phrase(source, 0, {});
        for (int pitch : c.before)
            phrase->renderedNotes.AddEvent(PhraseNoteEvent(0, 128, static_cast<short>(pitch), 100));
        routing_condition rule = Rule(c.type, c.bound);
        // The rule is applied directly, without Route, because a fold leaves nothing in a target
        // that would need clearing.
        source->ApplyRouting(rule);
        EXPECT_EQ(c.after, Pitches(phrase));
        // Folding forwards nothing.
        EXPECT_TRUE(RoutingPhrases(target).empty());
    }
}

// If the disabled fold ran, 30 would become 54, so the unchanged pitch proves it was skipped.
TEST_F(TrackRouting, DisabledRulesAndUnknownTypesDoNothing)
{
    PhraseInstance* phrase = Phrase(source, 0, {{0, 30}, {256, 60}});
    routing_condition fold = Rule(routing_condition::kFoldUp, 48);
    fold.disabled = 1;
    source->ApplyRouting(fold);
    EXPECT_EQ((std::vector<int>{30, 60}), Pitches(phrase));

    for (uint8_t type : {0, 8, 9, 21, 255})
    {
        SCOPED_TRACE(type);
        // The largest int is used for both values so that a type wrongly handled as a "below" test
        // or as a bit mask would forward notes and fail the check.
        routing_condition rule = Rule(type, 0x7fffffff, 0x7fffffff);
        source->ApplyRouting(rule);
        EXPECT_TRUE(Forwarded(target).empty());
    }
}

TEST_F(TrackRouting, ForwardingTestsOfEachType)
{
    // Each note: start, pitch, length, expression.
    const std::initializer_list<RenderedNote> notes = {
        {0, 59, 100, 0.2f},   {256, 60, 200, 0.5f},  {512, 62, 300, 0.79f},
        {768, 64, 400, 1.0f}, {1024, 65, 500, 0.4f}, {1280, 67, 64, 0.6f},
    };
    struct Case
    {
        uint8_t type;
        int value1, value2;
        std::vector<int> forwarded;
    } cases[] = {
        {routing_condition::kForwardBelow, 62, 0, {59, 60}},
        {routing_condition::kForwardAbove, 64, 0, {65, 67}},
        {routing_condition::kForwardRange, 60, 64, {60, 62, 64}},
        {routing_condition::kForwardShorter, 200, 0, {59, 67}},
        {routing_condition::kForwardLonger, 400, 0, {65}},
        {routing_condition::kForwardLengthRange, 200, 400, {60, 62, 64}},
        // Velocity: expression x 127 truncated (25, 63, 100, 127, 50, 76).
        {routing_condition::kForwardVelocityBelow, 63, 0, {59, 65}},
        {routing_condition::kForwardVelocityAbove, 100, 0, {64}},
        {routing_condition::kForwardVelocityRange, 63, 100, {60, 62, 67}},
        // Bits 0, 4 and 7: every C, E and G.
        {routing_condition::kForwardPitches, 0x91, 0, {60, 64, 67}},
    };
    for (const Case& c : cases)
    {
        // The cast makes the trace print a number, since a uint8_t would be printed as a
        // character.
        SCOPED_TRACE(static_cast<int>(c.type));
        source->phrases.MakeEmpty();
        source->routingConditions.MakeEmpty();
        // The last two notes start at or after the phrase's length of 1024 and are still expected
        // in the results, so the rules do not cut notes off at the phrase end.
        Phrase(source, 0, notes);
        source->routingConditions.AddItem(Rule(c.type, c.value1, c.value2));
        Route();
        EXPECT_EQ(c.forwarded, Forwarded(target));
    }
}

// The bit tested is the pitch modulo 12. 52 gives 4 and 127 gives 7, which are both in the mask
// 0x91, while 61 gives 1 and is left out.
TEST_F(TrackRouting, PitchClassesAcrossOctaves)
{
    Phrase(source, 0, {{0, 0}, {1, 4}, {2, 7}, {3, 48}, {4, 52}, {5, 55}, {6, 61}, {7, 127}});
    source->routingConditions.AddItem(Rule(routing_condition::kForwardPitches, 0x91));
    Route();
    // 127 is a G.
    EXPECT_EQ((std::vector<int>{0, 4, 7, 48, 52, 55, 127}), Forwarded(target));
}

// One rule type takes its bit from noteValue and the other from the degree minus 1, both modulo
// 32. The notes are built so that both ways give the same bit. A plain C++ remainder of -1 would
// stay -1, which is no valid bit number, so it has to wrap to 31.
TEST_F(TrackRouting, ChordNoteRulesTakeNonNegativeRemainders)
{
    PhraseInstance* phrase = Phrase(source, 0, {});
    struct Note
    {
        NoteFlag flags;
        signed char noteValue;
        uint8_t noteClass;
        signed char degree;
        short pitch;
    } notes[] = {
        {kNoteChord, 0, 2, 1, 60},  // bit 0 both ways
        {kNoteChord, 33, 2, 2, 61}, // 33 mod 32 = 1
        {kNoteChord, -1, 2, 0, 62}, // -1 mod 32 = 31, degree 0 - 1 -> 31
        {kNoteScale, 0, 1, 1, 63},  // neither a chord note nor class 2
    };
    for (const Note& n : notes)
    {
        PhraseNoteEvent event(0, 128, n.pitch, 100);
        event.flags = n.flags;
        event.noteValue = n.noteValue;
        event.noteClass = n.noteClass;
        event.noteClassDegree = n.degree;
        phrase->renderedNotes.AddEvent(event);
    }
    struct Case
    {
        uint8_t type;
        // Unsigned, so that bit 31 can be written in the table without a narrowing error.
        uint32_t mask;
        std::vector<int> forwarded;
    } cases[] = {
        {routing_condition::kForwardOriginalChordNotes, 0x1, {60}},
        {routing_condition::kForwardOriginalChordNotes, 0x2, {61}},
        {routing_condition::kForwardOriginalChordNotes, 0x80000000u, {62}},
        {routing_condition::kForwardRenderedChordNotes, 0x1, {60}},
        {routing_condition::kForwardRenderedChordNotes, 0x2, {61}},
        {routing_condition::kForwardRenderedChordNotes, 0x80000000u, {62}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mask);
        source->routingConditions.MakeEmpty();
        // The rule stores its mask in a signed int. Bit 31 makes the value negative there, but the
        // bit pattern stays the same.
        source->routingConditions.AddItem(Rule(c.type, static_cast<int32_t>(c.mask)));
        Route();
        EXPECT_EQ(c.forwarded, Forwarded(target));
    }
}

// The limit is inclusive: starts at 0 and 16 count as sounding together, while 512 and 529 are 17
// ticks apart and count as single notes. Both notes of a close pair are polyphonic, the earlier
// one too.
TEST_F(TrackRouting, PolyphonyCountsStartsWithinSixteenTicks)
{
    Phrase(source, 0, {{0, 60}, {16, 64}, {512, 67}, {529, 72}});
    struct Case
    {
        uint8_t type;
        std::vector<int> forwarded;
    } cases[] = {
        {routing_condition::kForwardPolyphonic, {60, 64}},
        {routing_condition::kForwardMonophonic, {67, 72}},
    };
    for (const Case& c : cases)
    {
        source->routingConditions.MakeEmpty();
        source->routingConditions.AddItem(Rule(c.type, 0));
        Route();
        EXPECT_EQ(c.forwarded, Forwarded(target));
    }
}

// Strong beats fall on multiples of 512 ticks. In the second phrase the note at 100 lies at song
// tick 1124 and is weak. The two rule types split the notes between them without overlap.
TEST_F(TrackRouting, StrongBeatsInFourFourAreHalfNotes)
{
    Phrase(source, 0, {{0, 60}, {256, 61}, {512, 62}, {768, 63}});
    Phrase(source, 1024, {{0, 64}, {100, 65}});
    source->routingConditions.AddItem(Rule(routing_condition::kForwardStrongBeats, 0));
    Route();
    EXPECT_EQ((std::vector<int>{0, 512, 1024}), Starts(target));

    source->routingConditions.MakeEmpty();
    source->routingConditions.AddItem(Rule(routing_condition::kForwardWeakBeats, 0));
    Route();
    EXPECT_EQ((std::vector<int>{256, 768, 1124}), Starts(target));
}

TEST_F(TrackRoutingThreeFour, StrongBeatsInThreeFourAreBars)
{
    Phrase(source, 0, {{0, 60}, {256, 61}, {512, 62}, {768, 63}});
    // The beat is measured in the song and not in the phrase. This phrase's first note is at tick
    // 1024, 256 ticks into a bar, and is weak. Its second is at 1536, exactly two bars of 768, and
    // is strong.
    Phrase(source, 1024, {{0, 64}, {512, 65}});
    source->routingConditions.AddItem(Rule(routing_condition::kForwardStrongBeats, 0));
    Route();
    EXPECT_EQ((std::vector<int>{0, 768, 1536}), Starts(target));
}

// Pitch 62 fits both rules and goes only to the first rule's track. 63 is not below 63, so it is
// left for the second rule, and 70 fits neither.
TEST_F(TrackRouting, TheFirstMatchingRuleWinsAndTheSourceNoteStays)
{
    PhraseInstance* phrase = Phrase(source, 0, {{0, 62}, {256, 63}, {512, 70}});
    source->routingConditions.AddItem(Rule(routing_condition::kForwardBelow, 63, 0, 2));
    source->routingConditions.AddItem(Rule(routing_condition::kForwardRange, 60, 64, 3));
    Route();
    EXPECT_EQ((std::vector<int>{62}), Forwarded(target));
    EXPECT_EQ((std::vector<int>{63}), Forwarded(other));
    // The source keeps all its notes, the forwarded ones marked.
    EXPECT_EQ((std::vector<int>{62, 63, 70}), Pitches(phrase));
    EXPECT_NE(0u, phrase->renderedNotes.EventAt(0).flags & kNoteRouted);
    EXPECT_EQ(0u, phrase->renderedNotes.EventAt(2).flags & kNoteRouted);

    // The next render starts over: nothing doubles.
    Route();
    EXPECT_EQ((std::vector<int>{62}), Forwarded(target));
    EXPECT_EQ((std::vector<int>{63}), Forwarded(other));
}

// A note's tick is its phrase position plus its start, so 2048 + 100 gives 2148. Both source
// phrases feed the same routing phrase, which spans the whole song.
TEST_F(TrackRouting, ForwardedNotesLandAtAbsoluteTicksInOneRoutingPhrase)
{
    Phrase(source, 0, {{0, 60}});
    Phrase(source, 2048, {{100, 61}});
    source->routingConditions.AddItem(Rule(routing_condition::kForwardBelow, 100));
    Route();
    EXPECT_EQ((std::vector<int>{0, 2148}), Starts(target));

    std::vector<PhraseInstance*> routing = RoutingPhrases(target);
    ASSERT_EQ(1u, routing.size());
    PhraseInstance* phrase = routing[0];
    EXPECT_EQ(0, phrase->position);
    EXPECT_EQ(4096, phrase->length);
    EXPECT_EQ(4096, phrase->def.noteList.phraseLength);
    EXPECT_STREQ("Forwarded", phrase->def.name.String());
    EXPECT_EQ(source->ID(), phrase->routingSourceTrackId);
    // An ID of 0 means the phrase is fed by the source track as a whole and not by one of its
    // phrases.
    EXPECT_EQ(0, phrase->routingSourcePhraseId);
    EXPECT_EQ(target, phrase->GetTrack());
    // Asking again finds the same phrase.
    EXPECT_EQ(phrase, target->PrepareRoutingPhrase(source));
}

TEST_F(TrackRouting, MissingTargetsForwardNothing)
{
    Phrase(source, 0, {{0, 60}});
    source->routingConditions.AddItem(Rule(routing_condition::kForwardBelow, 100, 0, 99));
    Route();
    for (Track* track : {source, target, other})
        EXPECT_TRUE(RoutingPhrases(track).empty());

    // A cached target that left the song is looked up again by ID.
    routing_condition rule = Rule(routing_condition::kForwardBelow, 100, 0, 2);
    // The pointer is of the wrong type on purpose. ResolveRoutingTarget may only compare it with
    // the song's tracks and must not read through it. As it matches none of them, ID 2 decides and
    // the cached pointer is replaced.
    rule.targetTrack = reinterpret_cast<Track*>(&song); // not one of the tracks
    EXPECT_EQ(target, source->ResolveRoutingTarget(rule));
    EXPECT_EQ(target, rule.targetTrack);
}

// The two rules forward one note each, 60 and 61, to the same target, so the routing phrase is
// touched twice but may be queued only once.
TEST_F(TrackRouting, TargetsRenderedInThePassGetTheRoutingPhraseQueuedOnce)
{
    Phrase(source, 0, {{0, 60}, {256, 61}});
    source->routingConditions.AddItem(Rule(routing_condition::kForwardBelow, 61));
    source->routingConditions.AddItem(Rule(routing_condition::kForwardAbove, 60));
    Route();
    EXPECT_EQ(0, target->passRoutingPhrases.CountItems());

    // Set by hand to stand for a target that has already had its turn. With the flag unset nothing
    // is queued, as the check above shows.
    target->renderedInPass = true;
    Route();
    ASSERT_EQ(1, target->passRoutingPhrases.CountItems());
    EXPECT_EQ(RoutingPhrases(target)[0], target->passRoutingPhrases.ItemAt(0));
}

// The routing phrase copies position and length from its source phrase, and does so again whenever
// it is prepared. After the source shrinks to 512, the second call returns the same phrase with
// the new length.
TEST_F(TrackRouting, PhraseRoutingPhrasesFollowTheirSourcePhrase)
{
    PhraseInstance* phrase = Phrase(source, 2048, {});
    PhraseInstance* routing = target->PrepareRoutingPhrase(phrase);
    ASSERT_NE(nullptr, routing);
    EXPECT_EQ(2048, routing->position);
    EXPECT_EQ(1024, routing->length);
    EXPECT_EQ(phrase->id, routing->routingSourcePhraseId);
    phrase->length = 512;
    EXPECT_EQ(routing, target->PrepareRoutingPhrase(phrase));
    EXPECT_EQ(512, routing->length);

    // A phrase that was never added to a track cannot be a routing source, so the call returns
    // null.
    PhraseInstance loose(nullptr);
    EXPECT_EQ(nullptr, target->PrepareRoutingPhrase(&loose));
    // The cast picks the phrase overload, since a bare nullptr would fit the track overload as
    // well.
    EXPECT_EQ(nullptr, target->PrepareRoutingPhrase(static_cast<PhraseInstance*>(nullptr)));
}

// Retirement takes two steps. Invalidation empties the phrase and sets its length to 0,
// DeleteInvalidRoutingPhrases moves it from the phrase list to retiredRoutingPhrases, and a later
// HideEmptyRoutingPhrases frees it. This keeps pointers held during a pass usable until its end.
TEST_F(TrackRouting, EmptiedRoutingPhrasesAreHiddenThenRetiredAfterThePass)
{
    Phrase(source, 0, {{0, 60}});
    source->routingConditions.AddItem(Rule(routing_condition::kForwardBelow, 100));
    Route();
    PhraseInstance* routing = RoutingPhrases(target).at(0);
    // Gives the phrase a rendered note as well, so that the checks below can show that
    // invalidation clears both note lists.
    routing->renderedNotes.AddEvent(PhraseNoteEvent(0, 128, 60, 100));

    // A routing phrase with notes stays.
    target->HideEmptyRoutingPhrases();
    EXPECT_EQ(4096, routing->length);

    other->InvalidateAllRoutingPhrasesForOriginalTrack(source); // feeds nothing there
    target->InvalidateAllRoutingPhrasesForOriginalTrack(other);
    EXPECT_EQ(1, routing->def.noteList.CountEvents());
    target->InvalidateAllRoutingPhrasesForOriginalTrack(source);
    EXPECT_EQ(0, routing->length);
    EXPECT_EQ(0, routing->def.noteList.CountEvents());
    EXPECT_EQ(0, routing->renderedNotes.CountEvents());

    // Taken out of the list, but still alive for the rest of the pass.
    target->passRoutingPhrases.AddItem(routing);
    const int before = target->CountPhrases();
    target->DeleteInvalidRoutingPhrases();
    EXPECT_EQ(before - 1, target->CountPhrases());
    EXPECT_FALSE(target->HasPhrase(routing));
    EXPECT_STREQ("Forwarded", routing->def.name.String()); // ASan: not freed yet
    EXPECT_EQ(1, target->retiredRoutingPhrases.CountItems());

    // The end of the pass deletes it and forgets it.
    target->HideEmptyRoutingPhrases();
    EXPECT_EQ(0, target->retiredRoutingPhrases.CountItems());
    EXPECT_EQ(0, target->passRoutingPhrases.CountItems());

    // The next render makes a new one.
    Route();
    EXPECT_EQ((std::vector<int>{60}), Forwarded(target));
}

TEST_F(TrackRouting, HideEmptyRoutingPhrasesKeepsOthersInOrder)
{
    PhraseInstance* plain = Phrase(target, 0, {{0, 60}});
    // Placed between two ordinary phrases, so that its removal would reveal a change in their
    // order. It has no notes, which is why hiding sets its length to 0 while the ordinary phrases
    // keep theirs.
    PhraseInstance* empty = target->PrepareAndAddRoutingPhrase(source->ID(), 0, 0, 4096);
    ASSERT_NE(nullptr, empty);
    PhraseInstance* later = Phrase(target, 1024, {{0, 62}});
    target->HideEmptyRoutingPhrases();
    EXPECT_EQ(0, empty->length);
    EXPECT_EQ(1024, plain->length);
    target->DeleteInvalidRoutingPhrases();
    ASSERT_EQ(2, target->CountPhrases());
    EXPECT_EQ(plain, target->PhraseAt(0));
    EXPECT_EQ(later, target->PhraseAt(1));

    // A linked copy of a retired phrase is cut loose before it goes.
    later->ghostSource = empty;
    target->HideEmptyRoutingPhrases();
    EXPECT_EQ(nullptr, later->ghostSource);
    EXPECT_EQ(0, target->retiredRoutingPhrases.CountItems());

    // Still retired when the track goes: the track deletes it (ASan: no leak).
    target->PrepareAndAddRoutingPhrase(other->ID(), 0, 0, 0);
    target->DeleteInvalidRoutingPhrases();
    EXPECT_EQ(1, target->retiredRoutingPhrases.CountItems());
}

// The list follows rule order and keeps duplicates, so track 3 appears twice. The folds are
// skipped although they carry valid target IDs, and ID 99 belongs to no track.
TEST_F(TrackRouting, TargetListsSkipFoldingRulesAndUnknownIDs)
{
    source->routingConditions.AddItem(Rule(routing_condition::kFoldUp, 48, 0, 2));
    source->routingConditions.AddItem(Rule(routing_condition::kForwardBelow, 48, 0, 3));
    source->routingConditions.AddItem(Rule(routing_condition::kFoldDown, 72, 0, 3));
    source->routingConditions.AddItem(Rule(routing_condition::kForwardAbove, 72, 0, 99));
    source->routingConditions.AddItem(Rule(routing_condition::kForwardRange, 50, 60, 2));
    source->routingConditions.AddItem(Rule(routing_condition::kForwardPitches, 1, 0, 3));
    TList<Track*> targets;
    // An entry placed beforehand shows that the call replaces the list's content and does not
    // append to it.
    targets.AddItem(source); // emptied first
    source->GetRoutedTargetTracks(targets);
    ASSERT_EQ(3, targets.CountItems());
    EXPECT_EQ(other, targets.ItemAt(0));
    EXPECT_EQ(target, targets.ItemAt(1));
    EXPECT_EQ(other, targets.ItemAt(2));
}

// Unknown types get a name containing their number. 8 checks the gap between known types, 0 and
// 200 the two ends.
TEST_F(TrackRouting, ConditionNames)
{
    struct Case
    {
        uint8_t type;
        const char* name;
    } cases[] = {
        {1, "For notes below ... transpose up"},
        {2, "For notes above ... transpose down"},
        {5, "Forward note range to track"},
        {7, "Forward rendered chord notes to track"},
        {15, "Forward notes between velocity ... to track"},
        {20, "Forward notes on weak beats to track"},
        {8, "Unknown condition 8"},
        {0, "Unknown condition 0"},
        {200, "Unknown condition 200"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(c.name, routing_condition::ConditionName(
                                 static_cast<routing_condition::condition_type>(c.type))
                                 .String());
}

TEST_F(TrackRouting, RhythmFollowersAreInvalidatedAndRegenerate)
{
    // Builds a controller that follows a track: the flag marks it as a follower, and value 0 holds
    // the track's ID as a float. The row is added before the value is written.
    auto follower = [](int sourceID)
    {
        auto* controller = new PhraseController();
        controller->flags |= PCF_FOLLOWS_TRACK;
        controller->rows.AddItemDirect();
        controller->SetValue(0, static_cast<float>(sourceID));
        return controller;
    };
    auto clean = [](Track* track) { track->dirty = false; };

    PhraseInstance* phrase = Phrase(target, 0, {});
    phrase->def.rhythmGenerator = follower(7);
    clean(target);
    // The follower watches track 7, so a change in track 8 must leave both the track and the
    // generator clean.
    target->MarkAllPhrasesForRhythmRendering(8);
    EXPECT_FALSE(target->dirty);
    EXPECT_EQ(0u, phrase->def.rhythmGenerator->flags & PCF_DIRTY);

    // On a match the dirty range covers the whole track, although the following phrase is only
    // 1024 ticks long.
    target->MarkAllPhrasesForRhythmRendering(7);
    EXPECT_TRUE(target->dirty);
    EXPECT_EQ(0, target->dirtyStart);
    EXPECT_EQ(Track::kWholeTrackEnd, target->dirtyEnd);
    EXPECT_NE(0u, phrase->def.rhythmGenerator->flags & PCF_DIRTY);

    // A track variation or a phrase variation following the track.
    clean(other);
    other->AddVariation(follower(9), -1);
    other->MarkAllPhrasesForRhythmRendering(9);
    EXPECT_TRUE(other->dirty);
    clean(source);
    PhraseInstance* varied = Phrase(source, 0, {});
    PhraseController* variation = follower(5);
    // The phrase takes a copy, pointed at the song's first rhythm track.
    varied->AddVariation(variation, -1)->SetValue(0, 5.0f);
    delete variation;
    // Cleared again right before the call under test, so that the dirty flag can only come from
    // that call and not from adding the phrase or variation.
    clean(source);
    source->MarkAllPhrasesForRhythmRendering(5);
    EXPECT_TRUE(source->dirty);
}

TEST_F(TrackRouting, ASongRenderPlaysForwardedNotesOnTheTarget)
{
    songcore_test::AddPhrase(source, 2048, {{100, 256, 62}, {300, 256, 65}});
    source->routingConditions.AddItem(Rule(routing_condition::kForwardRange, 60, 64));
    // Runs a full song render in place of Route, so the test covers the path from a phrase's notes
    // to the MIDI events of both tracks.
    song.RenderMIDI(0, 4096, 0, true);

    auto noteOns = [](Track* track)
    {
        std::vector<std::pair<int, int>> events;
        TAMIDIEventList* list = track->CurrentEventList();
        for (int i = 0; i < list->CountEvents(); ++i)
            if ((list->EventAt(i)->status & 0xF0) == 0x90)
                events.emplace_back(list->EventAt(i)->time, list->EventAt(i)->data1);
        return events;
    };
    EXPECT_EQ((std::vector<std::pair<int, int>>{{2148, 62}}), noteOns(target));
    // The source keeps playing both.
    EXPECT_EQ((std::vector<std::pair<int, int>>{{2148, 62}, {2348, 65}}), noteOns(source));
    EXPECT_TRUE(noteOns(other).empty());
}

TEST_F(TrackRouting, RoutingLoopsDoNotFeedThemselves)
{
    // To itself: nothing, however often it renders.
    Phrase(source, 0, {{0, 60}});
    source->routingConditions.AddItem(Rule(routing_condition::kForwardBelow, 100, 0, 1));
    Route();
    Route();
    EXPECT_TRUE(RoutingPhrases(source).empty());

    // Two tracks routing to each other: what came from the other stays here.
    source->routingConditions.MakeEmpty();
    source->routingConditions.AddItem(Rule(routing_condition::kForwardBelow, 100, 0, 2));
    Phrase(target, 0, {{512, 70}});
    target->routingConditions.AddItem(Rule(routing_condition::kForwardBelow, 100, 0, 1));
    // Three rounds are run because a feedback loop would show up as extra notes from one round to
    // the next.
    for (int pass = 0; pass < 3; ++pass)
    {
        Route();
        // The target's routing phrase plays what it got (its render).
        for (PhraseInstance* phrase : RoutingPhrases(target))
            phrase->renderedNotes = phrase->def.noteList;
        // The same three steps as Route, done for the target. Its routing phrase now holds a
        // rendered 60, which fits the rule "below 100". Only because routing phrases are not used
        // as sources does 60 stay out of the source track.
        target->ResetAllRoutedNotes();
        target->ClearRoutingPhrases();
        target->ApplyRouting(target->routingConditions.ItemAt(0));
        for (PhraseInstance* phrase : RoutingPhrases(source))
            phrase->renderedNotes = phrase->def.noteList;
    }
    EXPECT_EQ((std::vector<int>{60}), Forwarded(target));
    EXPECT_EQ((std::vector<int>{70}), Forwarded(source));
}

// The result must not depend on which track renders first, so the two tracks are checked in the
// same way.
TEST_F(TrackRouting, ARenderPassRendersNotesForwardedToATrackThatHadItsTurn)
{
    // Each routes to the other, so one of them has had its turn when the
    // other forwards to it; the pass renders that routing phrase at its end.
    songcore_test::AddPhrase(source, 2048, {{100, 256, 62}});
    songcore_test::AddPhrase(target, 0, {{512, 256, 70}});
    source->routingConditions.AddItem(Rule(routing_condition::kForwardRange, 60, 64, 2));
    target->routingConditions.AddItem(Rule(routing_condition::kForwardRange, 68, 72, 1));
    ASSERT_TRUE(song.RenderPhrases2(false));

    // Reads renderedNotes and not def.noteList. A note that was forwarded but never rendered would
    // be missing here.
    auto played = [](Track* track)
    {
        std::vector<std::pair<int, int>> notes;
        for (PhraseInstance* phrase : RoutingPhrases(track))
            for (int i = 0; i < phrase->renderedNotes.CountEvents(); ++i)
                notes.emplace_back(phrase->position + phrase->renderedNotes.EventAt(i).start,
                                   phrase->renderedNotes.EventAt(i).renderedNote);
        return notes;
    };
    EXPECT_EQ((std::vector<std::pair<int, int>>{{512, 70}}), played(source));
    EXPECT_EQ((std::vector<std::pair<int, int>>{{2148, 62}}), played(target));
    // The queues must be empty when the pass ends, or a later pass would find phrases from this
    // one.
    EXPECT_TRUE(source->passRoutingPhrases.IsEmpty());
    EXPECT_TRUE(target->passRoutingPhrases.IsEmpty());
}
