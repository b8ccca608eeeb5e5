// The on-screen keyboard: geometry and clamping of bad ranges and heights,
// the hit test against an independent Python oracle, clicks (velocity,
// labelled keys only, the at-least-two rule, callback before message), the
// wheel zoom, the octave pop-up through the headless menu script, the note
// setters and the drawing of fills, lines, black keys and label colours.
#include "MusicControlTestSupport.h"

#include "BasicChord.h"
#include "PBufferWindow.h"
#include "PMessage.h"
#include "Scale.h"
#include "TArray.h"
#include "TestSupport.h"
#include "UIKeyboard.h"

#include <sstream>
#include <string>
#include <vector>

using musictest::ControlTest;
using musictest::ControlWindow;

namespace
{

struct KeyboardWindow : ControlWindow
{
    explicit KeyboardWindow(UIKeyboard* k) : ControlWindow(k), keyboard(k) {}
    // Window coordinates of a point given relative to the keyboard.
    PPoint At(float x, float y) const
    {
        return PPoint(keyboard->Frame().left + x, keyboard->Frame().top + y);
    }
    void Click(float x, float y, int buttons = 1) { keyboard->MouseDown(At(x, y), buttons, 1, 0); }
    uint32_t Pixel(float x, float y)
    {
        const PBufferWindow* bitmap = window->BufferWindow();
        uint32_t c = 0;
        const int px = int(keyboard->Frame().left + x);
        const int py = int(keyboard->Frame().top + y);
        std::memcpy(&c, bitmap->pixels + (size_t(py) * bitmap->width + px) * 4, 4);
        return c;
    }
    void RenderAll()
    {
        keyboard->Invalidate(false);
        ASSERT_TRUE(window->LockViewHierarchy());
        window->Render(window->Bounds());
        window->UnlockViewHierarchy();
    }

    UIKeyboard* keyboard;
};

std::vector<uint8_t> Pressed(const UIKeyboard& k)
{
    TArray<uint8_t> list;
    k.GetListOfNotesPressed(list);
    std::vector<uint8_t> out;
    for (int i = 0; i < list.CountItems(); i++)
        out.push_back(list.ItemAt(i));
    return out;
}

} // namespace

class Keyboard : public ControlTest
{
};

TEST(KeyboardGeometry, SizesRangesAndClamping)
{
    const struct
    {
        int minNote, maxNote, height;
        int w, b, l;
        int storedMin, storedMax, width;
    } kRows[] = {
        {24, 83, 48, 12, 9, 32, 24, 83, 35 * 12},
        {24, 83, 54, 13, 9, 36, 24, 83, 35 * 13},
        {12, 16, 48, 12, 9, 32, 12, 16, 3 * 12},  // one octave shortened to C..E
        {12, 17, 48, 12, 9, 32, 12, 17, 4 * 12},  // .. to C..F
        {12, 28, 48, 12, 9, 32, 12, 28, 14 * 12}, // two octaves, not shortened
        {-5, 300, 48, 12, 9, 32, 0, 127, 77 * 12}, // bad range clamped
        {0, 11, 0, 1, 0, 2, 0, 11, 7},             // heights below 4 count as 4
        {0, 11, 1, 1, 0, 2, 0, 11, 7},
        {0, 11, 1000, 250, 187, 666, 0, 11, 1750},
        {60, 20, 48, 12, 9, 32, 60, 20, 0}, // minimum above maximum: no keys
    };
    for (const auto& row : kRows)
    {
        SCOPED_TRACE(std::to_string(row.minNote) + ".." + std::to_string(row.maxNote) + " h" +
                     std::to_string(row.height));
        UIKeyboard k(row.minNote, row.maxNote, row.height, true, nullptr);
        EXPECT_EQ(k.WhiteKeyWidth(), row.w);
        EXPECT_EQ(k.BlackKeyWidth(), row.b);
        EXPECT_EQ(k.BlackKeyLength(), row.l);
        EXPECT_EQ(k.MinimumNote(), row.storedMin);
        EXPECT_EQ(k.MaximumNote(), row.storedMax);
        k.CalculatePreferredSize();
        float pw = 0, ph = 0;
        k.GetPreferredSize(&pw, &ph);
        // The saved limits keep the width at 32 or more.
        EXPECT_EQ(pw, std::max(row.width, 32));
        // Hit tests never leave the range, whatever the point.
        for (float x : {-1.0f, 0.0f, 5.0f, 1e9f, 3e9f, 1e30f})
        {
            const uint8_t n = k.GetNoteUnderPoint(x, 1);
            EXPECT_TRUE(n == 255 || (n >= row.storedMin && n <= row.storedMax)) << x;
        }
    }
    UIKeyboard k(24, 83, 48, true, nullptr);
    k.SetMinMaxNote(0, 5);
    EXPECT_EQ(k.MaximumNote(), 11);
    k.SetMinMaxNote(-40, 500);
    EXPECT_EQ(k.MinimumNote(), 0);
    EXPECT_EQ(k.MaximumNote(), 127);
    for (int i = 0; i < 7; i++)
        EXPECT_EQ(k.LabelColour(2 * i + 1), ChangeHueHSV(0xFFA040FFu, 6 * i));
    EXPECT_EQ(k.LabelColour(2), 0u);
    EXPECT_EQ(k.LabelColour(99), 0u);
}

TEST(KeyboardGeometry, HitTestMatchesTheOracleForEveryPixel)
{
    for (int height : {48, 54})
    {
        SCOPED_TRACE(height);
        UIKeyboard k(24, 83, height, true, nullptr);
        const int width = 35 * k.WhiteKeyWidth();
        const auto run = cantivo_test::RunPython(
            "App/UIKeyboard/data/keyboard_oracle.py",
            {"24", "83", std::to_string(height), std::to_string(width)});
        ASSERT_EQ(run.exitCode, 0) << run.output;
        const auto lines = cantivo_test::SplitLines(run.output);
        ASSERT_EQ(int(lines.size()), height);
        int mismatches = 0;
        for (int y = 0; y < height; y++)
        {
            std::stringstream row(lines[y]);
            std::string cell;
            for (int x = 0; x < width && std::getline(row, cell, ','); x++)
            {
                const int expected = std::stoi(cell);
                const int got = k.GetNoteUnderPoint(float(x), float(y));
                if (got != expected && mismatches++ < 10)
                    ADD_FAILURE() << "x " << x << " y " << y << ": " << got << " want "
                                  << expected;
            }
        }
        EXPECT_EQ(mismatches, 0);
    }
    // The named cases: the C of each octave at its left edge, E at its right
    // edge, and 3 pixels left of the C|D boundary inside and below the black
    // zone.
    UIKeyboard k(24, 83, 48, true, nullptr);
    for (int octave = 0; octave < 5; octave++)
    {
        EXPECT_EQ(k.GetNoteUnderPoint(float(84 * octave), 40), 24 + 12 * octave);
        EXPECT_EQ(k.GetNoteUnderPoint(float(84 * octave), 0), 24 + 12 * octave);
        EXPECT_EQ(k.GetNoteUnderPoint(float(84 * octave + 35), 0), 28 + 12 * octave);
    }
    EXPECT_EQ(k.GetNoteUnderPoint(9, 10), 25);
    EXPECT_EQ(k.GetNoteUnderPoint(9, 40), 24);
    EXPECT_EQ(k.GetNoteUnderPoint(420, 10), 255);
}

TEST_F(Keyboard, ClicksToggleWithVelocityAndReportCallbackThenMessage)
{
    PMessage message(p_fourcc("KbCh"));
    auto* k = new UIKeyboard(24, 83, 48, true, &message);
    KeyboardWindow w(k);
    std::vector<std::string> log;
    k->on_change = [&](UIKeyboard* kb)
    {
        log.push_back("callback " + std::to_string(kb->CountSelectedNotes()));
    };
    // The callback runs before the message goes out.
    bool queuedBefore = true;
    k->on_change = [&, first = k->on_change](UIKeyboard* kb)
    {
        if (log.empty())
            queuedBefore = w.window->HasMessageInQueue(p_fourcc("KbCh"));
        first(kb);
    };
    w.Click(1, 1); // near the top of C1's white key
    EXPECT_FALSE(queuedBefore);
    EXPECT_TRUE(w.window->HasMessageInQueue(p_fourcc("KbCh")));
    EXPECT_EQ(k->GetNoteVelocity(24), 20);
    w.Click(12 + 6, 24); // half the height of D1
    EXPECT_EQ(k->GetNoteVelocity(26), 63);
    w.Click(13, 31); // C#1 at its bottom: 31 * 127 / 32
    EXPECT_EQ(k->GetNoteVelocity(25), 123);
    w.Click(1, 40); // off again
    EXPECT_EQ(k->GetNoteVelocity(24), 0);
    EXPECT_EQ(Pressed(*k), (std::vector<uint8_t>{25, 26}));
    EXPECT_EQ(log, (std::vector<std::string>{"callback 1", "callback 2", "callback 3",
                                             "callback 2"}));
    EXPECT_TRUE(w.window->HasMessageInQueue(p_fourcc("KbCh")));
    // Outside every key nothing happens.
    w.Click(500, 10);
    EXPECT_EQ(log.size(), 4u);
}

TEST_F(Keyboard, LabelledKeysOnlyAndTheAtLeastTwoRule)
{
    auto* k = new UIKeyboard(24, 83, 48, true, nullptr);
    KeyboardWindow w(k);
    k->AllowMinimum2SelectedNotes();
    k->display_mode = 3;
    k->SetNoteLabel(24, 1, true);
    k->SetNoteLabel(28, 3, true);
    EXPECT_EQ(k->GetNoteLabelCount(), 2);
    EXPECT_EQ(k->GetNoteLabel(64), 3);
    w.Click(12 + 6, 40); // D has no label
    EXPECT_EQ(k->CountSelectedNotes(), 0);
    w.Click(1, 40);
    EXPECT_EQ(k->CountSelectedNotes(), 1);
    w.Click(1, 40); // one selected: it may go
    EXPECT_EQ(k->CountSelectedNotes(), 0);
    w.Click(1, 40);
    w.Click(24 + 6, 40);
    EXPECT_EQ(Pressed(*k), (std::vector<uint8_t>{24, 28}));
    const int layers = w.window->CountLayers();
    w.Click(1, 40); // refused, with the bubble
    EXPECT_EQ(Pressed(*k), (std::vector<uint8_t>{24, 28}));
    EXPECT_EQ(w.window->CountLayers(), layers + 1);
    TArray<uint8_t> labels;
    k->GetLabelsForListOfNotesPressed(labels);
    ASSERT_EQ(labels.CountItems(), 2);
    EXPECT_EQ(labels.ItemAt(0), 1);
    EXPECT_EQ(labels.ItemAt(1), 3);
    k->ClearNoteLabels();
    EXPECT_EQ(k->GetNoteLabelCount(), 0);
    EXPECT_EQ(k->GetNoteLabel(24), 0);
}

TEST_F(Keyboard, LockedAndSecondaryClicks)
{
    auto* k = new UIKeyboard(0, 11, 48, false, nullptr);
    KeyboardWindow w(k);
    int locked = 0;
    int secondary = 0;
    k->on_locked_click = [&](UIKeyboard*) { locked++; };
    w.Click(1, 40);
    EXPECT_EQ(locked, 1);
    EXPECT_EQ(k->CountSelectedNotes(), 0);
    k->on_secondary_click = [&](UIKeyboard*) { secondary++; };
    w.Click(1, 40, 2);
    EXPECT_EQ(secondary, 1);
    EXPECT_EQ(locked, 1);
}

TEST_F(Keyboard, OctavePopupListsOffsetsAndShiftsTheRange)
{
    auto* k = new UIKeyboard(24, 83, 48, true, nullptr);
    KeyboardWindow w(k);
    k->SetOctavePopupForRightClick(-2, 2);
    w.backend->ScriptMenuChoices({"Display C-1 To B3"});
    w.Click(10, 10, 2);
    EXPECT_EQ(k->MinimumNote(), 0);
    EXPECT_EQ(k->MaximumNote(), 59);
    EXPECT_EQ(k->Frame().Width(), 35 * 12);
    // Dismissed: nothing changes.
    w.backend->ScriptMenuChoices({""});
    w.Click(10, 10, 2);
    EXPECT_EQ(k->MinimumNote(), 0);
    w.backend->ScriptMenuChoices({"Display C3 To B7"});
    w.Click(10, 10, 2);
    EXPECT_EQ(k->MinimumNote(), 48);
    EXPECT_EQ(k->MaximumNote(), 107);
}

TEST_F(Keyboard, WheelZoomStaysWithinLimits)
{
    auto* k = new UIKeyboard(0, 11, int(UIElement::Unit(11.8f)), true, nullptr);
    KeyboardWindow w(k);
    const int before = k->Height();
    k->MouseWheel(w.At(1, 1), 1, 0);
    EXPECT_EQ(k->Height(), before); // no zoom allowed yet
    k->AllowMouseWheelZoom();
    k->MouseWheel(w.At(1, 1), 1, 0); // 11.8 + 0.33 > 12
    EXPECT_EQ(k->Height(), before);
    k->MouseWheel(w.At(1, 1), -1, 0);
    EXPECT_EQ(k->Height(), int(UIElement::Unit(float(before) / UIElement::Unit(1) - 0.33f)));
    k->SetHeight(int(UIElement::Unit(4.1f)));
    const int low = k->Height();
    k->MouseWheel(w.At(1, 1), -1, 0);
    EXPECT_EQ(k->Height(), low);
}

TEST(KeyboardNotes, SettersAndMasks)
{
    UIKeyboard k(60, 71, 48, true, nullptr);
    k.SetNotes(short(0x091));
    EXPECT_EQ(Pressed(k), (std::vector<uint8_t>{60, 64, 67}));
    EXPECT_EQ(k.GetNotes(), 0x091);
    k.SetNote(62, true, false, 0xFF112233u, "LongerThanSeven");
    k.SetNote(-1, true, false, 0, nullptr);
    k.SetNote(128, true, false, 0, nullptr);
    k.SetBaseNote(300, true);
    EXPECT_EQ(k.BaseNote(), 255);
    k.SetBassNote(62, true);
    EXPECT_EQ(k.BassNote(), 62);
    k.SetBassNote(62, false);
    EXPECT_EQ(k.BassNote(), 255);
    EXPECT_EQ(k.GetNoteVelocity(-3), 0);
    EXPECT_EQ(k.GetNoteVelocity(500), 0);
    k.SetNoteLabel(200, 5, true);
    EXPECT_EQ(k.GetNoteLabelCount(), 0);
    k.TurnOffNoteInAllOctaves(4);
    EXPECT_EQ(Pressed(k), (std::vector<uint8_t>{60, 62, 67}));
    k.ResetToMinor();
    EXPECT_EQ(Pressed(k), (std::vector<uint8_t>{0, 2, 3, 5, 7, 8, 10}));
    k.ResetToMajor();
    EXPECT_EQ(Pressed(k), (std::vector<uint8_t>{0, 2, 4, 5, 7, 9, 11}));
    // A texts longer than 7 bytes is cut before a UTF-8 character it would
    // split.
    k.SetNote(5, true, false, 0, "abcdef\xE2\x99\xAD");
    k.Reset();
    EXPECT_EQ(k.CountSelectedNotes(), 0);
    Scale d;
    d.SetTo(2, false);
    k.SetNotes(&d);
    EXPECT_EQ(Pressed(k), (std::vector<uint8_t>{1, 2, 4, 6, 7, 9, 11}));
    EXPECT_EQ(k.BaseNote(), 2);
    Scale empty("Empty", 0, nullptr);
    k.Reset();
    k.SetNotes(&empty);
    EXPECT_EQ(k.CountSelectedNotes(), 0);
    signed char values[128] = {};
    values[127] = 100;
    values[3] = -5;
    k.SetNotes(values);
    EXPECT_EQ(Pressed(k), (std::vector<uint8_t>{127}));
}

TEST_F(Keyboard, DrawsFillsLinesBlackKeysAndLabelColours)
{
    auto* k = new UIKeyboard(24, 35, 48, true, nullptr);
    KeyboardWindow w(k);
    k->SetSelectionColor(0xFF0094FFu);
    k->SetNote(24, true, false, 0, nullptr);          // C selected
    k->SetNote(26, true, false, 0xFF123456u, "D");    // D own colour (kept with a text)
    k->SetNote(29, true, false, 0xFF123456u, nullptr); // F: no text, no own colour
    k->SetNote(25, true, false, 0, nullptr);          // C# selected
    k->SetBassNote(28, true);                         // E bass
    w.RenderAll();
    // White keys: the line at x, then the fill.
    EXPECT_EQ(w.Pixel(0, 40), 0xFFAAAAAAu);
    EXPECT_EQ(w.Pixel(1, 40), 0xFF0094FFu);
    EXPECT_EQ(w.Pixel(12, 40), 0xFFAAAAAAu);
    EXPECT_EQ(w.Pixel(13, 40), 0xFF123456u);
    // E unselected: its bass colour; F selected without its own colour; G.
    EXPECT_EQ(w.Pixel(24 + 5, 40), uint32_t(ui_color(0xFF0094FFu).ChangeHueRGB(-80)));
    EXPECT_EQ(w.Pixel(37, 40), 0xFF0094FFu);
    EXPECT_EQ(w.Pixel(49, 40), 0xFFFFFFFFu);
    // Black keys: 9 wide from boundary - 4 to boundary + 5, 31 long; the
    // selected C# in half the selection colour, D# black.
    EXPECT_EQ(w.Pixel(12 - 4, 30), 0xFF004A7Fu);
    EXPECT_EQ(w.Pixel(12 + 4, 30), 0xFF004A7Fu);
    EXPECT_EQ(w.Pixel(12 + 5, 30), 0xFF123456u);
    EXPECT_EQ(w.Pixel(11, 30), 0xFF004A7Fu);
    EXPECT_EQ(w.Pixel(11, 31), 0xFF0094FFu); // below the black key: C# ends at 31
    EXPECT_EQ(w.Pixel(24 - 4, 30), 0xFF000000u);
    // B >= 4: the edge line at l + q (q = 2) in the first highlight, from
    // y floor(q / 2) to floor(0.66 h) - 2q.
    EXPECT_EQ(w.Pixel(24 - 4 + 2, 10), OverlayColor(0xFF000000u, 0x80FFFFFFu));
    EXPECT_EQ(w.Pixel(24 - 4 + 2, 27), 0xFF000000u);
    // The gradient runs from the first highlight at the top to the second
    // at y2 = 27, over x l + 1 + q .. r - q.
    const int h1 = int(OverlayColor(0xFF000000u, 0x80FFFFFFu) & 0xFF);
    const int h2 = int(OverlayColor(0xFF000000u, 0x30FFFFFFu) & 0xFF);
    for (int y = 1; y < 27; y++)
    {
        const int want = h1 + (h2 - h1) * y / 27;
        EXPECT_NEAR(int(w.Pixel(24 - 4 + 3, float(y)) & 0xFF), want, 3) << y;
        EXPECT_EQ(w.Pixel(24 - 4 + 3, float(y)), w.Pixel(24 + 5 - 2 - 1, float(y))) << y;
    }
    EXPECT_EQ(w.Pixel(24 + 5 - 2, 10), 0xFF000000u);

    // Label modes: labelled keys in their label colours, saturated when
    // selected; unlabelled black keys grey.
    k->display_mode = 3;
    k->SetNoteLabel(24, 1, true);
    k->SetNoteLabel(28, 3, true);
    k->SetBassNote(28, false);
    w.RenderAll();
    EXPECT_EQ(w.Pixel(1, 40), SaturateColor(k->LabelColour(1), 128) | 0xFF000000u);
    EXPECT_EQ(w.Pixel(25, 40), k->LabelColour(3) | 0xFF000000u);
    EXPECT_EQ(w.Pixel(12 - 4, 30), 0xFFAAAAAAu);
    // Disabled: every channel halfway to white.
    k->SetEnabled(false);
    k->display_mode = 0;
    w.RenderAll();
    EXPECT_EQ(w.Pixel(49, 40), 0xFFFFFFFFu);
    EXPECT_EQ(w.Pixel(1, 40), 0xFF7FC9FFu);
}
