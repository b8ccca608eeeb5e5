// Drawing the notes of a phrase, one phrase's header and waveform, and the
// counterpoint envelope, into real bitmaps. Note bars, lines, diamonds, the
// rest bar and the envelope's geometry are checked pixel for pixel against
// tests/App/PhraseEditorElement2/data/note_pixels.py, written from the
// drawing rules independently of this code.
#include "PhraseEditorBeatMarkers.h"
#include "PhraseEditorElement2.h"

#include "CantivoEditor.h"
#include "ImageCopiers.h"
#include "Instrument.h"
#include "PBufferWindow.h"
#include "PColorSpace.h"
#include "PFontEngine.h"
#include "PRasterFill.h"
#include "PRasterLines.h"
#include "PText2.h"
#include "PhraseController.h"
#include "PhraseInstance.h"
#include "PhraseNoteEvent.h"
#include "SanitizerAllocationCounting.h"
#include "Song.h"
#include "SongFragment.h"
#include "TestSupport.h"
#include "Track.h"
#include "UIColorManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <memory>
#include <sstream>
#include <vector>

using cantivo_test::TempDir;

namespace
{

// One size serves the element's frame, the test bitmaps and the "canvas" line sent to the script.
// They have to agree, because FirstDifference compares pixel counts before it compares pixels.
constexpr int kWidth = 320;
constexpr int kHeight = 200;

// Sets a process-wide value for the scope and restores it.
template <typename T> class ScopedValue
{
public:
    // The initialiser list saves the old value before the body overwrites it. The destructor puts
    // it back on any exit from the scope, including the early return of a failed ASSERT, so one
    // case cannot change the settings of the next.
    ScopedValue(T& target, T value) : m_target(target), m_old(target) { target = value; }
    ~ScopedValue() { m_target = m_old; }

private:
    // Held by reference, so the target has to outlive the scope object.
    T& m_target;
    T m_old;
};

// Returns a copy, so the result stays valid when the same bitmap is reset and drawn again, as
// LabelPixels does.
std::vector<uint32_t> Pixels(const PBufferWindow& bitmap)
{
    std::vector<uint32_t> out(size_t(bitmap.width) * bitmap.height);
    // Copies width * height * 4 bytes in one run. This relies on bitmaps made with 4 bytes per
    // pixel and rows that follow each other without padding.
    memcpy(out.data(), bitmap.pixels, out.size() * 4);
    return out;
}

// "" when equal, else where and how the first pixel differs.
std::string FirstDifference(const std::vector<uint32_t>& ours, const std::vector<uint32_t>& ref,
                            int width)
{
    // Different sizes are reported instead of indexed. An empty result from a failed script run
    // therefore ends here with a readable message.
    if (ours.size() != ref.size())
        return "size differs";
    for (size_t i = 0; i < ours.size(); i++)
        if (ours[i] != ref[i])
        {
            // The index is turned back into a column and a row: with a width of 320, index 645 is
            // reported as pixel (5, 2).
            char text[128];
            snprintf(text, sizeof(text), "pixel (%d, %d): ours %08X, reference %08X",
                     int(i % width), int(i / width), ours[i], ref[i]);
            return text;
        }
    return "";
}

std::string Hex(uint32_t v)
{
    // "0x", eight digits and the terminator take 11 bytes, so 16 are enough for any 32-bit value.
    char text[16];
    snprintf(text, sizeof(text), "0x%08X", v);
    return text;
}

std::string Num(float v)
{
    // Nine significant digits are enough to restore a float exactly, so the script computes with
    // the same values as the element and not with rounded ones.
    char text[32];
    snprintf(text, sizeof(text), "%.9g", double(v));
    return text;
}

// The font engine with the system fonts, for the element's texts.
class FontEngineScope
{
public:
    // The engine is acquired before Default() is asked for it, and the fonts are loaded before one
    // of them is assigned to the "system" function.
    FontEngineScope()
    {
        PFontEngine::Acquire();
        PFontEngine* engine = PFontEngine::Default();
        engine->LoadAvailableFonts(PString(""));
        engine->AssignFontForFunction("system", PString("Roboto"));
    }
    // Balances the Acquire in the constructor. The fixture declares this object before the
    // element, so the element and its text objects are destroyed while the engine is still held.
    ~FontEngineScope() { PFontEngine::Release(); }
};

// Common setup for the drawing tests: one element, one phrase and one bitmap. NoteCommands
// describes the phrase's notes as text, Reference lets the Python script paint that text, and
// FirstDifference compares the result with the element's own drawing.
class PhraseDrawTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        element.SetFrame(PRect(0, 0, kWidth, kHeight));
        element.view_start = 0;
        element.view_end = 4096;
        element.one_beat_width = 16.0f;
        // Sixteen rows, 48 to 63, of 12 pixels each take 192 of the 200 pixels, so the whole note
        // range fits in the frame.
        element.one_note_height = 12.0f;
        element.lowest_note = 48;
        element.highest_note = 63;
        // The instance and its definition each carry a length. Both are set to the 4096 of the
        // view, so the phrase fills it from start to end.
        phrase.length = 4096;
        phrase.def.length = 4096;
        phrase.position = 0;
        bitmap.clip = PRect(0, 0, kWidth, kHeight);
    }

    // Adds through the element's note list and returns the stored event, not the local copy, so
    // that callers can still change its flags or velocity level before drawing.
    PhraseNoteEvent& AddNote(int start, int length, short note, uint8_t overlap = 0)
    {
        PhraseNoteEvent event(start, length, note, -1);
        event.renderedNote = note;
        event.overlapMarker = overlap;
        element.GetNoteList(&phrase)->AddEvent(event);
        TArray<PhraseNoteEvent>* events = element.GetEvents(&phrase, nullptr);
        // The last item is taken to be the one just added. The callers add notes in rising start
        // order, which keeps this true even for a list ordered by start.
        return events->ItemAt(events->CountItems() - 1);
    }

    // The commands note_pixels.py draws for the notes, in the passes' order.
    std::string NoteCommands(int shape, bool greyed = false)
    {
        // Positions and colours are asked from the element itself through NotePosition and
        // NoteColor2. The comparison therefore checks how a bar is filled and edged at a given
        // place, not where the place is or which colour is chosen.
        std::ostringstream out;
        out << "canvas " << kWidth << " " << kHeight << "\n";
        out << "settings " << Num(element.one_note_height) << " " << shape << " "
            << element.overlap_display_mode << " "
            << ((element.edit_flags & PE_DRUM_MAP) != 0 ? 1 : 0) << "\n";
        TArray<PhraseNoteEvent>* events = element.GetEvents(&phrase, nullptr);
        // Greyed notes start from one fixed grey instead of the phrase's own base colour; the flag
        // written at the end of each command tells the script the same.
        const uint32_t base = greyed ? 0xFFBBBBBBu : element.NoteBaseColor(&phrase);
        int largest = 0;
        // The bound grows while pass 0 runs. With lanes 0, 1 and 2 and overlap display on, pass 0
        // raises it to 2 and two more passes follow. With overlap display 0 it stays 0, so notes
        // in higher lanes get no command.
        for (int pass = 0; pass <= largest; pass++)
            for (int i = 0; i < events->CountItems(); i++)
            {
                PhraseNoteEvent& note = events->ItemAt(i);
                // The low four bits of the marker hold the lane: 0x32 is lane 2. The high four
                // bits hold the number of lanes in the group, here 3.
                const int lane = note.overlapMarker & 0xF;
                // This has to come before the lane test below, because that test skips the very
                // notes whose lane is higher than the current pass.
                if (pass == 0 && lane > largest && element.overlap_display_mode > 0)
                    largest = lane;
                if (lane != pass)
                    continue;
                float l, t, r, b;
                element.NotePosition(&phrase, &note, &l, &t, &r, &b);
                uint32_t edge = 0;
                uint32_t fill = element.NoteColor2(base, &phrase, &note, &edge);
                out << "note " << pass << " " << Num(l) << " " << Num(t) << " " << Num(r) << " "
                    << Num(b) << " " << Hex(fill) << " " << Hex(edge) << (greyed ? " 1 " : " 0 ")
                    << int(note.overlapMarker) << "\n";
            }
        return out.str();
    }

    // Runs the script in the given mode and returns its output as 32-bit pixels, in the same order
    // as Pixels() returns them.
    std::vector<uint32_t> Reference(const std::string& mode, const std::string& commands)
    {
        const std::string in = dir / "commands.txt";
        const std::string out = dir / "out.bin";
        // The temporary stream is closed at the end of this statement, so the command file is
        // complete on disk before the script starts.
        std::ofstream(in) << commands;
        auto result = cantivo_test::RunPython("App/PhraseEditorElement2/data/note_pixels.py",
                                              {mode, in, out});
        // EXPECT and not ASSERT, since ASSERT can only be used in functions that return void. The
        // script's output is attached to the failure message.
        EXPECT_EQ(result.exitCode, 0) << result.output;
        std::vector<unsigned char> bytes = cantivo_test::ReadFileBytes(out);
        std::vector<uint32_t> words(bytes.size() / 4);
        // An empty vector may have a null data pointer, which must not be passed to memcpy.
        if (!words.empty())
            memcpy(words.data(), bytes.data(), words.size() * 4);
        return words;
    }

    // The same exchange as Reference, but in "envelope" mode and with text as the result: one line
    // or dot per text line. Empty lines are dropped so that Check can read a kind from each one.
    std::vector<std::string> ReferenceLines(const std::string& commands)
    {
        const std::string in = dir / "commands.txt";
        const std::string out = dir / "out.txt";
        std::ofstream(in) << commands;
        auto result = cantivo_test::RunPython("App/PhraseEditorElement2/data/note_pixels.py",
                                              {"envelope", in, out});
        EXPECT_EQ(result.exitCode, 0) << result.output;
        std::ifstream file(out);
        std::vector<std::string> lines;
        for (std::string line; std::getline(file, line);)
            if (!line.empty())
                lines.push_back(line);
        return lines;
    }

    // The order of these members matters. They are built from top to bottom and destroyed in
    // reverse, so the fonts exist before the element and go after it, and the phrase is destroyed
    // before the element.
    cantivo_test::TempHome home;
    TempDir dir;
    FontEngineScope fonts;
    PhraseEditorElement2 element{nullptr, 0, 1};
    PhraseInstance phrase{nullptr};
    PBufferWindow bitmap{PRect(0, 0, kWidth, kHeight), 4};
};

// ---- Beat markers ----

TEST(PhraseEditorBeatMarkers, CompiledImagesAreTheScriptsAndShowTheDiamonds)
{
    TempDir dir;
    auto result = cantivo_test::RunProgram(
        "/usr/bin/python3",
        {cantivo_test::TestsDir() + "/../App/PhraseEditorElement2/make_beat_markers.py", "--tga",
         dir.Path()});
    // The checks below read the files the script writes, so there is nothing to compare when it
    // fails.
    ASSERT_EQ(result.exitCode, 0) << result.output;
    struct Case
    {
        const char* file;
        unsigned char* data;
        int radius;
        // The colours expected in row 7: at the centre, at the leftmost and at the rightmost pixel
        // of the diamond.
        uint32_t fill, leftEdge, rightEdge;
    } cases[] = {
        {"beatSTRONG.tga", beatSTRONG_tga, 7, 0xFF0090FF, 0xFF808080, 0xFF000000},
        {"beatMIDDLE.tga", beatMIDDLE_tga, 6, 0xFF70C1FF, 0xFF808080, 0xFF000000},
        {"beatWEAK.tga", beatWEAK_tga, 6, 0xFFC9E7FF, 0xFF808080, 0xFF000000},
        {"beatSELECTED.tga", beatSELECTED_tga, 6, 0xFF000000, 0xFF8E8E8E, 0xFF8E8E8E},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.file);
        std::vector<unsigned char> script = cantivo_test::ReadFileBytes(dir / c.file);
        // The size is checked first, so that memcmp stays within the compiled array.
        ASSERT_EQ(script.size(), size_t(kBeatMarkerTGASize));
        EXPECT_EQ(memcmp(script.data(), c.data, script.size()), 0);

        PBufferWindow* image = TGAToBufferWindow(c.data);
        ASSERT_NE(image, nullptr);
        ASSERT_EQ(image->width, 16);
        ASSERT_EQ(image->height, 16);
        // The diamond is centred on (7, 7), not on the middle of the 16 pixels. With radius 7 it
        // covers columns 0 to 14 and leaves column 15 empty.
        EXPECT_EQ(image->GetPixel(7, 7), c.fill);
        EXPECT_EQ(image->GetPixel(7 - c.radius, 7), c.leftEdge);
        EXPECT_EQ(image->GetPixel(7 + c.radius, 7), c.rightEdge);
        // For the strong marker this is column -1, so the check also relies on GetPixel returning
        // 0 outside the image.
        EXPECT_EQ(image->GetPixel(7 - c.radius - 1, 7), 0u);
        EXPECT_EQ(image->GetPixel(7, 7 + c.radius + 1), 0u);
        EXPECT_EQ(image->GetPixel(15, 15), 0u);
        int across = 0;
        for (int x = 0; x < 16; x++)
            across += image->GetPixel(x, 7) != 0 ? 1 : 0;
        // Counting the coloured pixels of the middle row shows that it has no gaps: 15 for radius
        // 7 and 13 for radius 6.
        EXPECT_EQ(across, 2 * c.radius + 1);
    }
}

TEST_F(PhraseDrawTest, RhythmRowShowsBeatMarkersSevenPixelsLeftOfTheNote)
{
    element.edit_flags |= PE_SINGLE_ROW;
    element.edit_mode = 2;
    struct Case
    {
        // The level picks the image: -1, -2 and -3 give strong, middle and weak, and a positive
        // level such as 5 gives strong. The last case repeats -2 with the note selected, which
        // shows that selection wins over the level.
        signed char level;
        bool selected;
        unsigned char* image;
    } cases[] = {{-1, false, beatSTRONG_tga},
                 {-2, false, beatMIDDLE_tga},
                 {-3, false, beatWEAK_tga},
                 {5, false, beatSTRONG_tga},
                 {-2, true, beatSELECTED_tga}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(int(c.level));
        // Each case draws a single note, so the expected bitmap needs only one marker.
        element.GetNoteList(&phrase)->RemoveAllEvents();
        PhraseNoteEvent& note = AddNote(512, 256, 60);
        note.velocityLevel = c.level;
        if (c.selected)
            note.flags |= kNoteSelected;
        float l, t, r, b;
        element.NotePosition(&phrase, &note, &l, &t, &r, &b);

        PBufferWindow ours(PRect(0, 0, kWidth, kHeight), 4);
        element.RenderOnePhrase(&ours, &phrase);
        PBufferWindow expected(PRect(0, 0, kWidth, kHeight), 4);
        // The 16 by 16 image goes to columns l - 7 to l + 9, which puts its centre column 7
        // exactly on the note's start l. The rest of the expected bitmap stays empty, so a note
        // bar drawn beside the marker would fail the test.
        p_copy_image_fast(expected, *TGAToBufferWindow(c.image), PRect(l - 7, t + 1, l + 9, t + 17),
                          1);
        EXPECT_EQ(FirstDifference(Pixels(ours), Pixels(expected), kWidth), "");
    }
}

// ---- Note bars against the reference ----

TEST_F(PhraseDrawTest, NotesMatchTheReferenceForEveryHeightShapeAndOverlapDisplay)
{
    struct Case
    {
        // Heights run from half a pixel to 20, since thin rows leave no room for an edge or a
        // shape. Shape 7 lies outside the 0 to 3 used by the other cases, and the later rows add
        // the two overlap displays and the drum map.
        float height;
        int shape;
        int overlapMode;
        bool drumMap;
    } cases[] = {
        {1, 2, 0, false},  {0.5f, 0, 0, false}, {2, 2, 0, false},  {3, 0, 0, false},
        {4, 1, 0, false},  {5, 2, 0, false},    {6, 3, 0, false},  {7, 0, 0, false},
        {12, 1, 0, false}, {20, 2, 0, false},   {16, 3, 0, false}, {9, 7, 0, false},
        {12, 0, 1, false}, {12, 2, 2, false},   {4, 1, 1, false},  {2, 0, 1, false},
        {1, 0, 2, false},  {12, 0, 0, true},    {3, 0, 0, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "height " << c.height << " shape " << c.shape
                                        << " overlap " << c.overlapMode << " drum " << c.drumMap);
        ScopedValue<int32_t> shape(global_phraseditor_note_rendering_type, c.shape);
        element.one_note_height = c.height;
        element.overlap_display_mode = c.overlapMode;
        element.edit_flags = c.drumMap ? EditingFlags2(PE_DRUM_MAP) : EditingFlags2(0);
        // The notes of the previous case are removed first; otherwise they would be drawn again
        // and listed again in the commands.
        phrase.renderedNotes.RemoveAllEvents();
        AddNote(0, 256, 50);
        AddNote(300, 16, 52);                         // one pixel wide
        AddNote(512, 512, 55).flags |= kNoteSelected; // selected: its own edge
        AddNote(1024, 700, 58).velocityLevel = -3;
        // A group of three lanes at the same row.
        AddNote(2048, 512, 53, 0x30);
        AddNote(2100, 512, 53, 0x31);
        // The three bars cover 2048 to 2560, 2100 to 2612 and 2200 to 2712. Between 2200 and 2560
        // all of them meet, so there the order of the passes decides which pixels remain.
        AddNote(2200, 512, 53, 0x32);
        AddNote(3000, 1000, 61);

        // Starts from a blank bitmap, because the reference paints on an empty canvas and
        // leftovers of the previous case would count as differences.
        bitmap.SetTo(PRect(0, 0, kWidth, kHeight), 4);
        element.RenderOnePhrase(&bitmap, &phrase);
        std::vector<uint32_t> reference = Reference("draw", NoteCommands(c.shape));
        EXPECT_EQ(FirstDifference(Pixels(bitmap), reference, kWidth), "");
    }
}

TEST_F(PhraseDrawTest, NotesOfHiddenTracksAndEnvelopeModeAreGrey)
{
    Song song;
    Track* track = new Track(kTrackInstrument, 1, nullptr, &song, false);
    song.AddTrack(track);
    phrase.track = track;
    element.overlap_display_mode = 1;
    // One note is selected, so the comparison also covers how a selection looks while the notes
    // are grey.
    AddNote(0, 256, 50).flags |= kNoteSelected;
    AddNote(512, 700, 58);
    AddNote(2048, 512, 53, 0x20);
    AddNote(2100, 512, 53, 0x21);
    // Way 0 hides the track and way 1 turns on the envelope mode. Each round also switches the
    // other setting off, so either cause has to make the notes grey on its own.
    for (int way = 0; way < 2; way++)
        for (float height : {3.0f, 5.0f, 12.0f})
        {
            SCOPED_TRACE(testing::Message() << way << " " << height);
            ScopedValue<int32_t> shape(global_phraseditor_note_rendering_type, 0);
            track->SetHiddenInEditor(way == 0 ? 1 : 0);
            song.SetCounterpointEnvelopeMode(way == 1 ? 1 : 0);
            element.one_note_height = height;
            bitmap.SetTo(PRect(0, 0, kWidth, kHeight), 4);
            element.RenderOnePhrase(&bitmap, &phrase);
            EXPECT_EQ(
                FirstDifference(Pixels(bitmap), Reference("draw", NoteCommands(0, true)), kWidth),
                "");
        }
    // The song is local to this test while the phrase belongs to the fixture and outlives it, so
    // the phrase must not keep the track.
    phrase.track = nullptr;
}

TEST_F(PhraseDrawTest, LowerLanesAreOnePixelTallerInOverlapDisplayOne)
{
    ScopedValue<int32_t> shape(global_phraseditor_note_rendering_type, 0);
    element.overlap_display_mode = 1;
    AddNote(0, 1024, 55, 0x30);
    AddNote(1024, 1024, 55, 0x31);
    AddNote(2048, 1024, 55, 0x32);
    element.RenderOnePhrase(&bitmap, &phrase);
    // The drawn height of each bar, in a column inside it.
    auto height = [&](int x)
    {
        // Measures from the first to the last coloured pixel of the column. An empty column leaves
        // both at -1 and gives a height of 1, not 0.
        int top = -1, bottom = -1;
        for (int y = 0; y < kHeight; y++)
            if (bitmap.GetPixel(x, y) != 0)
            {
                if (top < 0)
                    top = y;
                bottom = y;
            }
        return bottom - top + 1;
    };
    // 512, 1536 and 2560 are the middles of the three bars. The bars follow each other without
    // overlapping in time, so each column holds one bar only.
    const int lane0 = height(int(element.GetXForPosition(512)));
    const int lane1 = height(int(element.GetXForPosition(1536)));
    const int lane2 = height(int(element.GetXForPosition(2560)));
    // An empty column measures 1, so this proves that a bar was drawn before the heights are
    // compared.
    EXPECT_GT(lane2, 1);
    EXPECT_EQ(lane0, lane2 + 1);
    EXPECT_EQ(lane1, lane2 + 1);
}

TEST_F(PhraseDrawTest, RestPhraseShowsItsRestBarWithoutNotes)
{
    auto* generator = new PhraseController();
    generator->flags |= PCF_REST;
    phrase.def.controller = generator; // the definition deletes it
    // Equal to the length of the rest event built below, which has to span the whole phrase for
    // the two bars to match.
    phrase.length = 2048;
    // Makes sure that the flag on the controller is what the element recognises as a rest; without
    // it the comparison below would test an ordinary empty phrase.
    ASSERT_TRUE(PhraseEditorElement2::IsRestPhrase(&phrase));

    element.RenderOnePhrase(&bitmap, &phrase);

    // The rest bar is placed like a note of pitch 60 that lasts as long as the phrase, so
    // NotePosition and NoteColor2 can supply its rectangle and fill.
    PhraseNoteEvent rest(0, 2048, 60, 127);
    float l, t, r, b;
    element.NotePosition(&phrase, &rest, &l, &t, &r, &b);
    const uint32_t fill =
        element.NoteColor2(element.NoteBaseColor(&phrase), &phrase, &rest, nullptr);
    std::ostringstream commands;
    commands << "canvas " << kWidth << " " << kHeight << "\nrest " << Num(l) << " " << Num(t) << " "
             << Num(r) << " " << Num(b) << " " << Hex(fill) << "\n";
    EXPECT_EQ(FirstDifference(Pixels(bitmap), Reference("draw", commands.str()), kWidth), "");
    // Two blank bitmaps would also compare equal, so one pixel of the bar is checked directly. The
    // row is the rounded middle: for t = 40 and b = 51, 45.5 + 0.5 gives row 46.
    EXPECT_NE(bitmap.GetPixel(int(l) + 2, int(std::floor((t + b) * 0.5f + 0.5f))), 0u);
}

// ---- Labels ----

// Which pixels a label changes: the drawing with the label text object
// against the one without it (no text object draws no labels).
class LabelTest : public PhraseDrawTest
{
protected:
    void SetUp() override
    {
        PhraseDrawTest::SetUp();
        colours.RegisterRGBColor(0x2E0000, 0xFFFFFFFF, "Note Unselected Label");
        colours.SetRGBColor(0x2E0000, 0xFFFFFFFF);
        // Label colours are looked up through this process-wide pointer, so it has to be set
        // before anything is drawn.
        ui_color_manager.store(&colours);
    }
    // The manager is a member of the fixture, so the global pointer has to be cleared before the
    // fixture is destroyed.
    void TearDown() override { ui_color_manager.store(nullptr); }

    // Draws the same phrase twice, with and without a label text object, and marks the pixels that
    // differ. A label pixel with the same colour as the bar beneath it is not marked.
    std::vector<bool> LabelPixels()
    {
        element.note_label_text = new PText2("", nullptr, 0xFF000000);
        bitmap.SetTo(PRect(0, 0, kWidth, kHeight), 4);
        element.RenderOnePhrase(&bitmap, &phrase);
        std::vector<uint32_t> with = Pixels(bitmap);
        delete element.note_label_text;
        // Cleared right after the delete, because the second drawing decides by this pointer
        // whether there are labels.
        element.note_label_text = nullptr;
        bitmap.SetTo(PRect(0, 0, kWidth, kHeight), 4);
        element.RenderOnePhrase(&bitmap, &phrase);
        std::vector<uint32_t> without = Pixels(bitmap);
        std::vector<bool> changed(with.size());
        for (size_t i = 0; i < with.size(); i++)
            changed[i] = with[i] != without[i];
        return changed;
    }

    UIColorManager colours;
};

TEST_F(LabelTest, LabelsNeedMoreThanTenPixelsAndLockedNotesAlwaysGetOne)
{
    ScopedValue<int32_t> shape(global_phraseditor_note_rendering_type, 0);
    struct Case
    {
        // The height limit and the label mode are varied separately. A locked note is labelled
        // even in mode 0 at height 16, but at height 10 the lock does not help either.
        float height;
        int labelMode;
        bool locked;
        bool labelled;
    } cases[] = {
        {10, 2, false, false}, // a rectangle 10 pixels high: no label
        {16, 2, false, true},  {16, 1, false, true}, {16, 3, false, true},
        {16, 0, false, false}, {16, 0, true, true}, // locked: lock icon and note name
        {10, 0, true, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.height << " " << c.labelMode << " " << c.locked);
        element.one_note_height = c.height;
        element.note_label_mode = c.labelMode;
        element.GetNoteList(&phrase)->RemoveAllEvents();
        PhraseNoteEvent& note = AddNote(0, 2048, 55);
        if (c.locked)
            note.flags |= kNoteLocked;
        std::vector<bool> changed = LabelPixels();
        // Any changed pixel counts as a label, so for locked notes the lock icon alone would also
        // be enough.
        EXPECT_EQ(std::count(changed.begin(), changed.end(), true) > 0, c.labelled);
    }
}

TEST_F(LabelTest, TriangleLabelEndsBeforeTheArrowHead)
{
    ScopedValue<int32_t> shape(global_phraseditor_note_rendering_type, 1);
    element.one_note_height = 20;
    element.note_label_mode = 2;
    // With rows of 20 pixels only ten fit in the frame. Counted from 48, note 61 would lie above
    // the top; counted from 55 it is the seventh row and can be seen.
    element.lowest_note = 55;
    // A short note whose name is wider than the bar.
    PhraseNoteEvent& note = AddNote(0, 320, 61);
    float l, t, r, b;
    element.NotePosition(&phrase, &note, &l, &t, &r, &b);
    // The bar ends at r - 2, and the arrow head takes four tenths of its height, rounded down: for
    // 20 pixels that is 8. The label has to stop where the head begins.
    const float labelRight = (r - 2) - std::floor((b - t) * 0.4f);
    std::vector<bool> changed = LabelPixels();
    int rightmost = -1;
    for (size_t i = 0; i < changed.size(); i++)
        if (changed[i] && int(i % kWidth) > rightmost)
            rightmost = int(i % kWidth);
    // The label reaches its limit: without the cut it would run further.
    ASSERT_GE(rightmost, 0);
    // The limit itself is excluded, so the last coloured column is one less. An exact match also
    // shows that the label was cut there and did not simply end earlier.
    EXPECT_EQ(float(rightmost), labelRight - 1);
    EXPECT_EQ(labelRight, r - 2 - 8);
}

TEST_F(LabelTest, ChordRelativeLabelsTakeTheScaleOfTheSongAtTheNote)
{
    Song song;
    SongFragment* root = song.TopFragment();
    auto* part = new SongFragment();
    root->AddChild(part);
    auto* line = new SongFragment();
    part->AddChild(line);
    // Four chords of 1024 each, with scales on the roots 0 to 3. The second one covers 1024 to
    // 2047, which includes the note at 1500.
    for (int i = 0; i < 4; i++)
    {
        auto* chord = new SongFragment();
        chord->length = 1024;
        chord->chord.SetToCMajor();
        chord->scale.SetTo(short(i), false); // C, C sharp, D, E flat major
        line->AddChild(chord);
    }
    const std::string expected = line->ChildAt(1)->scale.GetName().String();
    // Done once the tree is complete and before drawing, so that the lookup by position works on
    // the final structure.
    song.MakeStructureDirty();
    song.Consolidate();
    Track* track = new Track(kTrackInstrument, 1, nullptr, &song, false);
    song.AddTrack(track);
    phrase.track = track;
    element.one_note_height = 16;
    element.note_label_mode = 1;
    AddNote(1500, 512, 52);
    // Remembered so that the last check can show that the drawing changed the scale. Without it
    // the test would also pass if the element had started with the expected one.
    const std::string before = element.current_scale.GetName().String();
    LabelPixels();
    phrase.track = nullptr;
    // The note at 1500 lies in the second chord.
    EXPECT_EQ(std::string(element.current_scale.GetName().String()), expected);
    EXPECT_NE(before, expected);
}

// ---- One phrase ----

TEST_F(PhraseDrawTest, ZeroLengthAndModesWithoutNotesDrawNothing)
{
    AddNote(0, 512, 55);
    phrase.length = 0;
    phrase.def.length = 0;
    element.RenderOnePhrase(&bitmap, &phrase);
    phrase.length = 4096;
    element.edit_mode = 8; // no note list
    element.RenderOnePhrase(&bitmap, &phrase);
    // Both drawings went to the same bitmap without a reset between them, so a pixel left by
    // either one fails here.
    for (uint32_t p : Pixels(bitmap))
        ASSERT_EQ(p, 0u);
}

TEST_F(PhraseDrawTest, HandlesDrawTheOutlineAndTheNotesEvenInTheStateDraw)
{
    ScopedValue<int32_t> shape(global_phraseditor_note_rendering_type, 0);
    Song song;
    Track* track = new Track(kTrackInstrument, 1, nullptr, &song, false);
    song.AddTrack(track);
    // Declared after the song, so the phrase is destroyed before the song and the track it points
    // to.
    auto holder = std::make_unique<PhraseInstance>(nullptr);
    PhraseInstance* owned = holder.get();
    owned->length = 2048;
    owned->track = track;
    PhraseNoteEvent note(0, 512, 55, -1);
    note.renderedNote = 55;
    owned->renderedNotes.AddEvent(note);
    element.edit_flags = PE_PHRASE_HANDLES | PE_DRAW_STATE;
    element.RenderOnePhrase(&bitmap, owned);
    const PRect box = element.PhrasePosition(owned);
    // The outline lies outside the phrase's box: this pixel is two rows above its top edge.
    EXPECT_EQ(bitmap.GetPixel(int(box.left) + 3, int(box.top) - 2), 0xFF999999u);
    float l, t, r, b;
    element.NotePosition(owned, &owned->renderedNotes.events.ItemAt(0), &l, &t, &r, &b);
    EXPECT_NE(bitmap.GetPixel(int(l) + 2, int(t) + 2), 0u);
}

TEST_F(PhraseDrawTest, HistoryNavigatorStoresItsLabelWidth)
{
    ScopedValue<int32_t> history(show_history_for_phrases, 1);
    Song song;
    Track* track = new Track(kTrackInstrument, 1, nullptr, &song, false);
    song.AddTrack(track);
    auto holder = std::make_unique<PhraseInstance>(nullptr);
    PhraseInstance* owned = holder.get();
    owned->length = 2048;
    owned->track = track;
    owned->def.flags |= kPDefGenerated;
    owned->def.controller = new PhraseController();
    element.SetFrame(PRect(0, 0, kWidth, kHeight));
    element.name_display_mode = 1;
    // The arrow images may be unavailable where the tests run. Without them there is no navigator
    // to measure, so the test is skipped and not failed.
    if (element.history_arrow_images[0] == nullptr)
        GTEST_SKIP() << "the element has no history arrows";
    // A width that no drawing can produce, so the value read afterwards has to come from this
    // call.
    owned->editorHistoryLabelWidth = -1;
    element.RenderOnePhrase(&bitmap, owned);
    // An empty history shows "1/1" between the arrows: the label spans the
    // right arrow and the text.
    ASSERT_NE(element.phrase_name_text, nullptr);
    // Measured with the font of the element's own text object, since another font would give
    // another width.
    PText2 text("1/1", element.phrase_name_text->Font());
    int textWidth = 0, textHeight = 0;
    text.GetExtents(&textWidth, &textHeight);
    EXPECT_EQ(owned->editorHistoryLabelWidth,
              float(element.history_arrow_images[0]->width + textWidth));
}

// The header of a phrase on a track: the texts it draws are left in the
// element's name text, so each case reads back the last one.
class HeaderTest : public PhraseDrawTest
{
protected:
    void SetUp() override
    {
        PhraseDrawTest::SetUp();
        track = new Track(kTrackInstrument, 1, nullptr, &song, false);
        song.AddTrack(track);
        phrase.track = track;
        phrase.def.name = "Verse";
        element.name_display_mode = 1;
        // With this flag the notes are left out, so the tests read the header's text without
        // anything else being drawn.
        element.edit_flags = PE_DRAW_STATE; // the header only
        AddNote(0, 512, 55);
    }
    void TearDown() override
    {
        // The phrase is a member of the base fixture and outlives the song declared here, so it
        // has to let go of the track first.
        phrase.track = nullptr;
        source.track = nullptr;
    }

    std::string DrawnText()
    {
        bitmap.SetTo(PRect(0, 0, kWidth, kHeight), 4);
        element.RenderOnePhrase(&bitmap, &phrase);
        return element.phrase_name_text != nullptr ? element.phrase_name_text->Text() : "<none>";
    }

    Song song;
    Track* track = nullptr;
    PhraseInstance source{nullptr};
};

TEST_F(HeaderTest, NamesOfLinkedCopiesArticulationsAndTransposedPhrases)
{
    EXPECT_EQ(DrawnText(), "Verse");

    source.def.name = "Chorus";
    source.track = track;
    source.length = 4096;
    phrase.ghostSource = &source;
    EXPECT_EQ(DrawnText(), "['ghst'] Verse");
    // A linked copy of an audio phrase shows its root phrase's name and
    // becomes an audio phrase itself.
    source.def.flags |= kPDefAudioClip;
    EXPECT_EQ(DrawnText(), "Chorus");
    // Drawing has a side effect here: it marks the copy's own definition as audio. That is why the
    // flag is cleared on both phrases before the next case.
    EXPECT_NE(phrase.def.flags & kPDefAudioClip, 0u);
    phrase.def.flags &= ~kPDefAudioClip;
    source.def.flags &= ~kPDefAudioClip;
    phrase.ghostSource = nullptr;

    element.edit_flags |= PE_TRACK_NAME_IN_PHRASE_NAME;
    EXPECT_EQ(DrawnText(), std::string(track->Name()) + ":Verse");
    element.edit_flags &= ~PE_TRACK_NAME_IN_PHRASE_NAME;

    phrase.def.flags |= 0x8;
    phrase.transposition = 3;
    phrase.transposeMode = 1;
    EXPECT_EQ(DrawnText(), "Verse (Transposed)");

    element.name_display_mode = 2; // no articulation: an empty name
    EXPECT_EQ(DrawnText(), "");
}

TEST_F(HeaderTest, ChordAndScaleTagFollowsTheName)
{
    phrase.useOwnScale = 1;
    phrase.ownScale.SetTo(short(2), false);
    const std::string scaleName = phrase.ownScale.GetName().String();
    // The tag is drawn after the name with the same text object, so only the tag can be read back.
    EXPECT_EQ(DrawnText(), scaleName);

    phrase.useOwnChord = 1;
    phrase.ownChord.SetToCMajor();
    const std::string chordName =
        phrase.ownChord.GetShortNameUTF8(15, &phrase.ownScale, true, true).String();
    EXPECT_EQ(DrawnText(), chordName + " - " + scaleName);

    // Only the chord, on a track whose song gives the scale.
    phrase.useOwnScale = 0;
    EXPECT_FALSE(DrawnText().empty());
}

TEST_F(HeaderTest, HistoryNavigatorCountsVersions)
{
    ScopedValue<int32_t> history(show_history_for_phrases, 1);
    if (element.history_arrow_images[0] == nullptr)
        GTEST_SKIP() << "the element has no history arrows";
    phrase.def.flags |= kPDefGenerated;
    phrase.def.controller = new PhraseController();
    element.name_display_mode = 0; // the navigator's text stays in the text object
    EXPECT_EQ(DrawnText(), "1/1");
    // Five entries are added. The index counts from 0 and the display from 1, so index 0 shows
    // "1/5" and index 4 shows "5/5".
    for (int i = 0; i < 5; i++)
        phrase.AddCurrentPhraseToLocalHistory();
    ASSERT_EQ(phrase.CountHistoryEntries(), 5);
    phrase.historyIndex = 0;
    EXPECT_EQ(DrawnText(), "1/5");
    phrase.historyIndex = 4;
    EXPECT_EQ(DrawnText(), "5/5");
    // A linked copy has no navigator.
    phrase.ghostSource = &source;
    source.length = 4096;
    delete element.phrase_name_text;
    element.phrase_name_text = nullptr;
    EXPECT_EQ(DrawnText(), "<none>");
    // The source belongs to the derived fixture and is destroyed before the phrase, so the link is
    // removed here.
    phrase.ghostSource = nullptr;
}

TEST_F(HeaderTest, HiddenTracksAndEnvelopeModeDrawNoHeader)
{
    track->SetHiddenInEditor(1);
    // This is meaningful only because nothing has been drawn before in this test; an earlier
    // header would have left its text behind.
    EXPECT_EQ(DrawnText(), "<none>");
    track->SetHiddenInEditor(0);
    song.SetCounterpointEnvelopeMode(1);
    EXPECT_EQ(DrawnText(), "<none>");
}

TEST_F(HeaderTest, HeaderOutsideTheClipDrawsNothingUnlessOutlined)
{
    ScopedValue<int32_t> shape(global_phraseditor_note_rendering_type, 0);
    element.edit_flags = 0;
    const PRect box = element.PhrasePosition(&phrase);
    bitmap.SetTo(PRect(0, 0, kWidth, kHeight), 4);
    // Set after SetTo and just before drawing. It starts seven pixels below the box, which leaves
    // both the header and the notes out of the clip.
    bitmap.clip = PRect(0, box.bottom + 7, kWidth, kHeight);
    element.RenderOnePhrase(&bitmap, &phrase);
    for (uint32_t p : Pixels(bitmap))
        ASSERT_EQ(p, 0u);

    // The outline form always draws the notes.
    element.edit_flags = PE_PHRASE_HANDLES;
    bitmap.SetTo(PRect(0, 0, kWidth, kHeight), 4);
    float l, t, r, b;
    element.NotePosition(&phrase, &element.GetEvents(&phrase, nullptr)->ItemAt(0), &l, &t, &r, &b);
    // The clip now starts at the top of the note, so the header is still outside while the note is
    // inside.
    bitmap.clip = PRect(0, t, kWidth, kHeight);
    element.RenderOnePhrase(&bitmap, &phrase);
    EXPECT_NE(bitmap.GetPixel(int(l) + 2, int(t) + 2), 0u);
}

TEST_F(HeaderTest, ExtremePlacementsStayInsideTheBitmap)
{
    element.edit_flags = PE_RESIZE_ALL_PHRASES;
    // Selected and marked as the drop target, so the drawing of those states meets the extreme
    // coordinates too.
    phrase.selected = true;
    element.phrase_to_drop_onto = &phrase;
    struct Case
    {
        // The values are picked so that plain int arithmetic would overflow: INT_MAX - 10 plus
        // 4096 does not fit, and neither does the span from INT_MIN to INT_MAX. The others give a
        // view that ends before it starts and an infinite beat width.
        int position, length, viewStart, viewEnd;
        float beat;
    } cases[] = {{INT_MIN, 4096, 0, 4096, 16},
                 {INT_MAX - 10, 4096, 0, INT_MAX, 1024},
                 {0, INT_MAX, INT_MIN, INT_MAX, 1024},
                 {-5000, 1, 4096, 0, 0.001f},
                 {0, 4096, 0, 4096, std::numeric_limits<float>::infinity()}};
    for (const Case& c : cases)
    {
        phrase.position = c.position;
        phrase.length = c.length;
        element.view_start = c.viewStart;
        element.view_end = c.viewEnd;
        element.one_beat_width = c.beat;
        bitmap.SetTo(PRect(0, 0, kWidth, kHeight), 4);
        element.RenderOnePhrase(&bitmap, &phrase);
        // Drawing may narrow the clip for its own use, but it has to leave the full width behind
        // for whoever draws next.
        EXPECT_EQ(bitmap.clip.left, 0);
        EXPECT_EQ(bitmap.clip.right, kWidth);
    }
    // The phrase is destroyed before the element, so the element must not keep a pointer to it.
    element.phrase_to_drop_onto = nullptr;
}

TEST_F(HeaderTest, RepeatedDrawingAllocatesNothing)
{
    if (!cantivo_test::SanitizerAllocationCountingAvailable())
        GTEST_SKIP() << "allocations are counted in the sanitizer build";
    element.edit_flags = PE_RESIZE_ALL_PHRASES;
    element.note_label_text = new PText2("", nullptr, 0xFF000000);
    element.one_note_height = 16;
    element.overlap_display_mode = 1;
    phrase.useOwnChord = 1;
    phrase.ownChord.SetToCMajor();
    // The notes start 64 apart, so the last one ends at 4080, still inside the phrase. Every third
    // note is placed in lane 1 of a group of two, so the overlap passes run as well.
    for (int i = 0; i < 64; i++)
        AddNote(64 * i, 48, short(50 + i % 12), i % 3 == 0 ? 0x21 : 0);
    for (int mode : {0, 1, 2, 3})
    {
        SCOPED_TRACE(mode);
        element.note_label_mode = mode;
        // The first drawing may create text objects and fill buffers. Counting starts after it, so
        // only what a repeated drawing allocates is measured.
        element.RenderOnePhrase(&bitmap, &phrase);
        cantivo_test::ThreadAllocationScope scope;
        element.RenderOnePhrase(&bitmap, &phrase);
        EXPECT_EQ(scope.Allocations(), 0);
    }
}

// ---- Waveform ----

class WaveformTest : public PhraseDrawTest
{
protected:
    void SetUp() override
    {
        PhraseDrawTest::SetUp();
        track = new Track(kTrackInstrument, 1, nullptr, &song, false);
        song.AddTrack(track);
        holder = std::make_unique<PhraseInstance>(nullptr);
        audio = holder.get();
        audio->length = 1024;
        audio->def.length = 1024;
        audio->def.flags |= kPDefAudioClip;
        audio->track = track;
        element.edit_flags = PE_PHRASE_HANDLES;
    }

    // Replaces the phrase's peak cache with n equal values for one channel. The old array is
    // released first, so a test can call this repeatedly.
    void SetCache(int n, float value)
    {
        delete[] audio->def.audioPeaks;
        // The parentheses set the array to zero, so the two extra entries beyond the n counted
        // ones hold 0 and not random data.
        audio->def.audioPeaks = new float[n + 2]();
        for (int i = 0; i < n; i++)
            audio->def.audioPeaks[i] = value;
        audio->def.audioChannels = 1;
        audio->def.audioPeakCount = n;
    }

    Song song;
    Track* track = nullptr;
    // Declared after the song, so the phrase and its peak cache are destroyed while the song still
    // exists.
    std::unique_ptr<PhraseInstance> holder;
    PhraseInstance* audio = nullptr;
};

TEST_F(WaveformTest, AVeryLongPhraseCostsOnlyTheColumnsShown)
{
    // A clip far wider than the bitmap: the walk stops at the bitmap's edge.
    SetCache(1 << 16, 0.25f);
    audio->length = INT_MAX / 2;
    audio->def.length = INT_MAX / 2;
    element.one_beat_width = 1024;
    // A clip far wider than the bitmap, so it cannot be what limits the columns; the bitmap's own
    // width has to.
    bitmap.clip = PRect(-1e9f, 0, 1e9f, kHeight);
    element.RenderOnePhrase(&bitmap, audio);
    // The last column is coloured, so the walk does reach the edge and does not stop too early.
    EXPECT_NE(bitmap.GetPixel(kWidth - 1, 100), 0u);
}

TEST_F(WaveformTest, ColumnsFollowTheBucketsAroundTheCentreLine)
{
    SetCache(256, 0.5f);
    element.RenderOnePhrase(&bitmap, audio);
    const PRect box = element.PhrasePosition(audio);
    const int x = int(box.left) + 10;
    // half 100, centre 100: a = 50 fills rows 50 to 148.
    EXPECT_NE(bitmap.GetPixel(x, 50), 0u);
    EXPECT_NE(bitmap.GetPixel(x, 148), 0u);
    // The rows directly above and below the column are empty, which fixes its height exactly and
    // not just its minimum.
    EXPECT_EQ(bitmap.GetPixel(x, 49), 0u);
    EXPECT_EQ(bitmap.GetPixel(x, 149), 0u);
}

TEST_F(WaveformTest, ScrolledPastItsAudioOrAtAnUnusableTempoReadsNothingOutside)
{
    // The view starts long after the phrase's audio ends: the first bucket
    // lies past the cache (the sanitizer build reports any read there).
    struct Case
    {
        int viewStart;
        float tempo;
    } cases[] = {{1 << 20, 120.0f},
                 {INT_MAX, 120.0f},
                 {2048, 1e-30f},
                 {2048, std::numeric_limits<float>::infinity()},
                 {2048, std::numeric_limits<float>::quiet_NaN()}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.viewStart);
        // The tempo enters the conversion from phrase positions to audio buckets. A tiny, infinite
        // or undefined tempo must not become an index into the cache.
        song.TopFragment()->tempo = c.tempo;
        // Only four buckets, so nearly any wrong index falls outside the array.
        SetCache(4, 1.0f);
        audio->position = 0;
        element.view_start = c.viewStart;
        // Adding 4096 to INT_MAX would overflow, so there the view ends where it starts.
        element.view_end = c.viewStart > INT_MAX - 4096 ? INT_MAX : c.viewStart + 4096;
        bitmap.SetTo(PRect(0, 0, kWidth, kHeight), 4);
        // Nothing is compared afterwards; the case passes if the drawing returns without an
        // invalid read.
        element.RenderOnePhrase(&bitmap, audio);
    }
}

// ---- Bad input ----

TEST_F(PhraseDrawTest, ExtremeNotesStayInsideTheBitmap)
{
    // A bitmap borrowed from the middle of a guarded buffer.
    constexpr int kGuard = 4096;
    std::vector<uint32_t> memory(kGuard * 2 + size_t(kWidth) * kHeight, 0xA5A5A5A5u);
    PBufferWindow guarded(PRect(0, 0, kWidth, kHeight), 4, memory.data() + kGuard);
    // Only the part the bitmap uses is cleared. The 4096 words before and after it keep the
    // pattern, which the end of the test looks for.
    std::fill(memory.begin() + kGuard, memory.end() - kGuard, 0u);

    const int starts[] = {INT_MIN, -1, 0, 1000, INT_MAX - 1, INT_MAX};
    const int lengths[] = {INT_MIN, -5, 0, 1, 700, INT_MAX};
    const short notes[] = {-32768, -13, -12, 0, 60, 127, 128, 32767};
    for (int s : starts)
        for (int l : lengths)
            for (short n : notes)
            {
                PhraseNoteEvent event(s, l, n, -1);
                event.renderedNote = n;
                // Mixing the three values gives markers that do not fit together. Start 0, length
                // 1 and note 60 give 0x3D: lane 13 in a group of 3.
                event.overlapMarker = uint8_t((s ^ l ^ n) & 0xFF); // lanes past their count
                event.velocityLevel = static_cast<signed char>(n);
                event.expression = std::numeric_limits<float>::quiet_NaN();
                // Added directly to the rendered notes. The three loops make 6 * 6 * 8 = 288
                // events, which each combination of shape and view then draws.
                phrase.renderedNotes.AddEvent(event);
            }
    element.note_label_text = new PText2("", nullptr, 0xFF000000);
    element.note_label_mode = 1;
    struct View
    {
        int start, end;
        float height, beat;
        int overlap;
        EditingFlags2 flags;
        int position;
    } views[] = {
        {0, 4096, 12, 16, 1, 0, 0},
        {INT_MIN, INT_MAX, 1024, 1024, 2, 0, INT_MIN},
        {4096, 0, 2, 1, 1, 0, 0}, // start after end
        {0, INT_MAX, 0.5f, 0.001f, 2, PE_DRUM_MAP, INT_MAX},
        {-100000, 100000, 30, 64, 1, PE_SINGLE_ROW, -5000},
        {0, 4096, std::numeric_limits<float>::quiet_NaN(), 16, 1, 0, 0},
    };
    // Frames of zero and negative size too.
    const PRect frames[] = {PRect(0, 0, kWidth, kHeight), PRect(0, 0, 0, 0), PRect(50, 50, 10, 10)};
    for (int shape = 0; shape < 4; shape++)
        for (const View& v : views)
        {
            // The frame is chosen by shape plus view index, modulo 3. For view 0 the shapes 0, 1
            // and 2 take frames 0, 1 and 2, so over the four shapes each view meets each frame
            // without a further loop.
            element.SetFrame(frames[(shape + int(&v - views)) % 3]);
            ScopedValue<int32_t> shapeValue(global_phraseditor_note_rendering_type, shape);
            element.view_start = v.start;
            element.view_end = v.end;
            element.one_note_height = v.height;
            element.one_beat_width = v.beat;
            element.overlap_display_mode = v.overlap;
            element.edit_flags = v.flags;
            phrase.position = v.position;
            element.RenderOnePhrase(&guarded, &phrase);
        }
    for (int i = 0; i < kGuard; i++)
    {
        // Both guards are checked in one loop, from the start of the buffer forwards and from its
        // end backwards. A changed word means that a write left the bitmap.
        ASSERT_EQ(memory[i], 0xA5A5A5A5u);
        ASSERT_EQ(memory[memory.size() - 1 - i], 0xA5A5A5A5u);
    }
}

// ---- Envelope ----

struct EnvelopeCase
{
    const char* name;
    int viewStart, viewEnd;
    float height;
    std::vector<std::pair<int, float>> points;
    // How many points should get a dot. Given by hand, so the count is checked even if the element
    // and the script agreed on a wrong one.
    int dots;
};

class EnvelopeTest : public PhraseDrawTest
{
protected:
    // Draws the envelope and, through the reference's lines and dots, what
    // it must look like; compares the two.
    void Check(const EnvelopeCase& c, uint32_t lineColour, uint32_t dotColour)
    {
        // One envelope row, as a track's counterpoint envelope has.
        PhraseController envelope;
        // The row is added first, then reset, and only then filled, since a reset after
        // AddControlPoint would act on the new points.
        phrase_control* row = envelope.rows.AddItemDirect();
        ASSERT_NE(row, nullptr);
        row->flags = 0;
        row->ResetEnvelope();
        for (const auto& p : c.points)
            ASSERT_GE(envelope.AddControlPoint(0, p.first, p.second), 0);
        element.view_start = c.viewStart;
        element.view_end = c.viewEnd;
        element.one_note_height = c.height;
        bitmap.SetTo(PRect(0, 0, kWidth, kHeight), 4);
        element.RenderEnvelope(&bitmap, &envelope);

        float left = 0, width = 0;
        element.GetEditorFrame(left, width);
        // Tells the script the view, the vertical axis and the points. The values at both ends of
        // the view come from FindValue, so the script checks where they are drawn, not how they
        // are interpolated.
        std::ostringstream commands;
        commands << "view " << c.viewStart << " " << c.viewEnd << " " << Num(element.one_beat_width)
                 << " " << Num(left) << " " << Num(element.margin) << "\naxis "
                 << element.lowest_note << " " << Num(c.height) << " "
                 << Num(element.Frame().bottom) << " " << element.note_area_offset << "\nends "
                 << Num(envelope.FindValue(0, c.viewStart, nullptr)) << " "
                 << Num(envelope.FindValue(0, c.viewEnd, nullptr)) << "\n";
        for (const auto& p : c.points)
            commands << "point " << p.first << " " << Num(p.second) << "\n";
        // The expected image uses the program's own line and circle routines with the script's
        // coordinates. A difference therefore points to geometry, width, colour or order, not to
        // antialiasing.
        PBufferWindow expected(PRect(0, 0, kWidth, kHeight), 4);
        int dots = 0;
        // Drawn in the order the script lists them, because lines and dots overlap and the later
        // one covers the earlier.
        for (const std::string& line : ReferenceLines(commands.str()))
        {
            std::istringstream in(line);
            std::string kind;
            in >> kind;
            if (kind == "line")
            {
                float x0, y0, x1, y1;
                int w;
                in >> x0 >> y0 >> x1 >> y1 >> w;
                draw_antialiased_line_width(&expected, x0, y0, x1, y1, lineColour, w, 1);
            }
            else
            {
                float x, y, radius;
                in >> x >> y >> radius;
                render_filled_circle(&expected, x, y, radius, dotColour, true);
                dots++;
            }
        }
        EXPECT_EQ(dots, c.dots);
        EXPECT_EQ(FirstDifference(Pixels(bitmap), Pixels(expected), kWidth), "");
    }
};

TEST_F(EnvelopeTest, LinesAndDotsGoWhereTheReferencePutsThem)
{
    // The start of the view is included and its end is not: a point at 512 in a view from 512 gets
    // a dot, while one at 3072 in a view up to 3072 does not. Points outside still matter, as the
    // lines run towards them.
    const EnvelopeCase cases[] = {
        {"no points", 0, 4096, 10, {}, 0},
        {"one point inside", 0, 4096, 10, {{1024, 60}}, 1},
        {"point at the start", 512, 4096, 8, {{512, 58}, {2048, 62}}, 2},
        {"point at the end", 0, 3072, 6, {{1000, 57}, {3072, 61}, {3500, 50}}, 1},
        {"points outside", 1024, 3072, 4, {{0, 50}, {512, 63}, {2000, 55}, {4000, 62}}, 1},
        {"fraction of a beat", 0, 1000, 3, {{300, 56}}, 1},
        {"short view", 0, 200, 12, {{100, 60.5f}}, 1},
    };
    element.edit_mode = 10;
    for (const EnvelopeCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        Check(c, 0xFF000000u, 0xFF008FFFu);
    }
}

TEST_F(EnvelopeTest, ColoursFollowTheModeAndTheTracksOwnEnvelope)
{
    Song song;
    Track* track = new Track(kTrackInstrument, 1, nullptr, &song, false);
    song.AddTrack(track);
    track->SetColor(ui_hcl_color(ui_color(0xFF806040u)));
    element.track_list.AddItem(track);
    const EnvelopeCase c = {"mode colours", 0, 4096, 7, {{2048, 55}}, 1};
    // The expected line colour is derived from the stored track colour, converted back to RGB, and
    // not from the literal above, so a rounding in the conversion does not matter.
    const uint32_t saturated = SetSaturation(uint32_t(ui_hcl_color::HCLToRGB(track->Color())), 255);
    struct Mode
    {
        // Mode 10 has its own dot colour, mode 11 takes the track's saturated colour for the line
        // only if the track has its own envelope, and mode 4 draws both in grey.
        int mode;
        bool own;
        uint32_t line, dot;
    } modes[] = {{10, false, 0xFF000000u, 0xFF008FFFu},
                 {11, false, 0xFF000000u, 0xFF000000u},
                 {11, true, saturated, 0xFF000000u},
                 {4, false, 0xFFCCCCCCu, 0xFFCCCCCCu}};
    for (const Mode& m : modes)
    {
        SCOPED_TRACE(testing::Message() << m.mode << " " << m.own);
        element.edit_mode = m.mode;
        track->localEnvelope = m.own;
        Check(c, m.line, m.dot);
    }
    // The track belongs to this test's song, so the element's list is emptied before the song goes
    // out of scope.
    element.track_list.MakeEmpty();
}

} // namespace
