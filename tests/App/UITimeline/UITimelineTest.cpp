// The ruler's model and painter: conversions, the pointer's limits, the
// zoom-out, label thinning, grid and range pixels, and bad signatures and
// widths that must neither hang nor divide by zero.
#include "UITimeline.h"

#include "PBufferWindow.h"
#include "PFontEngine.h"
#include "PString.h"
#include "PhraseEditorElement2.h"
#include "Song.h"
#include "SongFragment.h"
#include "UIColorManager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{
// Runs once before the first test of the program. The font engine and colour manager are reached
// through Default(), so what is loaded and registered here serves all the painter tests below.
// Those tests compare pixels with each other and not with these constants; they need the grid and
// range colours to differ from the background.
class FontEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        PFontEngine::Default()->LoadAvailableFonts(PString(""));
        // The ruler's tokens as the editor object registers them.
        UIColorManager* m = UIColorManager::Default();
        m->RegisterRGBColor(0x20000, 0xFF202020, "Timeline Background");
        m->RegisterRGBColor(0x30000, 0xFF6FB4E0, "Timeline Selected Range Active");
        m->RegisterRGBColor(0x40000, 0xFF4F7F9E, "Timeline Selected Range Inactive");
        m->RegisterRGBColor(0x50000, 0xFFFFFFFF, "Timeline Normal Text");
        m->RegisterRGBColor(0x60000, 0xFF000000, "Timeline Selected Text");
        m->RegisterRGBColor(0x70000, 0xFFAAAAAA, "Timeline Grid");
        m->RegisterRGBColor(0x80000, 0xFF333333, "Timeline Selected Grid");
        m->RegisterRGBColor(0x90000, 0xFFAAAAAA, "Timeline Playhead");
    }
};
// The initializer runs before main's body, which gets the environment registered ahead of
// RUN_ALL_TESTS. GoogleTest takes ownership of the object, so it is not deleted here; the pointer
// itself is only a reason to make the call.
const auto* const kFonts = ::testing::AddGlobalTestEnvironment(new FontEnvironment);

// An editor inside a 1000-point container, with the ruler attached.
struct Rig
{
    UIElement* container = new UIElement(VERTICAL, nullptr, 0.0f, 0.0f);
    PhraseEditorElement2* editor = new PhraseEditorElement2(nullptr, 0, 2);
    UITimeline timeline{0x1, 0};
    int callbacks = 0;

    // The callback is set before AttachToEditor, so the call made by attaching is counted. The
    // ruler's frame starts at x 10 and its zero offset is 33, which puts the start tick at x 43.
    Rig(int start, int end, float width)
    {
        container->SetFrame(PRect(0, 0, 1000, 200));
        container->AddElement(editor);
        editor->SetFrame(PRect(0, 30, 1000, 200));
        editor->SetStartEndTime(start, end);
        editor->one_beat_width = width;
        editor->time_pointer_callback = [this](PhraseEditorElement2*) { callbacks++; };
        timeline.SetFrame(PRect(10, 0, 1010, 30));
        timeline.zero_offset = 33;
        timeline.AttachToEditor(editor);
    }
    // The editor was handed to the container by AddElement and is not deleted separately. The
    // ruler is a member, so it is destroyed after this body, when the container is already gone.
    ~Rig() { delete container; }
};

TEST(UITimeline, ConversionsFollowTheEditorAxis)
{
    // A beat is 256 ticks, so x = 10 + 33 + (ticks - 512) x 40 / 256: tick 768 gives 43 + 40 = 83.
    // The left inset adds 6 and gives 89. Tick 520 falls at 44.25 and is reported as the whole
    // pixel 44.
    Rig rig(512, 4096, 40.0f);
    EXPECT_EQ(rig.callbacks, 1); // attaching tells the editor
    struct Case
    {
        bool inset;
        int ticks;
        float x;
    } cases[] = {{false, 512, 43}, {false, 768, 83}, {false, 1024, 123},
                 {true, 512, 49},  {true, 768, 89},  {false, 520, 44}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.ticks);
        rig.editor->edit_flags = c.inset ? static_cast<int>(PE_LEFT_INSET) : 0;
        EXPECT_FLOAT_EQ(rig.timeline.TimelineZeroOffset(), c.inset ? 39.0f : 33.0f);
        EXPECT_FLOAT_EQ(rig.timeline.BeatToX(c.ticks), c.x);
        // A pixel is 6.4 ticks wide here, so tick 520, reported at 44, cannot be recovered from
        // its pixel. The round trip is checked only for the ticks that fall on whole pixels.
        if (c.ticks % 32 == 0)
        {
            EXPECT_EQ(rig.timeline.XToBeat(c.x), c.ticks);
        }
    }
    rig.editor->edit_flags = 0;
    EXPECT_EQ(rig.timeline.XToBeat(0), 512); // left of the zero point: S
    // These two convert lengths, not positions: one beat is 40 pixels, with neither the frame nor
    // the zero offset added.
    EXPECT_EQ(rig.timeline.ConvertFPToPixels(256), 40);
    EXPECT_EQ(rig.timeline.ConvertPixelsToFP(40), 256);
}

TEST(UITimeline, PointerIsLimitedAndMovesTheEditor)
{
    Rig rig(512, 4096, 40.0f);
    rig.timeline.follow_pointer = false;
    rig.timeline.SetTimePosition(99999, false, false);
    EXPECT_EQ(rig.timeline.TimePosition(), 4096);
    EXPECT_EQ(rig.editor->time_pointer_pos, 4096);
    rig.timeline.SetTimePosition(-5, false, false);
    EXPECT_EQ(rig.timeline.TimePosition(), 512);
    const int before = rig.callbacks;
    // The editor still holds 512 from the clamped call before, and its callback count must not
    // rise, while the ruler's own pointer goes on to 768.
    rig.timeline.SetTimePosition(768, false, true); // keepEditor
    EXPECT_EQ(rig.editor->time_pointer_pos, 512);
    EXPECT_EQ(rig.callbacks, before);
    // Tick 768 is at x 83, so the line covers 83 to 84. The rectangle adds the marker's size on
    // both sides and reaches twice that size up from the ruler's bottom at 30.
    const PRect r = rig.timeline.GetTimeLineRect();
    const float m = float(rig.timeline.marker_size);
    EXPECT_EQ(r, PRect(83 - m, 30 - 2 * m, 84 + m, 30));
}

TEST(UITimeline, ZoomOutFitsTheContainerOrDoesNothing)
{
    {
        Rig rig(0, 4096, 10.0f);
        rig.timeline.ZoomOutAll(); // no window: without animation
        // 4096 ticks are 16 beats. The container's 1000 points less the zero offset 33 and a
        // further 16 leave 951, or 59.4375 points a beat.
        EXPECT_FLOAT_EQ(rig.editor->one_beat_width, (1000.0f - 33 - 16) / 16.0f);
        EXPECT_EQ(rig.container->DataPosition().x, 0.0f);
    }
    struct Case
    {
        // Nothing is left to fit in these rows: a width of 40 is below the 49 points taken off, 49
        // leaves exactly zero, and the other two ranges are empty or reversed.
        int start, end;
        float containerWidth;
    } nothing[] = {{0, 4096, 40}, {0, 0, 1000}, {4096, 0, 1000}, {0, 4096, 49}};
    for (const Case& c : nothing)
    {
        SCOPED_TRACE(c.containerWidth);
        Rig rig(c.start, c.end, 10.0f);
        // Written directly after the constructor's SetStartEndTime, so the editor holds exactly
        // the row's range when the zoom is asked for.
        rig.editor->view_start = c.start, rig.editor->view_end = c.end;
        rig.container->SetFrame(PRect(0, 0, c.containerWidth, 200));
        rig.timeline.ZoomOutAll();
        rig.timeline.ZoomOutAllWithoutAnimation();
        EXPECT_FLOAT_EQ(rig.editor->one_beat_width, 10.0f);
    }
}

TEST(UITimeline, LabelsThinOutWithTheStepWidth)
{
    struct Case
    {
        // k is the step counted from zero and n the steps in a bar. In style 2, step 5 of 4 is bar
        // 5 / 4 + 1 = 2, beat 5 % 4 + 1 = 2. Step -1 rounds down to bar 0, beat 4. Narrower steps
        // first lose the beat labels, then some of the bars: at 4 points step 4 has none but step
        // 8 shows "3". Style 0 shows k + 1.
        int k, n;
        float p;
        int style, barsOnly;
        const char* label; // null: none
    } cases[] = {
        {0, 4, 40, 2, 0, "1.1"},
        {5, 4, 40, 2, 0, "2.2"},
        {5, 4, 40, 2, 1, nullptr},
        {4, 4, 40, 2, 1, "2"},
        {4, 4, 20, 2, 0, "2"},
        {1, 4, 20, 2, 0, nullptr},
        {4, 4, 4, 2, 0, nullptr},
        {8, 4, 4, 2, 0, "3"},
        {64, 4, 2, 2, 0, "17"},
        {32, 4, 2, 2, 0, nullptr},
        {64, 4, 0.5f, 2, 0, nullptr},
        {-1, 4, 40, 2, 0, "0.4"},
        {5, 6, 30, 2, 0, "1.6"},
        {6, 6, 30, 2, 0, "2.1"},
        // running numbers
        {100, 4, 20, 0, 0, nullptr},
        {101, 4, 20, 0, 0, "102"},
        {100, 4, 23, 0, 0, "101"},
        {102, 4, 9, 0, 0, nullptr},
        {104, 4, 9, 0, 0, "105"},
        {8, 4, 6, 0, 0, "9"},
        {40, 4, 2, 0, 0, "41"},
        {30, 4, 2, 0, 0, nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.k) + " at " + std::to_string(c.p));
        char out[32] = {};
        const bool shown = UITimeline::StepLabel(c.k, c.n, c.k, c.p, c.style, c.barsOnly, out, 32);
        // Has to be fatal: if a label appeared where none is expected, the comparison below would
        // get a null string.
        ASSERT_EQ(shown, c.label != nullptr);
        if (shown)
        {
            EXPECT_STREQ(out, c.label);
        }
    }
}

struct Strip
{
    PBufferWindow bitmap{PRect(0, 0, 400, 24), 4};
    uint32_t At(int x, int y) const { return bitmap.GetPixel(x, y); }
    // Tick 0 is drawn at column 0 and the strip is 400 pixels wide, so at 40 points a beat it
    // shows ten beats, two and a half bars of 4/4.
    void Paint(Signature sig, float width, bool range = false, int rs = 0, int re = 0)
    {
        UITimeline::RenderTimeline(nullptr, &bitmap, PRect(0, 0, 400, 24), 0, 0, 0, 4096, width,
                                   range, rs, re, nullptr, 2, 0, false, sig, 0);
    }
};

TEST(UITimelineDrawing, BarLinesTicksAndRange)
{
    Strip s;
    s.Paint(Signature(4, 4), 40.0f);
    const uint32_t background = s.At(1, 1);
    // Column 0 carries the first bar line, which reaches the bottom row, so this pixel gives the
    // grid colour for the checks that follow.
    const uint32_t grid = s.At(0, 23);
    EXPECT_NE(grid, background);
    EXPECT_EQ(s.At(0, 3), background); // bar lines start at y0 + 4
    EXPECT_EQ(s.At(0, 4), grid);
    EXPECT_EQ(s.At(160, 4), grid);       // the next bar
    // The strip is 24 rows high, so its last quarter starts at row 18.
    EXPECT_EQ(s.At(40, 17), background); // beat ticks: the last quarter
    EXPECT_EQ(s.At(40, 18), grid);

    // A range 512..1024 is 80 points from the start and 80 wide, whatever the
    // signature's denominator.
    for (Signature sig : {Signature(4, 4), Signature(6, 8)})
    {
        Strip r;
        r.Paint(sig, 40.0f, true, 512, 1024);
        EXPECT_EQ(r.At(79, 0), background);
        // Bar lines start at row 4, so a changed pixel in row 0 can only come from the range. It
        // covers columns 80 to 159 and rows 0 to 11.
        EXPECT_NE(r.At(80, 0), background);
        EXPECT_NE(r.At(159, 11), background);
        EXPECT_EQ(r.At(160, 0), background);
        EXPECT_EQ(r.At(100, 12), background); // below the middle
    }
    Strip reversed;
    reversed.Paint(Signature(4, 4), 40.0f, true, 1024, 512);
    // A range whose end is before its start must leave the same bytes as a strip painted without
    // one.
    EXPECT_EQ(std::memcmp(reversed.bitmap.pixels, s.bitmap.pixels, 400 * 24 * 4), 0);
}

TEST(UITimelineDrawing, BadSignaturesDrawAsFourFourAndTinyWidthsEnd)
{
    Strip plain;
    plain.Paint(Signature(4, 4), 40.0f);
    for (Signature sig : {Signature(0, 0), Signature(17, 3), Signature(4, 0), Signature(0, 255)})
    {
        Strip s;
        s.Paint(sig, 40.0f);
        EXPECT_EQ(std::memcmp(s.bitmap.pixels, plain.bitmap.pixels, 400 * 24 * 4), 0);
    }
    // There is no expectation in this loop: the test passes by returning. At 0.0001 points a beat
    // the strip spans four million beats, so a painter that visited each one would crawl; zero and
    // negative widths would never advance. The end tick is 255 below the largest 32-bit integer,
    // where careless additions overflow.
    for (float w : {0.0001f, 1024.0f, 0.0f, -3.0f})
    {
        Strip s;
        UITimeline::RenderTimeline(nullptr, &s.bitmap, PRect(0, 0, 400, 24), 0, -1e6f, 0,
                                   0x7FFFFF00, w, true, -50, 1 << 30, nullptr, 2, 0, true,
                                   Signature(4, 4), 0);
    }
}

// The tempo-map painter over a real song whose second part changes to 3/4:
// bars of 80 points, then of 60 (20 points a quarter), the 3/4 beats ticked
// and labelled from their own bar; the plain painter differs after the
// change.
TEST(UITimelineDrawing, TempoMapFollowsASignatureChange)
{
    Song song;
    SongFragment* root = song.TopFragment();
    root->tempo = 120.0f;
    root->signature = Signature(4, 4);
    const struct
    {
        Signature signature;
        int chordLength;
    } kParts[] = {{Signature(4, 4), 1024}, {Signature(3, 4), 768}};
    for (const auto& part : kParts)
    {
        auto* p = new SongFragment();
        root->AddChild(p);
        auto* line = new SongFragment();
        // Only the line carries the signature. Each chord is one bar long: 4 x 256 = 1024 ticks,
        // then 3 x 256 = 768.
        line->signature = part.signature;
        p->AddChild(line);
        for (int bar = 0; bar < 3; bar++)
        {
            auto* chord = new SongFragment();
            chord->length = part.chordLength;
            line->AddChild(chord);
        }
    }
    song.MakeStructureDirty();
    song.Consolidate();
    song.GenerateTempoMap();
    int32_t bar = 0, beat = 0, start = 0;
    Signature sig(0, 0);
    // The first part takes 3 x 1024 = 3072 ticks. One 3/4 bar and one beat later is bar 4, beat 1,
    // both counted from zero. The signature check is fatal because the pixel positions below
    // depend on the change being in the map.
    song.GetBarAndBeat(3072 + 768 + 256, &bar, &beat, &sig, &start);
    ASSERT_EQ(sig, Signature(3, 4));
    EXPECT_EQ(bar, 4);
    EXPECT_EQ(beat, 1);

    Strip mapped;
    // At 20 points a beat the 400 pixels show 5120 ticks, less than the song's 3072 + 2304 = 5376,
    // so the visible part ends inside the second part.
    UITimeline::RenderTimelineWithTempoMap(nullptr, &mapped.bitmap, PRect(0, 0, 400, 24), &song,
                                           0, 8192, 0, 0, 20.0f, false, 0, 0, nullptr, 2, 0,
                                           false);
    // In constant 4/4 the bars fall on multiples of 80, so column 300 is only a beat, whose tick
    // starts at row 18 and leaves row 4 empty.
    Strip plain;
    plain.Paint(Signature(4, 4), 20.0f);
    const uint32_t background = mapped.At(1, 1), grid = mapped.At(0, 23);
    ASSERT_NE(grid, background);
    // x: 4/4 bars at 0, 80, 160, 240; 3/4 bars at 240, 300, 360.
    for (int x : {0, 80, 160, 240, 300, 360})
        EXPECT_EQ(mapped.At(x, 4), grid) << x;
    // The second and third beats of the 3/4 bars at 240 and 300: ticks near the bottom, but no bar
    // line.
    for (int x : {260, 280, 320, 340})
    {
        EXPECT_EQ(mapped.At(x, 4), background) << x;
        EXPECT_EQ(mapped.At(x, 18), grid) << x;
    }
    // The plain painter keeps 4/4: another picture at the 3/4 bar lines.
    EXPECT_NE(plain.At(300, 4), mapped.At(300, 4));
    // The signature changes at 3072 x 20 / 256 = 240, so the first 240 pixels, four bytes each,
    // must agree.
    EXPECT_EQ(std::memcmp(mapped.bitmap.pixels, plain.bitmap.pixels, 240 * 4), 0); // row 0, before
}
} // namespace
