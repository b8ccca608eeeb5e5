// Idea generation: phrase choice, arrangements and patterns, variations and
// rhythms dealt to placed phrases, re-variation of phrases in place, and the
// bounds of the working tables.
#include "GeneratorHelpers.h"
#include "PhraseController.h"
#include "PhraseDef.h"
#include "PhraseInstance.h"
#include "SmallGenerators.h"
#include "Song.h"
#include "SongFragment.h"
#include "TestSupport.h"
#include "Track.h"
#include "rnd_context.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{
// A plain definition of one note.
PhraseDef MakeDef(const char* name, int length)
{
    // The length goes into both the definition and its note list, which hold it separately, so the
    // two must agree. The single note lasts 128, so a definition whose events are counted later
    // starts at 1, and tests add notes to tell a rhythm apart.
    PhraseDef def;
    def.name = name;
    def.length = length;
    def.noteList.AddEvent(PhraseNoteEvent(0, 128, 60, 100));
    def.noteList.phraseLength = length;
    return def;
}

// A generator definition (random notes), with a rhythm generator when asked.
PhraseDef MakeGeneratorDef(const char* name, bool withRhythm)
{
    // The initializer runs first so that the name, length and flags set afterwards win over
    // whatever it fills in. Flags are assigned before the rhythm flag is or-ed in; the other way
    // round the assignment would wipe it.
    PhraseDef def;
    InitializeRandomNoteGenerator(&def);
    def.name = name;
    def.length = 1024;
    def.flags = kPDefGenerated;
    if (withRhythm)
    {
        def.rhythmGenerator = PhraseController::CreateManualRhythmGenerator(nullptr);
        def.flags |= kPDefWithRhythmGenerator;
    }
    return def;
}

// Returns a raw pointer that the caller owns. Tests either delete it or hand it to the track's
// idea_variations list. The one row is needed because tests read rows.ItemAt(0).low_text, where an
// attached rhythm's name shows up.
PhraseController* MakeVariation(const char* name)
{
    auto* variation = new PhraseController();
    variation->name = name;
    variation->rows.AddItem(phrase_control());
    return variation;
}

// Seeds the process-wide generator; restored by the fixture.
void SeedGlobal(uint64_t s0, uint64_t s1)
{
    global_rnd_context.s0 = s0;
    global_rnd_context.s1 = s1;
}

// One part, one line of the given length (one chord fragment), C major.
class IdeaSong : public ::testing::Test
{
protected:
    // The state is saved before the fixed seed overwrites it, so TearDown can put the process back
    // as it was. The constant seed makes the random draws of a test repeat from run to run.
    void SetUp() override
    {
        rnd_getseed_global(&saved);
        SeedGlobal(0x1234567890ABCDEFull, 0x0FEDCBA987654321ull);
    }
    void TearDown() override { rnd_setseed_global(&saved); }

    // A fresh song each time (its tracks go with the old one).
    void Build(int lineLength, Signature signature = Signature(4, 4), int lines = 1)
    {
        // Replaces the song and builds the tree root, part, lines and one chord fragment per line.
        // Only the chord fragments get a length; the lines and their positions follow from
        // Consolidate. Two lines of 2048, for instance, start at 0 and 2048. Pointers a test took
        // from an earlier song must not be used after this call.
        song = std::make_unique<Song>();
        SongFragment* root = song->TopFragment();
        root->scale.SetToCMajor();
        root->tempo = 120.0f;
        root->signature = signature;
        part = new SongFragment();
        root->AddChild(part);
        for (int l = 0; l < lines; ++l)
        {
            auto* line = new SongFragment();
            part->AddChild(line);
            auto* chord = new SongFragment();
            chord->length = lineLength;
            chord->chord.SetTo("Major", 0, 4, 7);
            line->AddChild(chord);
        }
        // The structure is marked dirty once the tree is complete, then consolidated. Both come
        // before the track is added, so phrases are placed on a finished layout.
        song->MakeStructureDirty();
        song->Consolidate();
        // The loop's local variable shadows the member of the same name, so the member is set
        // here. It is the first line even when several are built.
        line = part->ChildAt(0);
        Instrument instrument;
        track = new Track(kTrackInstrument, 0, &instrument, song.get(), false);
        song->AddTrack(track);
    }

    void AddIdeaPhrase(const PhraseDef& def)
    {
        // The instance constructor takes a non-const pointer, hence the local copy. It dies on
        // return, so nothing may go on pointing at it. The instance goes into the list of idea
        // phrases and is not placed on the track.
        PhraseDef copy(def);
        auto* instance = new PhraseInstance(&copy);
        instance->track = track;
        track->idea_phrases.AddItem(instance);
    }

    // "name@position" for every placed phrase in list order.
    std::vector<std::string> Placed()
    {
        std::vector<std::string> out;
        for (int i = 0; i < track->CountPhrases(); ++i)
        {
            PhraseInstance* p = track->PhraseAt(i);
            out.push_back(std::string(p->def.name.String()) + "@" + std::to_string(p->position));
        }
        return out;
    }

    std::string Letters()
    {
        // Joins the names without a separator, so a character's index equals the phrase's index
        // only while names have one letter. The tests that compare with strings such as "AAAB"
        // depend on that.
        std::string out;
        for (int i = 0; i < track->CountPhrases(); ++i)
            out += track->PhraseAt(i)->def.name.String();
        return out;
    }

    std::vector<std::string> VariationNames(PhraseInstance* instance)
    {
        std::vector<std::string> out;
        for (int v = 0; v < instance->CountVariations(); ++v)
            out.push_back(instance->VariationAt(v)->name.String());
        return out;
    }

    // Holds the process-wide random state between SetUp and TearDown.
    rnd_context saved{0, 0};
    std::unique_ptr<Song> song;
    // These three pointers are borrowed from song and are set by Build. They are null before the
    // first Build and go stale when song is replaced.
    SongFragment* part = nullptr;
    SongFragment* line = nullptr;
    Track* track = nullptr;
};

TEST(TrackIdeasArrangements, TablePerPhraseCount)
{
    // The entry for n phrases stands at index n - 1, so two phrases have 10 arrangements and eight
    // have 4.
    const int expectedCounts[] = {1, 10, 11, 11, 5, 4, 4, 4};
    for (int phrases = 1; phrases <= 8; ++phrases)
    {
        SCOPED_TRACE(phrases);
        // Starts at an impossible value, so a call that returns a list without writing the count
        // is noticed.
        int count = -1;
        const uint8_t* const* list = Track::GetPhraseArrangements(phrases, &count);
        ASSERT_NE(nullptr, list);
        EXPECT_EQ(expectedCounts[phrases - 1], count);
        // Each list also ends with a null pointer right after its last entry, so callers can walk
        // it without the count.
        EXPECT_EQ(nullptr, list[count]);
        for (int a = 0; a < count; ++a)
        {
            // Every slot names one of the phrases, and every phrase is used.
            int used = 0;
            // The first byte of an entry is its number of slots and the bytes after it are phrase
            // indexes from 0. An entry for AAB would read 3, 0, 0, 1.
            for (int s = 1; s <= list[a][0]; ++s)
            {
                ASSERT_LT(list[a][s], phrases);
                // Collects one bit per phrase index. With three phrases the result must be (1 <<
                // 3) - 1 = 7, so an entry that leaves out a phrase fails. The assertion above
                // keeps the shift within the expected bits.
                used |= 1 << list[a][s];
            }
            EXPECT_EQ((1 << phrases) - 1, used);
        }
    }
    auto decode = [](const uint8_t* entry)
    {
        std::string text;
        for (int s = 1; s <= entry[0]; ++s)
            text += static_cast<char>('A' + entry[s]);
        return text;
    };
    // The count pointer is optional and may be null.
    const uint8_t* const* two = Track::GetPhraseArrangements(2, nullptr);
    EXPECT_EQ("AAAB", decode(two[1]));
    // Index 9 is the last of the ten entries for two phrases, and index 10 below is the last of
    // the eleven for four, so these lines also pin the ends of the tables.
    EXPECT_EQ("ABB", decode(two[9]));
    EXPECT_EQ("AABAACAAD", decode(Track::GetPhraseArrangements(4, nullptr)[10]));
    EXPECT_EQ("ABCDEFGHGFEDCBA", decode(Track::GetPhraseArrangements(8, nullptr)[3]));

    // The value 77 marks an untouched output. Asking for 0 phrases is answered like 1 and writes
    // the count, while 9 phrases, beyond the tables, returns null and leaves 77 in place.
    int count = 77;
    const uint8_t* const* one = Track::GetPhraseArrangements(0, &count);
    EXPECT_EQ(1, count);
    EXPECT_EQ("A", decode(one[0]));
    count = 77;
    EXPECT_EQ(nullptr, Track::GetPhraseArrangements(9, &count));
    EXPECT_EQ(77, count);
}

TEST_F(IdeaSong, SelectorPicksArrangementAndRepeatsIt)
{
    // A line of 8192 has eight slots of 1024, so an arrangement shorter than that has to repeat
    // and may be cut off in the middle.
    Build(8192);
    PhraseDef a = MakeDef("A", 1024);
    PhraseDef b = MakeDef("B", 1024);
    PhraseDef* defs[] = {&a, &b};
    int lengths[] = {1024, 1024};
    // Selector 1 is AAAB, played twice. Selector 7 is AAB, which repeats and is cut after eight
    // slots. Selector 99 lies beyond the table and gives ABB, its last entry at index 9. The
    // negative -5 still yields a valid arrangement, AB.
    struct Case
    {
        int selector;
        const char* letters;
    } cases[] = {{1, "AAABAAAB"}, {7, "AABAABAA"}, {99, "ABBABBAB"}, {-5, "ABABABAB"}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.selector);
        // After the selector come the number of phrases with their definitions and step lengths,
        // then the variation count and list, the rhythm count and list, the magnet mode, the
        // lock-to-scale mode and the flag that keeps variations in list order. The boolean before
        // the selector turns on linking of repeats as ghosts.
        track->AssignPhraseArrangementV3(line, 0, false, c.selector, 2, defs, lengths, 0, nullptr,
                                         0, nullptr, 0, 0, 1);
        EXPECT_EQ(c.letters, Letters());
        for (int i = 0; i < track->CountPhrases(); ++i)
            EXPECT_EQ(i * 1024, track->PhraseAt(i)->position);
    }
}

// The random draws of a placement (arrangement, combinations, shuffles,
// rhythm indexes, dealt variations) against an independent reference.
TEST_F(IdeaSong, DrawsMatchTheReference)
{
    // The cases mix negative and fixed selectors, densities below and above one, and settings
    // switched on and off, so that different sequences of draws are covered. A span divided by its
    // step gives the slots: 16384 / 1024 is 16.
    struct Case
    {
        int phrases, selector;
        float density;
        int variations, keepOrder, combine, rhythmMode, rhythms, span, step;
    } cases[] = {
        {3, -1, 0.7f, 4, 0, 1, 1, 3, 16384, 1024}, {2, -2, 1.3f, 3, 1, 0, 1, 2, 8192, 512},
        {5, 2, 2.6f, 6, 0, 1, 0, 0, 8192, 1024},   {4, -1, 0.35f, 2, 0, 1, 1, 5, 12288, 768},
        {8, -2, 3.3f, 5, 1, 0, 1, 1, 8192, 256},   {1, 0, 4.2f, 3, 0, 1, 1, 2, 4096, 1024},
    };
    const uint64_t seeds[][2] = {{0x243F6A8885A308D3ull, 0x13198A2E03707344ull},
                                 {0xA4093822299F31D0ull, 0x082EFA98EC4E6C89ull}};
    for (const Case& c : cases)
    {
        for (const auto& seed : seeds)
        {
            SCOPED_TRACE(testing::Message() << c.phrases << " phrases, selector " << c.selector
                                            << ", seed " << seed[0]);
            // Every run starts from a new song and therefore a new track. The idea settings have
            // to follow, because they belong to the track that Build has just created.
            Build(c.span);
            track->idea_variation_density = c.density;
            track->idea_combine_variations = c.combine;
            track->idea_rhythm_mode = c.rhythmMode;
            std::vector<PhraseDef> defs;
            for (int i = 0; i < c.phrases; ++i)
                defs.push_back(MakeDef(std::to_string(i).c_str(), c.step));
            // Pointers are taken only after the vector has its final size. A push_back can move
            // the elements, which would leave earlier pointers dangling. The rhythms below are
            // handled in the same two steps.
            std::vector<PhraseDef*> defPointers;
            std::vector<int> lengths(c.phrases, c.step);
            for (PhraseDef& def : defs)
                defPointers.push_back(&def);
            std::vector<std::unique_ptr<PhraseController>> variations;
            std::vector<PhraseController*> variationPointers;
            for (int v = 0; v < c.variations; ++v)
            {
                // All variations share one name, so a placed variation cannot be recognized by it;
                // the number stored in its color tells which one it came from. The unique pointers
                // keep the originals alive during the placement and free them at the end of the
                // run.
                variations.emplace_back(MakeVariation("Apply Rhythm"));
                variations.back()->color = static_cast<uint32_t>(v); // identifies the copy
                variationPointers.push_back(variations.back().get());
            }
            std::vector<PhraseDef> rhythms;
            for (int r = 0; r < c.rhythms; ++r)
                rhythms.push_back(MakeDef(std::to_string(r).c_str(), 1024));
            std::vector<PhraseDef*> rhythmPointers;
            for (PhraseDef& rhythm : rhythms)
                rhythmPointers.push_back(&rhythm);

            // Seeding comes directly before the placement, after all setup. Any draw in between
            // would shift the sequence against the reference, which starts from exactly these two
            // words.
            SeedGlobal(seed[0], seed[1]);
            track->AssignPhraseArrangementV3(line, 0, false, c.selector, c.phrases,
                                             defPointers.data(), lengths.data(), c.variations,
                                             variationPointers.data(), c.rhythms,
                                             rhythmPointers.data(), 0, 0, c.keepOrder);
            // Writes one line per placed phrase in the reference's format: the phrase name, the
            // variation numbers joined by commas or "-" for none, and the rhythm name or "-1".
            // Phrase 2 with variations 0 and 3 and rhythm 1 reads "2 0,3 1". Names are plain
            // numbers so that they match as text.
            std::ostringstream ours;
            for (int i = 0; i < track->CountPhrases(); ++i)
            {
                PhraseInstance* placed = track->PhraseAt(i);
                ours << placed->def.name.String() << " ";
                std::string added;
                for (int v = 0; v < placed->CountVariations(); ++v)
                    added += (v > 0 ? "," : "") + std::to_string(placed->VariationAt(v)->color);
                ours << (added.empty() ? "-" : added) << " ";
                // The rhythm is read from the first variation's first row. The conditional mixes a
                // stored text with a temporary, so its result is a temporary itself, which the
                // const reference keeps alive until the end of the loop body.
                const PString& rhythm = placed->CountVariations() > 0
                                            ? placed->VariationAt(0)->rows.ItemAt(0).low_text
                                            : PString("");
                ours << (rhythm.Length() > 0 ? rhythm.String() : "-1") << "\n";
            }
            auto hex = [](uint64_t value)
            {
                std::ostringstream text;
                text << "0x" << std::hex << value;
                return text.str();
            };
            // The script gets the seed and every parameter of the case as text. std::to_string
            // writes the density with six decimals, so 0.7f arrives as 0.700000. Densities with
            // more digits than that would reach the two sides as different values.
            const cantivo_test::ProcessResult reference = cantivo_test::RunPython(
                "BaseClasses/Phrases/data/idea_arrangement_ref.py",
                {hex(seed[0]), hex(seed[1]), std::to_string(c.phrases), std::to_string(c.selector),
                 std::to_string(c.density), std::to_string(c.variations),
                 std::to_string(c.keepOrder), std::to_string(c.combine),
                 std::to_string(c.rhythmMode), std::to_string(c.rhythms), std::to_string(c.span),
                 std::to_string(c.step)});
            // A script that fails ends the test here and shows its own output, so its error text
            // is not compared as if it were a result.
            ASSERT_EQ(0, reference.exitCode) << reference.output;
            EXPECT_EQ(reference.output, ours.str());
        }
    }
}

TEST_F(IdeaSong, RepeatsBecomeGhostsOfTheFirstPlacement)
{
    Build(4096);
    PhraseDef a = MakeDef("A", 1024);
    PhraseDef b = MakeDef("B", 1024);
    PhraseDef* defs[] = {&a, &b};
    int lengths[] = {1024, 1024};
    // Linking is switched on by the third argument. In AAAB the second and third slots both point
    // to slot 0 itself, not each to its neighbour, and B is a first placement with no source.
    track->AssignPhraseArrangementV3(line, 0, true, 1, 2, defs, lengths, 0, nullptr, 0, nullptr, 0,
                                     0, 1);
    ASSERT_EQ("AAAB", Letters());
    PhraseInstance* first = track->PhraseAt(0);
    EXPECT_EQ(nullptr, first->ghostSource);
    for (int i = 1; i < 3; ++i)
    {
        EXPECT_EQ(first, track->PhraseAt(i)->ghostSource);
        EXPECT_EQ(1, track->PhraseAt(i)->ghostFollowsDefinition);
    }
    EXPECT_EQ(nullptr, track->PhraseAt(3)->ghostSource);
}

TEST_F(IdeaSong, PlacementEndsWithAPhraseReachingPastTheLine)
{
    // The line holds two and a half phrases. The third starts at 2048, inside the line, so it is
    // placed whole although it ends at 3072, past 2560.
    Build(2560);
    PhraseDef a = MakeDef("A", 1024);
    PhraseDef* defs[] = {&a};
    int lengths[] = {1024};
    track->AssignPhraseArrangementV3(line, 0, false, 0, 1, defs, lengths, 0, nullptr, 0, nullptr, 0,
                                     0, 1);
    EXPECT_EQ((std::vector<std::string>{"A@0", "A@1024", "A@2048"}), Placed());

    // A step that does not advance ends the placement too.
    int still[] = {0};
    // With a step of 0 the position would never reach the end of the line, so the placement must
    // stop after one phrase. The three phrases of the call before are replaced, not added to.
    track->AssignPhraseArrangementV3(line, 0, false, 0, 1, defs, still, 0, nullptr, 0, nullptr, 0,
                                     0, 1);
    EXPECT_EQ((std::vector<std::string>{"A@0"}), Placed());
}

TEST_F(IdeaSong, RefusedPlacementsAreReleased)
{
    // A song without structure has no fragment for any position: every
    // instance is refused and must not leak (the sanitizer build checks).
    song = std::make_unique<Song>();
    Instrument instrument;
    track = new Track(kTrackInstrument, 0, &instrument, song.get(), false);
    song->AddTrack(track);
    // This fragment belongs to no song, so its level and length are set by hand to make it pass
    // for a line of four slots.
    SongFragment loose;
    loose.level = SongFragment::kLevelLine;
    loose.length = 4096;
    PhraseDef a = MakeDef("A", 1024);
    PhraseDef* defs[] = {&a};
    int lengths[] = {1024};
    // Proves the premise first: the track refuses the instance and leaves its ownership with the
    // caller, who must delete it. The placements below have to do the same with every instance
    // they create.
    auto* probe = new PhraseInstance(&a);
    ASSERT_FALSE(track->AddPhrase(probe, 0));
    delete probe;
    track->AssignPhraseArrangementV3(&loose, 0, true, 0, 1, defs, lengths, 0, nullptr, 0, nullptr,
                                     0, 0, 1);
    // The overload taking a pattern creates its instances too, so it is run under the same
    // condition.
    track->AssignPhraseArrangementV3(&loose, 0, true, PString("A"), 1, defs, lengths, 0, nullptr, 0,
                                     nullptr, 0, 0, 1);
    EXPECT_EQ(0, track->CountPhrases());
}

TEST_F(IdeaSong, PatternLettersLengthsAndRests)
{
    Build(4096);
    PhraseDef a = MakeDef("A", 1024);
    PhraseDef b = MakeDef("B", 1024);
    PhraseDef* defs[] = {&a, &b};
    int lengths[] = {1024, 1024};

    // A digit gives a length in units of 256. A2 covers 0 to 512, B2 reaches 1024 and R4 rests for
    // 1024 more, so the pattern takes 2048 and fits twice into the line of 4096.
    track->AssignPhraseArrangementV3(line, 0, true, PString("A2 B2 R4"), 2, defs, lengths, 0,
                                     nullptr, 0, nullptr, 0, 0, 1);
    EXPECT_EQ((std::vector<std::string>{"A@0", "B@512", "A@2048", "B@2560"}), Placed());
    for (int i = 0; i < track->CountPhrases(); ++i)
    {
        // The digit shortens the placed instance to 2 * 256 = 512, although its definition is 1024
        // long.
        EXPECT_EQ(512, track->PhraseAt(i)->Length());
        EXPECT_EQ(nullptr, track->PhraseAt(i)->ghostSource); // digits switch linking off
    }

    // Lower case reads like upper case; letters beyond the phrases take the last.
    track->AssignPhraseArrangementV3(line, 0, true, PString("ab"), 2, defs, lengths, 0, nullptr, 0,
                                     nullptr, 0, 0, 1);
    EXPECT_EQ((std::vector<std::string>{"A@0", "B@1024", "A@2048", "B@3072"}), Placed());
    EXPECT_EQ(track->PhraseAt(0), track->PhraseAt(2)->ghostSource);
    // Z would be index 25 with only two phrases, so it falls back to the last one, B, and the
    // pattern acts like AB.
    track->AssignPhraseArrangementV3(line, 0, false, PString("AZ"), 2, defs, lengths, 0, nullptr, 0,
                                     nullptr, 0, 0, 1);
    EXPECT_EQ("ABAB", Letters());

    // An empty pattern is "A"; one without a letter places nothing and
    // leaves the line as it is; a rest of zero ends.
    track->AssignPhraseArrangementV3(line, 0, false, PString(""), 2, defs, lengths, 0, nullptr, 0,
                                     nullptr, 0, 0, 1);
    EXPECT_EQ("AAAA", Letters());
    // The expected AAAA is what the call before left behind, so these two calls must keep their
    // order. The rest of zero below differs: it places nothing either, but the line has been
    // cleared by then.
    track->AssignPhraseArrangementV3(line, 0, false, PString("12 -"), 2, defs, lengths, 0, nullptr,
                                     0, nullptr, 0, 0, 1);
    EXPECT_EQ("AAAA", Letters());
    track->AssignPhraseArrangementV3(line, 0, false, PString("R0 B"), 2, defs, lengths, 0, nullptr,
                                     0, nullptr, 0, 0, 1);
    EXPECT_EQ("", Letters());
}

TEST_F(IdeaSong, PatternApostrophesGiveVariations)
{
    Build(4096);
    track->idea_combine_variations = 0;
    PhraseDef a = MakeDef("A", 1024);
    PhraseDef b = MakeDef("B", 1024);
    PhraseDef* defs[] = {&a, &b};
    int lengths[] = {1024, 1024};
    PhraseController* v0 = MakeVariation("V0");
    PhraseController* v1 = MakeVariation("V1");
    PhraseController* v2 = MakeVariation("V2");
    PhraseController* variations[] = {v0, v1, v2};
    // Each apostrophe asks for one variation. A'' takes the first two of the list, V0 and V1, and
    // B without any takes none.
    track->AssignPhraseArrangementV3(line, 0, false, PString("A''B"), 2, defs, lengths, 3,
                                     variations, 0, nullptr, 0, 0, 1);
    ASSERT_EQ("ABAB", Letters());
    EXPECT_EQ((std::vector<std::string>{"V0", "V1"}), VariationNames(track->PhraseAt(0)));
    EXPECT_TRUE(VariationNames(track->PhraseAt(1)).empty());

    // Combinations on: a phrase takes its combination, at most q of it.
    track->idea_combine_variations = 1;
    // Five apostrophes ask for more than the three variations there are, so A gets each of them
    // once and no duplicates. B' asks for one and gets the first of its combination.
    track->AssignPhraseArrangementV3(line, 0, false, PString("A'''''B'"), 2, defs, lengths, 3,
                                     variations, 0, nullptr, 0, 0, 1);
    EXPECT_EQ((std::vector<std::string>{"V0", "V1", "V2"}), VariationNames(track->PhraseAt(0)));
    EXPECT_EQ((std::vector<std::string>{"V0"}), VariationNames(track->PhraseAt(1)));
    // The placed phrases do not take over the controllers passed in, so the test frees its own
    // while the phrases are still on the track.
    delete v0;
    delete v1;
    delete v2;
}

TEST_F(IdeaSong, DensityOneDealsOneVariationInTurn)
{
    Build(5120);
    track->idea_combine_variations = 0;
    // With combinations off and a density of 1, each phrase gets one variation and the next phrase
    // goes on where the last stopped. Five phrases and three variations wrap around after V2, so
    // the fourth phrase gets V0 again.
    track->idea_variation_density = 1.0f;
    PhraseDef a = MakeDef("A", 1024);
    PhraseDef* defs[] = {&a};
    int lengths[] = {1024};
    PhraseController* v0 = MakeVariation("V0");
    PhraseController* v1 = MakeVariation("V1");
    PhraseController* v2 = MakeVariation("V2");
    PhraseController* variations[] = {v0, v1, v2};
    track->AssignPhraseArrangementV3(line, 0, false, 0, 1, defs, lengths, 3, variations, 0, nullptr,
                                     0, 0, 1);
    ASSERT_EQ(5, track->CountPhrases());
    const char* expected[] = {"V0", "V1", "V2", "V0", "V1"};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ((std::vector<std::string>{expected[i]}), VariationNames(track->PhraseAt(i)));
    delete v0;
    delete v1;
    delete v2;
}

TEST_F(IdeaSong, RhythmModeAttachesRhythmsAndModesApply)
{
    Build(2048);
    track->idea_rhythm_mode = 1;
    track->idea_variation_density = 2.0f; // a combination of two
    PhraseDef a = MakeDef("A", 1024);
    PhraseDef* defs[] = {&a};
    int lengths[] = {1024};
    PhraseController* apply = MakeVariation("Apply Rhythm");
    PhraseController* other = MakeVariation("Rhythm Mapper");
    PhraseController* variations[] = {apply, other};
    PhraseDef clave = MakeDef("Clave", 1024);
    // The second note gives the rhythm two events, so the count checked below cannot come from a
    // plain one-note definition.
    clave.noteList.AddEvent(PhraseNoteEvent(384, 128, 60, 100));
    PhraseDef* rhythms[] = {&clave};
    track->AssignPhraseArrangementV3(line, 0, false, 0, 1, defs, lengths, 2, variations, 1, rhythms,
                                     128, 2, 1);
    ASSERT_EQ(2, track->CountPhrases());
    PhraseInstance* placed = track->PhraseAt(0);
    ASSERT_EQ(2, placed->CountVariations());
    PhraseController* attached = placed->VariationAt(0);
    // Attaching leaves two traces on the first variation: the rhythm's name in the first row and
    // its notes in the controller's rhythm. The second variation stays without a name.
    EXPECT_EQ(PString("Clave"), attached->rows.ItemAt(0).low_text);
    ASSERT_NE(nullptr, attached->rhythm);
    EXPECT_EQ(2, attached->rhythm->CountEvents());
    EXPECT_EQ(PString(""), placed->VariationAt(1)->rows.ItemAt(0).low_text);
    EXPECT_EQ(128, placed->magnetMode);
    EXPECT_EQ(2, placed->lockToScaleMode);

    // A rhythm count with nothing behind it attaches nothing.
    track->AssignPhraseArrangementV3(line, 0, false, 0, 1, defs, lengths, 2, variations, 40,
                                     nullptr, 0, 0, 1);
    ASSERT_EQ(2, track->CountPhrases());
    EXPECT_EQ(PString(""), track->PhraseAt(0)->VariationAt(0)->rows.ItemAt(0).low_text);
    delete apply;
    delete other;
}

TEST_F(IdeaSong, ArrangingAPartFillsEachLineAndAChordFragmentItsLine)
{
    Build(2048, Signature(4, 4), 2);
    PhraseDef a = MakeDef("A", 1024);
    PhraseDef* defs[] = {&a};
    int lengths[] = {1024};
    // Given a part, the placement handles each of its lines on its own. Two lines of 2048 with
    // steps of 1024 make two phrases each, and the third phrase, first of the second line, has no
    // ghost source.
    track->AssignPhraseArrangementV3(part, 0, true, 0, 1, defs, lengths, 0, nullptr, 0, nullptr, 0,
                                     0, 1);
    EXPECT_EQ((std::vector<std::string>{"A@0", "A@1024", "A@2048", "A@3072"}), Placed());
    // Ghosting starts afresh on every line.
    EXPECT_EQ(nullptr, track->PhraseAt(2)->ghostSource);
    EXPECT_EQ(track->PhraseAt(2), track->PhraseAt(3)->ghostSource);

    PhraseDef b = MakeDef("B", 1024);
    PhraseDef* other[] = {&b};
    // A chord fragment stands for the line it belongs to. Here that is the second line, starting
    // at 2048, so only the phrases from there on are replaced and the first line keeps its own.
    track->AssignPhraseArrangementV3(part->ChildAt(1)->ChildAt(0), 0, false, PString("A"), 1, other,
                                     lengths, 0, nullptr, 0, nullptr, 0, 0, 1);
    EXPECT_EQ((std::vector<std::string>{"A@0", "A@1024", "B@2048", "B@3072"}), Placed());
}

TEST_F(IdeaSong, GenerateReportsMissingMaterial)
{
    Build(4096);
    PString errors;
    // One phrase is asked for while the list of idea phrases is empty, which is the condition for
    // the message. A count of 0 would mean varying the placed phrases instead.
    track->idea_phrase_count = 1;
    track->GenerateIdeas(part, errors);
    EXPECT_EQ(PString("Track '") + track->Name() +
                  "' cannot be generated due to lack of phrases!\n",
              errors);

    AddIdeaPhrase(MakeDef("A", 1024));
    errors = "";
    // A part with no children, its level set by hand. The generation has to stop before it places
    // anything, and the idea phrase must still be in its list afterwards.
    SongFragment empty;
    empty.level = SongFragment::kLevelPart;
    track->GenerateIdeas(&empty, errors);
    EXPECT_EQ(PString("Internal Error! Part has no line!\n"), errors);
    EXPECT_EQ(0, track->CountPhrases());
    EXPECT_EQ(1, track->idea_phrases.CountItems());
}

TEST_F(IdeaSong, GenerateChoosesFirstOrRandomPhrases)
{
    Build(8192);
    AddIdeaPhrase(MakeDef("A", 1024));
    AddIdeaPhrase(MakeDef("B", 1024));
    AddIdeaPhrase(MakeDef("C", 1024));
    track->idea_variation_density = 0.55f;
    track->idea_phrase_count = 2;
    track->idea_random_phrase_choice = 0;
    PString errors;
    track->GenerateIdeas(part, errors);
    EXPECT_EQ(PString(""), errors);
    EXPECT_EQ("ABABABAB", Letters());
    // Generation writes the density back to the track: 0.55 comes out as 0.6.
    EXPECT_EQ(0.6f, track->idea_variation_density);

    track->idea_random_phrase_choice = 1;
    // The choice is random, so only what must hold for every draw is checked: the two phrases
    // differ, and the first pair comes back as the second. Several runs make a phrase drawn twice
    // more likely to show.
    for (int run = 0; run < 8; ++run)
    {
        track->GenerateIdeas(part, errors);
        const std::string letters = Letters();
        ASSERT_EQ(8u, letters.size());
        EXPECT_NE(letters[0], letters[1]);
        EXPECT_EQ(letters.substr(0, 2), letters.substr(2, 2));
    }
    EXPECT_EQ(3, track->idea_phrases.CountItems());
}

TEST_F(IdeaSong, GeneratorCopiesFillTheCount)
{
    Build(4096);
    AddIdeaPhrase(MakeGeneratorDef("G", false));
    // Three phrases are wanted and one generator is there, so two copies have to make up the
    // number.
    track->idea_phrase_count = 3;
    PhraseDef& original = track->idea_phrases.ItemAt(0)->def;
    // Copied by value, because the generation changes this state in the original as well.
    const rnd_context before = original.controller->rows.ItemAt(0).rnd;
    PString errors;
    track->GenerateIdeas(part, errors);
    // ABCA with three generator phrases, all marked for regeneration.
    ASSERT_EQ(4, track->CountPhrases());
    EXPECT_NE(0u, original.flags & kPDefRegenerate);
    EXPECT_NE(before.s0, original.controller->rows.ItemAt(0).rnd.s0);
    uint64_t seeds[3];
    for (int i = 0; i < 3; ++i)
    {
        PhraseInstance* placed = track->PhraseAt(i);
        EXPECT_NE(0u, placed->def.flags & kPDefRegenerate);
        seeds[i] = placed->def.controller->rows.ItemAt(0).rnd.s0;
    }
    EXPECT_NE(seeds[0], seeds[1]);
    EXPECT_NE(seeds[1], seeds[2]);
    // The fourth slot repeats A, so it is linked to the first placement and no further copy is
    // made for it.
    EXPECT_EQ(track->PhraseAt(0), track->PhraseAt(3)->ghostSource);

    // A plain phrase is not copied: one phrase only.
    track->idea_phrases.MakeEmpty();
    AddIdeaPhrase(MakeDef("P", 1024));
    track->GenerateIdeas(part, errors);
    EXPECT_EQ("PPPP", Letters());
}

TEST_F(IdeaSong, ZeroLengthPhraseStepsOneBar)
{
    // The last case follows a host that reports 20/4, outside the valid range.
    const Signature followHost(0, SongFragment::kSignatureFollowHostDenominator);
    // Reads the host signature when it is created, before the lines below change it, and writes it
    // back in its destructor. This also happens when an ASSERT leaves the test early; otherwise
    // later tests would see 20/4.
    struct RestoreHost
    {
        int32_t word = global_vst_signature.load();
        uint8_t denominator = global_vst_signature_denominator.load();
        ~RestoreHost()
        {
            global_vst_signature = word;
            global_vst_signature_denominator = denominator;
        }
    } restore;
    global_vst_signature = 20;
    global_vst_signature_denominator = 4;
    // A quarter is 256 long, so 3/4 gives 3 * 256 = 768 and 6/8 gives 6 * 128 = 768. The host's
    // 20/4 is not multiplied out to 5120; the step falls back to 256.
    struct Case
    {
        Signature signature;
        int step;
    } cases[] = {{Signature(3, 4), 768}, {Signature(6, 8), 768}, {followHost, 256}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.step);
        Build(3072, c.signature);
        PhraseDef empty = MakeDef("Z", 0);
        // The notes are removed as well, so neither the length nor the content of the phrase
        // offers a step.
        empty.noteList.MakeEmpty(0);
        AddIdeaPhrase(empty);
        track->idea_phrase_count = 1;
        PString errors;
        track->GenerateIdeas(part, errors);
        // Guards the access to the second phrase below. A step as long as the line, 3072, would
        // leave only one.
        ASSERT_GE(track->CountPhrases(), 2);
        EXPECT_EQ(0, track->PhraseAt(0)->position);
        EXPECT_EQ(c.step, track->PhraseAt(1)->position);
    }
}

TEST_F(IdeaSong, DrawnVariationsKeepListOrderUnlessAskedNot)
{
    Build(1024);
    AddIdeaPhrase(MakeDef("A", 1024));
    for (const char* name : {"V0", "V1", "V2", "V3"})
        track->idea_variations.AddItem(MakeVariation(name));
    track->idea_phrase_count = 1;
    track->idea_variation_count = 2;
    track->idea_variation_density = 4.0f; // every phrase gets its combination
    track->idea_random_phrase_choice = 0;
    track->idea_rhythm_count = 0;

    // A seed whose sample of 2 out of 4 comes out as 3, 1 (the variation
    // sample is the generation's first draw here).
    uint64_t seed = 1;
    // Tries seeds until the two largest of four random weights are found at index 3 and then 1.
    // That draw is out of list order, which makes sorted and unsorted results differ: V1, V3
    // against V3, V1.
    for (;; ++seed)
    {
        rnd_context probe{seed, seed * 0x9E3779B97F4A7C15ull};
        float weights[4];
        init_fltarray(4, weights, 0.0f, 1.0f, &probe);
        int out[2];
        find_n_biggest_random_value_from_fltarray(4, weights, 2, out);
        if (out[0] == 3 && out[1] == 1)
            break;
    }
    for (int randomOrder : {0, 1})
    {
        SCOPED_TRACE(randomOrder);
        track->idea_random_variation_order = randomOrder;
        // Seeds again on each pass, since the pass before has used up draws. The formula for the
        // second word must stay the same as in the search above, or the sample would be another
        // one.
        SeedGlobal(seed, seed * 0x9E3779B97F4A7C15ull);
        PString errors;
        track->GenerateIdeas(part, errors);
        ASSERT_EQ(1, track->CountPhrases());
        const std::vector<std::string> expected = randomOrder == 0
                                                      ? std::vector<std::string>{"V1", "V3"}
                                                      : std::vector<std::string>{"V3", "V1"};
        EXPECT_EQ(expected, VariationNames(track->PhraseAt(0)));
    }
}

TEST_F(IdeaSong, GenerateConsumesPhrasesAndLoadsRhythms)
{
    Build(4096);
    AddIdeaPhrase(MakeGeneratorDef("G", true));
    AddIdeaPhrase(MakeDef("P", 1024));
    AddIdeaPhrase(MakeDef("Q", 1024));
    PhraseDef* rhythm = new PhraseDef(MakeDef("Clave", 1024));
    rhythm->noteList.AddEvent(PhraseNoteEvent(512, 128, 60, 100));
    track->idea_rhythms.AddItem(rhythm);
    // The first two of three phrases are used, G and P. With consuming on they leave the idea
    // list, so only Q remains there.
    track->idea_phrase_count = 2;
    track->idea_random_phrase_choice = 0;
    track->idea_consume_phrases = 1;
    PString errors;
    track->GenerateIdeas(part, errors);
    ASSERT_EQ("GPGP", Letters());
    ASSERT_EQ(1, track->idea_phrases.CountItems());
    EXPECT_EQ(PString32("Q"), track->idea_phrases.ItemAt(0)->def.name);
    EXPECT_EQ(2, track->consumedIdeaPhrases.CountItems()); // kept, still owned
    // The placed generator phrase follows the drawn rhythm.
    PhraseController* generator = track->PhraseAt(0)->def.rhythmGenerator;
    ASSERT_NE(nullptr, generator);
    EXPECT_EQ(PString("Manual Editing"), generator->name);
    ASSERT_NE(nullptr, generator->rhythm);
    // Two events prove that the drawn rhythm with its added note was loaded into the rhythm
    // generator of the placed phrase.
    EXPECT_EQ(2, generator->rhythm->CountEvents());
}

TEST_F(IdeaSong, TablesBoundPhraseCountsAndArrangements)
{
    Build(32768);
    const char* names = "ABCDEFGHIJKLMNOPQRST";
    for (int i = 0; i < 20; ++i)
        AddIdeaPhrase(MakeDef(std::string(1, names[i]).c_str(), 1024));
    // All 20 phrases are asked for, but only 16 can be used, so the letters run from A to P and Q
    // is the first that must not appear. The line has 32768 / 1024 = 32 slots.
    track->idea_phrase_count = 20;
    track->idea_random_phrase_choice = 0;
    track->idea_arrangement = -2;
    PString errors;
    track->GenerateIdeas(part, errors);
    ASSERT_EQ(32, track->CountPhrases());
    for (char letter : Letters())
        EXPECT_LT(letter, 'Q'); // only the first 16 phrases

    // Beyond 8 phrases no built-in arrangement exists: the line stays.
    track->idea_phrase_count = 9;
    track->idea_arrangement = 0;
    const std::string before = Letters();
    track->GenerateIdeas(part, errors);
    EXPECT_EQ(before, Letters());
    // The rhythm count of 40 has no rhythms behind it.
    track->idea_rhythm_count = 40;
    track->idea_rhythm_mode = 1;
    // This selector takes the arrangement from the pattern text. The empty pattern is read as A
    // and also stored back as such, so all 32 slots get the first phrase.
    track->idea_arrangement = -3;
    track->idea_arrangement_pattern = "";
    track->GenerateIdeas(part, errors);
    EXPECT_EQ(PString("A"), track->idea_arrangement_pattern);
    EXPECT_EQ(std::string(32, 'A'), Letters());
    EXPECT_EQ(PString(""), errors);
}

TEST_F(IdeaSong, ReVariationChangesPhrasesInTheSpan)
{
    Build(4096);
    PhraseDef a = MakeDef("A", 1024);
    PhraseDef* defs[] = {&a};
    int lengths[] = {1024};
    track->AssignPhraseArrangementV3(line, 0, false, 0, 1, defs, lengths, 0, nullptr, 0, nullptr, 0,
                                     0, 1);
    ASSERT_EQ(4, track->CountPhrases());
    PhraseController* old = MakeVariation("Old");
    PhraseController* fresh = MakeVariation("New");
    for (int i = 0; i < 4; ++i)
    {
        // Every field starts with a value other than the one expected later, so a field the call
        // leaves alone shows up. The transposition of 7 differs from the magnet's base of 3 for
        // the same reason.
        PhraseInstance* p = track->PhraseAt(i);
        p->AddVariation(old, -1);
        p->magnetMode = 2;
        p->magnetBaseTransposition = 3;
        p->transposition = 7;
        p->lockToScaleMode = 1;
    }
    track->idea_variation_density = 1.0f;
    PhraseController* variations[] = {fresh};
    // Cleared so that the flag seen below can only come from the next call, which passes no
    // phrases and therefore changes the placed ones instead of replacing them.
    track->dirty = false;
    track->AssignPhraseArrangementV3(line, 0, false, 0, 0, nullptr, nullptr, 1, variations, 0,
                                     nullptr, 0, -1, 1);
    for (int i = 0; i < 4; ++i)
    {
        SCOPED_TRACE(i);
        PhraseInstance* p = track->PhraseAt(i);
        EXPECT_EQ((std::vector<std::string>{"New"}), VariationNames(p));
        EXPECT_EQ(0, p->magnetMode);
        // With the magnet turned off, the base transposition of 3 takes the place of the former 7.
        // The lock mode of -1 passed in ends up as 0.
        EXPECT_EQ(3, p->Transpose());
        EXPECT_EQ(0, p->lockToScaleMode);
    }
    EXPECT_TRUE(track->dirty);
    EXPECT_EQ(0, track->dirtyStart);
    EXPECT_EQ(Track::kWholeTrackEnd, track->dirtyEnd);

    // A lock reserved to another thread leaves the phrases, but the track
    // is still made dirty.
    std::atomic<bool> release{false};
    // The thread only has to stay alive so that its handle is valid while the lock is reserved for
    // it. Between here and the join use EXPECT, not ASSERT: an early return would destroy a
    // joinable thread, and that terminates the process.
    std::thread owner(
        [&release]
        {
            while (!release.load())
                std::this_thread::yield();
        });
    song->Locker()->AllowLockingForOneThread(owner.native_handle());
    track->dirty = false;
    PhraseController* other[] = {old};
    track->AssignPhraseArrangementV3(line, 0, false, 0, 0, nullptr, nullptr, 1, other, 0, nullptr,
                                     0, 0, 1);
    // The reservation is lifted before the owner may end, so the lock is never left reserved for a
    // thread that is gone, and the teardown can lock again.
    song->Locker()->AllowLockingForOneThread(0);
    release = true;
    owner.join();
    EXPECT_EQ((std::vector<std::string>{"New"}), VariationNames(track->PhraseAt(0)));
    EXPECT_TRUE(track->dirty);
    delete old;
    delete fresh;
}

TEST_F(IdeaSong, GenerateWithoutPhrasesReVariesAndReloadsRhythms)
{
    Build(2048);
    PhraseDef generator = MakeGeneratorDef("G", true);
    PhraseDef* defs[] = {&generator};
    int lengths[] = {1024};
    track->AssignPhraseArrangementV3(line, 0, false, 0, 1, defs, lengths, 0, nullptr, 0, nullptr, 0,
                                     0, 1);
    ASSERT_EQ(2, track->CountPhrases());
    PhraseDef* rhythm = new PhraseDef(MakeDef("Clave", 1024));
    // Two notes on top of the first make three events, so the reloaded rhythm can be told from any
    // one-note or two-note content.
    rhythm->noteList.AddEvent(PhraseNoteEvent(256, 128, 60, 100));
    rhythm->noteList.AddEvent(PhraseNoteEvent(640, 128, 60, 100));
    track->idea_rhythms.AddItem(rhythm);
    // A count of 0 switches from placing to changing what is there. The missing idea phrases are
    // then no error, and the rhythm, magnet and lock settings go to the two phrases already
    // placed.
    track->idea_phrase_count = 0;
    track->idea_magnet_mode = 129;
    track->idea_lock_mode = 3;
    PString errors;
    track->GenerateIdeas(part, errors);
    EXPECT_EQ(PString(""), errors);
    ASSERT_EQ(2, track->CountPhrases());
    for (int i = 0; i < 2; ++i)
    {
        PhraseInstance* p = track->PhraseAt(i);
        ASSERT_NE(nullptr, p->def.rhythmGenerator);
        EXPECT_EQ(PString("Manual Editing"), p->def.rhythmGenerator->name);
        ASSERT_NE(nullptr, p->def.rhythmGenerator->rhythm);
        EXPECT_EQ(3, p->def.rhythmGenerator->rhythm->CountEvents());
        EXPECT_EQ(129, p->magnetMode);
        EXPECT_EQ(3, p->lockToScaleMode);
    }
}

TEST_F(IdeaSong, ReVariationEndsOnCyclicGhosts)
{
    Build(2048);
    PhraseDef a = MakeDef("A", 1024);
    PhraseDef* defs[] = {&a};
    int lengths[] = {1024};
    track->AssignPhraseArrangementV3(line, 0, false, 0, 1, defs, lengths, 0, nullptr, 0, nullptr, 0,
                                     0, 1);
    ASSERT_EQ(2, track->CountPhrases());
    // As a damaged song could hold them: each the ghost of the other.
    track->PhraseAt(0)->ghostSource = track->PhraseAt(1);
    track->PhraseAt(1)->ghostSource = track->PhraseAt(0);
    PhraseController* fresh = MakeVariation("New");
    PhraseController* variations[] = {fresh};
    track->idea_variation_density = 1.0f;
    track->AssignPhraseArrangementV3(line, 0, false, 0, 0, nullptr, nullptr, 1, variations, 0,
                                     nullptr, 1, 0, 1);
    EXPECT_EQ(1, track->PhraseAt(0)->CountVariations());
    EXPECT_EQ(1, track->PhraseAt(0)->magnetMode);
    // The ring is cut before the fixture destroys the song, so the teardown does not depend on how
    // it deals with cyclic ghosts.
    track->PhraseAt(0)->ghostSource = nullptr;
    track->PhraseAt(1)->ghostSource = nullptr;
    delete fresh;
}

TEST_F(IdeaSong, ResetIdeaParametersKeepsThePattern)
{
    Build(1024);
    // Each value differs from its default, and each of the three lists gets one entry, so a reset
    // that skips one of them is noticed.
    track->idea_phrase_count = 7;
    track->idea_variation_density = 0.9f;
    track->idea_harmonize_flags_b = 3;
    track->idea_harmonize_rule_set = "Rules";
    track->idea_arrangement_pattern = "AB'";
    track->idea_harmonize_weight_adaptive = 9;
    track->savedHeight = 300;
    AddIdeaPhrase(MakeDef("A", 1024));
    track->idea_rhythms.AddItem(new PhraseDef());
    track->idea_variations.AddItem(MakeVariation("V"));
    track->ResetIdeaParameters();
    EXPECT_EQ(2, track->idea_phrase_count);
    EXPECT_EQ(0.5f, track->idea_variation_density);
    EXPECT_EQ(128, track->idea_harmonize_flags_b);
    EXPECT_EQ(PString(""), track->idea_harmonize_rule_set);
    EXPECT_EQ(10, track->savedHeight);
    // The pattern and the adaptive harmonizing weight are the two values here that survive the
    // reset; the fields checked above go back to their defaults.
    EXPECT_EQ(PString("AB'"), track->idea_arrangement_pattern);
    EXPECT_EQ(9, track->idea_harmonize_weight_adaptive);
    EXPECT_EQ(0, track->idea_phrases.CountItems());
    EXPECT_EQ(0, track->idea_rhythms.CountItems());
    EXPECT_EQ(0, track->idea_variations.CountItems());
}

TEST_F(IdeaSong, HarmonizeWithoutPhrasesOnlyReports)
{
    Build(1024);
    SongFragment chordParent;
    PString errors;
    // Build places no phrases, so there is nothing to harmonize. The result is -1 with a message,
    // and the parent meant to receive chords stays without children.
    EXPECT_EQ(-1, track->HarmonizeTrack(line, &chordParent, errors));
    EXPECT_EQ(PString("No phrases found to harmonize in track '") + track->Name() + "'!\n", errors);
    EXPECT_EQ(0, chordParent.CountChildren());
}
} // namespace
