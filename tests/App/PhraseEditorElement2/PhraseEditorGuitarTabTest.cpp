// The guitar tablature (modes 100 and 101): string layout for several
// heights and string counts, line colours with their 8-bit wrap, phrase and
// note rectangles, what the drawing skips, the hit tests, the neighbouring
// frets, and, on a real editor object's headless window with a scripted
// pointer, the wheel, the rubber box by strings, the move drag, note creation
// and the mode-101 press.
#include "../../Pelvar/Windows/WindowTestSupport.h"

#include "CantivoEditor.h"
#include "CantivoPluginUnit.h"
#include "PApplication.h"
#include "PBufferWindow.h"
#include "PFontEngine.h"
#include "PModifiers.h"
#include "PText2.h"
#include "PhraseEditorElement2.h"
#include "PhraseEditorPassTestSupport.h"
#include "PhraseInstance.h"
#include "PhraseNoteEvent.h"
#include "PhraseNoteList.h"
#include "Song.h"
#include "SongFragment.h"
#include "TestSupport.h"
#include "Track.h"
#include "UIColorManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <vector>

namespace
{
constexpr int kDrag = UIWindowBase::kTrackingLeftDrag;
constexpr int kUp = UIWindowBase::kTrackingLeftUp;
constexpr uint32_t kBack = 0xFF202020u;
constexpr uint32_t kLine = 0xFFC8C8C8u;

struct Modifiers
{
    explicit Modifiers(uint32_t bits) : before(p_set_modifiers(bits)) {}
    ~Modifiers() { p_set_modifiers(before); }
    uint32_t before;
};

guitar_setup Tuning(std::vector<int> notes)
{
    guitar_setup setup;
    setup.string_count = (signed char)notes.size();
    for (size_t i = 0; i < notes.size() && i < 12; i++)
        setup.notes[i] = (signed char)notes[i];
    return setup;
}

const std::vector<int> kStandard = {40, 45, 50, 55, 59, 64};

PhraseNoteEvent TabNote(int start, int length, int string, int fret, int pitch, bool selected)
{
    PhraseNoteEvent note;
    note.InitAsAbsoluteNote(start, length, short(pitch), -1);
    note.renderedNote = short(pitch);
    note.guitarPosition.string = (signed char)string;
    note.guitarPosition.fret = (signed char)fret;
    if (selected)
        note.flags |= kNoteSelected;
    return note;
}

// An element 1000 x 350 without window: six strings 50 points apart, the
// highest at y 50, the lowest at y 300; one beat 64 points wide.
std::unique_ptr<PhraseEditorElement2> Element(EditingMode2 mode, float height = 350)
{
    auto element = std::make_unique<PhraseEditorElement2>(nullptr, 0, mode);
    element->SetFrame(PRect(0, 0, 1000, height));
    element->SetStartEndTime(0, 16384);
    element->visible_start = 0;
    element->visible_end = 16384;
    element->content_width = 1000;
    element->one_beat_width = 64.0f;
    guitar_setup setup = Tuning(kStandard);
    element->SetGuitarSetup(setup);
    element->SetupGuitarTabLayout();
    return element;
}

// A phrase shown without tracks (its rendered list is the one modes 100 and
// 101 show then); owned by the caller.
std::unique_ptr<PhraseInstance> Phrase(int position, int length, std::vector<PhraseNoteEvent> notes)
{
    auto phrase = std::make_unique<PhraseInstance>(nullptr);
    phrase->length = length;
    phrase->def.length = length;
    phrase->SetPosition(position);
    phrase->renderedNotes.MakeEmpty(length);
    for (PhraseNoteEvent& note : notes)
        phrase->renderedNotes.InsertEvent(&note, false);
    return phrase;
}

float EditorLeft(PhraseEditorElement2& element)
{
    float left = 0, width = 0;
    element.GetEditorFrame(left, width);
    return left;
}
} // namespace

// Spacing floor(H / (n + 1)), lines centred; the fret text is made again
// only when the spacing changes.
TEST(PhraseEditorGuitarTab, LayoutTable)
{
    struct Row
    {
        float height;
        std::vector<int> notes;
        float spacing, top;
    } rows[] = {
        {350, kStandard, 50, 50},
        {101, kStandard, 14, 16},
        {100, {28, 33, 38, 43}, 20, 20},
        {400, {40, 45, 50, 55, 59, 64, 40, 45, 50, 55, 59, 64}, 30, 35},
        {100, {}, 100, 100},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.height);
        auto element = Element(100, row.height);
        guitar_setup setup = Tuning(row.notes);
        element->SetGuitarSetup(setup);
        element->SetupGuitarTabLayout();
        EXPECT_EQ(element->guitar_string_spacing, row.spacing);
        EXPECT_EQ(element->guitar_top_offset, row.top);
        const int n = int(row.notes.size());
        for (int s = 0; s < n; s++)
        {
            const float y = row.top + float(n - 1 - s) * row.spacing;
            EXPECT_EQ(element->GuitarStringY(s), y);
            EXPECT_EQ(element->GetStringForY(y, false), s);
        }
        if (n == 0)
        {
            EXPECT_EQ(element->GetStringForY(50, true), -1);
        }
    }

    auto element = Element(100);
    PText2* text = element->guitar_label_text;
    ASSERT_NE(text, nullptr);
    // A mark on the label shows whether it was made again (the allocator may
    // hand a new label the old one's address, as the thread sanitizer's does).
    text->SetText("kept");
    element->SetFrame(PRect(0, 0, 1000, 352)); // spacing still 50
    element->SetupGuitarTabLayout();
    EXPECT_EQ(element->guitar_label_text, text);
    EXPECT_STREQ(text->Text(), "kept");
    element->SetFrame(PRect(0, 0, 1000, 400)); // spacing 57
    element->SetupGuitarTabLayout();
    ASSERT_NE(element->guitar_label_text, nullptr);
    EXPECT_STREQ(element->guitar_label_text->Text(), "10");
    EXPECT_EQ(element->guitar_label_spacing, 57.0f);
}

// The bottom line has the full colour, each higher one 24/256 darker, the
// darkening kept in 8 bits: with 12 strings the top line (264 mod 256 = 8)
// is brighter than the one below it.
TEST(PhraseEditorGuitarTab, StringLineColours)
{
    auto element = Element(100);
    UIGuitarTabView_string_color = kLine;
    struct Row
    {
        int row, n;
        uint32_t expected;
    } rows[] = {
        {5, 6, 0xFFC8C8C8u},  {4, 6, 0xFFB5B5B5u}, {0, 6, 0xFF6A6A6Au},
        {11, 12, 0xFFC8C8C8u}, {1, 12, 0xFF0C0C0Cu}, {0, 12, 0xFFC1C1C1u},
    };
    for (const Row& row : rows)
        EXPECT_EQ(element->GuitarStringLineColor(row.row, row.n), row.expected)
            << row.row << " of " << row.n;
    UIGuitarTabView_string_color = 0;
    element->GuitarStringLineColor(0, 6);
    EXPECT_EQ(UIGuitarTabView_string_color, 0xF30000u);
}

TEST(PhraseEditorGuitarTab, PhraseAndNoteRectangles)
{
    auto element = Element(100);
    const float left = EditorLeft(*element);
    auto y = [&](int s) { return element->GuitarStringY(s); };

    auto used = Phrase(512, 1024, {TabNote(0, 256, 1, 2, 47, false), TabNote(256, 256, 3, 0, 55, false),
                                   TabNote(512, 64, -1, -1, 60, false)});
    const float x0 = element->GetXForPosition(512) + element->margin;
    PRect r = element->PhrasePosition_GuitarTab(used.get());
    EXPECT_EQ(r.left, x0 - 20);
    EXPECT_EQ(r.right, x0 + 256);
    EXPECT_EQ(r.top, y(3) - 25);
    EXPECT_EQ(r.bottom, y(1) + 25);
    const PRect viaMode = element->PhrasePosition(used.get());
    EXPECT_EQ(viaMode.left, r.left);
    EXPECT_EQ(viaMode.bottom, r.bottom);

    // No notes: the whole tab and one string more; notes without strings:
    // the start values 120 and 0, an upside-down box.
    auto empty = Phrase(0, 256, {});
    r = element->PhrasePosition_GuitarTab(empty.get());
    EXPECT_EQ(r.top, y(6) - 25);
    EXPECT_EQ(r.bottom, y(0) + 25);
    auto stringless = Phrase(0, 256, {TabNote(0, 64, -1, -1, 60, false)});
    r = element->PhrasePosition_GuitarTab(stringless.get());
    EXPECT_EQ(r.top, y(0) - 25);
    EXPECT_EQ(r.bottom, y(120) + 25);
    r = element->PhrasePosition_GuitarTab(nullptr);
    EXPECT_TRUE(r.left == 0 && r.top == 0 && r.right == 0 && r.bottom == 0);

    // A note at song tick 768, 256 long, on string 2: circle half size 20.
    PhraseNoteEvent& note = used->renderedNotes.EventAt(0);
    note.start = 256;
    note.guitarPosition.string = 2;
    float l, t, rr, b, cx, cy;
    element->NotePosition_GuitarTab(used.get(), &note, &l, &t, &rr, &b, &cx, &cy);
    EXPECT_EQ(cx, left + 192);
    EXPECT_EQ(cy, y(2));
    EXPECT_EQ(l, cx - 20);
    EXPECT_EQ(rr, cx + 64);
    EXPECT_EQ(t, cy - 20);
    EXPECT_EQ(b, cy + 20);

    // Spacing 2: no circle half size; a note of no length is still 1 wide.
    auto tiny = Element(100, 14);
    PhraseNoteEvent zero = TabNote(0, 0, 0, 0, 40, false);
    tiny->NotePosition_GuitarTab(used.get(), &zero, &l, &t, &rr, &b, nullptr, nullptr);
    EXPECT_EQ(rr, l + 1);
}

// Lines in their colours; a fret circle around a playable note; nothing for
// a note of fret -1 or a phrase outside the visible range; no lines without
// strings.
TEST(PhraseEditorGuitarTab, DrawingLinesNotesAndSkips)
{
    petest::UseFontsAndColours();
    UIGuitarTabView_string_color = kLine;
    auto element = Element(100);
    auto shown = Phrase(0, 2048, {TabNote(256, 256, 2, 5, 55, false),
                                  TabNote(1024, 256, 4, -1, 60, false)});
    auto later = Phrase(8192, 512, {TabNote(0, 256, 3, 7, 62, false)});
    element->phrase_list.AddItem(shown.get());
    element->phrase_list.AddItem(later.get());
    element->visible_end = 4096;
    auto bitmap = petest::Canvas(1000, 350, kBack);
    element->RenderGuitarTab(bitmap.get());

    const int emptyX = 900;
    for (int s = 0; s < 6; s++)
    {
        const int y = int(element->GuitarStringY(s));
        EXPECT_EQ(bitmap->GetPixel(emptyX, y), element->GuitarStringLineColor(5 - s, 6)) << s;
        EXPECT_EQ(bitmap->GetPixel(emptyX, y + 1), kBack) << s;
    }
    auto foreign = [&](int x0, int y0, int x1, int y1) {
        int count = 0;
        for (int y = y0; y < y1; y++)
            for (int x = x0; x < x1; x++)
            {
                const uint32_t p = bitmap->GetPixel(x, y);
                count += p != kBack && p != bitmap->GetPixel(emptyX, y) ? 1 : 0;
            }
        return count;
    };
    const int left = int(EditorLeft(*element));
    const int cy2 = int(element->GuitarStringY(2)), cy4 = int(element->GuitarStringY(4));
    EXPECT_GT(foreign(left + 64 - 20, cy2 - 20, left + 64 + 20, cy2 + 20), 100);
    EXPECT_EQ(foreign(left + 256 - 25, cy4 - 25, left + 256 + 25, cy4 + 25), 0);
    EXPECT_EQ(foreign(left + 2048 / 4 + 30, 0, 1000, 350), 0); // the later phrase

    // No strings: nothing at all.
    guitar_setup none = Tuning({});
    element->SetGuitarSetup(none);
    auto blank = petest::Canvas(1000, 350, kBack);
    element->RenderGuitarTab(blank.get());
    EXPECT_EQ(petest::CountOther(*blank, 0, 0, 1000, 350, kBack), 0);
    element->phrase_list.MakeEmpty();
    UIGuitarTabView_string_color = 0;
}

// Fret numbers are laid out once and kept: after a draw at another spacing
// (another label font) and with a note newly selected (another colour), the
// picture equals that of an element drawing the same notes for the first
// time.
TEST(PhraseEditorGuitarTab, FretNumbersFollowSpacingAndColour)
{
    petest::UseFontsAndColours();
    UIGuitarTabView_string_color = kLine;
    // Earlier tests may leave the engine without fonts.
    PFontEngine::Default()->LoadAvailableFonts(PString(""));
    PFontEngine::Default()->AssignFontForFunction("system", PString("Roboto"));
    // Selected fret numbers are white: the plain ones must not be.
    UIColorManager* colours = UIColorManager::Default();
    const uint32_t plainFret = colours->GetRGBColor(0x2E0000u);
    colours->SetRGBColor(0x2E0000u, 0xFF3060C0u);
    auto phrase = Phrase(0, 4096, {TabNote(0, 256, 0, 0, 40, false), TabNote(512, 256, 2, 5, 55, false),
                                   TabNote(1024, 256, 5, 12, 76, false),
                                   TabNote(1536, 256, 3, 127, 60, false)});
    auto draw = [&](PhraseEditorElement2& element, float height) {
        auto bitmap = petest::Canvas(1000, int(height), kBack);
        element.RenderGuitarTab(bitmap.get());
        return bitmap;
    };
    auto same = [](const PBufferWindow& a, const PBufferWindow& b) {
        for (int y = 0; y < a.height; y++)
            for (int x = 0; x < a.width; x++)
                if (a.GetPixel(x, y) != b.GetPixel(x, y))
                    return false;
        return a.width == b.width && a.height == b.height;
    };
    auto kept = Element(100);
    kept->phrase_list.AddItem(phrase.get());
    const auto at350 = draw(*kept, 350);
    ASSERT_NE(kept->guitar_label_text->Font(), nullptr);
    EXPECT_GT(petest::CountOther(*at350, 0, 0, 1000, 350, kBack), 0);

    for (float height : {400.0f, 350.0f})
    {
        SCOPED_TRACE(height);
        kept->SetFrame(PRect(0, 0, 1000, height));
        const auto again = draw(*kept, height);
        auto fresh = Element(100, height);
        fresh->phrase_list.AddItem(phrase.get());
        EXPECT_TRUE(same(*again, *draw(*fresh, height)));
        fresh->phrase_list.MakeEmpty();
    }
    EXPECT_TRUE(same(*at350, *draw(*kept, 350)));

    phrase->renderedNotes.EventAt(1).flags |= kNoteSelected;
    const auto selected = draw(*kept, 350);
    EXPECT_FALSE(same(*selected, *at350));
    auto fresh = Element(100);
    fresh->phrase_list.AddItem(phrase.get());
    EXPECT_TRUE(same(*selected, *draw(*fresh, 350)));
    fresh->phrase_list.MakeEmpty();
    kept->phrase_list.MakeEmpty();
    colours->SetRGBColor(0x2E0000u, plainFret);
    UIGuitarTabView_string_color = 0;
}

// Drawing skips notes outside the clip and blends circles cut by it over
// their visible part: a clipped drawing equals the whole one inside the
// clip and leaves everything else alone, for clips through circles, bars,
// labels and the frame's edge, one with fractional edges, and a band view
// whose origin is not the canvas's.
TEST(PhraseEditorGuitarTab, ClippedDrawingEqualsTheWholeOneInsideTheClip)
{
    petest::UseFontsAndColours();
    PFontEngine::Default()->LoadAvailableFonts(PString(""));
    PFontEngine::Default()->AssignFontForFunction("system", PString("Roboto"));
    UIGuitarTabView_string_color = kLine;
    auto element = Element(100);
    // Strings 50 apart from y 50; circles 50 wide, labels about 30 high.
    auto phrase = Phrase(0, 16384, {TabNote(0, 256, 0, 0, 40, false),
                                    TabNote(1024, 2048, 5, 127, 91, false),
                                    TabNote(1100, 256, 4, 12, 71, true),
                                    TabNote(4096, 512, 2, 7, 57, false),
                                    TabNote(4300, 256, 3, 10, 65, false),
                                    TabNote(15360, 1024, 1, 3, 48, false)});
    element->phrase_list.AddItem(phrase.get());
    auto whole = petest::Canvas(1000, 350, kBack);
    element->RenderGuitarTab(whole.get());
    const int left = int(EditorLeft(*element));
    const int y5 = int(element->GuitarStringY(5)), y2 = int(element->GuitarStringY(2));
    ASSERT_GT(petest::CountOther(*whole, left + 256 - 20, y5 - 20, left + 256 + 20, y5 + 20, kBack), 100);

    const PRect clips[] = {
        PRect(0, float(y5 - 3), 1000, float(y5 + 9)),        // through the top circles' middles
        PRect(0, float(y5 + 20), 1000, float(y5 + 40)),      // their lower rims, no line
        PRect(float(left + 256 + 5), 0, float(left + 300), 350), // the right of the long note's circle
        PRect(float(left + 1024 + 3), float(y2 - 30), float(left + 1024 + 7), float(y2 + 30)),
        PRect(0, 0, 12, 350),                                // circles cut by the frame's left edge
        PRect(float(left) + 10.5f, float(y2) - 13.25f, float(left) + 600.5f, float(y2) + 2.75f),
        PRect(0, float(y5 + 25), 1000, float(y5 + 25)),      // empty
    };
    for (const PRect& clip : clips)
    {
        SCOPED_TRACE(testing::Message() << clip.left << " " << clip.top << " " << clip.right << " "
                                        << clip.bottom);
        auto part = petest::Canvas(1000, 350, kBack);
        part->clip = clip;
        element->RenderGuitarTab(part.get());
        int wrong = 0;
        for (int y = 0; y < 350; y++)
            for (int x = 0; x < 1000; x++)
            {
                const bool inside = float(x) >= clip.left && float(x + 1) <= clip.right &&
                                    float(y) >= clip.top && float(y + 1) <= clip.bottom;
                const bool outside = float(x + 1) <= clip.left || float(x) >= clip.right ||
                                     float(y + 1) <= clip.top || float(y) >= clip.bottom;
                if ((inside && part->GetPixel(x, y) != whole->GetPixel(x, y)) ||
                    (outside && part->GetPixel(x, y) != kBack))
                    wrong++;
            }
        EXPECT_EQ(wrong, 0);
    }

    // A band 60 rows high at y 20 of the canvas, its own clip a little smaller.
    auto canvas = petest::Canvas(1000, 350, kBack);
    PBufferWindow band(PRect(0, 20, 1000, 80), 4, canvas->pixels + size_t(20) * 1000 * 4);
    band.clip = PRect(0, 25, 1000, 78);
    element->RenderGuitarTab(&band);
    int wrong = 0;
    for (int y = 0; y < 350; y++)
        for (int x = 0; x < 1000; x++)
            if (canvas->GetPixel(x, y) != (y >= 25 && y < 78 ? whole->GetPixel(x, y) : kBack))
                wrong++;
    EXPECT_EQ(wrong, 0);
    element->phrase_list.MakeEmpty();
    UIGuitarTabView_string_color = 0;
}

// The nearest circle centre among the notes under the point wins; the tail
// is what lies outside the circle's square; a note without string is
// tested one row below the lowest line; a miss leaves the outputs alone.
TEST(PhraseEditorGuitarTab, NoteHitTest)
{
    auto element = Element(101);
    auto phrase = Phrase(0, 4096, {TabNote(0, 256, 2, 5, 55, false), TabNote(64, 256, 2, 7, 57, false),
                                   TabNote(1024, 256, -1, -1, 60, false)});
    element->phrase_list.AddItem(phrase.get());
    const float a = EditorLeft(*element), b = a + 16, cy = element->GuitarStringY(2);
    struct Row
    {
        const char* name;
        float x, y;
        bool hit;
        int index;
        bool tail;
    } rows[] = {
        {"first centre", a, cy, true, 0, false},
        {"nearer the second", a + 10, cy, true, 1, false},
        {"tail of the second", b + 30, cy + 5, true, 1, true},
        {"left edge of the circle", a - 20, cy, true, 0, false},
        {"left of it", a - 21, cy, false, -7, false},
        {"below the square", a, cy + 20, false, -7, false},
        {"stringless note", a + 256 + 30, element->GuitarStringY(-1) - 10, true, 2, true},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        PhraseInstance* found = nullptr;
        int index = -7;
        bool tail = false;
        EXPECT_EQ(element->FindPhraseNote_GuitarTab(PPoint(row.x, row.y), &found, &index, &tail),
                  row.hit);
        EXPECT_EQ(index, row.index);
        EXPECT_EQ(tail, row.tail);
        EXPECT_EQ(found, row.hit ? phrase.get() : nullptr);
    }
    element->phrase_list.MakeEmpty();
}

// Two phrase boxes under the point: the one with the nearest-scoring note
// wins, whatever their order; an excluded phrase is not scanned.
TEST(PhraseEditorGuitarTab, NearestPhraseScoring)
{
    auto element = Element(101);
    auto first = Phrase(0, 2048, {TabNote(0, 2048, 0, 0, 40, false), TabNote(0, 2048, 4, 0, 59, false)});
    auto second = Phrase(0, 2048, {TabNote(0, 2048, 1, 0, 45, false), TabNote(0, 2048, 3, 0, 55, false)});
    element->phrase_list.AddItem(first.get());
    element->phrase_list.AddItem(second.get());
    const PPoint at(EditorLeft(*element) + 200, element->GuitarStringY(3));
    PhraseInstance* found = nullptr;
    EXPECT_TRUE(element->FindNearestPhrase_GuitarTab(at, &found, false, nullptr));
    EXPECT_EQ(found, second.get());
    EXPECT_TRUE(element->FindNearestPhrase_GuitarTab(at, &found, false, second.get()));
    EXPECT_EQ(found, first.get());
    found = nullptr;
    EXPECT_FALSE(element->FindNearestPhrase_GuitarTab(PPoint(990, 5), &found, false, nullptr));
    EXPECT_EQ(found, nullptr);
    element->phrase_list.MakeEmpty();
}

// The latest fret at or before, the earliest at or after; the first found of
// equal positions; frets of -1 never count; fixed notes give none.
TEST(PhraseEditorGuitarTab, NeighbouringFrets)
{
    auto element = Element(101);
    auto phrase = Phrase(0, 4096, {TabNote(0, 64, 2, 3, 53, false), TabNote(512, 64, 2, 5, 55, false),
                                   TabNote(512, 64, 2, 7, 57, false), TabNote(1024, 64, 2, -1, 60, false),
                                   TabNote(256, 64, 3, 9, 64, false)});
    element->phrase_list.AddItem(phrase.get());
    struct Row
    {
        int position, string, before, after;
    } rows[] = {{600, 2, 5, -1}, {512, 2, 5, 5}, {-1, 2, -1, 3}, {100, 2, 3, 5},
                {2000, 2, 5, -1}, {300, 3, 9, -1}, {0, 4, -1, -1}};
    for (const Row& row : rows)
    {
        EXPECT_EQ(element->GetLastFretOnStringBefore(row.position, (signed char)row.string), row.before)
            << row.position << " on " << row.string;
        EXPECT_EQ(element->GetNextFretOnStringAfter(row.position, (signed char)row.string), row.after)
            << row.position << " on " << row.string;
    }
    element->edit_flags |= PE_NOTES_FIXED;
    EXPECT_EQ(element->GetLastFretOnStringBefore(600, 2), -1);
    element->phrase_list.MakeEmpty();
}

namespace
{
// An editor object's headless window holding an element as above in mode
// 101, snap 64, with a guitar track (its working notes are edited) holding
// one phrase over [0, 4096).
class TabRig
{
public:
    TabRig()
    {
        std::filesystem::create_directories(m_home.Path() + "/Documents/Cantivo/Settings");
        app = new PApplication(PApplication::kSignature, false);
        unit = new CantivoPluginUnit(app);
        editor = new CantivoEditor(unit, unit->SongPlayerOwner(), nullptr, nullptr);
        editor->BuildEditorWindow();
        window = editor->Window();
        backend = dynamic_cast<UIHeadlessBackend*>(static_cast<UIWindowVisage*>(window)->Backend());
        backend->UseVirtualClock(1000000);
        if (window->RootElement() == nullptr)
            window->SetRootElement(new UIElement(VERTICAL, nullptr, 0.0f, 0.0f), false, true,
                                   false);
        element = new PhraseEditorElement2(nullptr, 0, 101);
        window->RootElement()->AddElement(element);
        element->SetFrame(PRect(0, 0, 1000, 350));
        element->SetStartEndTime(0, 16384);
        element->one_beat_width = 64.0f;
        element->SetSnap(64);
        element->current_scale.SetToCMajor();
        // One C major chord over the song: phrases need a fragment.
        SongFragment* root = song.TopFragment();
        root->scale.SetToCMajor();
        root->tempo = 120.0f;
        auto* part = new SongFragment();
        root->AddChild(part);
        auto* line = new SongFragment();
        part->AddChild(line);
        auto* chord = new SongFragment();
        chord->length = 65536;
        chord->chord.SetTo("Major", 0, 4, 7);
        line->AddChild(chord);
        song.MakeStructureDirty();
        song.Consolidate();
        track = new Track(kTrackInstrument, 1, nullptr, &song, false);
        track->guitarNotes = true;
        song.AddTrack(track);
        phrase = new PhraseInstance(nullptr);
        phrase->length = 4096;
        phrase->def.length = 4096;
        phrase->editingNotes.MakeEmpty(4096);
        EXPECT_TRUE(track->AddPhrase(phrase, 0));
        element->AddTrack(track);
        element->SetupGuitarTabLayout();
    }
    ~TabRig()
    {
        window->RootElement()->RemoveElement(element); // deletes it
        delete editor;
        unit->Release();
        delete app;
    }

    PhraseNoteEvent& Add(int start, int string, int fret, bool selected = true)
    {
        const int pitch = kStandard[size_t(string)] + fret;
        PhraseNoteEvent note = TabNote(start, 128, string, fret, pitch, selected);
        return phrase->editingNotes.EventAt(phrase->editingNotes.InsertEvent(&note, false));
    }
    PhraseNoteEvent& Note(int i) { return phrase->editingNotes.EventAt(i); }
    float X(int ticks) { return element->GetXForPosition(ticks); }
    float Y(int string) { return element->GuitarStringY(string); }
    std::vector<int> Strings()
    {
        std::vector<int> out;
        for (int i = 0; i < phrase->editingNotes.CountEvents(); i++)
            out.push_back(Note(i).guitarPosition.string);
        return out;
    }

    void Script(PPoint at, const std::vector<PPoint>& moves)
    {
        int64_t t = backend->Now() + 5000;
        std::vector<UIPointerEvent> script;
        PPoint last = at;
        for (const PPoint& p : moves)
        {
            script.push_back({t, p, 1u, kDrag});
            last = p;
            t += 10000;
        }
        script.push_back({t, last, 0u, kUp});
        backend->SetMouse(at, at, 1u);
        backend->ScriptPointer(script);
    }

    PApplication* app = nullptr;
    CantivoPluginUnit* unit = nullptr;
    CantivoEditor* editor = nullptr;
    UIWindowBase* window = nullptr;
    UIHeadlessBackend* backend = nullptr;
    PhraseEditorElement2* element = nullptr;
    Song song;
    Track* track = nullptr;
    PhraseInstance* phrase = nullptr;

private:
    cantivo_test::TempHome m_home;
};
} // namespace

// Up and down by fret; past the open string onto the next string down,
// past the to fret onto the next string up; at both ends nothing changes.
TEST(PhraseEditorGuitarTab, WheelSteps)
{
    struct Row
    {
        const char* name;
        int string, fret;
        float delta;
        int newString, newFret, newPitch;
    } rows[] = {
        {"up a fret", 2, 5, 1, 2, 6, 56},
        {"down a fret", 2, 5, -1, 2, 4, 54},
        {"below the open string", 2, 0, -1, 1, 4, 49},
        {"above the to fret", 4, 23, 1, 5, 19, 83},
        {"lowest open string", 0, 0, -1, 0, 0, 40},
        {"top string at the to fret", 5, 23, 1, 5, 23, 87},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        TabRig rig;
        PhraseNoteEvent& note = rig.Add(0, row.string, row.fret);
        const PPoint at(rig.X(0), rig.Y(row.string));
        EXPECT_TRUE(rig.element->GuitarTab_NoteEditing_HandleMouseWheel(at, row.delta, 0));
        EXPECT_EQ(note.guitarPosition.string, row.newString);
        EXPECT_EQ(note.guitarPosition.fret, row.newFret);
        EXPECT_EQ(note.renderedNote, row.newPitch);
        EXPECT_EQ(note.semitoneOffset, row.newPitch - (kStandard[size_t(row.string)] + row.fret));
    }

    TabRig rig;
    PhraseNoteEvent& note = rig.Add(0, 2, 5, false);
    const PPoint at(rig.X(0), rig.Y(2));
    // Over a note with nothing selected: over a note, nothing changes.
    EXPECT_TRUE(rig.element->GuitarTab_NoteEditing_HandleMouseWheel(at, 1, 0));
    EXPECT_EQ(note.guitarPosition.fret, 5);
    note.flags |= kNoteSelected;
    EXPECT_FALSE(rig.element->GuitarTab_NoteEditing_HandleMouseWheel(PPoint(900, 10), 1, 0));
    EXPECT_EQ(note.guitarPosition.fret, 5);
    // The element's wheel selects the note under the pointer and steps it.
    note.flags &= ~kNoteSelected;
    rig.element->MouseWheel(at, -1, 0);
    EXPECT_EQ(note.guitarPosition.fret, 4);
    EXPECT_TRUE(note.IsSelected());
    // An audio track first: the wheel is not the tab's.
    rig.track->trackType = TrackType(3);
    EXPECT_FALSE(rig.element->GuitarTab_NoteEditing_HandleMouseWheel(at, 1, 0));
    EXPECT_EQ(note.guitarPosition.fret, 4);
}

// Mode 101 selects the notes on the strings the box spans; mode 100 keeps
// the piano roll's rows (pitch 45 alone lies in rows 40 to 45).
TEST(PhraseEditorGuitarTab, RubberBoxByStringsAndRows)
{
    TabRig rig;
    rig.Add(0, 0, 10, false);  // 50
    rig.Add(256, 1, 0, false); // 45
    rig.Add(512, 2, 0, false);
    rig.Add(768, 4, 0, false);
    auto box = [&](float yFrom, float yTo) {
        rig.element->rubber_box_anchor_x = 0;
        rig.element->rubber_box_anchor_y = yFrom;
        rig.element->rubber_box_current_x = 990;
        rig.element->rubber_box_current_y = yTo;
        PhraseEditorElement2::rubberbox_callback_noteedit(rig.element, 1, 0, yFrom, 990, yTo);
        std::vector<bool> out;
        for (int i = 0; i < 4; i++)
            out.push_back(rig.Note(i).IsSelected());
        return out;
    };
    EXPECT_EQ(box(rig.Y(0) + 20, rig.Y(1)), (std::vector<bool>{true, true, false, false}));
    EXPECT_EQ(box(5, rig.Y(2)), (std::vector<bool>{false, false, true, true})); // above the top line
    EXPECT_EQ(box(rig.Y(3), rig.Y(3)), (std::vector<bool>{false, false, false, false}));

    rig.element->edit_mode = 100; // the rendered list, by rows
    rig.element->lowest_note = 40;
    rig.element->one_note_height = 10;
    rig.phrase->renderedNotes.MakeEmpty(4096);
    for (int i = 0; i < 4; i++)
        rig.phrase->renderedNotes.InsertEvent(&rig.Note(i), false);
    rig.element->rubber_box_anchor_y = 349;
    rig.element->rubber_box_current_y = 300;
    PhraseEditorElement2::rubberbox_callback_noteedit(rig.element, 1, 0, 349, 990, 300);
    std::vector<bool> rows;
    for (int i = 0; i < 4; i++)
        rows.push_back(rig.phrase->renderedNotes.EventAt(i).IsSelected());
    EXPECT_EQ(rows, (std::vector<bool>{false, true, false, false}));
}

// Time moves by the snap from the start; strings change only once the
// pointer left the clicked string, keeping each pitch; notes that would
// leave the neck (or sit below their new open string) stay where they are.
TEST(PhraseEditorGuitarTab, MoveLoop)
{
    TabRig rig;
    rig.Add(0, 2, 5);    // 55, clicked
    rig.Add(256, 0, 3);  // 43
    rig.Add(512, 4, 0, false);
    const PPoint at(rig.X(0), rig.Y(2));

    rig.Script(at, {PPoint(at.x + 10, at.y + 20), PPoint(at.x + 16, at.y - 20)});
    EXPECT_TRUE(rig.element->GuitarTab_NoteMoveLoop(rig.phrase, 0, at, true));
    EXPECT_EQ(rig.Note(0).start, 64);
    EXPECT_EQ(rig.Note(1).start, 320);
    EXPECT_EQ(rig.Strings(), (std::vector<int>{2, 0, 4}));
    ASSERT_EQ(rig.element->positions_after_edit.CountItems(), 2);
    EXPECT_EQ(rig.element->positions_before_edit.ItemAt(1), 256);
    EXPECT_EQ(rig.element->positions_after_edit.ItemAt(1), 320);

    // One string up: 55 becomes string 3 fret 0; 43 cannot sound on string 1.
    const PPoint back(rig.X(64), rig.Y(2));
    rig.Script(back, {PPoint(back.x, rig.Y(3))});
    EXPECT_TRUE(rig.element->GuitarTab_NoteMoveLoop(rig.phrase, 0, back, true));
    EXPECT_EQ(rig.Strings(), (std::vector<int>{3, 0, 4}));
    EXPECT_EQ(rig.Note(0).guitarPosition.fret, 0);
    EXPECT_EQ(rig.Note(0).renderedNote, 55);
    EXPECT_EQ(rig.Note(0).flags & 0x2000000u, 0x2000000u);
    EXPECT_EQ(rig.Note(1).guitarPosition.fret, 3);

    // Two strings down from string 3: the low note would leave the neck.
    const PPoint from(rig.X(64), rig.Y(3));
    rig.Script(from, {PPoint(from.x, rig.Y(1))});
    rig.element->GuitarTab_NoteMoveLoop(rig.phrase, 0, from, true);
    EXPECT_EQ(rig.Strings(), (std::vector<int>{1, 0, 4}));
    EXPECT_EQ(rig.Note(0).guitarPosition.fret, 10);

    // Away and back: everything recomputed from the start of the drag.
    const PPoint again(rig.X(64), rig.Y(1));
    rig.Script(again, {PPoint(again.x + 32, rig.Y(4)), again});
    rig.element->GuitarTab_NoteMoveLoop(rig.phrase, 0, again, true);
    EXPECT_EQ(rig.Strings(), (std::vector<int>{1, 0, 4}));
    EXPECT_EQ(rig.Note(0).start, 64);

    // Off every string, or never moved: nothing moves.
    rig.Script(again, {PPoint(again.x + 40, 349)});
    EXPECT_FALSE(rig.element->GuitarTab_NoteMoveLoop(rig.phrase, 0, again, true));
    EXPECT_EQ(rig.Note(0).start, 64);
}

// On a guitar track the render fingers the notes again around the one the
// drag placed: the tab shows that fingering at once, so it equals what plays.
TEST(PhraseEditorGuitarTab, GuitarTrackShowsTheRenderedFingeringAfterADrag)
{
    TabRig rig;
    rig.track->SetTrackType(kTrackGuitar);
    rig.Add(0, 2, 5, false);   // 55, dragged one string up
    rig.Add(512, 0, 20, false); // 60, at a place the search would not choose
    const PPoint at(rig.X(0), rig.Y(2));
    rig.Script(at, {PPoint(at.x, rig.Y(3))});
    rig.element->MouseDown(at, 1, 1, 0);
    EXPECT_EQ(rig.Note(0).guitarPosition.string, 3);
    EXPECT_EQ(rig.Note(0).guitarPosition.fret, 0);
    EXPECT_EQ(rig.Note(0).flags & 0x2000000u, 0x2000000u);

    rig.track->ConvertPhrasesToGuitar(false);
    ASSERT_EQ(rig.phrase->renderedNotes.CountEvents(), 2);
    for (int i = 0; i < 2; i++)
    {
        const PhraseNoteEvent& played = rig.phrase->renderedNotes.EventAt(i);
        const PhraseNoteEvent& shown = rig.Note(i);
        SCOPED_TRACE(shown.start);
        EXPECT_EQ(played.start, shown.start);
        EXPECT_EQ(played.renderedNote, shown.renderedNote);
        EXPECT_EQ(played.guitarPosition.string, shown.guitarPosition.string);
        EXPECT_EQ(played.guitarPosition.fret, shown.guitarPosition.fret);
    }
    EXPECT_FALSE(rig.Note(1).guitarPosition.string == 0 && rig.Note(1).guitarPosition.fret == 20);
}

// A "New" phrase (relative mode 6) when nothing is in focus; the note is
// absolute, open string plus fret, one snap long (one tick with Shift);
// strings and frets outside the set-up create nothing.
TEST(PhraseEditorGuitarTab, Creation)
{
    TabRig rig;
    rig.track->RemovePhrase(rig.phrase, true, false);
    rig.element->phrase_in_focus = nullptr;
    rig.element->NoteEditing_CreateNewNote_GuitarTab(700, 1, 3, false, true, false, false, PPoint(), 0);
    PhraseInstance* made = rig.element->phrase_in_focus;
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetTrack(), rig.track);
    EXPECT_EQ(made->Position(), 512);
    EXPECT_EQ(made->relativeMode, 6);
    ASSERT_EQ(made->editingNotes.CountEvents(), 1);
    const PhraseNoteEvent& note = made->editingNotes.EventAt(0);
    EXPECT_EQ(note.start, 188);
    EXPECT_EQ(note.length, 64);
    EXPECT_EQ(note.flags, 0x2004010u | kNoteSelected);
    EXPECT_EQ(note.renderedNote, 48);
    EXPECT_EQ(note.noteValue, 48);
    EXPECT_EQ(note.guitarPosition.string, 1);
    EXPECT_EQ(note.guitarPosition.fret, 3);

    {
        Modifiers shift(kModifierShift);
        rig.element->NoteEditing_CreateNewNote_GuitarTab(760, 2, 0, false, true, false, false, PPoint(), 0);
    }
    ASSERT_EQ(made->editingNotes.CountEvents(), 2);
    EXPECT_EQ(made->editingNotes.EventAt(1).length, 1);
    EXPECT_EQ(made->editingNotes.CountSelectedNotes(), 1);

    for (auto [string, fret] : {std::pair{-1, 0}, {6, 0}, {0, -1}, {0, 127}, {12, 3}})
        rig.element->NoteEditing_CreateNewNote_GuitarTab(800, (signed char)string, (signed char)fret,
                                                         false, true, false, false, PPoint(), 0);
    EXPECT_EQ(made->editingNotes.CountEvents(), 2);
    EXPECT_EQ(rig.track->CountPhrases(), 1);
}

// A press on a note drags it; on an empty spot of a string it creates a note
// with the fret of the string's previous note; the press of a track that
// does not render its guitar part edits nothing.
TEST(PhraseEditorGuitarTab, PressPaths)
{
    TabRig rig;
    rig.Add(0, 2, 7, false);
    rig.element->phrase_in_focus = rig.phrase;
    const PPoint empty(rig.X(1024) + 3, rig.Y(2) + 10);
    rig.Script(empty, {});
    rig.element->MouseDown(empty, 1, 1, 0);
    ASSERT_EQ(rig.phrase->editingNotes.CountEvents(), 2);
    EXPECT_EQ(rig.Note(1).start, 1024);
    EXPECT_EQ(rig.Note(1).guitarPosition.fret, 7);
    EXPECT_EQ(rig.Note(1).renderedNote, 57);
    EXPECT_FALSE(rig.Note(0).IsSelected());

    const PPoint note(rig.X(0), rig.Y(2));
    rig.Script(note, {PPoint(note.x + 16, note.y)});
    rig.element->MouseDown(note, 1, 1, 0);
    EXPECT_EQ(rig.Note(0).start, 64);
    EXPECT_TRUE(rig.Note(0).IsSelected());

    rig.track->guitarNotes = false;
    rig.Script(empty, {});
    rig.element->MouseDown(empty, 1, 1, 0);
    EXPECT_EQ(rig.phrase->editingNotes.CountEvents(), 2);
}

// Without a window every edit is refused; out-of-range bytes change nothing.
TEST(PhraseEditorGuitarTab, NoWindowOrBadInput)
{
    auto element = Element(101);
    auto phrase = Phrase(0, 4096, {TabNote(0, 256, 2, 5, 55, true)});
    element->phrase_list.AddItem(phrase.get());
    const PPoint at(EditorLeft(*element), element->GuitarStringY(2));
    EXPECT_FALSE(element->GuitarTab_NoteEditing_HandleMouseWheel(at, 1, 0));
    EXPECT_FALSE(element->GuitarTab_NoteMoveLoop(phrase.get(), 0, at, true));
    EXPECT_FALSE(element->GuitarTab_HandleLeftClick(at));
    element->NoteEditing_CreateNewNote_GuitarTab(0, 2, 3, false, true, false, true, at, 0);
    element->RubberBoxCallback_NoteEdit_GuitarTab(0, 0, 0, 0, 0);
    EXPECT_EQ(phrase->renderedNotes.CountEvents(), 1);
    EXPECT_EQ(phrase->renderedNotes.EventAt(0).guitarPosition.fret, 5);
    EXPECT_EQ(element->GetLastFretOnStringBefore(100, -1), -1);
    EXPECT_EQ(element->GetNextFretOnStringAfter(0, (signed char)255), -1);
    EXPECT_FALSE(element->FindPhraseNote_GuitarTab(PPoint(NAN, 0), nullptr, nullptr, nullptr));
    element->phrase_list.MakeEmpty();

    // Bad set-ups read as 0..12 strings.
    guitar_setup bad = Tuning(kStandard);
    for (int count : {-1, 13, 127})
    {
        bad.string_count = (signed char)count;
        element->SetGuitarSetup(bad);
        element->SetupGuitarTabLayout();
        EXPECT_EQ(element->GuitarStringCount(), count < 0 ? 0 : 12);
    }
}

// The move label names the pitch the string and fret sound through the
// track's set-up (the element's for a phrase on no track), the string
// counted from 1; in scale by the element's scale, or by the scale region
// under the pointer when there are regions.
TEST(PhraseEditorGuitarTab, MoveLabel)
{
    TabRig rig;
    rig.track->guitarSetup.notes[0] = 38; // drop D on the track
    guitar_setup own = Tuning({28, 33, 38, 43});
    rig.element->SetGuitarSetup(own);
    PhraseInstance loose(nullptr);
    struct Row
    {
        const char* name;
        PhraseInstance* phrase;
        int string, fret;
        const char* text;
        bool in;
    } rows[] = {
        {"track set-up", rig.phrase, 2, 5, "G3 string:3 fret:5", true},
        {"out of scale", rig.phrase, 2, 6, "G\xE2\x99\xAF" "3 string:3 fret:6", false},
        {"drop D string", rig.phrase, 0, 0, "D2 string:1 fret:0", true},
        {"no fret reads 0", rig.phrase, 0, -1, "D2 string:1 fret:-1", true},
        {"phrase on no track", &loose, 0, 1, "F1 string:1 fret:1", true},
    };
    char text[128];
    for (const Row& row : rows)
    {
        EXPECT_EQ(rig.element->GuitarTabMoveLabel(row.phrase, row.string, row.fret, 100, text,
                                                  sizeof(text)),
                  row.in)
            << row.name;
        EXPECT_STREQ(text, row.text) << row.name;
    }
    // A scale region under the pointer decides: C minor holds G#.
    Scale minor;
    minor.SetTo(0, true);
    rig.element->AddScaleRegion(0, 1024, &minor);
    EXPECT_TRUE(rig.element->GuitarTabMoveLabel(rig.phrase, 2, 6, rig.X(100), text, sizeof(text)));
    EXPECT_FALSE(rig.element->GuitarTabMoveLabel(rig.phrase, 2, 6, rig.X(2000), text, sizeof(text)));
}
