// Learning of the Markov model from note arrays, phrase definitions and note
// lists: the scale options, moved and dropped notes, the trimmed last note,
// note groups and the rendering back into a note list. Learning from MIDI
// files is checked against a reference in MarkovLearningFileTest.cpp.
#include "../Theory/ScaleTestSupport.h"
#include "MarkovState.h"
#include "PhraseDef.h"
#include "PhraseNoteList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace
{

using Note = MarkovState::MarkovNote;

struct In
{
    int pitch;
    int length;
    int distance;
    int velocity = 100;
};

TArray<Note> Notes(const std::vector<In>& in)
{
    TArray<Note> notes;
    for (const In& i : in)
    {
        Note n;
        n.note = static_cast<int16_t>(i.pitch);
        n.length = i.length;
        n.distance = i.distance;
        n.velocity = static_cast<int8_t>(i.velocity);
        notes.AddItem(n);
    }
    return notes;
}

// A model with the given settings, learning the notes as the array
// constructor does.
MarkovState Learn(const std::vector<In>& in, int option = 2, int drop = 0)
{
    MarkovState model;
    model.scale_option = static_cast<uint8_t>(option);
    model.drop_outside_notes = static_cast<uint8_t>(drop);
    model.notes = Notes(in);
    model.AnalyzeAndConvertMarkovArray();
    model.Preprocess();
    return model;
}

std::vector<int> Degrees(const MarkovState& model)
{
    return std::vector<int>(model.scale.begin(), model.scale.end());
}

template <class F> std::vector<int> Field(const MarkovState& model, F Note::*field)
{
    std::vector<int> out;
    for (const Note& n : model.notes)
        out.push_back(n.*field);
    return out;
}

std::vector<int> Steps(const MarkovState& model)
{
    std::vector<int> out;
    for (const Note& n : model.notes)
        out.push_back(n.note);
    return out;
}

std::vector<int> Pitches(const MarkovState& model)
{
    std::vector<int> out;
    for (const Note& n : model.notes)
        out.push_back(n.learnt_pitch);
    return out;
}

const std::vector<int> kMajorDegrees = {0, 2, 4, 5, 7, 9, 11};

} // namespace

TEST(MarkovLearningGroups, ThreeShortNotesFoldIntoTheHighest)
{
    // C4 and E4 lead into G4 within the threshold: G4 is the main note.
    MarkovState model = Learn(
        {{60, 200, 256}, {60, 100, 16, 90}, {64, 300, 16, 80}, {67, 250, 256, 100}, {72, 256, 256}},
        0);
    ASSERT_EQ(3, model.notes.CountItems());
    EXPECT_EQ(nullptr, model.notes.ItemAt(0).sub_notes);
    const Note& g = model.notes.ItemAt(1);
    EXPECT_EQ(67, g.learnt_pitch);
    EXPECT_EQ(288, g.distance);
    EXPECT_EQ(32, g.main_offset);
    EXPECT_EQ(300, g.group_length); // the longer of E4 and G4
    ASSERT_NE(nullptr, g.sub_notes);
    ASSERT_EQ(2, g.sub_notes->CountItems());
    const Note& c = g.sub_notes->ItemAt(0);
    const Note& e = g.sub_notes->ItemAt(1);
    EXPECT_EQ(-7, c.note);
    EXPECT_EQ(0, c.distance);
    EXPECT_EQ(-10, c.velocity);
    EXPECT_EQ(60, c.learnt_pitch);
    EXPECT_EQ(-3, e.note);
    EXPECT_EQ(16, e.distance);
    EXPECT_EQ(-20, e.velocity);
}

TEST(MarkovLearningGroups, GroupsEndAtTheFirstLongDistanceOrTheLastNote)
{
    struct Case
    {
        const char* name;
        std::vector<In> in;
        std::vector<int> pitches; // main notes left
        std::vector<int> subs;    // sub-note count per note, -1 none
        std::vector<int> distances;
    };
    const std::vector<Case> cases = {
        // A single short note at the end: an empty group, span raised to its length.
        {"lone short last note", {{60, 256, 256}, {62, 100, 16}}, {60, 62}, {-1, 0}, {256, 100}},
        // Two groups back to back: the second starts after the first's long note.
        {"two groups",
         {{60, 10, 8}, {64, 10, 300}, {62, 10, 8}, {59, 10, 300}},
         {64, 62},
         {1, 1},
         {308, 308}},
        // A group running to the end: the last note's distance 0 becomes
        // its length, and the group's span is raised to the group's length.
        {"group to the end", {{60, 500, 0}, {64, 400, 0}, {67, 300, 0}}, {67}, {2}, {400}},
        // The earliest of equal main notes wins.
        {"equal highest", {{67, 10, 4}, {60, 10, 4}, {67, 10, 100}}, {67}, {2}, {108}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        MarkovState model = Learn(c.in, 0);
        EXPECT_EQ(c.pitches, Pitches(model));
        std::vector<int> subs;
        for (const Note& n : model.notes)
            subs.push_back(n.sub_notes == nullptr ? -1 : n.sub_notes->CountItems());
        EXPECT_EQ(c.subs, subs);
        EXPECT_EQ(c.distances, Field(model, &Note::distance));
    }
    // The earliest of two equal highest notes is the main note: the other
    // sits at offset 8 with interval 0.
    MarkovState equal = Learn({{67, 10, 4}, {60, 10, 4}, {67, 10, 100}}, 0);
    EXPECT_EQ(0, equal.notes.ItemAt(0).main_offset);
    EXPECT_EQ(8, equal.notes.ItemAt(0).sub_notes->ItemAt(1).distance);
    EXPECT_EQ(0, equal.notes.ItemAt(0).sub_notes->ItemAt(1).note);
}

TEST(MarkovLearningGroups, LongLastNoteIsTrimmedWithTheShortNotesBeforeIt)
{
    struct Case
    {
        const char* name;
        std::vector<In> in;
        std::vector<int> pitches;
    };
    const std::vector<Case> cases = {
        {"2049 ticks go",
         {{60, 256, 256}, {62, 256, 256}, {64, 256, 256}, {65, 2049, 2049}},
         {60, 62, 64}},
        {"2048 ticks stay",
         {{60, 256, 256}, {62, 256, 256}, {64, 256, 256}, {65, 2048, 2048}},
         {60, 62, 64, 65}},
        {"three notes keep it", {{60, 256, 256}, {62, 256, 256}, {65, 4000, 4000}}, {60, 62, 65}},
        // A closing chord: its other notes start within the threshold and go too.
        {"closing chord",
         {{60, 256, 256}, {62, 256, 256}, {64, 3000, 5}, {67, 3000, 5}, {72, 3000, 3000}},
         {60, 62}},
        // Nothing left: everything was a short note before the long one.
        {"all short", {{60, 10, 0}, {62, 10, 0}, {64, 10, 0}, {65, 3000, 3000}}, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.pitches, Pitches(Learn(c.in, 0)));
    }
}

TEST(MarkovLearningScale, ChromaticOptionKeepsEveryPitch)
{
    MarkovState model = Learn({{60, 256, 256}, {61, 256, 256}, {47, 256, 256}}, 0);
    EXPECT_EQ(std::vector<int>({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}), Degrees(model));
    EXPECT_EQ(48, model.base_note);
    EXPECT_EQ(std::vector<int>({12, 13, -1}), Steps(model));
    EXPECT_EQ(std::vector<int>({0, 0, 0}), Field(model, &Note::adjust));
}

TEST(MarkovLearningScale, SevenDegreeOptionDropsTheLeastUsedClasses)
{
    // Eight classes: C E F G A B by 512, D and F# by 100 each: D, the lower
    // of the two smallest, goes.
    MarkovState model = Learn({{60, 512, 512},
                               {62, 100, 256},
                               {64, 512, 512},
                               {65, 512, 512},
                               {66, 100, 256},
                               {67, 512, 512},
                               {69, 512, 512},
                               {71, 512, 512}},
                              1);
    EXPECT_EQ(std::vector<int>({0, 4, 5, 6, 7, 9, 11}), Degrees(model));
    EXPECT_EQ(48, model.base_note);
    // D has neither neighbour; C and E are equally far: it moves up to E.
    EXPECT_EQ(62, model.notes.ItemAt(1).learnt_pitch);
    EXPECT_EQ(-2, model.notes.ItemAt(1).adjust);
    EXPECT_EQ(model.notes.ItemAt(2).note, model.notes.ItemAt(1).note);
    // F# stays a degree of its own.
    EXPECT_EQ(0, model.notes.ItemAt(4).adjust);
    EXPECT_EQ(10, model.notes.ItemAt(4).note);
}

TEST(MarkovLearningScale, DatabaseScaleForOptionTwoAndForFewClasses)
{
    scale_test::FactoryDatabases databases;
    // Five classes of G major pentatonic.
    const std::vector<In> in = {
        {67, 512, 512}, {69, 256, 256}, {71, 512, 512}, {62, 256, 256}, {64, 256, 256}};
    long long counts[12] = {};
    for (const In& i : in)
        counts[i.pitch % 12] += i.length;
    Scale best;
    databases.Scales().GetBestScaleForNoteList64(counts, &best, 15, nullptr);
    ASSERT_GT(best.noteCount, 0);
    std::vector<int> classes;
    for (int d = 0; d < best.noteCount; d++)
        classes.push_back((best.baseNote + best.notes[d]) % 12);
    std::sort(classes.begin(), classes.end());
    std::vector<int> want;
    for (int c : classes)
        want.push_back(c - classes.front());

    for (int option : {1, 2})
    {
        SCOPED_TRACE(option);
        MarkovState model = Learn(in, option);
        EXPECT_EQ(want, Degrees(model));
        EXPECT_EQ(classes.front() + 48, model.base_note);
        for (const Note& n : model.notes)
            EXPECT_EQ(n.learnt_pitch, model.GetAbsoluteNoteFromScaleNote(n.note, n.adjust));
    }
}

TEST(MarkovLearningScale, OutsideNotesMoveOrAreDropped)
{
    scale_test::FactoryDatabases databases;
    // C major by length; C# and F# are short visitors.
    std::vector<In> in = {{60, 512, 512}, {62, 512, 512}, {64, 512, 512},
                          {65, 512, 512}, {67, 512, 512}, {69, 512, 512},
                          {71, 512, 512}, {61, 16, 256},  {66, 16, 256}};
    MarkovState moved = Learn(in, 2);
    ASSERT_EQ(kMajorDegrees, Degrees(moved));
    ASSERT_EQ(48, moved.base_note);
    // C# has C below and D above: it moves down, adjustment +1; F# moves to F.
    EXPECT_EQ(61, moved.notes.ItemAt(7).learnt_pitch);
    EXPECT_EQ(1, moved.notes.ItemAt(7).adjust);
    EXPECT_EQ(7, moved.notes.ItemAt(7).note);
    EXPECT_EQ(1, moved.notes.ItemAt(8).adjust);
    EXPECT_EQ(10, moved.notes.ItemAt(8).note);
    for (const Note& n : moved.notes)
        EXPECT_EQ(n.learnt_pitch, moved.GetAbsoluteNoteFromScaleNote(n.note, n.adjust));

    MarkovState dropped = Learn(in, 2, 1);
    EXPECT_EQ(std::vector<int>({60, 62, 64, 65, 67, 69, 71}), Pitches(dropped));
}

TEST(MarkovLearningScale, FarOutsideNoteTakesTheNearerSide)
{
    // Option 3 keeps the weights as they are: C to F# are allowed, G to B
    // not. G# goes down to F# (2 below, C 4 above); A# up to C; A, 3 from
    // either side, goes up.
    MarkovState model = Learn({{60, 512, 512},
                               {61, 512, 512},
                               {62, 512, 512},
                               {63, 512, 512},
                               {64, 512, 512},
                               {65, 512, 512},
                               {66, 512, 512},
                               {68, 0, 256},
                               {70, 0, 256},
                               {69, 0, 256}},
                              3);
    EXPECT_EQ(std::vector<int>({0, 1, 2, 3, 4, 5, 6}), Degrees(model));
    EXPECT_EQ(std::vector<int>({0, 0, 0, 0, 0, 0, 0, 2, -2, -3}), Field(model, &Note::adjust));
    for (const Note& n : model.notes)
        EXPECT_EQ(n.learnt_pitch, model.GetAbsoluteNoteFromScaleNote(n.note, n.adjust));
}

TEST(MarkovLearningScale, ModelWithoutNotesStaysConsistent)
{
    // Learning that keeps no notes reports it, whatever removed them.
    TArray<Note> none;
    MarkovState empty(none);
    EXPECT_EQ(-1, empty.source_status);
    EXPECT_TRUE(empty.notes.IsEmpty());

    TArray<Note> trimmed = Notes({{60, 10, 0}, {62, 10, 0}, {64, 10, 0}, {65, 3000, 3000}});
    MarkovState allTrimmed(trimmed);
    EXPECT_EQ(-1, allTrimmed.source_status);
    EXPECT_TRUE(allTrimmed.notes.IsEmpty());

    // Notes that all last no time still give a scale of their classes.
    TArray<Note> silent = Notes({{60, 0, 256}, {64, 0, 256}});
    MarkovState noLength(silent);
    EXPECT_EQ(0, noLength.source_status);
    EXPECT_FALSE(noLength.scale.IsEmpty());
    for (const Note& n : noLength.notes)
        EXPECT_EQ(n.learnt_pitch, noLength.GetAbsoluteNoteFromScaleNote(n.note, n.adjust));
}

namespace
{
// A short tune with a grace note, a two-note chord and an accidental, as
// absolute notes.
struct TuneNote
{
    int start;
    int length;
    int pitch;
    int level;
};
const std::vector<TuneNote> kTune = {
    {0, 240, 67, 100},   {256, 240, 69, 90},   {512, 16, 74, 80},
    {528, 480, 72, 100}, {1024, 200, 71, 90},  {1280, 256, 64, 80},
    {1280, 256, 67, 80}, {1536, 240, 66, 100}, {1792, 500, 67, 110},
};
constexpr int kTuneLength = 2304;

PhraseNoteList TuneList()
{
    PhraseNoteList list(kTuneLength);
    for (const TuneNote& n : kTune)
        list.AddEvent(PhraseNoteEvent(n.start, n.length, static_cast<short>(n.pitch),
                                      static_cast<signed char>(n.level)));
    return list;
}

std::string Describe(const MarkovState& model, bool withStart)
{
    std::string text;
    for (const Note& n : model.notes)
    {
        text += std::to_string(n.note) + "/" + std::to_string(n.adjust) + " " +
                std::to_string(n.length) + " " + std::to_string(n.distance) + " " +
                std::to_string(n.learnt_pitch) + " v" + std::to_string(n.velocity);
        if (withStart)
            text += " @" + std::to_string(n.start);
        if (n.sub_notes != nullptr)
        {
            text += " [";
            for (const Note& s : *n.sub_notes)
                text += std::to_string(s.note) + "@" + std::to_string(s.distance) + " ";
            text += "]";
        }
        text += "\n";
    }
    return text;
}
} // namespace

TEST(MarkovLearningPhrases, DefinitionAndListLearnTheSameSequence)
{
    scale_test::FactoryDatabases databases;
    PhraseNoteList list = TuneList();
    MarkovState fromList;
    fromList.SetTo(&list, nullptr);
    EXPECT_EQ(0, fromList.source_status);
    EXPECT_STREQ("Phrase", fromList.source_name.String());
    EXPECT_EQ(-1, fromList.source_tracks);

    PhraseDef def;
    def.name = "Tune";
    def.length = kTuneLength;
    def.noteList = TuneList();
    MarkovState fromDef;
    fromDef.SetTo(&def);
    EXPECT_EQ(0, fromDef.source_status);
    EXPECT_STREQ("Tune", fromDef.source_name.String());
    EXPECT_EQ(-1, fromDef.source_tracks);

    EXPECT_EQ(Describe(fromList, false), Describe(fromDef, false));
    EXPECT_EQ(Degrees(fromList), Degrees(fromDef));
    EXPECT_EQ(fromList.base_note, fromDef.base_note);
    // The grace note D5 and the C5 after it form a group led by the higher
    // D5; the chord E4+G4 folds into G4.
    // G major, counted from C.
    EXPECT_EQ(std::vector<int>({0, 2, 4, 6, 7, 9, 11}), Degrees(fromList));
    EXPECT_EQ(48, fromList.base_note);
    EXPECT_EQ(std::vector<int>({67, 69, 74, 71, 67, 66, 67}), Pitches(fromList));
    EXPECT_EQ(std::vector<int>({256, 256, 512, 256, 256, 256, 512}),
              Field(fromList, &Note::distance));
    // Only the definition's notes know their starts.
    EXPECT_EQ(std::vector<int>({0, 0, 0, 0, 0, 0, 0}), Field(fromList, &Note::start));
    EXPECT_EQ(std::vector<int>({0, 256, 512, 1024, 1280, 1536, 1792}),
              Field(fromDef, &Note::start));

    // Rendering back gives every learnt pitch at its place.
    PhraseNoteList back;
    fromDef.ConvertOriginalNotesToNoteList(back);
    ASSERT_EQ(static_cast<int>(kTune.size()), back.CountEvents());
    // Events of equal start may come in any order.
    std::vector<std::vector<int>> got;
    for (const PhraseNoteEvent& e : back.events)
        got.push_back({e.start, e.renderedNote, e.length, e.velocityLevel});
    std::vector<std::vector<int>> want;
    for (const TuneNote& n : kTune)
        want.push_back({n.start, n.pitch, n.length, n.level});
    std::sort(got.begin(), got.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(want, got);
    for (int i = 1; i < back.CountEvents(); i++)
        EXPECT_LE(back.EventAt(i - 1).start, back.EventAt(i).start);
    EXPECT_EQ(kTuneLength, back.phraseLength);
}

TEST(MarkovLearningPhrases, NothingUsableKeepsNoNotes)
{
    scale_test::FactoryDatabases databases;
    TArray<Note> two = Notes({{60, 256, 256}, {64, 256, 256}});
    MarkovState model(two);
    ASSERT_FALSE(model.notes.IsEmpty());

    PhraseNoteList negative(1024);
    PhraseNoteEvent rest(0, 256, 60, 100);
    rest.noteValue = -1;
    negative.AddEvent(rest);
    model.SetTo(&negative, "Rests");
    EXPECT_EQ(-1, model.source_status);
    EXPECT_TRUE(model.notes.IsEmpty());
    EXPECT_STREQ("Rests", model.source_name.String());

    MarkovState fromDef(two);
    PhraseDef empty;
    empty.name = "Empty";
    fromDef.SetTo(&empty);
    EXPECT_EQ(-1, fromDef.source_status);
    EXPECT_TRUE(fromDef.notes.IsEmpty());
    fromDef.SetTo(static_cast<PhraseDef*>(nullptr));
    EXPECT_EQ(-1, fromDef.source_status);
    fromDef.SetTo(static_cast<PhraseNoteList*>(nullptr), nullptr);
    EXPECT_EQ(-1, fromDef.source_status);
}
