// Phrase instances: the local history of definitions, the auto-regeneration
// word, vertical and horizontal splits, gluing and ghost-track clones.
#include "PhraseInstance.h"

#include "../Song/SongCoreFixtures.h"
#include "PhraseController.h"
#include "Song.h"
#include "SongFragment.h"
#include "Track.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace
{

// Input for Fill: the start is relative to the phrase, not to the song.
struct N
{
    int start;
    int length;
    short pitch;
};

// A plain phrase of absolute notes, already rendered as defined.
void Fill(PhraseInstance& phrase, int position, int length, std::initializer_list<N> notes)
{
    phrase.position = position;
    phrase.length = length;
    phrase.def.length = length;
    phrase.def.name = "Tune";
    phrase.def.noteList.MakeEmpty(length);
    for (const N& n : notes)
        phrase.def.noteList.AddEvent(PhraseNoteEvent(n.start, n.length, n.pitch, 100));
    // Copying the list stands for a finished rendering, so split and glue can be tested without
    // running Generate.
    phrase.renderedNotes = phrase.def.noteList;
}

// The part of a note that a cut can change. The defaulted comparison lets whole vectors be
// compared in one assertion.
struct Shape
{
    int start;
    int length;
    short pitch;
    bool operator==(const Shape&) const = default;
};

std::vector<Shape> Notes(const PhraseNoteList& list)
{
    std::vector<Shape> out;
    for (const PhraseNoteEvent& note : list.events)
        out.push_back({note.start, note.length, note.renderedNote});
    // Reads the rendered pitch rather than noteValue, so the comparison covers what is heard.
    return out;
}

// GoogleTest finds this function through the namespace of its argument, so it has to stay in the
// same namespace as Shape. Without it a failure would show raw bytes.
void PrintTo(const Shape& s, std::ostream* os)
{
    *os << "{" << s.start << ", " << s.length << ", " << s.pitch << "}";
}

// History entries are told apart by their names.
std::vector<std::string> HistoryNames(PhraseInstance& phrase)
{
    std::vector<std::string> out;
    for (int i = 0; i < phrase.localHistory.CountItems(); i++)
        out.push_back(phrase.localHistory.ItemAt(i)->name.String());
    return out;
}

// Adds entries directly instead of through AddCurrentPhraseToLocalHistory. That allows histories
// over the limit and any current index, even one that designates no entry.
void FillHistory(PhraseInstance& phrase, int count, int index)
{
    for (int i = 0; i < count; i++)
    {
        auto* entry = new PhraseDef();
        entry->name = ("e" + std::to_string(i)).c_str();
        phrase.localHistory.AddItem(entry);
    }
    phrase.historyIndex = index;
}

// The upper bound is excluded: Range(5, 8) gives e5, e6, e7.
std::vector<std::string> Range(int from, int to)
{
    std::vector<std::string> out;
    for (int i = from; i < to; i++)
        out.push_back("e" + std::to_string(i));
    return out;
}

// A generator whose every run leaves one note whose pitch counts the runs.
int generatorRuns = 0;
// The run counter is not reset between tests, so pitches may be compared with one another but not
// with fixed numbers. Two runs in a row always differ by one.
void CountingWork(PhraseController*, PhraseInstance* instance, controller_parameters*)
{
    generatorRuns++;
    instance->def.noteList.MakeEmpty(instance->Length());
    PhraseNoteEvent note(0, 256, static_cast<short>(40 + generatorRuns), 100);
    instance->def.noteList.events.AddItem(note);
}

// Does not set the regenerate mark, so the generator stays idle until a test or AutoRegenerate
// asks for it.
void MakeGenerator(PhraseInstance& phrase)
{
    phrase.def.name = "Counting";
    phrase.def.length = 1024;
    phrase.length = 1024;
    phrase.def.flags = kPDefGenerated;
    phrase.def.controller = new PhraseController();
    phrase.def.controller->name = "Counting";
    phrase.def.controller->work = CountingWork;
}

// The flags word packs several fields: this bit switches auto-regeneration on, the history size
// starts at bit 3, the period at bit 16, and the running counter fills the top byte.
constexpr uint32_t kAuto = 0x80;
// Period(2) is 0x20000. Values above 255 would spill into the counter in the top byte.
uint32_t Period(uint32_t p)
{
    return p << 16;
}
// Stored as entries minus one, so HistorySize(2) is 0x8. Valid sizes run from 1 to 16: 17 would
// give 0x80 and set the automatic switch, and 0 would wrap around.
uint32_t HistorySize(uint32_t entries)
{
    return (entries - 1) << 3;
}

} // namespace

// The limit removes the oldest entries first but stops at the current one, so a history may stay
// longer than the limit. The index moves down with each removed entry and keeps designating the
// same definition.
TEST(PhraseInstanceHistory, LimitDropsOnlyEntriesBeforeTheCurrentOne)
{
    struct Case
    {
        int count, index, limit;
        std::vector<std::string> kept;
        int indexAfter;
    };
    // With 20 entries and a limit of 15, five are too many. At index 19 all five can go, and the
    // index becomes 14. At index 2 only two lie before the current entry, so 18 remain and the
    // index becomes 0.
    const Case cases[] = {
        {20, 19, 15, Range(5, 20), 14}, // five oldest go
        {20, 2, 15, Range(2, 20), 0},   // only the two before the current one
        {20, 0, 15, Range(0, 20), 0},   // nothing can go
        {20, 7, 0, {}, 0},              // 0 empties
        {20, 7, -1, Range(0, 20), 7},   // negative: nothing
        {3, 2, 15, Range(0, 3), 2},     // already within
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.count << " at " << c.index << " limit " << c.limit);
        PhraseInstance phrase(nullptr);
        FillHistory(phrase, c.count, c.index);
        phrase.LimitLocalHistoryItems(c.limit);
        EXPECT_EQ(c.kept, HistoryNames(phrase));
        EXPECT_EQ(c.indexAfter, phrase.historyIndex);
    }
}

// Each call appends a copy, makes it current and then trims to fifteen. As the newest entry is the
// current one, the limit can always be reached here: of e0 to e19, e5 to e19 remain.
TEST(PhraseInstanceHistory, AddKeepsFifteenNewestAndMakesTheCopyCurrent)
{
    PhraseInstance phrase(nullptr);
    for (int i = 0; i < 20; i++)
    {
        phrase.def.name = ("e" + std::to_string(i)).c_str();
        phrase.AddCurrentPhraseToLocalHistory();
    }
    EXPECT_EQ(Range(5, 20), HistoryNames(phrase));
    EXPECT_EQ(14, phrase.historyIndex);
    // A copy, not the definition itself.
    phrase.def.name = "changed";
    EXPECT_EQ("e19", std::string(phrase.localHistory.ItemAt(14)->name.String()));
}

// One history is carried through all operations, so each expected list builds on the one before.
TEST(PhraseInstanceHistory, ReplaceRemoveLoadStoreWorkOnTheCurrentEntry)
{
    PhraseInstance phrase(nullptr);
    FillHistory(phrase, 3, 1);
    // The entries made by FillHistory have no notes, while the phrase now has one. The note count
    // therefore shows which way a definition was copied.
    Fill(phrase, 0, 512, {{0, 128, 60}});

    phrase.def.name = "replaced";
    phrase.ReplaceCurrentPhraseInLocalHistory();
    EXPECT_EQ((std::vector<std::string>{"e0", "replaced", "e2"}), HistoryNames(phrase));
    // The entry took over the notes as well as the name.
    EXPECT_EQ(1, phrase.localHistory.ItemAt(1)->noteList.CountEvents());

    phrase.historyIndex = 0;
    phrase.LoadCurrentPhraseFromLocalHistory();
    EXPECT_EQ("e0", std::string(phrase.def.name.String()));
    // Loading replaces the whole definition, so the phrase loses its note to the empty entry e0.
    EXPECT_EQ(0, phrase.def.noteList.CountEvents());

    phrase.def.name = "stored";
    phrase.StoreCurrentPhraseToLocalHistory();
    EXPECT_EQ((std::vector<std::string>{"stored", "replaced", "e2"}), HistoryNames(phrase));

    // Removing the last entry moves the index back onto the new last one.
    phrase.historyIndex = 2;
    phrase.RemoveCurrentPhraseFromLocalHistory();
    EXPECT_EQ((std::vector<std::string>{"stored", "replaced"}), HistoryNames(phrase));
    EXPECT_EQ(1, phrase.historyIndex);
    // Removing an entry that is not the last keeps the index, which then designates the following
    // entry, here "replaced".
    phrase.historyIndex = 0;
    phrase.RemoveCurrentPhraseFromLocalHistory();
    EXPECT_EQ((std::vector<std::string>{"replaced"}), HistoryNames(phrase));
    EXPECT_EQ(0, phrase.historyIndex);

    // An index that designates nothing: Load, Store and Remove change
    // nothing, Replace appends.
    phrase.historyIndex = 5;
    phrase.def.name = "outside";
    phrase.LoadCurrentPhraseFromLocalHistory();
    phrase.StoreCurrentPhraseToLocalHistory();
    phrase.RemoveCurrentPhraseFromLocalHistory();
    EXPECT_EQ("outside", std::string(phrase.def.name.String()));
    EXPECT_EQ((std::vector<std::string>{"replaced"}), HistoryNames(phrase));
    phrase.ReplaceCurrentPhraseInLocalHistory();
    EXPECT_EQ((std::vector<std::string>{"replaced", "outside"}), HistoryNames(phrase));
    EXPECT_EQ(1, phrase.historyIndex);
}

// A matching trigger is counted until the counter reaches the period; the next one regenerates and
// sets the counter back to 0. A period of p therefore fires on call p + 1. The result is 1 only
// for a call that regenerates.
TEST(PhraseInstanceAutoRegenerate, PeriodCountsThenRegenerates)
{
    struct Step
    {
        bool trigger;
        int result;
        uint32_t counter;
        bool pending;
    };
    struct Case
    {
        const char* what;
        uint32_t flags;
        bool generator;
        std::vector<Step> steps;
    };
    // With period 2 the counter goes 1, 2 and then 0 with a result of 1. With the wrong trigger
    // the counter stays where it is rather than restarting. A plain phrase counts too, but when
    // its period is over it only resets the counter and returns 0.
    const Case cases[] = {
        {"period 2",
         kAuto | Period(2),
         true,
         {{true, 0, 1, false}, {true, 0, 2, false}, {true, 1, 0, true}}},
        {"wrong trigger is not counted",
         kAuto | Period(1),
         true,
         {{false, 0, 0, false}, {true, 0, 1, false}, {false, 0, 1, false}, {true, 1, 0, true}}},
        {"bit 0x1 reacts to false", kAuto | 0x1, true, {{true, 0, 0, false}, {false, 1, 0, true}}},
        {"switched off", Period(0), true, {{true, 0, 0, false}, {false, 0, 0, false}}},
        {"plain phrase resets the counter",
         kAuto | Period(1),
         false,
         {{true, 0, 1, false}, {true, 0, 0, false}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        PhraseInstance phrase(nullptr);
        if (c.generator)
            MakeGenerator(phrase);
        phrase.flags = c.flags;
        for (size_t i = 0; i < c.steps.size(); i++)
        {
            SCOPED_TRACE(testing::Message() << "call " << i + 1);
            const Step& s = c.steps[i];
            EXPECT_EQ(s.result, phrase.AutoRegenerate(s.trigger));
            EXPECT_EQ(s.counter, phrase.flags >> 24);
            // Only the counter byte may change; the settings below it belong to the user of the
            // phrase and must survive each call.
            EXPECT_EQ(c.flags & 0x00FFFFFFu, phrase.flags & 0x00FFFFFFu);
            // There is no track here to render the phrase, so the request stays visible as a mark
            // on the definition.
            EXPECT_EQ(s.pending, (phrase.def.flags & kPDefRegenerate) != 0);
        }
    }
}

// With a track the regeneration is carried out within the call, and the history takes in the new
// state each time.
TEST(PhraseInstanceAutoRegenerate, RegeneratesOnItsTrackAndKeepsItsHistory)
{
    Song song;
    songcore_test::BuildLine(song, {1024, 1024});
    auto* track = new Track(kTrackInstrument, 1, nullptr, &song, false);
    song.AddTrack(track);
    auto* phrase = new PhraseInstance(nullptr);
    MakeGenerator(*phrase);
    // Makes RenderPhrases run the generator once, so there is a first state that the history can
    // keep.
    phrase->def.flags |= kPDefRegenerate;
    ASSERT_TRUE(track->AddPhrase(phrase, 0));
    track->RenderPhrases();
    const int first = phrase->renderedNotes.EventAt(0).renderedNote;

    // Two history entries: the state before the first regeneration is kept.
    phrase->flags = kAuto | HistorySize(2);
    EXPECT_EQ(1, phrase->AutoRegenerate(true));
    ASSERT_EQ(2, phrase->CountHistoryEntries());
    const int second = phrase->renderedNotes.EventAt(0).renderedNote;
    EXPECT_NE(first, second);
    // The history was empty before the call. Both states were stored: the old one at 0 and the new
    // one at 1, where the rendering also comes from.
    EXPECT_EQ(first, phrase->localHistory.ItemAt(0)->noteList.EventAt(0).renderedNote);
    EXPECT_EQ(second, phrase->localHistory.ItemAt(1)->noteList.EventAt(0).renderedNote);

    // A third state arrives while only two fit. The first is dropped, the second moves to 0, and
    // the new one is current at 1.
    EXPECT_EQ(1, phrase->AutoRegenerate(true));
    ASSERT_EQ(2, phrase->CountHistoryEntries());
    EXPECT_EQ(1, phrase->historyIndex);
    EXPECT_EQ(second, phrase->localHistory.ItemAt(0)->noteList.EventAt(0).renderedNote);
    EXPECT_EQ(phrase->renderedNotes.EventAt(0).renderedNote,
              phrase->localHistory.ItemAt(1)->noteList.EventAt(0).renderedNote);
}

// The tick is a song position, and the phrase covers 1024 to 2048. A cut at either edge would
// leave one part without length, so it is refused like one outside, and the phrase keeps its
// length and note.
TEST(PhraseInstanceSplit, CutsOutsideThePhraseReturnNull)
{
    PhraseInstance phrase(nullptr);
    Fill(phrase, 1024, 1024, {{0, 1024, 60}});
    for (int tick : {1024, 2048, 0, 3000})
    {
        SCOPED_TRACE(tick);
        EXPECT_EQ(nullptr, phrase.SplitPhrase(tick));
        EXPECT_EQ(1024, phrase.Length());
        EXPECT_EQ(1024, phrase.def.noteList.EventAt(0).length);
    }
}

// A note that crosses the cut is divided between the parts, and the notes of the right part are
// counted from its own start.
TEST(PhraseInstanceSplit, BothPartsKeepAPieceOfTheCutNote)
{
    PhraseInstance phrase(nullptr);
    Fill(phrase, 1024, 1024, {{0, 256, 60}, {256, 512, 64}, {768, 256, 67}});
    // The cut is at 512 within the phrase. The note from 256 to 768 crosses it and leaves 256
    // ticks on each side; the last note moves from 768 to 768 - 512 = 256.
    PhraseInstance* right = phrase.SplitPhrase(1024 + 512);
    ASSERT_NE(nullptr, right);

    EXPECT_EQ(1024, phrase.position);
    EXPECT_EQ(512, phrase.Length());
    EXPECT_EQ(512, phrase.def.length);
    EXPECT_EQ(512, phrase.def.noteList.phraseLength);
    EXPECT_EQ((std::vector<Shape>{{0, 256, 60}, {256, 256, 64}}), Notes(phrase.def.noteList));
    // Definition and rendering are cut alike, so the parts can play without being generated again.
    EXPECT_EQ(Notes(phrase.def.noteList), Notes(phrase.renderedNotes));
    EXPECT_EQ("Tune", std::string(phrase.def.name.String())); // a plain phrase keeps its name

    EXPECT_EQ(1536, right->position);
    EXPECT_EQ(512, right->Length());
    EXPECT_EQ(512, right->def.length);
    EXPECT_EQ((std::vector<Shape>{{0, 256, 64}, {256, 256, 67}}), Notes(right->def.noteList));
    EXPECT_EQ(Notes(right->def.noteList), Notes(right->renderedNotes));
    // The new part belongs to the caller; nothing else holds it as long as it is not on a track.
    delete right;
}

// A generator would fill each part anew and lose the split. Both parts therefore become plain
// phrases that hold the rendered notes.
TEST(PhraseInstanceSplit, AGeneratorIsFrozenIntoPlainParts)
{
    PhraseInstance phrase(nullptr);
    MakeGenerator(phrase);
    // What it played last is what both parts keep.
    phrase.renderedNotes.MakeEmpty(1024);
    // The definition has no notes at this point, so the pitch 55 in both parts can only come from
    // this rendering. Cut at 256, its 1024 ticks become 256 and 768.
    phrase.renderedNotes.AddEvent(PhraseNoteEvent(0, 1024, 55, 100));
    PhraseInstance* right = phrase.SplitPhrase(256);
    ASSERT_NE(nullptr, right);
    for (PhraseInstance* part : {&phrase, right})
    {
        EXPECT_EQ(0u, part->def.flags & kPDefGenerated);
        EXPECT_EQ(nullptr, part->def.controller);
        EXPECT_EQ("Rendered", std::string(part->def.name.String()));
    }
    EXPECT_EQ((std::vector<Shape>{{0, 256, 55}}), Notes(phrase.def.noteList));
    EXPECT_EQ((std::vector<Shape>{{0, 768, 55}}), Notes(right->def.noteList));
    delete right;
}

// Null does not always mean that nothing happened. The only note ends at 256, so the part after
// 768 would be empty and is not returned, but the phrase has already been shortened to 768.
TEST(PhraseInstanceSplit, AnEmptyRightPartIsDroppedAndTheLeftStaysCut)
{
    PhraseInstance phrase(nullptr);
    Fill(phrase, 0, 1024, {{0, 256, 60}});
    EXPECT_EQ(nullptr, phrase.SplitPhrase(768));
    EXPECT_EQ(768, phrase.Length());
    EXPECT_EQ((std::vector<Shape>{{0, 256, 60}}), Notes(phrase.def.noteList));
}

// Cutting a ghost must not cut its source. The ghost takes over the notes, gives up the link and
// is then divided like any plain phrase.
TEST(PhraseInstanceSplit, AGhostBecomesAnIndependentCopyOfItsSource)
{
    PhraseInstance source(nullptr);
    Fill(source, 0, 1024, {{0, 512, 60}, {512, 512, 62}});
    PhraseInstance ghost(nullptr);
    Fill(ghost, 4096, 1024, {{0, 512, 60}, {512, 512, 62}});
    ghost.ghostSource = &source;
    ghost.transposeMode = kTransposeWholeOctaves;
    // The position counts from the ghost's own place at 4096, not from the source's at 0.
    PhraseInstance* right = ghost.SplitPhrase(4096 + 512);
    ASSERT_NE(nullptr, right);
    EXPECT_EQ(nullptr, ghost.ghostSource);
    EXPECT_EQ(nullptr, right->ghostSource);
    EXPECT_EQ(4096, ghost.position);
    EXPECT_EQ(kTransposeWholeOctaves, ghost.GetTransposeMode()); // its own, not the source's
    EXPECT_EQ((std::vector<Shape>{{0, 512, 60}}), Notes(ghost.def.noteList));
    EXPECT_EQ((std::vector<Shape>{{0, 512, 62}}), Notes(right->def.noteList));
    EXPECT_EQ(1024, source.Length()); // the source is untouched
    EXPECT_EQ(2, source.def.noteList.CountEvents());
    delete right;
}

// The cut pitch must lie strictly between the lowest and the highest note, and a note on the cut
// pitch stays in the lower part.
TEST(PhraseInstanceSplit, HorizontalCutsBetweenLowestAndHighestNote)
{
    struct Case
    {
        short pitch;
        std::vector<short> lower;
        std::vector<short> upper; // empty: no new part
    };
    // At 64 the lower part keeps 60 and 64 and the upper one gets 67. At 60 nothing is split,
    // although two notes lie above, because 60 is the lowest note.
    const Case cases[] = {
        {60, {60, 64, 67}, {}}, // the lowest note
        {67, {60, 64, 67}, {}}, // the highest note
        {50, {60, 64, 67}, {}}, {64, {60, 64}, {67}}, {62, {60}, {64, 67}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pitch);
        PhraseInstance phrase(nullptr);
        Fill(phrase, 0, 1024, {{0, 256, 64}, {256, 256, 60}, {512, 256, 67}});
        PhraseInstance* upper = phrase.SplitPhraseHorizontally(c.pitch);
        std::vector<short> lower;
        for (const PhraseNoteEvent& note : phrase.renderedNotes.events)
            lower.push_back(note.renderedNote);
        // The notes are stored by start, here 64, 60, 67, so they are sorted by pitch before the
        // comparison.
        std::sort(lower.begin(), lower.end());
        EXPECT_EQ(c.lower, lower);
        if (c.upper.empty())
        {
            EXPECT_EQ(nullptr, upper);
            continue;
        }
        ASSERT_NE(nullptr, upper);
        std::vector<short> high;
        for (const PhraseNoteEvent& note : upper->def.noteList.events)
            high.push_back(note.renderedNote);
        std::sort(high.begin(), high.end());
        EXPECT_EQ(c.upper, high);
        // Both parts cover the same time, so the upper one starts where the phrase does.
        EXPECT_EQ(0, upper->position);
        delete upper;
    }
}

// The glued length is the latest note end minus the position of the first phrase. The nominal
// phrase lengths do not count.
TEST(PhraseInstanceGlue, LengthRunsToTheLatestSoundingEnd)
{
    struct Placed
    {
        int position;
        int lastEnd; // end of the last note, relative to the phrase
    };
    struct Case
    {
        std::vector<Placed> phrases;
        int length;
    };
    // First case: the ends are 0 + 1024 and 2048 + 512, so the length is 2560. Second: 4096 + 1024
    // - 4096 = 1024. Third: the second phrase already ends at 1024, so the first one decides with
    // 2048.
    const Case cases[] = {
        {{{0, 1024}, {2048, 512}}, 2560},
        {{{4096, 1024}}, 1024},
        {{{0, 2048}, {512, 512}}, 2048},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.length);
        // Owns the phrases while the list only refers to them, so it has to live until the glued
        // phrase has been made.
        std::vector<std::unique_ptr<PhraseInstance>> owned;
        TList<PhraseInstance*> list;
        for (const Placed& p : c.phrases)
        {
            owned.push_back(std::make_unique<PhraseInstance>(nullptr));
            // A nominal length of 4096 is longer than any expected result, so using it by mistake
            // would show.
            Fill(*owned.back(), p.position, 4096, {{0, 128, 60}, {p.lastEnd - 256, 256, 62}});
            list.AddItem(owned.back().get());
        }
        std::unique_ptr<PhraseInstance> glued(PhraseInstance::GluePhraseList(&list));
        ASSERT_NE(nullptr, glued);
        EXPECT_EQ(c.phrases[0].position, glued->position);
        EXPECT_EQ(c.length, glued->Length());
        EXPECT_EQ(c.length, glued->def.length);
        EXPECT_EQ(c.length, glued->renderedNotes.phraseLength);
        // Every note of every phrase, at its place relative to the first.
        ASSERT_EQ(static_cast<int>(2 * c.phrases.size()), glued->renderedNotes.CountEvents());
        std::vector<int> starts;
        for (const PhraseNoteEvent& note : glued->renderedNotes.events)
            starts.push_back(note.start);
        std::vector<int> expected;
        for (const Placed& p : c.phrases)
        {
            expected.push_back(p.position - c.phrases[0].position);
            // The second note is 256 long and ends at lastEnd. In the first case this gives 2048 +
            // 512 - 256 = 2304 for the second phrase.
            expected.push_back(p.position - c.phrases[0].position + p.lastEnd - 256);
        }
        std::sort(expected.begin(), expected.end());
        std::sort(starts.begin(), starts.end());
        EXPECT_EQ(expected, starts);
    }

    TList<PhraseInstance*> empty;
    // An empty list and a null list both give an empty phrase rather than null, and the caller
    // owns that object as well.
    for (TList<PhraseInstance*>* list : {&empty, static_cast<TList<PhraseInstance*>*>(nullptr)})
    {
        std::unique_ptr<PhraseInstance> glued(PhraseInstance::GluePhraseList(list));
        ASSERT_NE(nullptr, glued);
        EXPECT_EQ(0, glued->def.noteList.CountEvents());
        EXPECT_EQ(0, glued->renderedNotes.CountEvents());
    }
}

// A clone takes the properties and the shown notes of its source, but neither its generators nor a
// link to it.
TEST(PhraseInstanceClone, PropertiesAndTheShownNotesOfTheSource)
{
    Track track(kTrackInstrument, 1, nullptr, nullptr, false);
    PhraseInstance source(nullptr);
    MakeGenerator(source);
    source.def.flags |= kPDefWithRhythmGenerator | kPDefRenderLast;
    source.position = 2048;
    source.length = 768;
    source.def.length = 768;
    source.def.noteList.phraseLength = 768;
    source.transposition = -4;
    source.transposeMode = kTransposeWholeOctaves;
    source.id = 77;
    source.lockToScaleMode = 2;
    // The two lists hold different pitches, so the result shows which one was read: 61 without the
    // clone option, 62 with it. A muted source shows no notes, and the clone stays empty.
    source.ghostCopy1.AddEvent(PhraseNoteEvent(0, 128, 61, 100));
    source.ghostCopy2.AddEvent(PhraseNoteEvent(0, 128, 62, 100));
    PhraseInstance dummy(nullptr);

    struct Case
    {
        bool cloneOption;
        bool muted;
        std::vector<short> pitches;
    };
    for (const Case& c : {Case{false, false, {61}}, Case{true, false, {62}}, Case{true, true, {}}})
    {
        SCOPED_TRACE(testing::Message() << c.cloneOption << c.muted);
        track.cloneOption = c.cloneOption;
        source.muted = c.muted ? 1 : 0;
        PhraseInstance clone(nullptr);
        // The option is read from the clone's track; the source has none.
        clone.track = &track;
        // The link and the note at pitch 40 are leftovers that cloning must replace and not add
        // to.
        clone.ghostSource = &dummy;
        Fill(clone, 0, 128, {{0, 128, 40}});
        clone.ClonePropertiesFrom(&source);
        EXPECT_EQ(2048, clone.position);
        EXPECT_EQ(768, clone.Length());
        EXPECT_EQ(nullptr, clone.ghostSource);
        EXPECT_EQ(-4, clone.transposition);
        EXPECT_EQ(kTransposeWholeOctaves, clone.GetTransposeMode());
        EXPECT_EQ(77, clone.id);
        EXPECT_EQ(2, clone.lockToScaleMode);
        EXPECT_EQ("Counting", std::string(clone.def.name.String()));
        EXPECT_EQ(kPDefRenderLast, clone.def.flags); // never a generator
        EXPECT_EQ(768, clone.def.noteList.phraseLength);
        std::vector<short> pitches;
        for (const PhraseNoteEvent& note : clone.def.noteList.events)
            pitches.push_back(note.renderedNote);
        EXPECT_EQ(c.pitches, pitches);
    }
}

// Covers the phrase-wide articulation values and the removal of those set on single notes.
TEST(PhraseInstanceArticulation, DefaultArticulationAndNoteArticulations)
{
    PhraseInstance phrase(nullptr);
    Fill(phrase, 0, 512, {{0, 128, 60}});
    // The hash comes first and the articulation second; two unlike values make a swap visible.
    phrase.SetDefaultArticulation(0xABCDu, 0x3C7F0000u);
    EXPECT_EQ(0xABCDu, phrase.GetArticulationHash());
    EXPECT_EQ(0x3C7F0000, phrase.GetArticulation());
    phrase.SetControllerSet(5);
    phrase.SetArticulationSet(9);
    EXPECT_EQ(5u, phrase.GetControllerSet());
    EXPECT_EQ(9u, phrase.GetArticulationSet());

    // A reference, so the assignments below change the note inside the list.
    PhraseNoteEvent& note = phrase.def.noteList.EventAt(0);
    note.articulation = 0x247F0000;
    note.articulationId = 3;
    note.articulation2 = 0x257F0000;
    // Copied after the articulations were set, so that both lists have something to remove.
    // RemoveNoteArticulations has to clear both, or the editor would go on showing the old values.
    phrase.editingNotes = phrase.def.noteList;
    phrase.RemoveNoteArticulations();
    for (PhraseNoteList* list : {&phrase.def.noteList, &phrase.editingNotes})
    {
        EXPECT_EQ(-1, list->EventAt(0).articulation);
        EXPECT_EQ(0u, list->EventAt(0).articulationId);
        EXPECT_EQ(0x257F0000, list->EventAt(0).articulation2); // the second one stays
    }
}
