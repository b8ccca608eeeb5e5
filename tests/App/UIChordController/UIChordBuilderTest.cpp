// The interval builder of the chord-type selector: columns, edges, states,
// the alternatives of a column, modifiers, the root message and naming by the
// chord database.
#include "ChordControlTestSupport.h"

#include "UIHelpWindow.h"

#include <string>
#include <vector>

using chordtest::ChordControlTest;
using chordtest::ChordWindow;
using chordtest::Named;
using chordtest::Notes;
using musictest::Centre;

namespace
{

// The order is column by column, top to bottom. States writes its digits in this order and the
// column test walks it with one running index, so a moved label shifts the expected strings too.
const char* const kLabels[] = {"Root",    "2",        "\u266D3",  "3",       "4",
                               "\u266D5", "5",        "\u266F5",  "6",       "\u266D7",
                               "7",       "\u266D9",  "9",        "\u266F9", "\u266D11",
                               "11",      "\u266F11", "\u266D13", "13",      "\u266F13"};

// Opens the chord-type selector over the name.
void OpenTypes(ChordWindow& w)
{
    // Runs before any use of Builder or States, because both go through ChordBuilder() without a
    // null check.
    w.ClickAt(Centre(w.control->ChordRect()));
    ASSERT_NE(w.Bubble(), nullptr);
    ASSERT_NE(w.control->ChordBuilder(), nullptr);
}

// Returns the button whose label matches exactly, or null if there is none. The callback stores
// the match in found and returns false for each element, and the null test on found keeps the
// first match.
UIButton* Builder(ChordWindow& w, const char* label)
{
    UIElement* builder = w.control->ChordBuilder();
    UIButton* found = nullptr;
    builder->FindChildElement(
        [&](UIElement* e)
        {
            auto* b = dynamic_cast<UIButton*>(e);
            if (b != nullptr && found == nullptr && b->Label() == label)
                found = b;
            return false;
        });
    return found;
}

// "1" or "0" per interval in table order.
std::string States(ChordWindow& w)
{
    std::string s;
    for (const char* label : kLabels)
    {
        UIButton* b = Builder(w, label);
        // A missing button gives "?" instead of being skipped, so the later digits keep their
        // positions.
        s += b == nullptr ? "?" : (b->State() != 0 ? "1" : "0");
    }
    return s;
}

} // namespace

TEST_F(ChordControlTest, BuilderColumnsStatesAndEdges)
{
    ChordWindow w(0x90);
    OpenTypes(w);
    UIElement* builder = w.control->ChordBuilder();
    EXPECT_EQ(builder->GroupKind(), HORIZONTAL);
    // Ten columns of 1, 1, 2, 1, 3, 1, 2, 3, 3, 3 buttons.
    ASSERT_EQ(builder->CountChildren(), 10);
    // The sizes add up to 20, the number of labels, so index ends exactly at the end of kLabels.
    const int sizes[] = {1, 1, 2, 1, 3, 1, 2, 3, 3, 3};
    int index = 0;
    for (int c = 0; c < 10; c++)
    {
        UIElement* column = builder->ChildAt(c);
        EXPECT_EQ(column->GroupKind(), VERTICAL);
        ASSERT_EQ(column->CountChildren(), sizes[c]) << c;
        for (int i = 0; i < sizes[c]; i++, index++)
        {
            auto* b = dynamic_cast<UIButton*>(column->ChildAt(i));
            ASSERT_NE(b, nullptr);
            EXPECT_EQ(b->Label(), kLabels[index]);
        }
    }
    // A major chord has the notes 0, 4 and 7, which light Root, 3 and 5 at positions 0, 3 and 6.
    EXPECT_EQ(States(w), "10010010000000000000");

    // In C major the altered intervals are red, the rest green; "b11" is E.
    const std::vector<std::string> red = {"\u266D3", "\u266D5",  "\u266F5",  "\u266D7", "\u266D9",
                                          "\u266F9", "\u266F11", "\u266D13", "\u266F13"};
    for (const char* label : kLabels)
    {
        SCOPED_TRACE(label);
        UIButton* b = Builder(w, label);
        ASSERT_NE(b, nullptr);
        // Help mode off: the builder's texts and widths are fixed.
        const bool isRed = std::find(red.begin(), red.end(), label) != red.end();
        // The edge colour is private to the button; it shows in its pixels.
        const auto colours = chordtest::ColoursIn(w, b->Frame());
        bool sawRed = false;
        bool sawGreen = false;
        for (uint32_t c : colours)
        {
            sawRed = sawRed || musictest::Distance(c, 0xFFFF0000) < 30;
            sawGreen = sawGreen || musictest::Distance(c, 0xFF00FF00) < 30;
        }
        // Both colours are checked, so a button that shows both or neither fails as well.
        EXPECT_EQ(sawRed, isRed);
        EXPECT_EQ(sawGreen, !isRed);
    }
}

TEST_F(ChordControlTest, BuilderFlatThirdMakesMinorAndShiftKeepsBothThirds)
{
    ChordWindow w(0x90, Named("Major", 2));
    OpenTypes(w);
    // The flat third puts note 3 in the place of note 4, giving 0, 3, 7, which the database names
    // Minor. The root is not part of the choice and stays 2, which is D.
    w.Press(Builder(w, "\u266D3"));
    EXPECT_EQ(w.reports, 1);
    EXPECT_EQ(Notes(w.last), (std::vector<short>{0, 3, 7}));
    EXPECT_STREQ(w.last.name.String(), "Minor");
    EXPECT_EQ(w.last.root, 2);
    EXPECT_STREQ(w.control->ChordText(), "Minor");
    EXPECT_STREQ(w.control->NoteText(), "D");
    // The radio rule turned the major third off.
    EXPECT_EQ(Builder(w, "3")->State(), 0);

    // A fresh window starts again from 0, 4, 7. With Shift held, 3 is added and 4 stays.
    ChordWindow shifted(0x90);
    OpenTypes(shifted);
    shifted.Press(Builder(shifted, "\u266D3"), kModifierShift);
    EXPECT_EQ(Notes(shifted.last), (std::vector<short>{0, 3, 4, 7}));
    EXPECT_EQ(Builder(shifted, "3")->State(), 1);
    EXPECT_EQ(Builder(shifted, "\u266D3")->State(), 1);
}

TEST_F(ChordControlTest, BuilderNinthReplacesFlatNinthAndOffRemoves)
{
    BasicChord chord = Named("Dominant 7th");
    // Note 13 is the flat ninth, 12 + 1, and the ninth is 14. The first press swaps 13 for 14. The
    // second removes 14 without bringing 13 back, so the plain seventh chord gets its name again.
    chord.AddNote(13);
    ChordWindow w(0x90, chord);
    OpenTypes(w);
    w.Press(Builder(w, "9"));
    EXPECT_EQ(Notes(w.last), (std::vector<short>{0, 4, 7, 10, 14}));
    // Off again: the ninth goes.
    w.Press(Builder(w, "9"));
    EXPECT_EQ(Notes(w.last), (std::vector<short>{0, 4, 7, 10}));
    EXPECT_STREQ(w.last.name.String(), "Dominant 7th");
}

TEST_F(ChordControlTest, BuilderRootStaysOnAndStillNotifies)
{
    ChordWindow w(0x90);
    OpenTypes(w);
    w.window->SetHelpMode(2);
    UIButton* root = Builder(w, "Root");
    // The root must already be on, so that the press is an attempt to turn it off.
    ASSERT_EQ(root->State(), 1);
    w.Press(root);
    EXPECT_EQ(root->State(), 1);
    ASSERT_NE(w.window->CurrentHelpWindow(), nullptr);
    EXPECT_STREQ(w.window->CurrentHelpWindow()->Text(),
                 "The root note must always be turned on.\nUsing rootless chords is possible by "
                 "editing the voicing.");
    // The refused press still sends one report, with the notes unchanged.
    EXPECT_EQ(w.reports, 1);
    EXPECT_EQ(Notes(w.last), (std::vector<short>{0, 4, 7}));
}

TEST_F(ChordControlTest, BuilderOnADegreeChordTestsTheScaleAtTheAbsoluteRoot)
{
    // Degree V of C major is G: its "b7" (F) is in the scale, its "7" (F#)
    // is not.
    BasicChord chord = Named("Major");
    chord.degreeForm = 1;
    // Degrees count from 0, so 4 is V, seven semitones above C. The flat seventh is 7 + 10 = 17,
    // which folds to 5 (F), and the seventh is 7 + 11 = 18, which folds to 6 (F#).
    chord.root = 4;
    ChordWindow w(0x90, chord);
    OpenTypes(w);
    EXPECT_EQ(States(w), "10010010000000000000");
    // Answers 'r' at the first pixel close to red. An answer of 'g' only means that no such pixel
    // was found.
    auto edge = [&](const char* label)
    {
        for (uint32_t c : chordtest::ColoursIn(w, Builder(w, label)->Frame()))
            if (musictest::Distance(c, 0xFFFF0000) < 30)
                return 'r';
        return 'g';
    };
    EXPECT_EQ(edge("\u266D7"), 'g');
    EXPECT_EQ(edge("7"), 'r');
    w.Press(Builder(w, "\u266D7"));
    EXPECT_STREQ(w.last.name.String(), "Dominant 7th");
    EXPECT_EQ(w.last.root, 4);
    EXPECT_EQ(w.last.degreeForm, 1);
}

TEST_F(ChordControlTest, BuilderWithoutDatabaseKeepsTheEditedNotesUnnamed)
{
    ChordWindow w(0x90);
    OpenTypes(w);
    ChordDB* saved = chord_database;
    // The pointer is global, so it is null just for the press and is put back before the first
    // check, where a failure could no longer leave it null for later tests.
    chord_database = nullptr;
    w.Press(Builder(w, "6"));
    chord_database = saved;
    EXPECT_EQ(Notes(w.last), (std::vector<short>{0, 4, 7, 9}));
    const short notes[] = {0, 4, 7, 9};
    // The expected name comes from the same function for unnamed chords, so the test does not fix
    // its wording.
    EXPECT_EQ(w.last.name, ChordDB::GetNameForUnknownChord(4, notes));
    EXPECT_STRNE(w.control->ChordText(), "Major");
}
