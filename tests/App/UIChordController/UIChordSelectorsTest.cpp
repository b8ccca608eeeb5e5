// The chord control's selectors: note, accidental, octave, bass and chord
// type buttons, their styles, what a press changes and whether the bubble
// closes, and the "Other..." menu.
#include "ChordControlTestSupport.h"

#include "ChordVoicingEditor.h"
#include "UIPopUp.h"

#include <string>
#include <vector>

using chordtest::ChordControlTest;
using chordtest::ChordWindow;
using chordtest::Named;
using chordtest::Notes;
using musictest::Centre;

namespace
{

// A pixel counts only when it is nearly opaque (alpha 0xF0 or more) and lies within a distance of
// 12 of the wanted colour, so translucent pixels are ignored and a close shade still matches.
bool Shows(ChordWindow& w, UIButton* button, uint32_t colour)
{
    for (uint32_t c : chordtest::ColoursIn(w, button->Frame()))
        if ((c >> 24) >= 0xF0 && musictest::Distance(c, colour) < 12)
            return true;
    return false;
}

// Collects the button labels below an element in the order the tree walk meets them, so callers
// can compare both the set and the order.
std::vector<std::string> Labels(UIElement* group)
{
    std::vector<std::string> labels;
    group->FindChildElement(
        [&](UIElement* e)
        {
            if (auto* b = dynamic_cast<UIButton*>(e))
                labels.push_back(b->Label().String());
            // Returning false means "not found", which keeps the walk going through the remaining
            // elements. Returning true would end it at the first button.
            return false;
        });
    return labels;
}

} // namespace

TEST_F(ChordControlTest, NoteSelectorPicksTheRootAndCloses)
{
    ChordWindow w(0x90, Named("Minor", 2));
    w.ClickAt(Centre(w.control->NoteRect()));
    ASSERT_NE(w.Bubble(), nullptr);
    UIButton* d = w.Button("D");
    // Despite the variable's name, this is the C♯ button. It is the note outside C major that the
    // style checks below rely on.
    UIButton* dSharp = w.Button("C\u266F");
    ASSERT_NE(d, nullptr);
    ASSERT_NE(dSharp, nullptr);
    // The current root is never drawn as outside the scale; C# is.
    EXPECT_EQ(d->TextColor(), 0xA10000u);
    EXPECT_EQ(dSharp->TextColor(), w.control->out_of_scale_text);
    // TextColor() only gives the button's setting; this looks at the pixels actually drawn inside
    // its frame.
    EXPECT_TRUE(Shows(w, dSharp, 0xFFFF6666));
    EXPECT_NE(w.Button("E")->TextColor(), w.control->out_of_scale_text);
    // No octave or bass rows without their flags.
    EXPECT_EQ(w.Button("Not Specified"), nullptr);
    EXPECT_EQ(w.Button("Root"), nullptr);

    w.Press(w.Button("A"));
    EXPECT_EQ(w.reports, 1);
    // Roots count semitones up from C, so D is 2 and A is 9.
    EXPECT_EQ(w.last.root, 9);
    EXPECT_STREQ(w.control->NoteText(), "A");
    EXPECT_EQ(w.Bubble(), nullptr);
    // The layer itself must be gone, not just the bubble that Bubble() looks for.
    EXPECT_EQ(w.window->CountLayers(), 0);
}

TEST_F(ChordControlTest, DegreeNoteSelectorAccidentals)
{
    BasicChord chord = Named("Major");
    // In degree form the root is a zero-based scale step and the accidental is stored apart from
    // it: root 1 with alteration -1 is a flat II. The bass gets a step but no alteration, so its
    // natural button is the current one.
    chord.degreeForm = 1;
    chord.root = 1;
    chord.rootAlteration = -1;
    chord.bass = 4;
    ChordWindow w(0x9, chord);
    w.ClickAt(Centre(w.control->NoteRect()));
    ASSERT_NE(w.Bubble(), nullptr);
    // Seven degrees, the spacer and the three accidentals, for the root and
    // for the bass.
    const auto flats = w.Buttons("\u266D");
    // The buttons come in row order, so index 0 belongs to the root and index 1 to the bass. The
    // checks below depend on this.
    ASSERT_EQ(flats.size(), 2u);
    EXPECT_EQ(flats[0]->TextColor(), 0xA10000u);
    EXPECT_NE(flats[1]->TextColor(), 0xA10000u);
    EXPECT_STREQ(flats[0]->HelpText(),
                 "Make the note flat (lowered by a semitone from its natural or original pitch)");
    const auto naturals = w.Buttons("\u266E");
    ASSERT_EQ(naturals.size(), 2u);
    EXPECT_EQ(naturals[1]->TextColor(), 0xA10000u);

    // Pressing the root row's natural takes the alteration from -1 to 0 and must leave the step at
    // 1, hence the plain "II".
    w.Press(naturals[0]);
    EXPECT_EQ(w.reports, 1);
    EXPECT_EQ(w.last.rootAlteration, 0);
    EXPECT_EQ(w.last.root, 1);
    EXPECT_EQ(w.Bubble(), nullptr);
    EXPECT_STREQ(w.control->NoteText(), "II");
}

TEST_F(ChordControlTest, OctaveSelectorKeepsTheBubbleOpen)
{
    ChordWindow w(0x1);
    w.ClickAt(Centre(w.control->NoteRect()));
    ASSERT_NE(w.Bubble(), nullptr);
    // This builds a separate selector that is not part of the open bubble. The test owns it and
    // has to delete it.
    UIElement* octaves = w.control->PrepareOctaveSelector();
    EXPECT_EQ(Labels(octaves), (std::vector<std::string>{"Not Specified", "-1", "0", "1", "2", "3",
                                                         "4", "5", "6", "7", "8", "9"}));
    delete octaves;
    // Nothing is marked current for a relative chord.
    for (const char* label : {"Not Specified", "4"})
        EXPECT_NE(w.Button(label)->TextColor(), 0xA10000u);

    w.Press(w.Button("4"));
    // The stored octave is one higher than its label, so "4" is kept as 5. By the same offset the
    // label "-1" would be 0, which leaves -1 free to mean "Not Specified".
    EXPECT_EQ(w.last.octave, 5);
    EXPECT_STREQ(w.control->NoteText(), "C4");
    // The next press looks up its button in this same bubble, so the test cannot go on without it.
    ASSERT_NE(w.Bubble(), nullptr);
    w.Press(w.Button("Not Specified"));
    EXPECT_EQ(w.last.octave, -1);
    EXPECT_STREQ(w.control->NoteText(), "C");
    EXPECT_EQ(w.reports, 2);
}

TEST_F(ChordControlTest, BassSelectorRootButtonAndNotes)
{
    ChordWindow w(0x8);
    w.ClickAt(Centre(w.control->NoteRect()));
    ASSERT_NE(w.Bubble(), nullptr);
    // The bass row's "Root" is current without a separate bass.
    EXPECT_EQ(w.Button("Root")->TextColor(), 0xA10000u);
    // Two "E" buttons: the root row's and the bass row's.
    auto es = w.Buttons("E");
    ASSERT_EQ(es.size(), 2u);
    // The second "E" is the bass row's, so only the bass may change. The root stays 0, which is C.
    w.Press(es[1]);
    EXPECT_EQ(w.last.bass, 4);
    EXPECT_EQ(w.last.root, 0);
    EXPECT_STREQ(w.control->BassText(), "/E");
    EXPECT_EQ(w.Bubble(), nullptr);

    // The chord text has just gained "/E", so the layout is redone before BassRect() is used to
    // aim the click.
    w.Layout();
    w.ClickAt(Centre(w.control->BassRect()));
    ASSERT_NE(w.Bubble(), nullptr);
    EXPECT_NE(w.Button("Root")->TextColor(), 0xA10000u);
    // The root is still C, so an "E" marked as current can only reflect the bass.
    EXPECT_EQ(w.Button("E")->TextColor(), 0xA10000u);
    w.Press(w.Button("Root"));
    // A bass of -1 means no separate bass, and the "/E" part of the text disappears with it.
    EXPECT_EQ(w.last.bass, -1);
    EXPECT_STREQ(w.control->BassText(), "");
}

TEST_F(ChordControlTest, ChordTypeKeepsRootOctavePlaceAndVoicing)
{
    BasicChord chord = Named("Major", 7);
    chord.octave = 4;
    chord.position = 1024;
    chord.length = 512;
    chord.bass = 11;
    // The voicing's name is the part before the "@", which is what GetInversionName returns
    // further down.
    chord.SetUniversalVoicing("Drop 2@0;0;-1$0;0;-1;0");
    ChordWindow w(0x9A, chord);
    w.ClickAt(Centre(w.control->ChordRect()));
    ASSERT_NE(w.Bubble(), nullptr);
    // The 20 matches the builder's buttons, whose states the "Other..." test reads as 20 digits.
    // The other 14 lie outside the builder.
    EXPECT_EQ(Labels(w.Bubble()).size(), 14u + 20u);
    // "Major 6th" asks the library for "6th".
    w.Press(w.Button("Major 6th"));
    EXPECT_EQ(w.reports, 1);
    EXPECT_STREQ(w.last.name.String(), "6th");
    // Notes are semitones above the root, so they read 0, 4, 7, 9 although the root is G (7).
    EXPECT_EQ(Notes(w.last), (std::vector<short>{0, 4, 7, 9}));
    EXPECT_EQ(w.last.root, 7);
    EXPECT_EQ(w.last.bass, 11);
    EXPECT_EQ(w.last.octave, 4);
    EXPECT_EQ(w.last.position, 1024);
    EXPECT_EQ(w.last.length, 512);
    // The voicing is applied again for four notes.
    EXPECT_STREQ(BasicChord::GetInversionName(w.last.voicingText).String(), "Drop 2");
    EXPECT_NE(w.last.inversion[0], 0);
    EXPECT_STREQ(w.control->VoicingText(), "[Drop 2]");
    EXPECT_EQ(w.Bubble(), nullptr);
}

TEST_F(ChordControlTest, ChordTypeStylesAndAMissingName)
{
    // On D in C major: D minor fits, D major does not.
    ChordWindow w(0x90, Named("Minor", 2));
    w.ClickAt(Centre(w.control->ChordRect()));
    ASSERT_NE(w.Bubble(), nullptr);
    // D major's third is 2 + 4 = 6, F♯, which C major lacks. D minor has 2 + 3 = 5, F, and its
    // seventh, 2 + 10 = 12, is C again, so both minor types fit.
    EXPECT_EQ(w.Button("Major")->TextColor(), w.control->out_of_scale_text);
    EXPECT_NE(w.Button("Minor")->TextColor(), w.control->out_of_scale_text);
    EXPECT_NE(w.Button("Minor 7th")->TextColor(), w.control->out_of_scale_text);

    // Without the library every button has the plain style and a press only
    // closes the bubble.
    ChordDB* saved = chord_database;
    // The library pointer is global, so it must be put back before the test ends. Use only EXPECT
    // until then: a failing ASSERT would return early and leave it null for later tests.
    chord_database = nullptr;
    UIElement* selector = w.control->PrepareChordSelector();
    for (const char* label : {"Major", "Minor 7th"})
        selector->FindChildElement(
            [&](UIElement* e)
            {
                auto* b = dynamic_cast<UIButton*>(e);
                if (b != nullptr && b->Label() == label)
                {
                    EXPECT_NE(b->TextColor(), w.control->out_of_scale_text);
                }
                return false;
            });
    delete selector;
    // This button belongs to the bubble opened while the library was still there; only the press
    // happens without it.
    w.Press(w.Button("Major"));
    chord_database = saved;
    EXPECT_EQ(w.reports, 0);
    EXPECT_EQ(w.Bubble(), nullptr);
    EXPECT_STREQ(w.control->ChordText(), "Minor");
}

TEST_F(ChordControlTest, OtherMenuAppliesTheChosenTypeAndRebuildsTheBuilder)
{
    ChordWindow w(0x90, Named("Major", 2));
    w.ClickAt(Centre(w.control->ChordRect()));
    ASSERT_NE(w.Bubble(), nullptr);
    UIElement* builder = w.control->ChordBuilder();
    ASSERT_NE(builder, nullptr);
    // Minor 7th sits in the "Sevenths" submenu.
    w.backend->ScriptMenuChoices({"Sevenths/Minor 7th"});
    w.Press(w.Button("Other..."));
    EXPECT_EQ(w.reports, 1);
    EXPECT_STREQ(w.last.name.String(), "Minor 7th");
    EXPECT_EQ(w.last.root, 2);
    // The bubble stays, and the builder now shows b3, 5 and b7.
    ASSERT_NE(w.Bubble(), nullptr);
    // The builder element must stay the same object while its buttons change, so the pointer taken
    // before the press is still valid for the walk below.
    EXPECT_EQ(w.control->ChordBuilder(), builder);
    std::string states;
    builder->FindChildElement(
        [&](UIElement* e)
        {
            if (auto* b = dynamic_cast<UIButton*>(e))
                states += b->State() != 0 ? "1" : "0";
            return false;
        });
    // One digit per button in walk order, with ones at indexes 0, 2, 6 and 9. Adding or reordering
    // builder buttons changes this string.
    EXPECT_EQ(states, "10100010010000000000");

    // A dismissed menu changes nothing.
    w.backend->ScriptMenuChoices({""});
    w.Press(w.Button("Other..."));
    EXPECT_EQ(w.reports, 1);
}

TEST_F(ChordControlTest, HideMajorAddsTheChordTypesUnderTheNotes)
{
    ChordWindow w(0x60);
    w.ClickAt(Centre(w.control->NoteRect()));
    ASSERT_NE(w.Bubble(), nullptr);
    EXPECT_NE(w.Button("C"), nullptr);
    EXPECT_NE(w.Button("Dominant 7th"), nullptr);
    // The temporary chord is destroyed at the end of this statement, so nothing may use its
    // address afterwards.
    w.control->SetChord(&*std::make_unique<BasicChord>(Named("Minor")), false);
    // The open bubble was built for the previous chord. It has to be closed and opened again for
    // the new chord to decide which buttons appear.
    w.window->CloseTopModalLayer();
    w.Layout();
    w.ClickAt(Centre(w.control->NoteRect()));
    ASSERT_NE(w.Bubble(), nullptr);
    EXPECT_EQ(w.Button("Dominant 7th"), nullptr);
}

TEST_F(ChordControlTest, VoicingSelectorChangesTheChordThroughSetChordAndStaysOpen)
{
    ChordWindow w(0x6, Named("Major", 2));
    EXPECT_STREQ(w.control->VoicingText(), "[Closed]");
    w.ClickAt(Centre(w.control->VoicingRect()));
    ASSERT_NE(w.Bubble(), nullptr);
    ChordVoicingEditor* editor = nullptr;
    w.Bubble()->FindChildElement(
        [&](UIElement* e)
        {
            // The walk continues after a match, so without this check a later element that is no
            // voicing editor would reset the pointer to null.
            if (editor == nullptr)
                editor = dynamic_cast<ChordVoicingEditor*>(e);
            return false;
        });
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(editor->IsConcrete());
    // The choice is handed straight to the editor instead of being clicked, which still exercises
    // the path from the editor to the control and its report.
    editor->VoicingChosen("Drop 2@0;0;-1$0;0;-1;0");
    EXPECT_EQ(w.reports, 1);
    EXPECT_STREQ(BasicChord::GetInversionName(w.last.voicingText).String(), "Drop 2");
    EXPECT_EQ(w.last.root, 2);
    EXPECT_STREQ(w.control->VoicingText(), "[Drop 2]");
    EXPECT_NE(w.Bubble(), nullptr);
}
