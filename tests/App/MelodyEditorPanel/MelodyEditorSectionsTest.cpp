// Section editing of the Melody Editor's context on small hand-made melodies:
// what each operation does to the model, the messages of refused operations,
// the refresh, the history and the zoom, the tidying of motive letters, the
// length drag and the insert menu, through a recording panel port.
#include "MelodyEditorContext.h"

#include "BasicChord.h"
#include "Context.h"
#include "MelodyEditorPanelPort.h"
#include "MenuModel.h"
#include "NoteList.h"
#include "PPoint.h"
#include "RTSongRendererHandler.h"
#include "RecordingPort.h"
#include "RenewInPlace.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace
{

using Section = MelodyEditorContext::Section;

// The tests compare these texts whole with what the port recorded, so a change of wording in the
// editor has to be made here too. The first two and kTooLong arrive as AnimatedError calls,
// kAllLettersUsed as an AnimatedMessage.
constexpr const char* kSplitRefused = "Could not split. All 8 motives are used.";
constexpr const char* kGlueRefused = "Could not glue.";
constexpr const char* kTooLong = "Bigger than 32 bars?";
constexpr const char* kAllLettersUsed = "All motive letters are used";

// Answers what the section operations ask: a timeline, the beat width, the
// current region's section, a scripted mouse path, and a layer that keeps
// the menu it is given.
class SectionPort : public RecordingPort
{
public:
    bool HasTimeline() override { return true; }
    float BeatWidth() override { return beatWidth; }
    void* CurrentRegionSection() override { return currentSection; }
    // The base class records the call first, so "TrackMouse" stands in the record ahead of
    // whatever the moves cause. The path is then replayed synchronously: the whole drag is over
    // when this returns, and onStep runs after each move has been handled, so it sees that move's
    // result and may change the melody before the next one.
    void TrackMouse(const std::function<void(const PPoint&)>& moved) override
    {
        RecordingPort::TrackMouse(moved);
        for (const PPoint& p : path)
        {
            moved(p);
            if (onStep)
                onStep();
        }
    }
    void OpenStandardModalLayer(std::unique_ptr<MenuModel> content, const PPoint& where,
                                int side) override
    {
        // The record gets a null content because the menu itself is kept below. The test can then
        // inspect and invoke its items as a user would.
        RecordingPort::OpenStandardModalLayer(nullptr, where, side);
        menu = std::move(content);
        menuSide = side;
    }
    void CloseTopModalLayer() override
    {
        RecordingPort::CloseTopModalLayer();
        // Closing destroys the menu, so a null menu is how the tests see that the layer closed.
        // Item pointers taken from it end here too.
        menu.reset();
    }

    // Width of one beat in the same unit as the mouse positions. A beat is 256 ticks in these
    // tests, so with 20 a movement of 40 means two beats, or 512 ticks.
    float beatWidth = 20.0f;
    void* currentSection = nullptr;
    // Positions are absolute, not steps: a drag that starts at x 100 and reaches 130 has moved by
    // 30.
    std::vector<PPoint> path;
    std::function<void()> onStep;
    std::unique_ptr<MenuModel> menu;
    int menuSide = -1;
};

// One section of a hand-made melody: its letter (0 for a rest) and length.
struct Part
{
    int letter;
    int length;
};

// Owns a context wired to the recording port. GoogleTest builds a new fixture for each test, so
// changes to port.inWindow, beatWidth or zoomOutAuto last through repeated SetMelody calls within
// a test but do not reach the next test.
class MelodyEditorSectionsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        context = std::make_unique<MelodyEditorContext>(&root, &players);
        context->SetPanelPort(&port);
        model = context->Model();
        ASSERT_NE(model, nullptr);
    }

    // Replaces the melody: letterCount letters of 1024 ticks (letter n holds
    // the notes n*10 and n*10 + 1 at 0 and 256), then the sections. The
    // history starts empty and the port's record is cleared.
    void SetMelody(int letterCount, const std::vector<Part>& parts, Signature signature = {4, 4})
    {
        model->sections.MakeEmpty();
        model->letters.MakeEmpty();
        // The sections have just been emptied, so the active section must not go on pointing at
        // one of them. For the same reason Section pointers taken before SetMelody have to be
        // fetched again afterwards.
        model->active_section = nullptr;
        model->signature = signature;
        for (int n = 1; n <= letterCount; ++n)
        {
            auto* letter = new NoteListWithOptions(new NoteList(1024));
            for (int i = 0; i < 2; ++i)
            {
                BasicNote note;
                note.position = i * 256;
                note.length = 256;
                note.note = n * 10 + i;
                note.velocity = 1.0f;
                letter->notes->notes.AddItem(note);
            }
            model->letters.AddItem(letter);
        }
        for (const Part& part : parts)
        {
            auto* s = new Section();
            // Shape and rhythm start out with the same letter. Tests that need them to differ set
            // rhythm afterwards.
            s->motive = part.letter;
            s->rhythm = part.letter;
            s->length = part.length;
            model->sections.AddItem(s);
        }
        // Building the melody by hand goes past the context's operations, so the history is reset
        // to make this state the zero point: a HistoryCount of 1 later means one recorded
        // operation. The port is cleared last, so nothing from the setup stays in its record. The
        // scripted path, the step callback and an open menu belong to SectionPort and are left as
        // they are.
        context->ResetHistory();
        port.Clear();
    }
    Section* At(int index) { return model->sections.ItemAt(index); }
    // Reads the shape letter only. A test that cares about the rhythm letter has to check it
    // separately.
    std::vector<int> Letters()
    {
        std::vector<int> out;
        for (int i = 0; i < model->CountSections(); ++i)
            out.push_back(At(i)->motive);
        return out;
    }
    std::vector<int> Lengths()
    {
        std::vector<int> out;
        for (int i = 0; i < model->CountSections(); ++i)
            out.push_back(At(i)->length);
        return out;
    }
    // Letters are numbered from 1, and 0 means a rest, so this must be called with a letter that
    // exists.
    std::vector<int> Pitches(int letter)
    {
        std::vector<int> out;
        for (const BasicNote& n : model->GetLetter(letter)->notes)
            out.push_back(n.note);
        return out;
    }
    size_t Count(const char* call) { return port.CallsNamed(call).size(); }
    std::vector<std::string> Texts(const char* call)
    {
        std::vector<std::string> out;
        for (const PortCall& c : port.CallsNamed(call))
            out.push_back(c.text);
        return out;
    }
    // The index of the first call named call in the record, or -1.
    int IndexOf(const char* call)
    {
        // Works on a copy of the record and returns the first match, which lets tests compare the
        // order of two different calls.
        const std::vector<PortCall> calls = port.Calls();
        for (size_t i = 0; i < calls.size(); ++i)
            if (calls[i].call == call)
                return static_cast<int>(i);
        return -1;
    }

    Context root{nullptr, "app"};
    RTSongRendererHandler players;
    SectionPort port;
    // Declared after root, players and port, and therefore destroyed before them: the context
    // holds pointers to all three. The model pointer below comes from the context and is valid
    // only as long as it is.
    std::unique_ptr<MelodyEditorContext> context;
    MelodyEditorSettings* model = nullptr;
};

using Strings = std::vector<std::string>;
using Ints = std::vector<int>;

TEST_F(MelodyEditorSectionsTest, AddingOperationsChangeTheMelodyRefreshRecordAndZoom)
{
    struct Row
    {
        const char* name;
        // Each row gets the first section, and rows whose operation works on the whole melody
        // ignore it.
        std::function<void(MelodyEditorContext&, Section* first)> run;
        Ints letters;
        Ints lengths;
    } rows[] = {
        {"at the end",
         [](MelodyEditorContext& c, Section*) { c.AddSegmentAtTheEnd(); },
         {1, 2, 1},
         {1024, 512, 1024}},
        {"rest after",
         [](MelodyEditorContext& c, Section* s) { c.AddRestSegment(s, 512); },
         {1, 0, 2},
         {1024, 512, 512}},
        {"copy before",
         [](MelodyEditorContext& c, Section* s) { c.AddSegment(s, false); },
         {1, 1, 2},
         {1024, 1024, 512}},
        {"copy after",
         [](MelodyEditorContext& c, Section* s) { c.AddSegment(s, true); },
         {1, 1, 2},
         {1024, 1024, 512}},
        {"new letter",
         [](MelodyEditorContext& c, Section* s) { c.AddSegment(s); },
         {3, 2},
         {1024, 512}},
        {"duplicate",
         [](MelodyEditorContext& c, Section*) { c.DuplicateMelody(); },
         {1, 2, 1, 2},
         {1024, 512, 1024, 512}},
    };
    // zoomOutAuto acts as a set of bits. 15 and 14 differ only in the lowest one, so the pair
    // shows that this bit decides whether adding something zooms out.
    for (const int zoom : {15, 14})
    {
        context->zoomOutAuto = zoom;
        for (const Row& row : rows)
        {
            SCOPED_TRACE(std::string(row.name) + " zoom " + std::to_string(zoom));
            SetMelody(2, {{1, 1024}, {2, 512}});
            Section* first = At(0);
            // Gives the section something to copy or clear, so the operations do not run only on a
            // neutral one.
            first->transpose = 3;
            first->AddNewVariation(MelodyEditorSettings::kSimplify, 1, 0, 0, 0, 0);
            row.run(*context, first);
            // "Copy before" and "copy after" both give 1, 1, 2, so the letters cannot tell them
            // apart; the pointer checks after the loop do. "New letter" adds no section: the first
            // one changes from letter 1 to letter 3.
            EXPECT_EQ(Letters(), row.letters);
            EXPECT_EQ(Lengths(), row.lengths);
            EXPECT_EQ(context->HistoryCount(), 1);
            EXPECT_EQ(Count("RebuildSectionHeaders"), 1u);
            EXPECT_EQ(Count("ZoomOutAll"), zoom == 15 ? 1u : 0u);
            EXPECT_TRUE(Texts("AnimatedError").empty());
        }
    }

    // The copies carry the transform and variations; the original keeps its place.
    SetMelody(2, {{1, 1024}, {2, 512}});
    Section* first = At(0);
    first->transpose = 3;
    first->AddNewVariation(MelodyEditorSettings::kSimplify, 1, 0, 0, 0, 0);
    context->AddSegment(first, false);
    // The copy went in at index 0 and pushed the original to index 1, so pointers to the original
    // stay valid and still mean the same section.
    EXPECT_EQ(At(1), first);
    EXPECT_EQ(At(0)->transpose, 3);
    EXPECT_EQ(At(0)->variations.CountItems(), 1);
    context->AddSegment(first, true);
    // The order is now copy, original, copy, letter 2. Inserting after the original leaves it at
    // index 1 and puts the new copy at index 2.
    EXPECT_EQ(At(1), first);
    EXPECT_EQ(At(2)->transpose, 3);

    // A newly generated letter: neutral transform, no variations.
    context->AddSegment(first);
    // Without the before/after flag AddSegment adds a letter to the two existing ones and moves
    // this very section onto it, in shape and rhythm alike.
    EXPECT_EQ(model->CountLetters(), 3);
    EXPECT_EQ(first->rhythm, 3);
    EXPECT_EQ(first->transpose, 0);
    EXPECT_EQ(first->variations.CountItems(), 0);
}

TEST_F(MelodyEditorSectionsTest, RefusalsShowTheirMessageOnlyInAWindowAndStillRefresh)
{
    struct Row
    {
        const char* name;
        int letterCount;
        std::vector<Part> parts;
        std::function<void(MelodyEditorContext&, Section* first)> run;
        // A null message marks a refusal that stays silent even in a window.
        const char* message; // null: none
    } rows[] = {
        {"split with 8 letters",
         8,
         {{1, 1024}},
         [](MelodyEditorContext& c, Section* s) { c.SplitSegment(s, 512); },
         kSplitRefused},
        {"glue the last",
         1,
         {{1, 1024}},
         [](MelodyEditorContext& c, Section* s) { c.GlueSegment(s); },
         kGlueRefused},
        {"glue onto a rest",
         1,
         {{1, 1024}, {0, 512}},
         [](MelodyEditorContext& c, Section* s) { c.GlueSegment(s); },
         kGlueRefused},
        {"glue a rest",
         1,
         {{0, 512}, {1, 1024}},
         [](MelodyEditorContext& c, Section* s) { c.GlueSegment(s); },
         kGlueRefused},
        {"new letter with 8",
         8,
         {{1, 1024}},
         [](MelodyEditorContext& c, Section* s) { c.AddSegment(s); },
         nullptr},
        {"clone with 8",
         8,
         {{1, 1024}},
         [](MelodyEditorContext& c, Section* s) { c.CloneSegment(s); },
         nullptr},
        {"clone a rest",
         1,
         {{0, 512}, {1, 1024}},
         [](MelodyEditorContext& c, Section* s) { c.CloneSegment(s); },
         nullptr},
        {"split a rest",
         1,
         {{0, 1024}},
         [](MelodyEditorContext& c, Section* s) { c.SplitSegment(s, 512); },
         nullptr},
    };
    for (const bool inWindow : {true, false})
    {
        // Set before SetMelody, whose port.Clear() empties the record but must leave this flag
        // alone.
        port.inWindow = inWindow;
        for (const Row& row : rows)
        {
            SCOPED_TRACE(std::string(row.name) + (inWindow ? " in a window" : " headless"));
            SetMelody(row.letterCount, row.parts);
            // Taken before the operation, so the same checks serve all rows: a refusal leaves
            // sections, lengths and letters as they were.
            const Ints letters = Letters();
            const Ints lengths = Lengths();
            row.run(*context, At(0));
            EXPECT_EQ(Letters(), letters);
            EXPECT_EQ(Lengths(), lengths);
            EXPECT_EQ(model->CountLetters(), row.letterCount);
            const Strings expected =
                row.message != nullptr && inWindow ? Strings{row.message} : Strings{};
            EXPECT_EQ(Texts("AnimatedError"), expected);
            // A refused operation on a section of the melody still adds a history entry. That
            // differs from a refused DuplicateMelody and from calls with a section outside the
            // melody, which add none.
            EXPECT_EQ(context->HistoryCount(), 1);
        }
    }
}

TEST_F(MelodyEditorSectionsTest, DuplicateStopsAt32BarsOfTheModelsSignature)
{
    struct Row
    {
        Signature signature;
        int bars;
        int barLength;
        bool duplicated;
    } rows[] = {
        {{4, 4}, 31, 1024, true}, {{4, 4}, 32, 1024, false}, {{4, 4}, 33, 1024, false},
        {{3, 4}, 31, 768, true},  {{3, 4}, 32, 768, false},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(std::to_string(row.signature.numerator) + " beats, " +
                     std::to_string(row.bars) + " bars");
        SetMelody(1, std::vector<Part>(row.bars, Part{1, row.barLength}), row.signature);
        // The limit looks at the length before duplicating. 31 bars of 4/4 are 31744 ticks and may
        // grow to 63488, while 32 bars are refused. In 3/4 the limit is reached at 32 * 768 =
        // 24576 ticks, which would be only 24 bars of 4/4, so the bar length has to come from the
        // model's signature.
        const int length = row.bars * row.barLength;
        context->DuplicateMelody();
        EXPECT_EQ(model->GetLength(), row.duplicated ? 2 * length : length);
        EXPECT_EQ(Texts("AnimatedError"), row.duplicated ? Strings{} : Strings{kTooLong});
        // Refused: the message and nothing else.
        EXPECT_EQ(context->HistoryCount(), row.duplicated ? 1 : 0);
        EXPECT_EQ(Count("ZoomOutAll"), row.duplicated ? 1u : 0u);
    }
}

TEST_F(MelodyEditorSectionsTest, SplitAndGlueMoveNotesBetweenLetters)
{
    // Offsets outside the section change nothing and say nothing.
    for (const int offset : {0, 1024, -5, 5000})
    {
        SCOPED_TRACE(offset);
        // Offsets count from the start of the section. 0 and 1024 are its own edges, where a cut
        // would leave one half without length, so a valid offset lies strictly between them.
        SetMelody(1, {{1, 1024}});
        context->SplitSegment(At(0), offset);
        EXPECT_EQ(Lengths(), (Ints{1024}));
        EXPECT_EQ(model->CountLetters(), 1);
        EXPECT_TRUE(Texts("AnimatedError").empty());
    }

    // Both sections play letter 1, so the split also shows what happens to a letter used
    // elsewhere: the last section keeps its place, letter and length, although its letter has lost
    // a note.
    SetMelody(1, {{1, 1024}, {1, 1024}});
    context->SplitSegment(At(0), 256);
    EXPECT_EQ(Letters(), (Ints{1, 2, 1}));
    EXPECT_EQ(Lengths(), (Ints{256, 768, 1024}));
    EXPECT_EQ(Pitches(1), (Ints{10}));
    // The note at 256 starts exactly on the cut and goes to the second half; only notes that start
    // before the cut stay in letter 1.
    EXPECT_EQ(Pitches(2), (Ints{11}));
    EXPECT_EQ(context->HistoryCount(), 1);

    // Gluing appends the next section's notes to the first section's letter.
    context->GlueSegment(At(0));
    EXPECT_EQ(Letters(), (Ints{1, 1}));
    EXPECT_EQ(Lengths(), (Ints{1024, 1024}));
    EXPECT_EQ(Pitches(1), (Ints{10, 11}));
    // The note returns to where it was before the split: the first section was 256 ticks long, so
    // the start of the glued one lands at 256.
    EXPECT_EQ(model->GetLetter(1)->notes.ItemAt(1).position, 256);
    EXPECT_EQ(context->HistoryCount(), 2);
    // The record was not cleared in between, so this counts one rebuild for the split and one for
    // the glue.
    EXPECT_EQ(Count("RebuildSectionHeaders"), 2u);
}

TEST_F(MelodyEditorSectionsTest, ResetCloneAndDelete)
{
    SetMelody(2, {{1, 1024}, {2, 512}});
    Section* s = At(0);
    // Each field is moved off its neutral value first, otherwise the reset could not be seen.
    // Neutral is not zero throughout: contour goes back to 1, the caesura bounds to -1 and its
    // kind to 1.
    s->shift = 64;
    s->transpose = 2;
    s->mirror = 3;
    s->contour = -1.5f;
    s->caesura_start = 100;
    s->caesura_end = 200;
    s->caesura_kind = 2;
    s->AddNewVariation(MelodyEditorSettings::kSimplify, 1, 0, 0, 0, 0);
    context->ResetTransformations(s);
    EXPECT_EQ(s->shift, 0);
    EXPECT_EQ(s->transpose, 0);
    EXPECT_EQ(s->mirror, 0);
    EXPECT_EQ(s->contour, 1.0f);
    EXPECT_EQ(s->caesura_start, -1);
    EXPECT_EQ(s->caesura_end, -1);
    EXPECT_EQ(s->caesura_kind, 1);
    EXPECT_EQ(s->variations.CountItems(), 0);
    EXPECT_EQ(context->HistoryCount(), 1);
    EXPECT_EQ(Count("ZoomOutAll"), 0u);

    // A clone plays a copy of its letter under a new one.
    context->CloneSegment(s);
    EXPECT_EQ(Letters(), (Ints{3, 2}));
    EXPECT_EQ(s->rhythm, 3);
    EXPECT_EQ(Pitches(3), Pitches(1));
    // Equal notes in a different list: editing the clone's letter must not change sections that
    // still play letter 1.
    EXPECT_NE(model->GetLetter(3), model->GetLetter(1));
    EXPECT_EQ(context->HistoryCount(), 2);

    // Deleting zooms only for "Removing"; the last section goes too.
    context->zoomOutAuto = 2;
    port.Clear();
    context->DeleteSegment(At(1));
    EXPECT_EQ(Letters(), (Ints{3}));
    EXPECT_EQ(Count("ZoomOutAll"), 1u);
    // 13 is 15 without the 2, the bit that alone caused the zoom above. The other bits must not
    // make a deletion zoom out.
    context->zoomOutAuto = 13;
    port.Clear();
    context->DeleteSegment(At(0));
    EXPECT_EQ(model->CountSections(), 0);
    EXPECT_EQ(model->GetLength(), 0);
    EXPECT_EQ(Count("ZoomOutAll"), 0u);
    // Reset, clone and two deletions. Clearing the port does not touch the history.
    EXPECT_EQ(context->HistoryCount(), 4);

    // With no sections left the operations that need one do nothing; the
    // ones that do not still work.
    context->RenderMotiveWithVariations(nullptr);
    context->DuplicateMelody();
    EXPECT_EQ(model->CountSections(), 0);
    context->AddSegmentAtTheEnd();
    // With no section to copy, the new one gets 1024 ticks, one bar of 4/4.
    EXPECT_EQ(Lengths(), (Ints{1024}));
}

TEST_F(MelodyEditorSectionsTest, SectionsNotInTheMelodyAreIgnored)
{
    // A live section that the model's list does not contain. Its contents are valid, so only
    // membership in the melody can be the reason it is ignored.
    Section outsider;
    const std::vector<std::pair<const char*, std::function<void(Section*)>>> ops = {
        {"AddRestSegment", [&](Section* s) { context->AddRestSegment(s, 256); }},
        {"AddSegment", [&](Section* s) { context->AddSegment(s); }},
        {"AddSegment after", [&](Section* s) { context->AddSegment(s, true); }},
        {"SplitSegment", [&](Section* s) { context->SplitSegment(s, 256); }},
        {"GlueSegment", [&](Section* s) { context->GlueSegment(s); }},
        {"ResetTransformations", [&](Section* s) { context->ResetTransformations(s); }},
        {"CloneSegment", [&](Section* s) { context->CloneSegment(s); }},
        {"DeleteSegment", [&](Section* s) { context->DeleteSegment(s); }},
        {"RenderMotiveWithVariations", [&](Section* s) { context->RenderMotiveWithVariations(s); }},
        {"SegmentResized", [&](Section* s) { context->SegmentResized(s, 100.0f, 1024); }},
        {"ShowInsertMenu", [&](Section* s) { context->ShowInsertMenu(PPoint(1, 1), s); }},
        {"DragHorizontally", [&](Section* s) { context->DragHorizontally(PPoint(1, 1), s); }},
    };
    // The cast gives both list elements the type Section*, without which the loop's list would not
    // compile. For RenderMotiveWithVariations null means the current region's section, and that is
    // null here as well because the port's currentSection is never set in this test.
    for (Section* bad : {&outsider, static_cast<Section*>(nullptr)})
    {
        for (const auto& [name, run] : ops)
        {
            SCOPED_TRACE(std::string(name) + (bad != nullptr ? " outsider" : " null"));
            SetMelody(2, {{1, 1024}, {2, 512}});
            run(bad);
            EXPECT_EQ(Letters(), (Ints{1, 2}));
            EXPECT_EQ(Lengths(), (Ints{1024, 512}));
            EXPECT_EQ(model->CountLetters(), 2);
            EXPECT_EQ(context->HistoryCount(), 0);
            // Not even a refresh happens, whereas a refusal on a section of the melody still
            // refreshes and records.
            EXPECT_TRUE(port.Calls().empty());
            // 1024 is the length a new Section starts with, so SegmentResized has not written to
            // the outsider.
            EXPECT_EQ(outsider.length, 1024);
        }
    }
    EXPECT_TRUE(context->HasSection(At(0)));
    EXPECT_FALSE(context->HasSection(&outsider));
    EXPECT_FALSE(context->HasSection(nullptr));
}

TEST_F(MelodyEditorSectionsTest, AddRestRefusesLengthsThatCannotBe)
{
    // Zero and negative lengths make no section, and the largest int would overflow the total once
    // added to the 1024 ticks already there.
    for (const int length : {0, -256, std::numeric_limits<int>::max()})
    {
        SCOPED_TRACE(length);
        SetMelody(1, {{1, 1024}});
        context->AddRestSegment(At(0), length);
        EXPECT_EQ(Lengths(), (Ints{1024}));
        EXPECT_EQ(context->HistoryCount(), 0);
    }
}

TEST_F(MelodyEditorSectionsTest, RemoveUnusedMotivesRenumbersWithoutRefresh)
{
    // A, B, C with B unused: B goes and every C becomes B, notes and all.
    SetMelody(3, {{1, 1024}, {3, 512}, {3, 256}});
    // Kept to show that renumbering moves the same list from letter 3 to letter 2 instead of
    // copying its notes into another one.
    NoteList* c = model->GetLetter(3);
    context->RemoveUnusedMotives(nullptr);
    EXPECT_EQ(model->CountLetters(), 2);
    EXPECT_EQ(Letters(), (Ints{1, 2, 2}));
    EXPECT_EQ(At(1)->rhythm, 2);
    EXPECT_EQ(model->GetLetter(2), c);
    EXPECT_EQ(Pitches(2), (Ints{30, 31}));
    // No refresh, no history entry, no message.
    EXPECT_TRUE(port.Calls().empty());
    EXPECT_EQ(context->HistoryCount(), 0);

    // Several unused letters in a row; a letter used only as a rhythm counts.
    SetMelody(6, {{6, 512}, {2, 512}});
    // The used letters are now 6 and 2 as shapes and 4 as a rhythm. Letters 1, 3 and 5 go, and 2,
    // 4, 6 become 1, 2, 3: the shapes 6, 2 turn into 3, 1 and this rhythm into 2. Looking at
    // shapes alone would drop letter 4 while a section still plays it.
    At(1)->rhythm = 4;
    // Passing a section does not limit the tidying to it; the other section's letters are
    // renumbered too.
    context->RemoveUnusedMotives(At(0));
    EXPECT_EQ(model->CountLetters(), 3);
    EXPECT_EQ(Letters(), (Ints{3, 1}));
    EXPECT_EQ(At(1)->rhythm, 2);
    EXPECT_EQ(Pitches(1), (Ints{20, 21}));
    EXPECT_EQ(Pitches(3), (Ints{60, 61}));

    // No sections at all: every letter goes.
    SetMelody(3, {});
    context->RemoveUnusedMotives(nullptr);
    EXPECT_EQ(model->CountLetters(), 0);
    EXPECT_TRUE(port.Calls().empty());

    // Nothing to remove: the information message, in a window only.
    struct Row
    {
        int letters;
        // A rest has letter 0 and so neither uses nor needs a letter. The last row uses its
        // letters in reverse order, which is no reason to renumber them.
        std::vector<Part> parts;
    } full[] = {{0, {}}, {0, {{0, 512}}}, {2, {{2, 512}, {1, 512}}}};
    for (const Row& row : full)
    {
        for (const bool inWindow : {true, false})
        {
            SCOPED_TRACE(std::to_string(row.letters) + " letters, window " +
                         std::to_string(inWindow));
            port.inWindow = inWindow;
            SetMelody(row.letters, row.parts);
            context->RemoveUnusedMotives(nullptr);
            EXPECT_EQ(model->CountLetters(), row.letters);
            EXPECT_EQ(Texts("AnimatedMessage"), inWindow ? Strings{kAllLettersUsed} : Strings{});
            EXPECT_EQ(context->HistoryCount(), 0);
        }
    }
}

TEST_F(MelodyEditorSectionsTest, RenderMotiveWithVariationsBakesTheSectionIntoItsLetter)
{
    // Two sections share letter 1, so baking the first one's transform into the letter also
    // changes what the second plays.
    SetMelody(1, {{1, 1024}, {1, 1024}});
    Section* s = At(0);
    s->transpose = 2;
    s->shift = 256;
    s->caesura_kind = 2;
    context->RenderMotiveWithVariations(s);
    // Both sections now play the transformed notes; the section is neutral.
    EXPECT_EQ(Pitches(1), (Ints{12, 13}));
    // The transpose of 2 turned 10 and 11 into 12 and 13, and the shift moved the first note from
    // 0 to 256. The letter's length stays 1024.
    EXPECT_EQ(model->GetLetter(1)->notes.ItemAt(0).position, 256);
    EXPECT_EQ(model->GetLetter(1)->length, 1024);
    EXPECT_EQ(s->transpose, 0);
    EXPECT_EQ(s->shift, 0);
    EXPECT_EQ(s->caesura_kind, 1);
    EXPECT_EQ(context->HistoryCount(), 1);

    // Without an argument: the section of the current region.
    At(1)->transpose = -1;
    // The port hands the section over as a void pointer, which the context must find among the
    // melody's sections before using it. The letter already holds 12 and 13 from the first pass,
    // so a transpose of -1 gives 11 and 12.
    port.currentSection = At(1);
    context->RenderMotiveWithVariations(nullptr);
    EXPECT_EQ(Pitches(1), (Ints{11, 12}));
    EXPECT_EQ(At(1)->transpose, 0);
    EXPECT_EQ(context->HistoryCount(), 2);

    // Different shape and rhythm letters, a muted section, or a current region
    // that is no section of the melody: nothing happens.
    SetMelody(2, {{1, 1024}, {0, 512}});
    // With shape letter 1 and rhythm letter 2 there is no single letter the result could be
    // written back to.
    At(0)->rhythm = 2;
    At(0)->transpose = 5;
    Section outsider;
    for (Section* section : {At(0), At(1)})
        context->RenderMotiveWithVariations(section);
    port.currentSection = &outsider;
    context->RenderMotiveWithVariations(nullptr);
    EXPECT_EQ(Pitches(1), (Ints{10, 11}));
    EXPECT_EQ(At(0)->transpose, 5);
    EXPECT_EQ(context->HistoryCount(), 0);
}

TEST_F(MelodyEditorSectionsTest, SegmentResizedRoundsToWholeBeats)
{
    struct Row
    {
        float beatWidth;
        float dx;
        // The length when the drag began, passed in separately from the section's current 1024.
        // Rows that expect 1024 therefore show that the section was not touched, not that it was
        // set back to the start length.
        int startLength;
        // Start length plus the movement in beats, rounded with halves going up, times 256, and at
        // least 256. For example -28 / 20 = -1.4 rounds to -1, giving 512 - 256 = 256, while -10 /
        // 20 = -0.5 rounds to 0 and leaves 512. NaN and infinity are ignored, but a huge finite
        // movement is carried out and limited.
        int expected;
    } rows[] = {
        {20.0f, -28.0f, 512, 256},  // 1.4 beats to the left of 2 beats
        {20.0f, -60.0f, 512, 256},  // 3 beats to the left: never below a beat
        {20.0f, 10.0f, 512, 768},   // half a beat rounds up
        {20.0f, 9.8f, 512, 512},    // just under half stays
        {20.0f, -10.0f, 512, 512},  // half a beat to the left rounds up to 0
        {20.0f, 40.0f, 300, 812},   // the start length need not be whole beats
        {0.0f, 100.0f, 512, 1024},  // no beat width: unchanged
        {-5.0f, 100.0f, 512, 1024}, // nor a negative one
        {20.0f, std::nanf(""), 512, 1024},
        {20.0f, std::numeric_limits<float>::infinity(), 512, 1024},
        {20.0f, -1e30f, 512, 256},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(std::to_string(row.beatWidth) + " " + std::to_string(row.dx));
        SetMelody(1, {{1, 1024}, {1, 1024}});
        port.beatWidth = row.beatWidth;
        context->SegmentResized(At(0), row.dx, row.startLength);
        EXPECT_EQ(At(0)->length, row.expected);
        // A step redraws without headers and without a history entry.
        EXPECT_EQ(Count("RebuildSectionHeaders"), 0u);
        EXPECT_EQ(context->HistoryCount(), 0);
    }

    // A huge drag keeps the melody within what a tick can address.
    SetMelody(1, {{1, 1024}, {1, 1024}});
    // The limit applies to the whole melody, not to the dragged section: with the second section's
    // 1024 ticks included, the total ends at 0x7fff0000, a little below the largest int.
    context->SegmentResized(At(0), 1e30f, 1024);
    EXPECT_EQ(model->GetLength(), 0x7fff0000);
}

TEST_F(MelodyEditorSectionsTest, DragHorizontallyResizesAtEveryMoveAndRecordsOnce)
{
    SetMelody(1, {{1, 512}, {1, 1024}});
    BasicChord chord("C");
    // The chord track starts at 1024 ticks while the melody has 1536. After the drag it must have
    // the melody's length, 512 + 1024 = 1536.
    context->chordTrack.AddChordAt(&chord, 0, 1024);
    // Only the bit for length changes is set. The zoom comes once for the whole drag, not at each
    // move.
    context->zoomOutAuto = 4;
    port.beatWidth = 20.0f;
    // From x 100 these give 512 + 2 * 256 = 1024, then 512 + 5 * 256 = 1792, then 512 again. Had
    // the second move built on the first one's result, it would give 2304 instead.
    port.path = {PPoint(130, 80), PPoint(200, 60), PPoint(90, 50)};
    std::vector<int> seen;
    port.onStep = [&]() { seen.push_back(At(0)->length); };
    context->DragHorizontally(PPoint(100, 50), At(0));

    // dx 30 (1.5 beats), 100 (5), -10 (-0.5), always from the start length.
    EXPECT_EQ(seen, (Ints{1024, 1792, 512}));
    EXPECT_EQ(At(0)->length, 512);
    // One entry for three moves, and it is added even though the section ends at the length it
    // started with.
    EXPECT_EQ(context->HistoryCount(), 1);
    EXPECT_EQ(Count("RebuildSectionHeaders"), 0u);
    EXPECT_EQ(context->chordTrack.GetLength(), 1536);
    EXPECT_EQ(Count("ZoomOutAll"), 1u);
    const std::vector<PortCall> cursors = port.CallsNamed("SetCursor");
    ASSERT_EQ(cursors.size(), 2u);
    // The cursor is changed before the mouse is tracked and put back to 0 when the drag is over.
    EXPECT_EQ(cursors[0].a, 1);
    EXPECT_EQ(cursors[1].a, 0);
    EXPECT_LT(IndexOf("SetCursor"), IndexOf("TrackMouse"));

    // A section deleted while the drag runs stops being resized.
    SetMelody(1, {{1, 512}, {1, 1024}});
    seen.clear();
    port.path = {PPoint(140, 0), PPoint(160, 0)};
    Section* second = At(1);
    port.onStep = [&]()
    {
        // The first move finds two sections and deletes the dragged one; the guard keeps the
        // second move from deleting the remaining one as well.
        if (model->CountSections() == 2)
            context->DeleteSegment(At(0));
    };
    context->DragHorizontally(PPoint(100, 0), At(0));
    EXPECT_EQ(Lengths(), (Ints{1024}));
    // The second section has moved up to index 0. It keeps its 1024 ticks because the drag follows
    // the section itself, not its index.
    EXPECT_EQ(At(0), second);
}

TEST_F(MelodyEditorSectionsTest, InsertMenuOffersRestsAfterTheSection)
{
    SetMelody(2, {{1, 1024}, {2, 512}});
    context->ShowInsertMenu(PPoint(40, 70), At(0));
    ASSERT_NE(port.menu, nullptr);
    EXPECT_EQ(port.menuSide, 3);
    const std::vector<PortCall> opened = port.CallsNamed("OpenStandardModalLayer");
    ASSERT_EQ(opened.size(), 1u);
    // The recorded a and b are the x and y of the point the menu was asked to open at.
    EXPECT_EQ(opened[0].a, 40);
    EXPECT_EQ(opened[0].b, 70);

    std::vector<std::string> labels;
    for (int i = 0; i < port.menu->CountItems(); ++i)
        labels.emplace_back(port.menu->ItemAt(i)->Label().String());
    EXPECT_EQ(labels, (Strings{"Insert Rest: ", "1/4", "2/4", "3/4", "4/4"}));
    // The first entry is only a heading: disabled and without an action, so the lengths begin at
    // index 1.
    EXPECT_FALSE(port.menu->ItemAt(0)->IsEnabled());
    EXPECT_FALSE(port.menu->ItemAt(0)->HasAction());

    // Drops the record of the opening so that the calls below come from the chosen item alone; the
    // menu stays open.
    port.Clear();
    ASSERT_TRUE(port.menu->FindItem("3/4")->Invoke());
    EXPECT_EQ(Letters(), (Ints{1, 0, 2}));
    // Three quarters of a bar are 3 * 256 = 768 ticks, placed directly after the section the menu
    // was opened for.
    EXPECT_EQ(Lengths(), (Ints{1024, 768, 512}));
    EXPECT_EQ(context->HistoryCount(), 1);
    EXPECT_EQ(Count("ZoomOutAll"), 1u);
    // The layer closes after the refresh.
    EXPECT_EQ(port.menu, nullptr);
    EXPECT_LT(IndexOf("RebuildSectionHeaders"), IndexOf("CloseTopModalLayer"));

    // Each link's length; a section gone meanwhile gets nothing, the layer closes.
    const int lengths[] = {256, 512, 768, 1024};
    for (int i = 0; i < 4; ++i)
    {
        SCOPED_TRACE(i);
        SetMelody(1, {{1, 1024}});
        context->ShowInsertMenu(PPoint(0, 0), At(0));
        ASSERT_NE(port.menu, nullptr);
        // The heading takes index 0, so entry i + 1 belongs to lengths[i].
        port.menu->ItemAt(i + 1)->Invoke();
        EXPECT_EQ(Lengths(), (Ints{1024, lengths[i]}));
    }
    SetMelody(1, {{1, 1024}});
    context->ShowInsertMenu(PPoint(0, 0), At(0));
    context->DeleteSegment(At(0));
    // Deleting the section does not close the menu, so its action must check that the section
    // still exists before it inserts anything.
    ASSERT_NE(port.menu, nullptr);
    port.menu->FindItem("1/4")->Invoke();
    EXPECT_EQ(model->CountSections(), 0);
    EXPECT_EQ(port.menu, nullptr);

    // Outside a window there is nowhere to open it.
    port.inWindow = false;
    SetMelody(1, {{1, 1024}});
    // The menu was closed above, so a null pointer afterwards means that no new one was opened.
    context->ShowInsertMenu(PPoint(0, 0), At(0));
    EXPECT_EQ(port.menu, nullptr);
}

// Undo, a preset or the host's state may put a new section where the
// freed one was: the open insert menu and a running drag leave it alone.
TEST_F(MelodyEditorSectionsTest, InsertMenuAndDragIgnoreANewSectionAtTheOldAddress)
{
    SetMelody(1, {{1, 1024}});
    context->ShowInsertMenu(PPoint(0, 0), At(0));
    ASSERT_NE(port.menu, nullptr);
    // The address stays in the melody's list but now belongs to a different section, so comparing
    // pointers is not enough to recognise the one the menu was opened for.
    RenewInPlace(At(0));
    port.menu->FindItem("1/4")->Invoke();
    EXPECT_EQ(Lengths(), (Ints{1024}));
    EXPECT_EQ(port.menu, nullptr);

    SetMelody(1, {{1, 512}, {1, 1024}});
    port.path = {PPoint(140, 0), PPoint(160, 0)};
    std::vector<int> seen;
    port.onStep = [&]()
    {
        seen.push_back(At(0)->length);
        // Renewed once, after the first move. The length of 512 is set so that an unwanted resize
        // would show: the second move, dx 60, would make it 512 + 3 * 256 = 1280.
        if (seen.size() == 1)
            RenewInPlace(At(0))->length = 512;
    };
    context->DragHorizontally(PPoint(100, 0), At(0));
    // dx 40 adds two beats; the second move finds a new section.
    EXPECT_EQ(seen, (Ints{1024, 512}));
    // The new section keeps the 512 it was given, and its neighbour is unchanged.
    EXPECT_EQ(Lengths(), (Ints{512, 1024}));
}

} // namespace
