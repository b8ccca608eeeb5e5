// Note colours against the Python reference written from the colour rules
// (data/note_colours.py): every scheme with and without shading, every mode,
// emphasis by phrase and by note, muted, routed, flagged and render-marked
// notes, linked copies and song-long rhythm phrases, translucent and opaque
// selection colours, both sets of shading values and values from a damaged
// settings file. Then the cases worth naming one by one.
#include "PhraseEditorElement2.h"

#include "CantivoEditor.h"
#include "PColorSpace.h"
#include "PhraseDef.h"
#include "PhraseInstance.h"
#include "PhraseNoteEvent.h"
#include "TestSupport.h"
#include "Track.h"
#include "UIColorManager.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

namespace
{

using cantivo_test::RunPython;
using cantivo_test::SplitLines;
using cantivo_test::TempDir;

// One set of the six global shading values. The colour functions take no such arguments, so a test
// changes the shading by writing the globals and then calling them.
struct Velo
{
    // Saturation for levels 0, 64 and 128 comes first, then brightness for the same three levels.
    // The "velo" script lines print the array in this order, so a new order would have to reach
    // ApplyVelo and the Python reader too.
    int32_t v[6];
};
// Before the settings load, the settings' defaults, and a damaged file.
constexpr Velo kBefore = {{128, 64, 255, 90, 200, 230}};
// The top brightness is 255 here; ChordDegreeTableAndNamedCases depends on that when it expects an
// HSV value of exactly 255 for level 127.
constexpr Velo kLoaded = {{50, 24, 255, 38, 255, 255}};
// Two values lie below 0 and three above 255, so the results show how out-of-range settings are
// limited, and both implementations must limit them alike.
constexpr Velo kDamaged = {{-20, 300, 999, -5, 260, 128}};

// Writes globals, so the values outlast the calling test until something writes them again. The
// fixture's TearDown does that.
void ApplyVelo(const Velo& velo)
{
    velo0_sat = velo.v[0];
    velo64_sat = velo.v[1];
    velo128_sat = velo.v[2];
    velo0_bri = velo.v[3];
    velo64_bri = velo.v[4];
    velo128_bri = velo.v[5];
}

// The editor's colours: Dark V5 and the application's tokens (the note-kind
// tokens then resolve to their own values).
class NoteColoursTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Tokens such as 0x250000 and 0x2A0000 are looked up in the shared colour manager, so the
        // theme and the application's colours must be in place before a test resolves one.
        UIColorManager::Default()->SetTheme("Dark V5", false);
        CantivoEditor::RegisterAppSpecificColors();
    }
    // Runs even after a fatal assertion, so a failed comparison cannot leave the damaged values
    // behind for the next test.
    void TearDown() override { ApplyVelo(kBefore); }
};

// Builds a note with only the fields the colour rules are tested on; the length is the same 64
// ticks for each note.
PhraseNoteEvent Note(int32_t start, uint32_t flags, float expression, signed char level,
                     uint8_t noteClass, signed char degree)
{
    PhraseNoteEvent n;
    n.start = start;
    n.length = 64;
    n.flags = flags;
    n.expression = expression;
    n.velocityLevel = level;
    n.noteClass = noteClass;
    n.noteClassDegree = degree;
    return n;
}

TEST_F(NoteColoursTest, EverySchemeModeAndNoteAgainstTheReference)
{
    PhraseEditorElement2 element(nullptr, 0, 1);
    // The arguments are start, length, a null pointer and colour. The last region, for example,
    // starts at 1000 and runs for 500 ticks, while a length of 0 still leaves the start tick
    // itself covered.
    element.AddRegion(256, 0, nullptr, 0xFF112233);  // only its start tick
    element.AddRegion(0, 100, nullptr, 0x250000);    // a token
    element.AddRegion(-50, -10, nullptr, 0xFF445566); // negative length: covers nothing
    element.AddRegion(1000, 500, nullptr, 0xFF778899);
    // Regions with zero or negative length are stored too. The "regions" script line below lists
    // all four by hand in the same order, so both must change together.
    ASSERT_EQ(element.generic_regions.CountItems(), 4);

    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Added to the phrase positions below, several starts meet region edges: 256 + 744 = 1000,
    // 1200 - 200 = 1000 and -44 + 300 = 256. INT_MAX plus a positive position no longer fits in 32
    // bits. Levels include negative ones, and expressions include NaN, infinity and values outside
    // 0 to 1.
    std::vector<PhraseNoteEvent> notes = {
        Note(0, 0x4000, 1.0f, 127, 2, 1),
        Note(256, 0x401, 0.5f, 64, 2, 3),
        Note(257, 0x2, 0.25f, -2, 1, 4),
        Note(50, 0, 0.0f, -3, 0, 0),
        Note(700, 0x801, 0.75f, -1, 2, 9),
        Note(1200, 0x2002, nan, 10, 2, 13),
        Note(-250, 0x1000400, 1.5f, 100, 1, 7),
        Note(512, 0x4400, 0.9f, -1, 0, 11),
        Note(-44, 0x402, -1.0f, -100, 2, 6),
        Note(INT_MAX, 0x1, inf, 0, 2, 8),
    };

    // Linked phrases point their ghostSource here. It is declared outside the loops so that it
    // outlives each phrase that refers to it.
    PhraseInstance source(nullptr);
    struct PhraseState
    {
        bool selected, muted, linked;
        uint32_t defFlags;
        int32_t position;
    };
    // In order: plain, selected, muted, selected and linked, and one whose definition carries flag
    // 0x2000000. The positions shift the notes against the regions, which are placed in song
    // ticks.
    const PhraseState phrases[] = {{false, false, false, 0, 0},
                                   {true, false, false, 0, 0},
                                   {false, true, false, 0, 300},
                                   {true, false, true, 0, 744},
                                   {false, false, false, 0x2000000, -200}};
    // The sets are dealt out in turn instead of adding another loop, which keeps the run at 48600
    // cases.
    const uint64_t flagSets[] = {0, PE_GREY_FLAGGED_NOTES | PE_EDIT_WORKING_NOTES,
                                 PE_NO_SELECTED_PHRASE_HIGHLIGHT | PE_GREY_FLAGGED_NOTES};
    // Opaque, translucent, and translucent without RGB (scheme 14's fallback).
    const uint32_t selection[][2] = {
        {0xFF2C465A, 0xFFFFFFFF}, {0x802C465A, 0xFF000000}, {0x80000000, 0xFF202020}};
    // Each scheme is also tried with bit 0x80 set, which turns shading on: 11 becomes 139 and 15
    // becomes 143.
    const int schemes[] = {0, 11, 12, 13, 14, 15};
    const int modes[] = {1, 2, 3, 4, 5, 6, 10, 100, 101};
    const uint32_t base = 0xFF78C2FF;

    TempDir dir;
    std::string script;
    char line[512];
    std::vector<uint32_t> fills, edges;
    std::vector<std::string> cases;
    // The tokens are resolved here and sent as plain RGB numbers, so the Python side needs no
    // knowledge of the theme.
    std::snprintf(line, sizeof line, "tokens %u %u %u %u\n",
                  UIColorManager::Default()->GetRGBColor(0x2A0000),
                  UIColorManager::Default()->GetRGBColor(0x2B0000),
                  UIColorManager::Default()->GetRGBColor(0x2C0000),
                  UIColorManager::Default()->GetRGBColor(0x2D0000));
    script += line;
    // The second region was added with a token, so its resolved colour is written; the other three
    // already hold RGB values and go out as they are.
    std::snprintf(line, sizeof line, "regions 256 0 %u 0 100 %u -50 -10 %u 1000 500 %u\n",
                  0xFF112233u, UIColorManager::Default()->GetRGBColor(0x250000), 0xFF445566u,
                  0xFF778899u);
    script += line;
    // Never reset. One mode takes 3 x 5 x 10 = 150 cases, a multiple of 3, so a given selection
    // colour, phrase and note meets the same flag set under each mode, scheme and shading set.
    // Adding a note or phrase changes that pairing.
    int rotation = 0;
    for (const Velo& velo : {kBefore, kLoaded, kDamaged})
    {
        ApplyVelo(velo);
        // Written once, ahead of the cases it governs. The reference has to keep these values
        // until the next "velo" line, so the order of lines in the script matters.
        std::snprintf(line, sizeof line, "velo %d %d %d %d %d %d\n", velo.v[0], velo.v[1],
                      velo.v[2], velo.v[3], velo.v[4], velo.v[5]);
        script += line;
        for (int scheme : schemes)
            for (int shading : {0, 0x80})
                for (int mode : modes)
                    for (const auto& sel : selection)
                        for (const PhraseState& ps : phrases)
                            for (PhraseNoteEvent& note : notes)
                            {
                                // The index is (2 x selection + phrase + note) % 3. The first
                                // note, for instance, gets set 0 with the first phrase, set 1 with
                                // the second (case 10) and set 2 with the third (case 20).
                                const uint64_t flags = flagSets[rotation++ % 3];
                                element.coloring_scheme = scheme | shading;
                                element.edit_mode = mode;
                                element.edit_flags = flags;
                                element.selected_note_color = sel[0];
                                element.selected_note_label_color = sel[1];
                                // A new phrase for each case, so nothing a call might store in it
                                // can reach the next one.
                                PhraseInstance phrase(nullptr);
                                phrase.selected = ps.selected;
                                phrase.muted = ps.muted ? 1 : 0;
                                phrase.ghostSource = ps.linked ? &source : nullptr;
                                phrase.def.flags = ps.defFlags;
                                phrase.position = ps.position;
                                // A recognisable starting value: if NoteColor2 left the edge
                                // unwritten, 12345678 would show up in the comparison.
                                unsigned edge = 0x12345678;
                                // fills, edges and cases grow together, one entry per "case" line,
                                // so index i means the same case in all three and in the output of
                                // the reference.
                                fills.push_back(element.NoteColor2(base, &phrase, &note, &edge));
                                edges.push_back(edge);
                                // The field order is the contract with note_colours.py. Nine
                                // significant digits carry a float through text without loss, so
                                // both sides start from the same expression. The element's own
                                // flagged_note_color is sent along, so the reference need not know
                                // its default.
                                std::snprintf(
                                    line, sizeof line,
                                    "case %d %d %llu %u %u %u %u %d %d %d %u %d %d %u %.9g %d "
                                    "%d %d\n",
                                    scheme | shading, mode, (unsigned long long)flags, sel[0],
                                    sel[1], element.flagged_note_color, base, ps.selected,
                                    ps.muted, ps.linked, ps.defFlags, ps.position, note.start,
                                    note.flags, double(note.expression), note.velocityLevel,
                                    note.noteClass, note.noteClassDegree);
                                script += line;
                                cases.push_back(line);
                            }
    }
    {
        // The stream is a temporary and closes at the end of this statement, so the whole script
        // is on disk before Python opens it.
        std::ofstream(dir / "cases.txt") << script;
    }
    const auto result =
        RunPython("App/PhraseEditorElement2/data/note_colours.py", {dir / "cases.txt"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    const auto lines = SplitLines(result.output);
    // Must be fatal: the loop below indexes fills, edges and cases by output position, and a
    // missing or extra line would pair colours with the wrong case.
    ASSERT_EQ(lines.size(), fills.size());
    int mismatches = 0;
    // Stops after ten mismatches, since one wrong rule could otherwise print thousands of
    // failures.
    for (size_t i = 0; i < lines.size() && mismatches < 10; i++)
    {
        char ours[32];
        // Compared as text, so the reference must print fill and edge as eight upper-case hex
        // digits each, separated by one space.
        std::snprintf(ours, sizeof ours, "%08X %08X", fills[i], edges[i]);
        if (lines[i] != ours)
        {
            mismatches++;
            ADD_FAILURE() << cases[i] << "ours " << ours << ", reference " << lines[i];
        }
    }
}

TEST_F(NoteColoursTest, ShadingGreyShadeAndValueColoursAgainstTheReference)
{
    Track track(kTrackInstrument, 1, nullptr, nullptr, false);
    track.SetColor(ui_hcl_color(0xFF20A040u));
    // The track keeps its colour as HCL. Reading it back through the conversion gives the RGB that
    // the code under test sees, which rounding may move away from 0xFF20A040.
    const uint32_t trackRGB = ui_hcl_color::HCLToRGB(track.Color());
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // 0.4999 and 0.5 lie on either side of the midpoint, where a rule with two halves would
    // switch; -0.5, 2.0 and NaN lie outside the normal range of 0 to 1.
    const float factors[] = {0.0f, 0.1f, 0.25f, 0.4999f, 0.5f, 0.6f, 0.8f, 0.9f, 1.0f, -0.5f, 2.0f,
                             nan};
    // 0x002C0000 has the form of a token rather than an RGB value, and 0x80FF2000 has an alpha
    // below full.
    const uint32_t colours[] = {0xFF78C2FF, 0x002C0000, 0xFF000000, 0xFFFFFFFF, 0x80FF2000};

    TempDir dir;
    std::string script;
    std::vector<uint32_t> ours;
    std::vector<std::string> what;
    char line[256];
    for (const Velo& velo : {kBefore, kLoaded, kDamaged})
    {
        ApplyVelo(velo);
        std::snprintf(line, sizeof line, "velo %d %d %d %d %d %d\n", velo.v[0], velo.v[1],
                      velo.v[2], velo.v[3], velo.v[4], velo.v[5]);
        script += line;
        for (uint32_t c : colours)
            for (float f : factors)
            {
                std::snprintf(line, sizeof line, "prep %u %.9g\n", c, double(f));
                script += line;
                // Keeps the script line beside its result, so a failure can quote the exact input.
                // Both vectors must get one entry for each line that produces output; "velo" lines
                // produce none.
                what.push_back(line);
                ours.push_back(PhraseEditorElement2::PrepareNoteColor(c, f));
                std::snprintf(line, sizeof line, "grey %u %.9g\n", c, double(f));
                script += line;
                what.push_back(line);
                ours.push_back(PhraseEditorElement2::PrepareNoteColor_GreyShadeAndNoSaturation(c, f));
            }
        for (int coloring : {11, 139, 13, 141, 12, 140, 0})
            for (Track* t : {&track, static_cast<Track*>(nullptr)})
                for (int velocity : {0, 64, 127, 255})
                    for (int cls : {0, 1, 2})
                        for (int degree : {1, 5, 10, -3})
                        {
                            // A null track is sent as -1, which no unsigned 32-bit colour can
                            // equal once widened to long long, so black or a zero value stays
                            // distinct from "no track".
                            std::snprintf(line, sizeof line, "get %d %lld %d %d %d\n", coloring,
                                          t != nullptr ? (long long)trackRGB : -1LL, velocity, cls,
                                          degree);
                            script += line;
                            what.push_back(line);
                            ours.push_back(PhraseEditorElement2::GetNoteColor(
                                coloring, t, 0, uint8_t(velocity), (signed char)cls,
                                (signed char)degree, 0));
                        }
    }
    {
        std::ofstream(dir / "cases.txt") << script;
    }
    const auto result =
        RunPython("App/PhraseEditorElement2/data/note_colours.py", {dir / "cases.txt"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    const auto lines = SplitLines(result.output);
    ASSERT_EQ(lines.size(), ours.size());
    int mismatches = 0;
    for (size_t i = 0; i < lines.size() && mismatches < 10; i++)
    {
        char text[16];
        std::snprintf(text, sizeof text, "%08X", ours[i]);
        if (lines[i] != text)
        {
            mismatches++;
            ADD_FAILURE() << what[i] << "ours " << text << ", reference " << lines[i];
        }
    }
}

TEST_F(NoteColoursTest, BaseColourByFlagsModeAndRowHeight)
{
    Track track(kTrackInstrument, 1, nullptr, nullptr, false);
    track.SetColor(ui_hcl_color(0xFF20A040u));
    const uint32_t trackRGB = ui_hcl_color::HCLToRGB(track.Color());
    PhraseInstance onTrack(nullptr);
    onTrack.track = &track;
    PhraseInstance alone(nullptr);

    PhraseEditorElement2 element(nullptr, 0, 1);
    // Well above the 2-pixel limit tested at the end, so row height does not darken the colours in
    // the table.
    element.one_note_height = 8;
    struct Case
    {
        uint64_t flags;
        EditingMode2 mode;
        PhraseInstance* phrase;
        uint32_t expected;
    };
    const uint64_t rhythm = PE_RHYTHM_NOTE_LENGTHS;
    // Track colour needs both the flag and a phrase with a track; without a track the result is
    // the normal blue, even for a display-only element. The rhythm colour appears in modes 3 and 5
    // but not in mode 1 or with the variant flag, and there the phrase may be null.
    const Case cases[] = {
        {0, 1, &onTrack, 0xFF78C2FF},
        {PE_TRACK_COLORED_NOTES, 1, &onTrack, trackRGB},
        {PE_TRACK_COLORED_NOTES, 1, &alone, 0xFF78C2FF},
        {PE_DISPLAY_ONLY, 1, &onTrack, 0xFF0055AA},
        {PE_DISPLAY_ONLY | PE_TRACK_COLORED_NOTES, 1, &onTrack, trackRGB},
        {PE_DISPLAY_ONLY | PE_TRACK_COLORED_NOTES, 1, &alone, 0xFF78C2FF},
        {rhythm, 3, &alone, 0xFF305530},
        {rhythm, 5, &alone, 0xFF305530},
        {rhythm | PE_RHYTHM_VARIANT, 3, &alone, 0xFF78C2FF},
        {rhythm, 1, &alone, 0xFF78C2FF},
        {PE_DISPLAY_ONLY | rhythm, 3, nullptr, 0xFF305530},
    };
    for (const Case& c : cases)
    {
        element.edit_flags = c.flags;
        element.edit_mode = c.mode;
        EXPECT_EQ(element.NoteBaseColor(c.phrase), c.expected) << std::hex << c.flags << " "
                                                               << c.mode;
    }
    // Rows of 2 pixels or less darken the colour (black at 0xA0).
    element.edit_flags = 0;
    element.edit_mode = 1;
    // The limit is inclusive: 2 darkens, 2.01 does not.
    element.one_note_height = 2;
    EXPECT_EQ(element.NoteBaseColor(&alone), OverlayColor(0xFF78C2FF, 0xA0000000));
    element.one_note_height = 2.01f;
    EXPECT_EQ(element.NoteBaseColor(&alone), 0xFF78C2FFu);
}

TEST_F(NoteColoursTest, ChordDegreeTableAndNamedCases)
{
    PhraseEditorElement2 element(nullptr, 0, 2);
    // Degree 8 shares the colour of 1. Values outside the table, such as 0, -5 and 13, get the
    // same colour as 10 and 12. The second argument is 99 throughout, so only the degree varies.
    const std::pair<int, uint32_t> degrees[] = {
        {1, 0xFF55CC79}, {8, 0xFF55CC79}, {2, 0xFFF9F100}, {3, 0xFF55CC79}, {4, 0xFFF9F100},
        {5, 0xFF55CC79}, {6, 0xFFFFC700}, {7, 0xFFFF9700}, {9, 0xFFEB4840}, {11, 0xFFD8007E},
        {10, 0xFFC900DB}, {12, 0xFFC900DB}, {13, 0xFFC900DB}, {0, 0xFFC900DB}, {-5, 0xFFC900DB}};
    for (auto [degree, colour] : degrees)
        EXPECT_EQ(element.LookUpChordNoteColor((signed char)degree, 99), colour) << degree;

    // Scheme 11 with shading in mode 2: level 127 reaches the top values.
    ApplyVelo(kLoaded);
    element.coloring_scheme = 139;
    PhraseInstance phrase(nullptr);
    PhraseNoteEvent note = Note(0, 0, 1.0f, 127, 0, 0);
    unsigned edge = 1;
    const uint32_t fill = element.NoteColor2(0xFF78C2FF, &phrase, &note, &edge);
    uint8_t h, s, v, h0, s0, v0;
    // The casts keep the low byte of each shift, which splits 0xAARRGGBB into its channels and
    // drops alpha.
    RGBtoHSV(uint8_t(fill >> 16), uint8_t(fill >> 8), uint8_t(fill), &h, &s, &v);
    RGBtoHSV(0x78, 0xC2, 0xFF, &h0, &s0, &v0);
    EXPECT_EQ(v, 255);
    // Hue may differ by one step because the colour passes through 8-bit HSV and RGB. Saturation
    // is left unchecked, as shading is allowed to change it.
    EXPECT_NEAR(h, h0, 1);
    EXPECT_EQ(edge, 0u); // unselected, unmuted: no edge

    // An opaque selection colour wins in mode 2 whatever the scheme; the
    // muted phrase's selected note too (selection comes before grey).
    element.selected_note_color = 0xFF2C465A;
    // For a selected note this colour comes back through the edge pointer, while
    // selected_note_color becomes the fill.
    element.selected_note_label_color = 0xFFFFFFFF;
    note.flags = kNoteSelected;
    phrase.muted = 1;
    for (int scheme : {0, 11, 12, 13, 14, 15, 139, 143})
    {
        element.coloring_scheme = scheme;
        EXPECT_EQ(element.NoteColor2(0xFF78C2FF, &phrase, &note, &edge), 0xFF2C465Au) << scheme;
        EXPECT_EQ(edge, 0xFFFFFFFFu);
    }
    // Without an edge pointer nothing is written; a null note gives the base.
    EXPECT_EQ(element.NoteColor2(0xFF78C2FF, &phrase, &note, nullptr), 0xFF2C465Au);
    // The muted phrase, the shaded scheme 143 and the selection colour are still set from the
    // loop, and yet the base colour comes back unchanged when there is no note.
    EXPECT_EQ(element.NoteColor2(0xFF78C2FF, &phrase, nullptr, &edge), 0xFF78C2FFu);
}

} // namespace
