// Coordinates, zoom and note range, checked case by case against the
// independent Python reference data/pe_coordinates.py, plus the snap and
// grid rules, label fonts and extreme inputs.
#include "PhraseEditorElement2.h"

#include "PFontEngine.h"
#include "PText2.h"
#include "PhraseInstance.h"
#include "TestSupport.h"
#include "UIHeadlessBackend.h"
#include "UIWindowVisage.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace
{

using Words = std::map<std::string, std::string>;

// Splits on white space, so a value cannot contain blanks. A repeated key keeps its last value. A
// word without "=" becomes both key and value, because npos + 1 wraps to 0 and the second substr
// then takes the whole word.
Words Parse(const std::string& line)
{
    Words kv;
    std::istringstream in(line);
    std::string word;
    while (in >> word)
    {
        const auto eq = word.find('=');
        kv[word.substr(0, eq)] = word.substr(eq + 1);
    }
    return kv;
}

// Returns a copy, so the result stays valid when the fallback was a temporary string, as with the
// nested calls in Build.
std::string Get(const Words& kv, const char* key, const char* fallback)
{
    auto it = kv.find(key);
    return it != kv.end() ? it->second : fallback;
}

// Three decimals hide small differences in float arithmetic between C++ and Python; the reference
// must round its output in the same way, as results are compared as text.
std::string F(double v)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.3f", v);
    return text;
}

// Builds an element in the state a case line describes.
std::unique_ptr<PhraseEditorElement2> Build(const Words& kv)
{
    // Base 0 lets stoull accept the 0x prefix used in the case lines as well as plain decimal.
    const uint64_t flags = std::stoull(Get(kv, "flags", "0"), nullptr, 0);
    auto e = std::make_unique<PhraseEditorElement2>(nullptr, flags, std::stoi(Get(kv, "mode", "1")));
    float l, t, r, b;
    std::sscanf(Get(kv, "frame", "0,0,400,300").c_str(), "%f,%f,%f,%f", &l, &t, &r, &b);
    e->SetFrame(PRect(l, t, r, b));
    // From here on the members are written directly rather than through their setters, so a case
    // starts from exactly the values on its line, including combinations a setter might adjust.
    e->keyboard_column_width = std::stof(Get(kv, "kw", "0"));
    e->view_start = std::stoi(Get(kv, "vs", "0"));
    e->view_end = std::stoi(Get(kv, "ve", "0"));
    e->one_beat_width = std::stof(Get(kv, "bw", "1"));
    e->lowest_note = short(std::stoi(Get(kv, "lo", "48")));
    e->highest_note = short(std::stoi(Get(kv, "hi", "60")));
    // Without tlo or thi the targets equal the current range. A line with lo=60 and no tlo
    // therefore gets a target of 60, not 48.
    e->target_lowest_note = short(std::stoi(Get(kv, "tlo", Get(kv, "lo", "48").c_str())));
    e->target_highest_note = short(std::stoi(Get(kv, "thi", Get(kv, "hi", "60").c_str())));
    e->one_note_height = std::stof(Get(kv, "nh", "1"));
    e->note_area_offset = std::stoi(Get(kv, "off", "0"));
    e->wanted_height = std::stof(Get(kv, "wh", "0"));
    e->minimum_height_in_notes = short(std::stoi(Get(kv, "minh", "12")));
    e->max_note_height_px = std::stoi(Get(kv, "maxh", "16"));
    e->max_one_beat_width = std::stoi(Get(kv, "maxbw", "1024"));
    e->time_pointer_pos = std::stoi(Get(kv, "tp", "0"));
    e->additional_notes_to_show = std::stoi(Get(kv, "add", "0"));
    // -1 is the default for both zoom values, so a case that names neither runs without a
    // requested zoom.
    e->zoom_lowest_note = short(std::stoi(Get(kv, "zlo", "-1")));
    e->zoom_note_height = std::stof(Get(kv, "zh", "-1"));
    return e;
}

// Runs one case line on a new element and returns its result in the reference's text form. The
// element dies on return, while phrases go into keep, which belongs to the caller, so they outlive
// the element that points to them.
std::string RunCase(const std::string& line, std::vector<std::unique_ptr<PhraseInstance>>& keep)
{
    const Words kv = Parse(line);
    auto e = Build(kv);
    const std::string op = Get(kv, "op", "");
    if (op == "x2t")
    {
        bool outside = false;
        const int p = e->GetPositionForX(std::stof(Get(kv, "x", "0")), std::stoi(Get(kv, "snap", "0")),
                                         Get(kv, "floor", "0") == "1", &outside);
        // The outside flag is part of the result: a position limited to the edge of the view can
        // look like a valid one, and only the flag tells them apart.
        return std::to_string(p) + " " + (outside ? "1" : "0");
    }
    if (op == "t2x")
        return F(e->GetXForPosition(std::stoi(Get(kv, "t", "0"))));
    if (op == "n2y")
        return F(e->GetYForNoteAsFloat(std::stof(Get(kv, "n", "0"))));
    if (op == "y2n")
    {
        const float y = std::stof(Get(kv, "y", "0"));
        const bool check = Get(kv, "check", "0") == "1";
        // Both the whole-note and the fractional lookup are reported for the same y, so the two
        // cannot drift apart unnoticed.
        return std::to_string(e->GetNoteForY(y, check)) + " " + F(e->GetNoteForYAsFloat(y, check));
    }
    if (op == "frames")
    {
        float left, width;
        e->GetEditorFrame(left, width);
        const PRect k = e->GetKeyboardFrame();
        const PRect tl = e->GetTimeLineRect();
        std::string out = F(left) + " " + F(width);
        // The order is left, top, right, bottom, first for the keyboard and then for the time
        // line. With the note area's left and width in front, that makes ten numbers.
        for (float v : {k.left, k.top, k.right, k.bottom, tl.left, tl.top, tl.right, tl.bottom})
            out += " " + F(v);
        return out;
    }
    if (op == "cv2xy")
    {
        // third starts at 7 so that the check for 0 proves the method wrote it.
        float x = 0, y = 0, third = 7;
        e->ConvertControllerValueToXY(nullptr, std::stoi(Get(kv, "t", "0")),
                                      std::stof(Get(kv, "v", "0")), &x, &y, &third);
        EXPECT_EQ(third, 0.0f);
        return F(x) + " " + F(y);
    }
    if (op == "xy2cv")
    {
        int t = 0;
        float v = 0;
        e->ConvertControllerXYToValue(nullptr, std::stof(Get(kv, "x", "0")),
                                      std::stof(Get(kv, "y", "0")), &t, &v);
        return std::to_string(t) + " " + F(v);
    }
    if (op == "noteh")
    {
        e->SetOneNoteHeight(std::stof(Get(kv, "h", "0")));
        // Setting the height can also move the shown range and the offset, so all four values are
        // compared. The height may come back quantised or limited rather than as passed.
        return F(e->one_note_height) + " " + std::to_string(e->lowest_note) + " " +
               std::to_string(e->highest_note) + " " + std::to_string(e->note_area_offset);
    }
    if (op == "range")
    {
        // Phrases are written as position:length:lowest:highest, separated by semicolons.
        // "0:1024:50:70;2048:512:40:45" gives two, and a missing ph gives none, which tests the
        // range of an empty editor.
        std::istringstream list(Get(kv, "ph", ""));
        std::string item;
        while (std::getline(list, item, ';'))
        {
            int pos, len, lo, hi;
            // An item without four numbers is skipped, which also covers an empty one.
            if (std::sscanf(item.c_str(), "%d:%d:%d:%d", &pos, &len, &lo, &hi) != 4)
                continue;
            auto phrase = std::make_unique<PhraseInstance>(nullptr);
            phrase->position = pos;
            phrase->length = len;
            // The range is read from the playback notes, which are set directly here, so no note
            // events are needed.
            phrase->playbackLowestNote = short(lo);
            phrase->playbackHighestNote = short(hi);
            e->AddPhrase(phrase.get());
            // Moving the unique_ptr, or growing the vector later, does not move the phrase itself,
            // so the pointer handed to AddPhrase stays valid.
            keep.push_back(std::move(phrase));
        }
        e->CalculateHighestLowestNote();
        // Reports the current range and the target range separately, because the two are distinct
        // members and need not be equal after the call.
        return std::to_string(e->lowest_note) + " " + std::to_string(e->highest_note) + " " +
               std::to_string(e->target_lowest_note) + " " +
               std::to_string(e->target_highest_note) + " " + F(e->one_note_height);
    }
    if (op == "beat")
    {
        const float w = std::stof(Get(kv, "w", "0"));
        const std::string kind = Get(kv, "kind", "");
        // Any kind other than "set" or "pref", including a missing one, takes the automatic path.
        if (kind == "set")
            e->SetOneBeatWidth2(w);
        else if (kind == "pref")
            e->SetPreferredWidth(w);
        else
            e->AutoCalculateOneBeatWidth(w);
        return F(e->one_beat_width);
    }
    // A misspelt op ends up here and shows as a readable mismatch beside its case line.
    return "unknown op";
}

// Frame 0,0,400,300 unless given. Flags: 0x80 border, 0x20000 keyboard,
// 0x1 left inset, 0x10 sticky, 0x100000 single row, 0x20000000 time pointer,
// 0x4000 centre vertically.
const char* const kCases[] = {
    // x to ticks: left of the area, the margin counted twice, snapping, past the end
    "op=x2t x=0 vs=512 ve=8192 bw=32",
    "flags=0x80 op=x2t x=1.5 vs=0 ve=8192 bw=32",
    "flags=0x80 op=x2t x=2 vs=0 ve=8192 bw=32",
    "flags=0x80 op=x2t x=2.9 vs=0 ve=8192 bw=32",
    "op=x2t x=100 vs=0 ve=8192 bw=32 snap=0",
    "op=x2t x=100 vs=0 ve=8192 bw=32 snap=1",
    "op=x2t x=101 vs=0 ve=8192 bw=32 snap=64",
    "op=x2t x=103 vs=0 ve=8192 bw=32 snap=64 floor=1",
    "op=x2t x=103 vs=0 ve=8192 bw=32 snap=256",
    "op=x2t x=399 vs=0 ve=1024 bw=32",
    "op=x2t x=399 vs=0 ve=1024 bw=32 snap=256",
    "flags=0x20081 kw=40 op=x2t x=60 vs=256 ve=8192 bw=12.5",
    "flags=0x20081 kw=40 op=x2t x=47 vs=256 ve=8192 bw=12.5",
    "flags=0x120000 kw=40 op=x2t x=20 vs=0 ve=8192 bw=20",
    "op=x2t x=250 vs=-1024 ve=8192 bw=0.75",
    // ticks to x
    "op=t2x t=0 vs=0 bw=32",
    "op=t2x t=100 vs=0 bw=32",
    "op=t2x t=-300 vs=256 bw=12.5",
    "flags=0x20081 kw=40 op=t2x t=1000 vs=256 bw=12.5",
    "flags=0x1 op=t2x t=4 vs=0 bw=32",
    // notes and y
    "op=n2y n=48 lo=48 nh=10",
    "op=n2y n=60.5 lo=48 nh=10",
    "flags=0x80 op=n2y n=50 lo=48 nh=7 off=3",
    "op=n2y n=72 lo=48 nh=0.25 frame=0,20,400,120",
    "op=y2n y=299 lo=48 nh=10",
    "op=y2n y=290 lo=48 nh=10",
    "op=y2n y=289.5 lo=48 nh=10",
    "op=y2n y=-50 lo=48 nh=10",
    "op=y2n y=-50 lo=48 nh=10 check=1",
    "flags=0x80 op=y2n y=0.5 lo=48 nh=10 check=1",
    "flags=0x80 op=y2n y=1 lo=48 nh=10 check=1",
    "flags=0x80 op=y2n y=299.5 lo=48 nh=10 check=1",
    "op=y2n y=305 lo=48 nh=10 off=2",
    "op=y2n y=150 lo=30 nh=0.5 off=1",
    // frames: note area, keyboard column, time pointer line from tick 0
    "op=frames",
    "flags=0x80 op=frames",
    "flags=0x20081 kw=40 op=frames frame=10,20,410,220",
    "flags=0x120000 kw=40 op=frames",
    "flags=0x20011 kw=40 op=frames frame=10,20,410,220",
    "flags=0x20010 kw=40 op=frames frame=10,20,410,220",
    "flags=0x20000080 op=frames tp=512 vs=1024 bw=32 lo=48 hi=60 nh=10",
    "flags=0x20000080 op=frames tp=512 vs=1024 bw=32 lo=48 hi=50 nh=10 minh=12",
    "flags=0x20000080 op=frames tp=300 bw=12.5 wh=200",
    // controller values
    "op=cv2xy t=512 v=60 lo=48 nh=10 bw=32",
    "flags=0x80 op=cv2xy t=100 v=55.5 lo=48 nh=7 off=2 bw=12.5",
    "op=xy2cv x=100 y=150 lo=48 nh=10 bw=32 ve=8192",
    "flags=0x80 op=xy2cv x=37 y=83 lo=40 nh=4 bw=12.5 ve=8192",
    // row heights: quantising, the maximum, the minimum rows, centring
    "op=noteh h=0.1 lo=60 hi=72",
    "op=noteh h=0.3 lo=60 hi=72",
    "op=noteh h=0.7 lo=60 hi=72",
    "op=noteh h=7.9 lo=60 hi=72",
    "op=noteh h=40 lo=60 hi=72",
    "op=noteh h=40 lo=60 hi=72 maxh=30",
    "op=noteh h=10 lo=60 hi=72 wh=130",
    "op=noteh h=10 lo=60 hi=72 wh=200",
    "op=noteh h=10 lo=60 hi=64 wh=30 minh=12",
    "op=noteh h=10 lo=60 hi=72 wh=100",
    "flags=0x4000 op=noteh h=10 lo=60 hi=72 wh=200",
    "flags=0x4000 op=noteh h=7 lo=60 hi=72 wh=200",
    "flags=0x4000 op=noteh h=0.5 lo=60 hi=72 wh=200",
    "flags=0x4000 op=noteh h=16 lo=60 hi=72 wh=100",
    "flags=0x4000 op=noteh h=10 lo=60 hi=64 wh=300 minh=12",
    "flags=0x100000 op=noteh h=10 lo=60 hi=72",
    // the shown note range
    "op=range ve=4096 wh=300",
    "op=range ve=4096 wh=300 ph=0:1024:60:60",
    "op=range ve=4096 wh=300 ph=0:1024:30:160",
    "op=range ve=4096 wh=300 ph=0:1024:-20:160",
    "op=range ve=4096 wh=300 ph=0:1024:150:160",
    "op=range ve=4096 wh=300 ph=0:1024:-40:-30",
    "op=range ve=4096 wh=300 ph=0:1024:50:70;2048:512:40:45;8192:512:10:20",
    "op=range vs=1024 ve=4096 wh=300 ph=0:1024:50:70;1024:512:40:45",
    "op=range ve=4096 wh=300 add=3 ph=0:1024:50:70",
    "op=range ve=4096 wh=300 zlo=30 ph=0:1024:50:70",
    "op=range ve=4096 wh=300 zlo=30 zh=9 ph=0:1024:50:70",
    "flags=0x80 op=range ve=4096 wh=302 minh=20 ph=0:1024:60:62",
    "flags=0x4000 op=range ve=4096 wh=400 ph=0:1024:55:67",
    // beat widths
    "op=beat kind=set w=0",
    "op=beat kind=set w=5000",
    "op=beat kind=set w=70 maxbw=64",
    "op=beat kind=pref w=402 vs=0 ve=4096",
    "flags=0x80 op=beat kind=pref w=402 vs=0 ve=4096",
    "op=beat kind=pref w=300 vs=0 ve=100",
    "op=beat kind=pref w=90000 vs=0 ve=512 maxbw=700",
    "op=beat kind=auto w=400 vs=0 ve=4096",
    "op=beat kind=auto w=400 vs=0 ve=300",
    "op=beat kind=auto w=400 vs=0 ve=1000 maxbw=100",
};

} // namespace

// Feeds the same text to both implementations and compares their answers line by line. To add a
// case, extend kCases; no expected value is written by hand.
TEST(PhraseEditorCoordinates, MatchesTheReference)
{
    cantivo_test::TempDir dir;
    const std::string path = dir / "cases.txt";
    // Comes from the application's font engine, so it is measured here and passed on as unit=.
    // RunCase parses the word but never reads it; only the reference can use it.
    const int unit = int(std::trunc(PFontEngine::Unit(1.3f)));
    std::vector<std::string> lines;
    {
        // The enclosing block closes the stream before Python is started, so the file is complete
        // when it is read.
        std::ofstream out(path);
        for (const char* c : kCases)
        {
            // The extended line is stored as well as written, so C++ runs exactly what the
            // reference reads and a failure quotes it in full.
            lines.push_back(std::string(c) + " unit=" + std::to_string(unit));
            out << lines.back() << "\n";
        }
    }
    const auto result = cantivo_test::RunPython("App/PhraseEditorElement2/data/pe_coordinates.py", {path});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    const auto expected = cantivo_test::SplitLines(result.output);
    // Fatal, since the results are matched by index alone.
    ASSERT_EQ(expected.size(), lines.size()) << result.output;
    // Declared outside the loop so that phrases from the range cases stay alive until all cases
    // have run.
    std::vector<std::unique_ptr<PhraseInstance>> keep;
    for (size_t i = 0; i < lines.size(); i++)
        EXPECT_EQ(RunCase(lines[i], keep), expected[i]) << lines[i];
}

// The Part's own examples, independent of the reference.
TEST(PhraseEditorCoordinates, RowHeightsAndRangeExamples)
{
    PhraseEditorElement2 e(nullptr, 0, 1);
    // Small heights snap to fractions (0.3 to 0.25, with 0.1 raised to 0.2), larger ones drop to
    // whole pixels (7.9 to 7), and 40 stops at the maximum of 16. The comparison is exact, so the
    // method must produce these very floats.
    const std::pair<float, float> heights[] = {{0.3f, 0.25f}, {0.1f, 0.2f}, {7.9f, 7.0f}, {40.0f, 16.0f}};
    for (auto [in, out] : heights)
    {
        e.SetOneNoteHeight(in);
        EXPECT_EQ(e.one_note_height, out) << in;
    }

    PhraseInstance phrase(nullptr);
    phrase.position = 0;
    phrase.length = 1024;
    // A single pitch: the range must widen by six notes to each side, giving 54 to 66 around 60.
    phrase.playbackLowestNote = phrase.playbackHighestNote = 60;
    // Set before the range is calculated, so that the phrase at 0 to 1024 lies inside the view.
    e.SetStartEndTime(0, 4096);
    e.AddPhrase(&phrase);
    e.CalculateHighestLowestNote();
    EXPECT_EQ(e.target_lowest_note, 54);
    EXPECT_EQ(e.target_highest_note, 66);
}

TEST(PhraseEditorCoordinates, SnapAndGridFollowWindowAndEditorObject)
{
    PhraseEditorElement2 e(nullptr, 0, 1);
    // No window: 256 whatever the steps say.
    e.SetSnap(32);
    // Snap and grid are set separately and both are checked, as they are independent settings with
    // the same fallback.
    e.SetGrid(32);
    EXPECT_EQ(e.GetSnap_NoShiftCheck(), 256);
    EXPECT_EQ(e.GetGrid(), 256);

    auto* backend = new UIHeadlessBackend;
    auto* window = new UIWindowVisage(PRect(0, 0, 200, 100), "w", "w", 1, 0, nullptr, nullptr, backend);
    e.SetParentWindow(window);
    EXPECT_EQ(e.GetGrid(), 256) << "a window without editor object";
    // Only the address is used. These getters ask whether an editor object is set, so any non-null
    // pointer serves.
    int editorStandIn = 0;
    window->SetEditorObject(&editorStandIn);
    struct Step
    {
        int step, snap, grid;
    };
    // A positive step is used as it is, 0 stands for 64 and -1 for 256. The same mapping is
    // expected of snap and grid.
    for (Step s : {Step{32, 32, 32}, Step{0, 64, 64}, Step{-1, 256, 256}})
    {
        e.SetSnap(s.step);
        e.SetGrid(s.step);
        EXPECT_EQ(e.GetSnap_NoShiftCheck(), s.snap) << s.step;
        EXPECT_EQ(e.GetGrid(), s.grid) << s.step;
    }
    // The window holds the address of a local variable, so it is cleared before the window is
    // destroyed.
    window->SetEditorObject(nullptr);
    delete window;
}

TEST(PhraseEditorCoordinates, LabelFontsByRowHeight)
{
    PhraseEditorElement2 e(nullptr, 0, 1);
    e.one_note_height = 10;
    e.InitLabelTextFontForCurrentNoteHeight();
    // The index in the table is the row height in pixels, from 0 to 47. The first three entries
    // stay null, so a caller must expect no font for rows below 3 pixels.
    ASSERT_EQ(e.label_fonts.CountItems(), 48);
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(e.label_fonts.ItemAt(i), nullptr);
    for (int i = 3; i < 48; i++)
        EXPECT_NE(e.label_fonts.ItemAt(i), nullptr) << i;
    ASSERT_NE(e.note_label_text, nullptr);
    // A height of 10 picks entry 10, and the label object already carries that font when the call
    // returns.
    EXPECT_EQ(e.note_label_text->Font(), e.label_fonts.ItemAt(10));

    e.one_note_height = 400; // past the table: the last font
    e.InitLabelTextFontForCurrentNoteHeightForPianoNotes();
    ASSERT_EQ(e.bold_label_fonts.CountItems(), 48);
    // 400 is limited to the last index, 47, and the piano variant takes its font from the bold
    // table instead.
    EXPECT_EQ(e.note_label_text->Font(), e.bold_label_fonts.ItemAt(47));
    EXPECT_EQ(e.label_fonts.CountItems(), 48) << "filled once";
}

// Extreme values convert with saturation and never divide by zero.
TEST(PhraseEditorCoordinates, ExtremeInputsSaturate)
{
    PhraseEditorElement2 e(nullptr, 0, 1);
    e.SetFrame(PRect(0, 0, 400, 300));
    // The widest possible view: its length, 2^32 - 1 ticks, does not fit in an int, so conversions
    // have to work in a wider type.
    e.SetStartEndTime(INT_MIN, INT_MAX);
    e.SetOneBeatWidth2(0.0001f);
    // Starts as true, so the EXPECT_FALSE below also proves that the method writes the flag.
    bool outside = true;
    EXPECT_GE(e.GetPositionForX(1e30f, 64, false, &outside), INT_MAX - 4096 - 64);
    EXPECT_FALSE(outside);
    // A position left of the area gives the view's start, here INT_MIN, and reports it as outside.
    EXPECT_EQ(e.GetPositionForX(-1e30f, 0, false, &outside), INT_MIN);
    EXPECT_TRUE(outside);
    e.SetOneBeatWidth2(1024);
    // The widest beat with the largest distance: the pixel position is huge but must still be a
    // finite float.
    EXPECT_TRUE(std::isfinite(e.GetXForPosition(INT_MAX)));

    for (float bad : {NAN, -INFINITY, 0.0f, -5.0f})
    {
        // The three beat-width setters run one after another and the result is checked once, so a
        // failure here does not say which of them let the value through.
        e.SetOneBeatWidth2(bad);
        e.SetPreferredWidth(bad);
        e.AutoCalculateOneBeatWidth(bad);
        EXPECT_GT(e.one_beat_width, 0.0f) << bad;
        e.SetOneNoteHeight(bad);
        EXPECT_GT(e.one_note_height, 0.0f) << bad;
    }
    e.SetOneNoteHeight(5);
    // 5 is set first so that there is a known value to keep; infinity, by contrast, is limited to
    // the same maximum of 16 as any large height.
    e.SetOneNoteHeight(NAN);
    EXPECT_EQ(e.one_note_height, 5.0f) << "NaN leaves the old value";
    e.SetOneNoteHeight(INFINITY);
    EXPECT_EQ(e.one_note_height, 16.0f);

    // Returns to an ordinary view, so the next checks depend only on the extreme note counts.
    e.SetStartEndTime(0, 4096);
    // 32767 is the largest value a short can hold, and INT_MAX extra notes would overflow a plain
    // addition. The resulting range must still be in order, lowest first.
    e.SetMinimumHeightInNotes(32767);
    e.SetAdditionalNotesToShow(INT_MAX);
    e.CalculateHighestLowestNote();
    EXPECT_LE(e.target_lowest_note, e.target_highest_note);
    // This overload takes the lowest note, row height and offset directly. Notes fall as y grows,
    // so 1e30 / 0.2 rows saturates at INT_MIN, and adding the lowest note, 48, moves it back
    // inside the range instead of wrapping.
    EXPECT_EQ(e.GetNoteForY(1e30f, false, 48, 0.2f, 0), INT_MIN + 48);
}
