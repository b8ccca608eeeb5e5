// Tracks: the phrase list (order, linked copies, transition phrases), adding
// and removing phrases, the time edits with the track clipboard, selection
// and the queries by time.
#include "Track.h"

#include "../Song/SongCoreFixtures.h"
#include "MIDICCCurveList.h"
#include "PhraseController.h"
#include "SmallGenerators.h"
#include "Song.h"
#include "SongFragment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <pthread.h>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace songcore_test;

namespace
{
// Eight bars of 4/4 (8192 ticks) and one MIDI track.
class TrackTime : public ::testing::Test
{
public:
    // Four quarters of 256 ticks make each bar 1024 long, so the ticks 1024, 2048 and so on in the
    // tests are bar lines, and 8192 is the song's end.
    TrackTime()
    {
        BuildLine(song, {1024, 1024, 1024, 1024, 1024, 1024, 1024, 1024});
        track = AddKindTrack(song, kInstrumentMIDI);
    }

    // A plain phrase named name with one note at each offset (128 long).
    PhraseInstance* Place(int position, int length, std::initializer_list<int> offsets = {0},
                          const char* name = "Tune", Track* on = nullptr)
    {
        // The track owns the phrase once AddPhrase accepts it, so tests never delete what they
        // placed. The returned pointer is valid only until an edit deletes or drops the phrase.
        auto* phrase = new PhraseInstance(nullptr);
        phrase->length = length;
        phrase->def.length = length;
        phrase->def.name = name;
        phrase->def.noteList.MakeEmpty(length);
        for (int offset : offsets)
            phrase->def.noteList.AddEvent(PhraseNoteEvent(offset, 128, 60, 100));
        // The definition's notes and the rendered notes start out alike, as if the phrase had
        // already been rendered.
        phrase->renderedNotes = phrase->def.noteList;
        // AddPhrase can alter what is set up here: a length of 0 becomes a bar, so a test that
        // wants a truly empty phrase must clear the length again after placing it.
        EXPECT_TRUE((on != nullptr ? on : track)->AddPhrase(phrase, position));
        return phrase;
    }

    PhraseInstance* PlaceRouting(int position)
    {
        // The flag is set only after AddPhrase has run, so the phrase enters the list as an
        // ordinary one and counts as routing just for the edits that follow.
        PhraseInstance* phrase = Place(position, 512, {0}, "Routed");
        phrase->def.flags |= kPDefRouting;
        return phrase;
    }

    std::vector<int> Positions() const
    {
        // Positions are read in list order and not sorted, so comparing the result checks the
        // order of the list as well as the ticks.
        std::vector<int> out;
        for (int i = 0; i < track->CountPhrases(); ++i)
            out.push_back(track->PhraseAt(i)->position);
        return out;
    }

    Song song;
    Track* track = nullptr;
};

// Reserves the song's lock to another thread while it lives.
class ReservedElsewhere
{
public:
    // Reserving the lock for a thread other than the test's makes each attempt of the test thread
    // to take it fail, which is how the refused edits are reached without a second running thread.
    explicit ReservedElsewhere(Song& song) : m_song(song)
    {
        std::thread other([] {});
        // The handle must be read before join(), since a joined std::thread no longer refers to a
        // thread.
        const pthread_t id = other.native_handle();
        other.join();
        m_song.Locker()->AllowLockingForOneThread(id);
    }
    // Passing 0 lifts the reservation. As a local of the test body the guard goes before the
    // fixture's song, so the reference is still valid here.
    ~ReservedElsewhere() { m_song.Locker()->AllowLockingForOneThread(0); }

private:
    Song& m_song;
};

std::vector<int> PointTimes(const MIDICCCurve& curve)
{
    // Times come in index order, so back() is the time of the curve's last point.
    std::vector<int> out;
    for (int i = 0; i < curve.CountPoints(); ++i)
        out.push_back(curve.PointAt(i).time);
    return out;
}
} // namespace

// The list keeps the order a full sort gives (position, then original before
// copies, then the list's own order) however phrases arrive: appended in
// order, out of order, at equal ticks, or cut in two.
TEST_F(TrackTime, PhraseListKeepsTheOrderASortGives)
{
    // Returns the list as it stands together with a sorted copy. The sort is stable, so phrases
    // the comparison calls equal keep the list's own order, and the two differ only if some phrase
    // stands before one that should precede it.
    const auto sortedCopy = [this]
    {
        std::vector<PhraseInstance*> list;
        for (int i = 0; i < track->CountPhrases(); ++i)
            list.push_back(track->PhraseAt(i));
        std::vector<PhraseInstance*> sorted = list;
        // The comparison takes pointers to the list's elements, in the manner of qsort, hence the
        // addresses of a and b.
        std::stable_sort(sorted.begin(), sorted.end(),
                         [](PhraseInstance* a, PhraseInstance* b)
                         { return Track::track_compare_phraseinstances(&a, &b) < 0; });
        return std::make_pair(list, sorted);
    };
    // A fixed seed gives the same sequence on each run, so a failure can be repeated from its
    // round and phrase number.
    uint32_t state = 7;
    const auto next = [&state](int bound)
    {
        // Unsigned arithmetic wraps without undefined behaviour. The low 8 bits are shifted out
        // because they repeat after few steps in a generator of this kind.
        state = state * 1664525u + 1013904223u;
        return static_cast<int>((state >> 8) % static_cast<uint32_t>(bound));
    };
    for (int round = 0; round < 4; ++round)
    {
        SCOPED_TRACE(round);
        // Each round starts from an empty list, while the random state runs on, so rounds of the
        // same kind still get different phrases.
        track->RemoveAllPhrases(0, 8192, true);
        ASSERT_EQ(0, track->CountPhrases());
        for (int i = 0; i < 80; ++i)
        {
            // Rounds 0 and 2 mostly in order, 1 and 3 anywhere; few ticks, so
            // many phrases share one.
            const int tick =
                round % 2 == 0 && i % 5 != 0 ? std::min(8000, i * 100) : next(16) * 512;
            // Lengths are 64, 192, 320 or 448. The start stays below 8192, so no phrase is refused
            // for lying past the song's end.
            Place(tick, 64 + next(4) * 128);
            // Every ninth step also cuts a random phrase, so the right part has to be inserted in
            // the middle of a list that already holds equal ticks.
            if (i % 9 == 4)
            {
                PhraseInstance* phrase = track->PhraseAt(next(track->CountPhrases()));
                // The cut lies 32 ticks in, so a phrase of 192 becomes 32 and 160. Phrases of 64
                // or less, among them left parts of earlier cuts, are left whole.
                if (phrase->Length() > 64)
                    track->SplitPhrase(phrase, phrase->position + 32);
            }
            // Comparing after each step, and not once per round, shows which insertion or cut
            // first broke the order.
            const auto [list, sorted] = sortedCopy();
            ASSERT_EQ(sorted, list) << "phrase " << i;
        }
    }
}

TEST_F(TrackTime, AddTimeMovesPhrasesStartingFromTheTickOnly)
{
    // This phrase runs from 512 to 1536, across the insertion tick. It neither moves nor grows,
    // because only the start decides.
    PhraseInstance* reaching = Place(512, 1024);
    PhraseInstance* at = Place(1024, 1024);
    track->AddTime(1024, 512);
    EXPECT_EQ(512, reaching->position);
    EXPECT_EQ(1024, reaching->Length());
    EXPECT_EQ(1536, at->position);
    EXPECT_TRUE(track->dirty);
    // Phrases move only from tick 1024 on, yet the dirty range covers the track from 0 to its end.
    EXPECT_EQ(0, track->dirtyStart);
    EXPECT_EQ(Track::kWholeTrackEnd, track->dirtyEnd);
}

TEST_F(TrackTime, RemoveTimeDeletesPhrasesStartingInTheRange)
{
    // It reaches from 1000 to 2000, over the whole removed range, but starts before it and so
    // keeps both position and length.
    PhraseInstance* before = Place(1000, 1000);
    Place(1024, 256);
    // The range is half open, from 1024 up to but not including 1536. Tick 1535 is the last one
    // inside, and a phrase starting at 1536 survives and moves back to 1024.
    Place(1535, 256);
    PhraseInstance* after = Place(1536, 256);
    track->RemoveTime(1024, 512);
    ASSERT_EQ(2, track->CountPhrases());
    EXPECT_EQ(before, track->PhraseAt(0));
    EXPECT_EQ(1000, before->position);
    EXPECT_EQ(1000, before->Length());
    EXPECT_EQ(after, track->PhraseAt(1));
    EXPECT_EQ(1024, after->position);
}

// Every time edit carries the envelopes along: the track's curves, the
// enveloped rows of its variations and, for all but a section copy, its
// own phrase envelope.
TEST_F(TrackTime, EnvelopesAndCurvesFollowTimeEdits)
{
    // The last two fields are the ticks where a point set at 2048 must stand after the edit: curve
    // for the track's curve and the enveloped variation row, envelope for the track's own phrase
    // envelope.
    struct Case
    {
        const char* name;
        // A plain function pointer is enough, since the lambdas in the table capture nothing.
        void (*edit)(Track*);
        int curve;
        int envelope;
    };
    // Inserting 512 ticks gives 2560 and removing them 1536. Repeating or duplicating the first
    // 1024 ticks inserts them once, giving 3072 whatever the last argument. Swapping two ranges of
    // equal length that both end by 2048 leaves the point alone.
    const Case cases[] = {
        {"AddTime", [](Track* t) { t->AddTime(1024, 512); }, 2560, 2560},
        {"RemoveTime", [](Track* t) { t->RemoveTime(1024, 512); }, 1536, 1536},
        {"RepeatTime", [](Track* t) { t->RepeatTime(0, 1024, 3); }, 3072, 3072},
        {"DuplicateTime", [](Track* t) { t->DuplicateTime(0, 1024, 3); }, 3072, 3072},
        {"CopyPhraseSection", [](Track* t) { t->CopyPhraseSection(0, 1024, 4096); }, 3072, 2048},
        {"SwapTime", [](Track* t) { t->SwapTime(0, 1024, 1024, 1024); }, 2048, 2048},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new track for each case keeps the shift of one edit from adding to the next.
        Track* t = AddKindTrack(song, kInstrumentMIDI);
        t->curves = new MIDICCCurveList();
        t->curves->AddCC(7, 1, false, -1)->AddPoint(2048, 0.5f, 1.0f, 0, false);
        t->UseLocalCounterPointEnvelope(true);
        t->phraseEnvelope.ClearControlPoints(0);
        t->phraseEnvelope.AddControlPoint(0, 2048, 60.0f);
        auto* variation = new PhraseController();
        phrase_control* enveloped = variation->rows.AddItemDirect();
        // With no flags the row counts as enveloped and follows the edit, while the second row is
        // constant and must not.
        enveloped->flags = 0;
        variation->AddControlPoint(0, 2048, 0.5f);
        phrase_control* constant = variation->rows.AddItemDirect();
        constant->flags = ROW_CONSTANT;
        variation->AddControlPoint(1, 2048, 0.5f);
        t->AddVariation(variation, -1);

        c.edit(t);
        const std::vector<int> curve = PointTimes(*t->curves->CurveAt(0));
        ASSERT_FALSE(curve.empty());
        EXPECT_EQ(c.curve, curve.back());
        // The lookup tick 1000 lies before the point in each case, the earliest being 1536, and
        // the lookup still returns that point. Its time field then shows where the edit put it.
        EXPECT_EQ(c.curve, variation->EnvelopeValueAt(0, 1000)->time);
        EXPECT_EQ(2048, variation->EnvelopeValueAt(1, 1000)->time); // constant row stays
        EXPECT_EQ(c.envelope, t->phraseEnvelope.EnvelopeValueAt(0, 1000)->time);
    }
}

TEST_F(TrackTime, RepeatTimeLinksCopiesAndDuplicateTimeMakesIndependentOnes)
{
    PhraseInstance* first = Place(0, 512);
    PhraseInstance* linked = Place(512, 512);
    // The group to copy is an original, a copy linked to it and a routing phrase between them,
    // which covers the cases where repeating and duplicating differ.
    linked->ghostSource = first;
    PlaceRouting(256);
    PhraseInstance* later = Place(1024, 1024);

    // The first 1024 ticks are inserted again at 1024, so their copies stand at 1024, 1280 and
    // 1536, and the phrase that was at 1024 moves to 2048.
    track->RepeatTime(0, 1024, 99);
    EXPECT_EQ(2048, later->position);
    // Copies of all three, routing included, each linked to the group's
    // original and given a fresh ID.
    EXPECT_EQ((std::vector<int>{0, 256, 512, 1024, 1280, 1536, 2048}), Positions());
    std::set<int> ids;
    for (int i = 0; i < track->CountPhrases(); ++i)
        ids.insert(track->PhraseAt(i)->id);
    // Seven phrases and seven distinct IDs mean that no copy kept the ID of its source.
    EXPECT_EQ(7u, ids.size());
    // The second copy comes from a phrase that was itself linked, yet it points at first directly,
    // so no chain of links arises.
    EXPECT_EQ(first, track->LocatePhraseBeginningAtTime(1024, false)->ghostSource);
    EXPECT_EQ(first, track->LocatePhraseBeginningAtTime(1536, false)->ghostSource);

    // A second insertion at 1024 pushes the linked copies of the repeat on to 2048 and beyond, so
    // whatever now starts between 1024 and 2048 was made by this call.
    track->DuplicateTime(0, 1024, 0);
    EXPECT_EQ(3072, later->position);
    // No routing copy at 1280; the copy of the linked pair is its own group.
    PhraseInstance* copyOfFirst = track->LocatePhraseBeginningAtTime(1024, false);
    EXPECT_EQ(nullptr, copyOfFirst->ghostSource);
    PhraseInstance* copyOfLinked = nullptr;
    int routed = 0;
    // Position alone would not identify the copy. It must also link to the new original at 1024
    // and not to first.
    for (int i = 0; i < track->CountPhrases(); ++i)
    {
        PhraseInstance* phrase = track->PhraseAt(i);
        routed += (phrase->def.flags & kPDefRouting) != 0 ? 1 : 0;
        if (phrase->position == 1536 && phrase->ghostSource == copyOfFirst)
            copyOfLinked = phrase;
    }
    // These are the source at 256 and the copy made by RepeatTime. A third would mean that
    // DuplicateTime copied routing phrases too.
    EXPECT_EQ(2, routed);
    EXPECT_NE(nullptr, copyOfLinked);
}

TEST_F(TrackTime, RemoveAllPhrasesKeepsACoveringPhraseAndDropsCopiesOfRemovedOnes)
{
    // It runs from 0 to 4096 and so extends past both ends of the removed range, which is what
    // saves it.
    PhraseInstance* covering = Place(0, 4096);
    // It starts before the range but ends inside it, at 1500, and is removed whole and not
    // trimmed.
    Place(0, 1500);
    PhraseInstance* inside = Place(1024, 256);
    Place(1536, 512);
    // The copy lies far outside the range and goes only because its original does. Here no copy is
    // promoted, unlike when RemovePhrase takes an original.
    PhraseInstance* copy = Place(4096, 256);
    copy->ghostSource = inside;
    PhraseInstance* unrelated = Place(5120, 256);
    track->RemoveAllPhrases(1024, 2048, true);
    ASSERT_EQ(2, track->CountPhrases());
    EXPECT_EQ(covering, track->PhraseAt(0));
    EXPECT_EQ(unrelated, track->PhraseAt(1));
}

TEST_F(TrackTime, ZeroLengthPhraseGetsOneBarOfTheRootSignature)
{
    // A bar is the numerator times 1024 divided by the denominator: 6/8 gives 6 * 128 = 768 and
    // 7/16 gives 7 * 64 = 448. The last three signatures, 0/0, 17/4 and 4/3, yield no bar, and the
    // length falls back to 256.
    const struct
    {
        Signature signature;
        int length;
    } cases[] = {{{4, 4}, 1024}, {{3, 4}, 768},  {{6, 8}, 768}, {{7, 16}, 448},
                 {{0, 0}, 256},  {{17, 4}, 256}, {{4, 3}, 256}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.signature.AsString().String());
        // The signature is read when the phrase is added, so it has to be in place before
        // AddPhrase.
        song.TopFragment()->signature = c.signature;
        auto* phrase = new PhraseInstance(nullptr);
        phrase->length = 0;
        phrase->def.length = 0;
        ASSERT_TRUE(track->AddPhrase(phrase, 1000));
        // Phrases of earlier cases stay at the same tick, which shortens or moves nothing.
        EXPECT_EQ(c.length, phrase->Length());
        EXPECT_EQ(1000, phrase->position);
    }
}

TEST_F(TrackTime, AddPhraseGivesIdsAndRefusesWithoutStructure)
{
    PhraseInstance* a = Place(0, 1024);
    PhraseInstance* b = Place(1024, 1024);
    EXPECT_EQ(a->id + 1, b->id);
    EXPECT_EQ(track, b->track);
    // Both phrases start on a bar line, and the offset is still 1024 and not 0, so it counts from
    // the song's start and not from the second bar.
    EXPECT_EQ(1024, b->relativePosition);
    EXPECT_EQ(b, track->FindPhrase(b->id));
    EXPECT_EQ(nullptr, track->FindPhrase(-5));

    Song empty; // no structure: nowhere to place a phrase
    Track* loose = AddKindTrack(empty, kInstrumentMIDI);
    // An object on the stack will do, because a refused phrase stays with the caller. An accepted
    // one would belong to the track.
    PhraseInstance phrase(nullptr);
    EXPECT_FALSE(loose->AddPhrase(&phrase, 0));
    EXPECT_EQ(0, loose->CountPhrases());

    // Beyond the song's end: the check drops it and the caller keeps it.
    auto* late = new PhraseInstance(nullptr);
    EXPECT_FALSE(track->AddPhrase(late, 9000));
    EXPECT_FALSE(track->HasPhrase(late));
    delete late;
}

TEST_F(TrackTime, RemovingAnOriginalPromotesItsFirstLinkedCopy)
{
    // Three notes here against one in each copy make the note count show whose notes a phrase
    // holds after the removal.
    PhraseInstance* original = Place(0, 1024, {0, 256, 512});
    PhraseInstance* second = Place(1024, 1024, {0});
    PhraseInstance* third = Place(2048, 1024, {0});
    second->ghostSource = original;
    third->ghostSource = original;
    // A ghost of it on another track gets its own copy too.
    Track* other = AddKindTrack(song, kInstrumentMIDI);
    PhraseInstance* ghost = Place(0, 1024, {0}, "Ghost", other);
    ghost->ghostSource = original;
    // Placing the ghost may have marked the track, so the flag is cleared to let the check below
    // see the removal alone.
    other->dirty = false;

    // With the first flag set the phrase is deleted and null comes back, so original must not be
    // followed from here on.
    EXPECT_EQ(nullptr, track->RemovePhrase(original, true, true));
    EXPECT_EQ(nullptr, second->ghostSource);
    EXPECT_EQ(3, second->def.noteList.CountEvents());
    // The remaining copy is linked to the promoted phrase. Left as it was, it would point at the
    // deleted one.
    EXPECT_EQ(second, third->ghostSource);
    EXPECT_EQ(nullptr, ghost->ghostSource);
    EXPECT_EQ(3, ghost->def.noteList.CountEvents());
    EXPECT_TRUE(other->dirty); // it plays its own copy now

    // Taking out without deleting hands the instance back; a second time
    // finds nothing.
    PhraseInstance* taken = track->RemovePhrase(third, false, true);
    // Without deletion the track gives up ownership, and the test has to delete the phrase itself.
    EXPECT_EQ(third, taken);
    EXPECT_EQ(nullptr, track->RemovePhrase(third, false, true));
    delete taken;
}

TEST_F(TrackTime, ConsistencyCheckPointsCopiesAtTheFirstOriginal)
{
    // One note here against two in b, so a count of 2 after the check proves that a took over b's
    // notes when it became the original.
    PhraseInstance* a = Place(0, 512, {0});
    PhraseInstance* b = Place(1024, 512, {0, 256});
    PhraseInstance* c = Place(2048, 512, {0});
    // a mirrors b, which stands later: a becomes the original.
    a->ghostSource = b;
    // A chain c -> a -> b is cut short.
    c->ghostSource = a;
    // Links are changed directly on the phrases, which the track cannot notice. This call makes it
    // check and repair the list.
    track->MakePhraseListDirty(true, true);
    EXPECT_EQ(nullptr, a->ghostSource);
    EXPECT_EQ(2, a->def.noteList.CountEvents());
    EXPECT_EQ(a, b->ghostSource);
    EXPECT_EQ(a, c->ghostSource);

    // Links read from a damaged song may loop; the walk ends and the loop
    // is broken.
    a->ghostSource = c;
    // a and c now point at each other and b at itself, the shortest loops of both kinds.
    c->ghostSource = a;
    b->ghostSource = b;
    track->MakePhraseListDirty(true, true);
    // Either end of the pair may become the original, so the test asks only that the loop is open
    // somewhere.
    EXPECT_TRUE(a->ghostSource == nullptr || c->ghostSource == nullptr);
    EXPECT_EQ(nullptr, b->ghostSource);
    EXPECT_GT(a->Length(), 0);
}

TEST_F(TrackTime, ConsistencyCheckSortsAndDropsPhrasesOutsideTheSong)
{
    // The later phrase is placed first, so the order checked below comes from the insertion and
    // not from the order of the calls.
    PhraseInstance* late = Place(4096, 256);
    PhraseInstance* early = Place(1024, 256);
    EXPECT_EQ(early, track->PhraseAt(0));
    EXPECT_EQ(late, track->PhraseAt(1));
    // Writing the position directly goes around the check in AddPhrase. A start at 8192 itself
    // would still be accepted, so 8193 is the first tick outside.
    late->position = 8193; // past the root's 8192 ticks
    track->MakePhraseListDirty(true, true);
    ASSERT_EQ(1, track->CountPhrases());
    EXPECT_EQ(early, track->PhraseAt(0));
}

TEST_F(TrackTime, TransitionPhrasesNeedAPhraseEndingWhereTheyStart)
{
    PhraseInstance* verse = Place(0, 1024);
    PhraseInstance* chorus = Place(2048, 1024);
    // A zero-length transition fills the gap after the phrase it follows.
    auto* fill = new PhraseInstance(nullptr);
    fill->def.flags |= kPDefRenderLastCompanion;
    fill->length = 0;
    fill->def.length = 0;
    ASSERT_TRUE(track->AddPhrase(fill, 1500));
    EXPECT_EQ(1024, fill->position);
    EXPECT_EQ(1024, fill->Length());
    PhraseInstance* previous = nullptr;
    PhraseInstance* next = nullptr;
    track->GetTransitionNeighbours(fill, &previous, &next);
    EXPECT_EQ(verse, previous);
    EXPECT_EQ(chorus, next);

    // Before any phrase there is nothing to follow.
    auto* first = new PhraseInstance(nullptr);
    first->def.flags |= kPDefRenderLastCompanion;
    first->length = 0;
    first->def.length = 0;
    Track* empty = AddKindTrack(song, kInstrumentMIDI);
    // A refused transition stays with the caller, as with other refused phrases, hence the delete.
    EXPECT_FALSE(empty->AddPhrase(first, 0));
    delete first;

    // Losing its predecessor, or following another transition, drops it.
    auto* chained = new PhraseInstance(nullptr);
    chained->def.flags |= kPDefRenderLastCompanion;
    chained->length = 512;
    EXPECT_FALSE(track->AddPhrase(chained, 2048)); // after the fill
    delete chained;
    track->RemovePhrase(verse, true, true);
    // Removing the verse drops the fill along with it. The pointer is only compared with the list
    // here and not followed.
    EXPECT_FALSE(track->HasPhrase(fill));
    EXPECT_TRUE(track->HasPhrase(chorus));
}

TEST_F(TrackTime, FillPhrasesStepsByABarOfFourQuarters)
{
    // A bar of 3/4 is 768 ticks, so the expected starts 0, 1024 and 2048 show that the root
    // signature does not set the step.
    song.TopFragment()->signature = Signature(3, 4);
    Place(1024, 512, {0}, "Old");
    PhraseDef definition;
    definition.name = "Riff";
    definition.length = 512;
    // The next start would be 3072, past the limit of 3000. The old phrase at 1024 gives way to
    // the new one, which is why that tick appears once.
    track->FillPhrases(&definition, 0, 3000, true, true, true);
    EXPECT_EQ((std::vector<int>{0, 1024, 2048}), Positions());
    PhraseInstance* first = track->PhraseAt(0);
    for (int i = 0; i < 3; ++i)
    {
        PhraseInstance* phrase = track->PhraseAt(i);
        SCOPED_TRACE(i);
        EXPECT_TRUE(phrase->selected);
        // The phrase keeps the definition's 512 ticks although the step is 1024, so gaps remain
        // between the copies.
        EXPECT_EQ(512, phrase->Length());
        // The first phrase is the original and the others link to it.
        EXPECT_EQ(i == 0 ? nullptr : first, phrase->ghostSource);
        EXPECT_EQ(i == 0 ? 0 : 2, phrase->magnetMode);
    }

    // A generated definition gets 1024 ticks; past the song's end the
    // refused instances are deleted (the sanitizer build sees no leak).
    PhraseDef generated;
    generated.name = "Gen";
    generated.flags = kPDefGenerated;
    // Starts at 6144, 7168 and 8192 are accepted, the last one exactly on the song's end, while
    // 9216 and later ones are refused although the limit is 20000.
    track->FillPhrases(&generated, 6144, 20000, false, false, false);
    EXPECT_EQ(1024, track->LocatePhraseBeginningAtTime(6144, false)->Length());
    EXPECT_EQ(1024, track->LocatePhraseBeginningAtTime(8192, false)->Length());
    EXPECT_EQ(nullptr, track->LocatePhraseBeginningAtTime(8193, true));
}

TEST_F(TrackTime, RepeatPhraseFillsUpToTheLimitAndEndsOnZeroLength)
{
    PhraseInstance* phrase = Place(0, 1024);
    phrase->selected = true;
    // The result is the step, which is the phrase's own length. Copies go to 1024 and 2048, and
    // 3072 would pass the limit of 3000.
    EXPECT_EQ(1024, track->RepeatPhrase(phrase, 3000, true, true));
    // The selection moves from the source to the copies.
    EXPECT_FALSE(phrase->selected);
    EXPECT_EQ((std::vector<int>{0, 1024, 2048}), Positions());
    EXPECT_EQ(phrase, track->PhraseAt(2)->ghostSource);
    EXPECT_TRUE(track->PhraseAt(2)->selected);

    // Copies past the song are refused and deleted; the walk stops there.
    EXPECT_EQ(1024, track->RepeatPhrase(track->PhraseAt(2), INT_MAX, false, false));
    EXPECT_EQ(9, track->CountPhrases()); // up to the one at 8192

    PhraseInstance* empty = Place(512, 0);
    // AddPhrase has just turned the length 0 into a whole bar, so it is cleared again to get a
    // phrase that is really empty.
    empty->length = 0;
    empty->def.length = 0;
    const int before = track->CountPhrases();
    // A step of 0 would never reach the limit, so nothing is copied and the length is handed back
    // as it is. The same holds for the negative length below.
    EXPECT_EQ(0, track->RepeatPhrase(empty, 4096, false, false));
    empty->length = -5;
    EXPECT_EQ(-5, track->RepeatPhrase(empty, 4096, false, false));
    EXPECT_EQ(before, track->CountPhrases());
}

TEST_F(TrackTime, CopyTimeCutsPhrasesToTheRangeAndPasteInsertsThem)
{
    // The copied range is 1024 to 2048. This phrase loses its first half to the cut and the next
    // one, from 1536 to 2560, its second half.
    Place(512, 1024, {0, 768});
    Place(1536, 1024, {0, 768});
    PhraseInstance* later = Place(5000, 256);
    track->CopyTime(1024, 1024);
    EXPECT_EQ(1024, track->clipboardLength);
    ASSERT_EQ(2, track->clipboard.CountItems());
    // Clipboard positions count from the start of the copied range, so the phrase cut at 1024
    // stands at 0 and the one at 1536 at 512.
    EXPECT_EQ(0, track->clipboard.ItemAt(0)->position);
    EXPECT_EQ(512, track->clipboard.ItemAt(0)->Length());
    EXPECT_EQ(512, track->clipboard.ItemAt(1)->position);
    EXPECT_EQ(512, track->clipboard.ItemAt(1)->Length());

    track->PasteTime(4096);
    // Pasting inserts the clipboard's 1024 ticks, which moves this phrase from 5000 to 6024.
    EXPECT_EQ(6024, later->position);
    PhraseInstance* a = track->LocatePhraseBeginningAtTime(4096, false);
    PhraseInstance* b = track->LocatePhraseBeginningAtTime(4608, false);
    ASSERT_NE(nullptr, a);
    ASSERT_NE(nullptr, b);
    // The note stood at 512 + 768 = 1280, which is 256 after the cut at 1024.
    EXPECT_EQ(256, a->def.noteList.EventAt(0).start); // the note at 768 of the first
    EXPECT_EQ(0, b->def.noteList.EventAt(0).start);
    // The clipboard stays for the next paste.
    EXPECT_EQ(2, track->clipboard.CountItems());
    const int count = track->CountPhrases();
    // This mode adds the copies without inserting time. Phrases already at those ticks stay, so
    // the count grows by two and the later phrase does not move.
    track->PasteTimeOverwriteMode(0);
    EXPECT_EQ(count + 2, track->CountPhrases());
    EXPECT_EQ(6024, later->position);

    // Pasting past the song's end refuses the copies and deletes them.
    track->PasteTimeOverwriteMode(8100);
    EXPECT_EQ(count + 3, track->CountPhrases());
}

TEST_F(TrackTime, CopyingKeepsLinksInsideTheCopiedGroupOnly)
{
    PhraseInstance* original = Place(0, 512);
    PhraseInstance* inside = Place(512, 512);
    inside->ghostSource = original;
    PhraseInstance* outside = Place(2048, 512);
    outside->ghostSource = original;
    // The flag is set through the returned pointer after placing. The phrase sorts third, between
    // 512 and 2048, and is found again by index 2 below.
    Place(1024, 512)->def.flags |= kPDefRouting;

    original->selected = inside->selected = outside->selected = true;
    track->PhraseAt(2)->selected = true; // the routing phrase
    // The routing phrase is selected too but left out, so three items are expected. The negative
    // argument does not shift them: the first stands at 0.
    track->CopySelectedPhrases(-5000, false);
    EXPECT_EQ(0, track->clipboardLength);
    ASSERT_EQ(3, track->clipboard.CountItems());
    EXPECT_EQ(0, track->clipboard.ItemAt(0)->position);
    EXPECT_EQ(512, track->clipboard.ItemAt(1)->position);
    EXPECT_EQ(2048, track->clipboard.ItemAt(2)->position);
    EXPECT_EQ(track->clipboard.ItemAt(0), track->clipboard.ItemAt(1)->ghostSource);
    EXPECT_EQ(track->clipboard.ItemAt(0), track->clipboard.ItemAt(2)->ghostSource);

    original->selected = false;
    // With the original no longer selected, the earliest phrase of the cut lands at 256. Neither
    // item keeps a link, since the phrase both mirrored is not in the clipboard.
    track->CutSelectedPhrases(256);
    ASSERT_EQ(2, track->clipboard.CountItems());
    EXPECT_EQ(256, track->clipboard.ItemAt(0)->position);
    EXPECT_EQ(nullptr, track->clipboard.ItemAt(0)->ghostSource);
    EXPECT_EQ(nullptr, track->clipboard.ItemAt(1)->ghostSource);

    // Pasted copies form their own groups, linked among themselves only.
    track->PasteSelectedPhrases(6000);
    // The paste position is added to the clipboard's own offset: 6000 + 256 = 6256.
    PhraseInstance* pasted = track->LocatePhraseBeginningAtTime(6256, false);
    ASSERT_NE(nullptr, pasted);
    EXPECT_EQ(nullptr, pasted->ghostSource);
}

TEST_F(TrackTime, EditsWithoutTheLockChangeNothing)
{
    PhraseInstance* phrase = Place(1024, 512);
    phrase->selected = true;
    // The clipboard is filled while the lock can still be had, so the refused calls below have
    // something to lose.
    track->CopyTime(0, 2048);
    ASSERT_EQ(1, track->clipboard.CountItems());
    PhraseInstance* kept = track->clipboard.ItemAt(0);
    track->dirty = false;

    // From here to the end of the test the lock cannot be taken by this thread.
    ReservedElsewhere reserved(song);
    track->AddTime(0, 512);
    track->RemoveTime(0, 2048);
    track->RepeatTime(0, 2048, 0);
    track->DuplicateTime(0, 2048, 0);
    track->SwapTime(0, 1024, 1024, 1024);
    // No phrase lies in this range, so a copy that went through would empty the clipboard and set
    // its length to 1024. The checks below would see both.
    track->CopyTime(4096, 1024);
    track->CopySelectedPhrases(0, false);
    track->PasteTime(0);
    // Null here means that nothing was removed, and the phrase is still in the list, although a
    // successful deletion returns null as well.
    EXPECT_EQ(nullptr, track->RemovePhrase(phrase, true, true));
    EXPECT_EQ((std::vector<int>{1024}), Positions());
    EXPECT_FALSE(track->dirty);
    // The earlier clipboard survives refused copies.
    ASSERT_EQ(1, track->clipboard.CountItems());
    EXPECT_EQ(kept, track->clipboard.ItemAt(0));
    EXPECT_EQ(2048, track->clipboardLength);

    // RemoveAllPhrases only makes the track dirty.
    track->RemoveAllPhrases(0, 8192, true);
    EXPECT_EQ(1, track->CountPhrases());
    EXPECT_TRUE(track->dirty);
    // The flag is cleared between the two calls so that each has to set it by itself.
    track->dirty = false;
    track->RemoveAllPhrasesInternal(0, 8192);
    EXPECT_EQ(1, track->CountPhrases());
    EXPECT_TRUE(track->dirty);
}

TEST_F(TrackTime, SwapTimeOrdersTheRangesAndLeavesRoutingPhrases)
{
    PhraseInstance* a = Place(1024, 512);
    PhraseInstance* b = Place(2048, 512);
    // It starts inside the first range, at 1536, and would move to 2560 if routing phrases took
    // part in the swap.
    PhraseInstance* routed = PlaceRouting(1536);
    // The later range is passed first, and the result is the same as in the other order.
    track->SwapTime(2048, 1024, 1024, 1024);
    EXPECT_EQ(2048, a->position);
    EXPECT_EQ(1024, b->position);
    EXPECT_EQ(1536, routed->position);
    // After the move b starts first, so the list has been sorted again and not just given new
    // positions.
    EXPECT_EQ(b, track->PhraseAt(0));
}

TEST_F(TrackTime, SplitPhrasesCutsEveryPhraseAcrossTheTick)
{
    PhraseInstance* first = Place(0, 1024, {0, 768});
    PhraseInstance* routed = Place(256, 1024, {0, 512}, "Routed");
    routed->def.flags |= kPDefRouting;
    PhraseInstance* untouched = Place(2048, 512);
    track->SplitPhrases(512);
    EXPECT_EQ(512, first->Length());
    PhraseInstance* right = track->LocatePhraseBeginningAtTime(512, false);
    ASSERT_NE(nullptr, right);
    EXPECT_EQ(512, right->Length());
    // Notes of the right part count from the cut: 768 - 512 = 256.
    EXPECT_EQ(256, right->def.noteList.EventAt(0).start);
    EXPECT_EQ(1024, routed->Length());
    EXPECT_EQ(512, untouched->Length());
    // Tick 768 is well inside this phrase, which runs from 256 to 1280, so it is the routing flag
    // that refuses the cut.
    EXPECT_EQ(nullptr, track->SplitPhrase(routed, 768));
    // A cut at the phrase's own start would leave an empty left part, so there is nothing to
    // split.
    EXPECT_EQ(nullptr, track->SplitPhrase(untouched, 2048));

    // A left part without notes goes.
    PhraseInstance* late = Place(4096, 1024, {768});
    PhraseInstance* tail = track->SplitPhrase(late, 4096 + 512);
    ASSERT_NE(nullptr, tail);
    EXPECT_FALSE(track->HasPhrase(late));

    // A right part past the song's end is refused and deleted.
    PhraseInstance* last = Place(8000, 1024, {0, 768});
    // The right part would start at 8500, after the end at 8192. The left part stays in the track.
    EXPECT_EQ(nullptr, track->SplitPhrase(last, 8500));
    EXPECT_TRUE(track->HasPhrase(last));

    Track* audio = AddKindTrack(song, kInstrumentAudio, kTrackAudio);
    PhraseInstance* clip = Place(0, 1024, {0, 768}, "Clip", audio);
    // On an audio track the call cuts nothing, although the phrase spans the tick and has notes on
    // both sides.
    audio->SplitPhrases(512);
    EXPECT_EQ(1, audio->CountPhrases());
    EXPECT_EQ(1024, clip->Length());
}

TEST_F(TrackTime, ReplacePhraseTreatsTheLengthByMode)
{
    PhraseDef longer;
    longer.name = "Longer";
    longer.length = 2048;
    longer.noteList.MakeEmpty(2048);
    longer.noteList.AddEvent(PhraseNoteEvent(0, 256, 60, 100));
    longer.noteList.AddEvent(PhraseNoteEvent(1536, 256, 64, 100));
    // The replaced phrase is 1024 long, half the new definition. Taking the new length keeps both
    // notes, cutting drops the one at 1536, and scaling halves its start to 768.
    const struct
    {
        Track::PhraseReplaceMode mode;
        int length;
        int notes;
        int lastStart;
    } cases[] = {{Track::kReplaceTakeNewLength, 2048, 2, 1536},
                 {Track::kReplaceKeepLengthCutNotes, 1024, 1, 0},
                 {Track::kReplaceKeepLengthScaleNotes, 1024, 2, 768}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(static_cast<int>(c.mode));
        track->RemoveAllPhrases(0, 8192, true);
        PhraseInstance* original = Place(0, 1024);
        PhraseInstance* copy = Place(4096, 1024);
        copy->ghostSource = original;
        // The replacement is asked for on the linked copy, and the loop below expects the original
        // to have changed as well.
        track->ReplacePhrase(copy, &longer, true, c.mode);
        for (PhraseInstance* phrase : {original, copy})
        {
            EXPECT_EQ("Longer", std::string(phrase->def.name.String()));
            EXPECT_EQ(c.length, phrase->Length());
            ASSERT_EQ(c.notes, phrase->def.noteList.CountEvents());
            EXPECT_EQ(c.lastStart, phrase->def.noteList.EventAt(c.notes - 1).start);
        }
    }
}

TEST_F(TrackTime, ClonePhrasesFastMatchesTheSourceCount)
{
    Track* ghost = AddKindTrack(song, kInstrumentMIDI);
    Place(0, 512);
    Place(1024, 256);
    ghost->ClonePhrasesFast(track);
    ASSERT_EQ(2, ghost->CountPhrases());
    EXPECT_EQ(1024, ghost->PhraseAt(1)->position);
    EXPECT_EQ(256, ghost->PhraseAt(1)->Length());
    // The copies belong to the ghost track and do not keep pointing at the source's track.
    EXPECT_EQ(ghost, ghost->PhraseAt(1)->track);

    // The second call has to shrink the list: the phrase left over from the first one is removed
    // when the source has fewer.
    track->RemovePhrase(track->PhraseAt(1), true, true);
    ghost->ClonePhrasesFast(track);
    EXPECT_EQ(1, ghost->CountPhrases());
}

TEST_F(TrackTime, QueriesByTime)
{
    // The end is exclusive, so 2046 is the last tick inside. The odd length puts the end one tick
    // before the bar line, which only the tolerant search accepts as an end at 2048.
    PhraseInstance* a = Place(0, 2047);
    PhraseInstance* b = Place(3000, 1000);
    EXPECT_EQ(nullptr, track->LocatePhraseEndingAtTime(2048, false));
    EXPECT_EQ(a, track->LocatePhraseEndingAtTime(2048, true));
    EXPECT_EQ(a, track->LocatePhraseEndingAtTime(2047, false));
    EXPECT_EQ(a, track->LocatePhraseAtTime(2046));
    EXPECT_EQ(nullptr, track->LocatePhraseAtTime(2047));
    // With the flag set the search goes on to the next phrase that starts later, and without it
    // only an exact start counts.
    EXPECT_EQ(b, track->LocatePhraseBeginningAtTime(2047, true));
    EXPECT_EQ(nullptr, track->LocatePhraseBeginningAtTime(2047, false));
    EXPECT_EQ(b, track->PhraseAt(1));
    EXPECT_EQ(nullptr, track->PhraseAt(2));
    EXPECT_EQ(nullptr, track->PhraseAt(-1));

    TList<PhraseInstance*> list;
    // Without the last flag a phrase must lie entirely within the range. The second one ends at
    // 4000, past 3500, and is left out.
    track->GetListOfPhrases(&list, 0, 3500, false);
    ASSERT_EQ(1, list.CountItems());
    EXPECT_EQ(a, list.ItemAt(0));
    // The list is emptied before it is filled, otherwise the earlier entry would make three.
    track->GetListOfPhrases(&list, 1000, 4000, true);
    ASSERT_EQ(2, list.CountItems());
    track->GetListOfPhrases(&list, 3500, 3600, true);
    EXPECT_EQ(0, list.CountItems()); // covering the range is not overlapping here

    // Values other than the expected ones show that both outputs are written even when nothing is
    // selected.
    int start = 1;
    int end = 1;
    EXPECT_FALSE(track->HasSelectedPhrase(&start, &end));
    EXPECT_EQ(-10001, start);
    EXPECT_EQ(0, end);
    // The result counts the phrases whose state changed, so a second call returns 0.
    EXPECT_EQ(2, track->SelectAllPhrases());
    EXPECT_EQ(0, track->SelectAllPhrases());
    // Either output pointer may be null, and the other is still filled.
    EXPECT_TRUE(track->HasSelectedPhrase(&start, nullptr));
    EXPECT_TRUE(track->HasSelectedPhrase(nullptr, &end));
    EXPECT_EQ(0, start);
    EXPECT_EQ(4000, end);
    EXPECT_EQ(2, track->GetListOfSelectedPhrases(&list));
    EXPECT_EQ(2, track->DeselectAllPhrases());
    track->GetListOfSelectedPhrases(list);
    EXPECT_EQ(0, list.CountItems());
}

TEST_F(TrackTime, CollectNotesMakesStartsAbsolute)
{
    Place(1024, 1024, {0, 512});
    Place(2048, 1024, {0});
    // A note does start at 1536, but with start and end equal the range is empty, because the end
    // is exclusive.
    EXPECT_EQ(0, track->CollectNotesFromPhrases(1536, 1536).CountItems());
    // The notes stand at 1024, 1536 and 2048 in song time. The end of 2049 is just enough to take
    // in the last one.
    TArray<PhraseNoteEvent> notes = track->CollectNotesFromPhrases(1500, 2049);
    ASSERT_EQ(2, notes.CountItems());
    EXPECT_EQ(1536, notes.ItemAt(0).start);
    EXPECT_EQ(2048, notes.ItemAt(1).start);
}

TEST_F(TrackTime, ScaleAndChordFallBackOnlyWhenAsked)
{
    EXPECT_NE(nullptr, track->GetScaleAt(100, true));
    Song empty;
    Track* loose = AddKindTrack(empty, kInstrumentMIDI);
    // With the flag set the answer is null when the song has no structure to look in. Without it a
    // C major scale and a three-note chord come back.
    EXPECT_EQ(nullptr, loose->GetScaleAt(0, true));
    EXPECT_EQ(nullptr, loose->GetChordAt(0, true));
    Scale* scale = loose->GetScaleAt(0, false);
    BasicChord* chord = loose->GetChordAt(0, false);
    ASSERT_NE(nullptr, scale);
    ASSERT_NE(nullptr, chord);
    Scale major;
    major.SetToCMajor();
    EXPECT_EQ(std::string(major.GetLongName().String()),
              std::string(scale->GetLongName().String()));
    EXPECT_EQ(3, chord->noteCount);
}

TEST_F(TrackTime, ExtendMarksOnlyCurvesAndRowsThatCanExtend)
{
    // A new track may already have variations, and their rows could count as extendable. The list
    // holds plain pointers, so it is emptied right after they are deleted.
    for (int i = 0; i < track->CountVariations(); ++i)
        delete track->variations.ItemAt(i);
    track->variations.MakeEmpty();
    track->curves = new MIDICCCurveList();
    MIDICCCurve* constant = track->curves->AddCC(7, 1, false, -1);
    constant->SetFlags(MIDICCCurve::kConstant);
    EXPECT_FALSE(track->CanBeExtended());
    // The track notes the request in its own flag even though its one curve is constant and stays
    // unmarked.
    track->Extend(true);
    EXPECT_EQ(MIDICCCurve::kConstant, constant->StateFlags());
    EXPECT_TRUE(track->extended);
    // The query also corrects the track: finding nothing marked, it clears the flag. The flag
    // therefore has to be checked once before and once after this call.
    EXPECT_FALSE(track->IsExtended());
    EXPECT_FALSE(track->extended);

    MIDICCCurve* moving = track->curves->AddCC(10, 1, false, -1);
    auto* variation = new PhraseController();
    // Of the three rows only the first can extend. The second lacks the flag, and in the third
    // being constant outweighs being extendable.
    variation->rows.AddItemDirect()->flags = ROW_EXTENDABLE;
    variation->rows.AddItemDirect()->flags = 0;
    variation->rows.AddItemDirect()->flags = ROW_CONSTANT | ROW_EXTENDABLE;
    track->AddVariation(variation, -1);
    EXPECT_TRUE(track->CanBeExtended());
    track->Extend(true);
    EXPECT_NE(0, moving->StateFlags() & MIDICCCurve::kExtended);
    EXPECT_NE(0u, variation->rows.ItemAt(0).flags & ROW_EXTENDED);
    EXPECT_EQ(0u, variation->rows.ItemAt(1).flags & ROW_EXTENDED);
    EXPECT_EQ(0u, variation->rows.ItemAt(2).flags & ROW_EXTENDED);
    EXPECT_TRUE(track->IsExtended());
    track->Extend(false);
    EXPECT_EQ(0, moving->StateFlags() & MIDICCCurve::kExtended);
    EXPECT_EQ(0u, variation->rows.ItemAt(0).flags & ROW_EXTENDED);
    EXPECT_FALSE(track->IsExtended());
}

TEST_F(TrackTime, DrumTracksTurnGeneratedPhrasesIntoRhythms)
{
    Track* drums = AddKindTrack(song, kInstrumentMIDI, kTrackDrum);
    auto* phrase = new PhraseInstance(nullptr);
    phrase->def.flags = kPDefGenerated;
    phrase->def.name = "Melody";
    phrase->def.controller = new PhraseController();
    // The transposition is set up to show that it survives the switch to another generator.
    phrase->def.controller->flags = PCF_HAS_TRANSPOSE;
    phrase->def.controller->transpose = 5;
    ASSERT_TRUE(drums->AddPhrase(phrase, 0));
    EXPECT_EQ("Rhythm Generator", std::string(phrase->def.name.String()));
    // The phrase is marked for regeneration, since its notes no longer match the generator named
    // in it.
    EXPECT_NE(0u, phrase->def.flags & kPDefRegenerate);
    EXPECT_EQ(5, phrase->Transpose());

    auto* kept = new PhraseInstance(nullptr);
    kept->def.flags = kPDefGenerated;
    // This name already stands for a generator that suits a drum track, so it is kept.
    kept->def.name = "Percussion Generator";
    ASSERT_TRUE(drums->AddPhrase(kept, 1024));
    EXPECT_EQ("Percussion Generator", std::string(kept->def.name.String()));
}

TEST_F(TrackTime, RegeneratePhraseGeneratesAndRendersOnItsTrack)
{
    auto* phrase = new PhraseInstance(nullptr);
    phrase->def.name = "Dummy";
    phrase->def.flags = kPDefGenerated | kPDefWithRhythmGenerator;
    phrase->def.controller = new PhraseController();
    InitializeDummyGenerator(phrase->def.controller);
    // One note every 256 ticks over 1024 gives four notes, at 0, 256, 512 and 768, which is the
    // count and the last start expected below.
    PhraseNoteList rhythm(1024, 256);
    phrase->def.rhythmGenerator = PhraseController::CreateManualRhythmGenerator(&rhythm);
    phrase->def.rhythmGenerator->rhythm_length = 1024;
    phrase->SetLength(1024);

    PhraseInstance loose(nullptr);
    track->RegeneratePhrase(&loose); // no track: nothing
    track->RegeneratePhrase(nullptr);

    ASSERT_TRUE(track->AddPhrase(phrase, 1024));
    // Adding the phrase may have marked the track, so the flag is cleared to test the regeneration
    // alone.
    track->dirty = false;
    track->RegeneratePhrase(phrase);
    ASSERT_EQ(4, phrase->renderedNotes.CountEvents());
    EXPECT_EQ(60, phrase->renderedNotes.EventAt(0).renderedNote);
    EXPECT_EQ(768, phrase->renderedNotes.EventAt(3).start);
    EXPECT_TRUE(track->dirty);
}

TEST_F(TrackTime, DuplicatePhraseGroupKeepsLinksWithinTheGroup)
{
    PhraseInstance* original = Place(0, 512);
    PhraseInstance* linked = Place(1024, 512);
    linked->ghostSource = original;
    PhraseInstance* stray = Place(2048, 512);
    // Its original is in the group as well, so its copy will link to the copied original and not
    // back to this one.
    stray->ghostSource = original;
    TList<PhraseInstance*> sources;
    sources.AddItem(original);
    sources.AddItem(linked);
    sources.AddItem(stray);
    TList<PhraseInstance*> copies;
    copies.AddItem(original); // emptied first, never deleted
    // The result is the index of the third argument in the source list, here 1, so a caller can
    // find the matching copy.
    EXPECT_EQ(1, Track::DuplicatePhraseGroup(&sources, &copies, linked));
    ASSERT_EQ(3, copies.CountItems());
    EXPECT_EQ(nullptr, copies.ItemAt(0)->ghostSource);
    EXPECT_EQ(copies.ItemAt(0), copies.ItemAt(1)->ghostSource);
    EXPECT_EQ(copies.ItemAt(0), copies.ItemAt(2)->ghostSource);
    EXPECT_EQ(1024, copies.ItemAt(1)->position);
    // The sources are left as they were, including their place relative to the song.
    EXPECT_EQ(1024, linked->relativePosition);
    // The copies are not placed in any song yet, so they refer to no fragment, and the caller has
    // to delete them.
    for (PhraseInstance* copy : copies)
        EXPECT_EQ(nullptr, copy->fragmentReference);
    for (PhraseInstance* copy : copies)
        delete copy;
    TList<PhraseInstance*> none;
    // The list still holds the pointers deleted above, so it must be emptied without following
    // them. With no sources the phrase is not found and the result is -1.
    EXPECT_EQ(-1, Track::DuplicatePhraseGroup(&none, &copies, linked));
    EXPECT_EQ(0, copies.CountItems());
}
