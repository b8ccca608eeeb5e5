/*
 * Checks two phrase filters: one sets or clears a flag on notes, the other deletes notes that none
 * of its four row codes allows. Each case lets an Init function fill a controller, adjusts its
 * rows, calls its work pointer and then reads the phrase's working notes. Work gets either a
 * single phrase or, through RangeFixture, a list of phrases with a start and end tick; in the
 * second form a stepped envelope supplies the row value in force at the range start. EveryKind
 * gives each note its own start, so a list of starts identifies the survivors.
 */
#include "ChordNoteFilters.h"

#include "LengthFilterTestSupport.h"
#include "PhraseController.h"
#include "PhraseInstance.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

using namespace lengthfilter_test;

namespace
{
// The init function fills in the work pointer along with the rows, so a controller has to come
// through here before its work is called.
PhraseController Made(void (*init)(PhraseController*))
{
    PhraseController c;
    init(&c);
    return c;
}

// One note of every kind, each at its own start so the survivors read as starts:
// chord indexes 0-3 and 10 at 0-4, scale degrees 0 and 1 at 5-6, absolute 60
// and 62 at 7-8, the bass at 9.
std::unique_ptr<PhraseInstance> EveryKind(int position = 0)
{
    // The length of 1024 ticks matters to the range cases: a phrase at 0 ends before a range that
    // starts at 1100 or 2048.
    auto phrase = MakePhrase(position, 1024, {});
    PhraseNoteList& notes = phrase->renderedNotes;
    int t = 0;
    for (int index : {0, 1, 2, 3, 10})
    {
        PhraseNoteEvent n;
        n.InitAsChordNote(t++, 1, index, 0, 0, 0);
        // This pitch equals that of the absolute note at start 7. Code 60 still keeps start 7
        // alone, which shows that matching goes by the kind of note and not by its rendered pitch.
        n.renderedNote = 60;
        notes.AddEvent(n);
    }
    for (int degree : {0, 1})
    {
        PhraseNoteEvent n;
        n.InitAsScaleNote(t++, 1, degree, 0, 0);
        n.renderedNote = 60;
        notes.AddEvent(n);
    }
    for (short pitch : {60, 62})
        notes.AddEvent(PhraseNoteEvent(t++, 1, pitch, 100));
    PhraseNoteEvent bass;
    bass.Init(t++, 1);
    // The assignment replaces whatever flags Init left, so the bass kind alone marks this note.
    // Code 128 selects it, not its pitch 48.
    bass.flags = kNoteBass;
    bass.renderedNote = 48;
    notes.AddEvent(bass);
    return phrase;
}

// The vector needs at least four entries, because the index is not checked. A code of -1 allows
// nothing.
void SetCodes(PhraseController& c, std::vector<float> codes)
{
    for (int i = 0; i < 4; i++)
        c.SetValue(i, codes[static_cast<size_t>(i)]);
}
} // namespace

TEST(ChordNoteFilters, SetUpsFillNameFlagsCategoryAndRows)
{
    PhraseController show = Made(InitIgnoreChordNotesVariation);
    EXPECT_STREQ("Show/Hide Non-Existent Chord Notes", show.name.String());
    EXPECT_STREQ("Sets or clears the 'hide non-existent chord note' flag for all phrase notes.",
                 show.help.String());
    EXPECT_EQ(0x80400001u, show.flags);
    EXPECT_EQ(1, show.category);
    EXPECT_EQ(show_hide_nonexistent_chord_notes_function, show.work);
    ExpectRows(show,
               {{"showhide", "Action|Show|Hide", 3, "", 0, 1, 0, 0x3901000001ull, "", "", "", 100,
                 "Hide or show 'non-existent' chord notes in phrases.\nThis affects notes that "
                 "the chord does not include, \ne.g. when a note uses the 4th chord note "
                 "(7th)\nbut the master track chord consists of only 3 notes.\nThese notes are "
                 "either ignored or lower chord notes are tranposed up."}});

    PhraseController extract = Made(InitExtractNotesVariation);
    EXPECT_STREQ("Extract Notes", extract.name.String());
    EXPECT_STREQ("Pass through only allowed notes, and remove all other notes from the phrase.",
                 extract.help.String());
    EXPECT_EQ(0x80400001u, extract.flags);
    EXPECT_EQ(2, extract.category);
    EXPECT_EQ(extract_notes_function, extract.work);
    const char* tip =
        "Specify allowed notes to pass through. All other notes will be removed from the phrase. ";
    // The rows differ only in key and default. 150 and 152 select chord indexes 0 and 2, while the
    // two -1 rows allow nothing.
    ExpectRows(
        extract,
        {{"pass1", "Pass Through", 26, "", 0, 255, 150, 0x3801000001ull, "", "", "", 100, tip},
         {"pass2", "Pass Through", 26, "", 0, 255, 152, 0x3801000001ull, "", "", "", 100, tip},
         {"pass3", "Pass Through", 26, "", 0, 255, -1, 0x3801000001ull, "", "", "", 100, tip},
         {"pass4", "Pass Through", 26, "", 0, 255, -1, 0x3801000001ull, "", "", "", 100, tip}});
}

TEST(ChordNoteFilters, ExtractNotesKeepsOnlyTheCodedNotes)
{
    struct Case
    {
        const char* what;
        std::vector<float> codes;
        std::vector<int> kept; // starts of the notes that stay
    };
    // Chord index n has code 150 + n and scale degree n has code 130 + n: 153 keeps index 3 at
    // start 3, and 131 keeps degree 1 at start 6. The chord codes stop before 160, which would be
    // index 10; that note is present at start 4 and is still removed.
    const std::vector<Case> cases = {
        {"defaults: roots and fifths", {150, 152, -1, -1}, {0, 2}},
        {"absolute middle C only", {60, -1, -1, -1}, {7}},
        {"bass", {128, -1, -1, -1}, {9}},
        {"scale degree 1 and chord index 3", {131, 153, -1, -1}, {3, 6}},
        {"codes past the chord and scale ranges", {160, 142, 149, 129}, {}},
        {"all empty", {-1, -1, -1, -1}, {}},
        {"fractions truncate", {150.9f, 60.5f, -1, -1}, {0, 7}},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.what);
        PhraseController c = Made(InitExtractNotesVariation);
        SetCodes(c, k.codes);
        // A new phrase is needed for each case because work deletes notes from the one it is
        // given.
        auto phrase = EveryKind();
        c.work(&c, phrase.get(), nullptr);
        EXPECT_EQ(k.kept, Starts(phrase->renderedNotes));
    }
    // Runs with rows nobody has written to, so the defaults left by the init function must
    // themselves give the result of the first case.
    PhraseController defaults = Made(InitExtractNotesVariation);
    auto phrase = EveryKind();
    defaults.work(&defaults, phrase.get(), nullptr);
    EXPECT_EQ(std::vector<int>({0, 2}), Starts(phrase->renderedNotes));
}

TEST(ChordNoteFilters, ExtractNotesOnRangeReadsCodesAtRangeStart)
{
    PhraseController c = Made(InitExtractNotesVariation);
    // Without this, row 1 would hold its default 152 and let the note at start 2 through. Row 0 is
    // then driven by the envelope.
    SetCodes(c, {-1, -1, -1, -1});
    // Middle C allowed from the range's start on; nothing allowed before it.
    StepEnvelope(c, 0, -1.0f, 2048, 60.0f);
    RangeFixture f;
    // The list holds bare pointers and owned keeps the phrases alive, so each phrase goes into
    // owned first and its address is taken from there.
    f.owned.push_back(EveryKind(0));
    f.list.AddItem(f.owned.back().get());
    f.owned.push_back(EveryKind(2048));
    f.list.AddItem(f.owned.back().get());
    f.owned.push_back(EveryKind(3072));
    f.list.AddItem(f.owned.back().get());
    f.Run(c, 2048, 4096);
    EXPECT_EQ(10, f.owned[0]->renderedNotes.CountEvents());
    // Starts are relative to the phrase, so both phrases inside the range report 7 although they
    // lie at 2048 and 3072.
    EXPECT_EQ(std::vector<int>({7}), Starts(f.owned[1]->renderedNotes));
    EXPECT_EQ(std::vector<int>({7}), Starts(f.owned[2]->renderedNotes));
}

TEST(ChordNoteFilters, ShowHideSetsAndClearsTheFlagOnEveryNote)
{
    // Counts the notes carrying bit 0x100, the one this filter changes. A count of 10 means the
    // whole phrase from EveryKind.
    auto flagged = [](const PhraseInstance& phrase)
    {
        int count = 0;
        for (const PhraseNoteEvent& n : phrase.renderedNotes.events)
            count += (n.flags & 0x100) != 0 ? 1 : 0;
        return count;
    };
    PhraseController c = Made(InitIgnoreChordNotesVariation);
    auto phrase = EveryKind();
    c.SetValue(0, 1.0f);
    c.work(&c, phrase.get(), nullptr);
    // The second run must leave the count at 10: the bit is set, not toggled.
    c.work(&c, phrase.get(), nullptr);
    EXPECT_EQ(10, flagged(*phrase));
    c.SetValue(0, 0.0f);
    c.work(&c, phrase.get(), nullptr);
    EXPECT_EQ(0, flagged(*phrase));
    // Any value other than 0 hides; the kind bits stay.
    c.SetValue(0, -7.0f);
    c.work(&c, phrase.get(), nullptr);
    EXPECT_EQ(10, flagged(*phrase));
    EXPECT_EQ(kNoteChord, phrase->renderedNotes.EventAt(0).flags & kNoteChord);
    EXPECT_EQ(10, phrase->renderedNotes.CountEvents());

    // On a range: read at its start, applied to the instances walked only.
    PhraseController ranged = Made(InitIgnoreChordNotesVariation);
    StepEnvelope(ranged, 0, 0.0f, 1100, 1.0f);
    RangeFixture f;
    f.owned.push_back(EveryKind(0));
    f.list.AddItem(f.owned.back().get());
    f.owned.push_back(EveryKind(1024));
    f.list.AddItem(f.owned.back().get());
    // The first instance ends at 1024, before the range: it is not walked.
    f.Run(ranged, 1100, 2048);
    EXPECT_EQ(0, flagged(*f.owned[0]));
    // This instance starts at 1024, so its notes at ticks 1024 to 1033 lie before the range start
    // of 1100. All ten are flagged even so: the filter works on whole instances that reach into
    // the range, not on single notes.
    EXPECT_EQ(10, flagged(*f.owned[1]));
}

TEST(ChordNoteFilters, HostileValuesAndEmptyLists)
{
    for (auto init : {InitIgnoreChordNotesVariation, InitExtractNotesVariation})
    {
        const PhraseController model = Made(init);
        SCOPED_TRACE(model.name.String());
        auto empty = MakePhrase(0, 1024, {});
        PhraseController plain = model;
        plain.work(&plain, empty.get(), nullptr);
        EXPECT_TRUE(empty->renderedNotes.IsEmpty());
        for (int row = 0; row < model.CountRows(); row++)
            for (float v : HostileValues())
                for (bool envelope : {false, true})
                {
                    SCOPED_TRACE(testing::Message() << "row " << row << " value " << v);
                    // Starting again from the model keeps the other rows at their defaults, so one
                    // row at a time carries the odd value.
                    PhraseController c = model;
                    // The envelope has v on both sides of tick 512, so the same value reaches work
                    // by the envelope instead of the plain row value.
                    if (envelope)
                        StepEnvelope(c, row, v, 512, v);
                    else
                        c.SetValue(row, v);
                    auto phrase = EveryKind();
                    c.work(&c, phrase.get(), nullptr);
                    // Either filter may flag or remove notes but must not add to the ten that
                    // EveryKind made.
                    EXPECT_LE(phrase->renderedNotes.CountEvents(), 10);
                    RangeFixture f;
                    f.Add(0, 1024, {});
                    f.Add(512, 1024, {{0, 64, 60}});
                    // Nothing is compared after this call; the case passes if work returns. With
                    // the extreme int bounds, adding to the end or subtracting from the start
                    // would overflow.
                    f.Run(c, INT_MIN, INT_MAX);
                }
    }
}
