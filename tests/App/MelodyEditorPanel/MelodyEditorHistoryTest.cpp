// The Melody Editor's undo history: entries dropped after the position, the
// limit, the undo and redo bounds, the buttons, and what undo does not
// restore. Changes are made with the context's own 'Add1' command (one more
// one-bar section each), so the section count tells the entries apart.
#include "MelodyEditorContext.h"

#include "Context.h"
#include "MelodyEditorPanelPort.h"
#include "PBuffer.h"
#include "PMessage.h"
#include "RTSongRendererHandler.h"
#include "RecordingPort.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{

constexpr uint32_t kAddOneBar = 0x41646431; // 'Add1'
constexpr uint32_t kUndo = 0x48556E64;      // 'HUnd'
constexpr uint32_t kRedo = 0x48526564;      // 'HRed'

std::vector<unsigned char> ModelBytes(const MelodyEditorSettings& model)
{
    PBuffer buffer;
    model.Flatten(buffer);
    return std::vector<unsigned char>(buffer.Data(), buffer.Data() + buffer.WrittenSize());
}

class MelodyEditorHistoryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        context = std::make_unique<MelodyEditorContext>(&root, &players);
        context->SetPanelPort(&port);
        context->EditNewMelody(true);
        baseSections = context->Model()->CountSections();
    }
    void Send(uint32_t code)
    {
        PMessage message(code);
        context->MessageReceived(&message);
    }
    void Change() { Send(kAddOneBar); }
    // Changes made since the new melody, as the model shows them.
    int Changes() { return context->Model()->CountSections() - baseSections; }
    // The last enabled state the port was given for the button, -1 if none.
    int LastEnabled(uint32_t button)
    {
        int state = -1;
        for (const PortCall& call : port.CallsNamed("SetButtonEnabled"))
            if (call.a == button)
                state = static_cast<int>(call.b);
        return state;
    }

    Context root{nullptr, "app"};
    RTSongRendererHandler players;
    RecordingPort port;
    std::unique_ptr<MelodyEditorContext> context;
    int baseSections = 0;
};

TEST_F(MelodyEditorHistoryTest, NewMelodyStoresTheFirstEntryWithBothButtonsDisabled)
{
    EXPECT_EQ(context->HistoryCount(), 1);
    EXPECT_EQ(context->HistoryPosition(), 0);
    EXPECT_EQ(LastEnabled(MelodyEditorPanelPort::kUndoButton), 0);
    EXPECT_EQ(LastEnabled(MelodyEditorPanelPort::kRedoButton), 0);

    // Undo at the oldest entry and redo at the newest do nothing.
    port.Clear();
    const auto before = ModelBytes(*context->Model());
    Send(kUndo);
    Send(kRedo);
    EXPECT_EQ(context->HistoryPosition(), 0);
    EXPECT_EQ(ModelBytes(*context->Model()), before);
    EXPECT_TRUE(port.CallsNamed("RebuildSectionHeaders").empty());

    // A new melody empties the history again.
    Change();
    Change();
    context->EditNewMelody(false);
    EXPECT_EQ(context->HistoryCount(), 0);
    EXPECT_EQ(context->HistoryPosition(), -1);
    EXPECT_EQ(LastEnabled(MelodyEditorPanelPort::kUndoButton), 0);
    EXPECT_EQ(LastEnabled(MelodyEditorPanelPort::kRedoButton), 0);
}

TEST_F(MelodyEditorHistoryTest, UndoAndRedoWalkTheEntriesAndSetTheButtons)
{
    Change();
    const auto afterFirst = ModelBytes(*context->Model());
    Change();
    const auto afterSecond = ModelBytes(*context->Model());
    EXPECT_EQ(context->HistoryCount(), 3);
    EXPECT_EQ(context->HistoryPosition(), 2);
    EXPECT_EQ(LastEnabled(MelodyEditorPanelPort::kUndoButton), 1);
    EXPECT_EQ(LastEnabled(MelodyEditorPanelPort::kRedoButton), 0);

    port.Clear();
    Send(kUndo);
    EXPECT_EQ(context->HistoryPosition(), 1);
    EXPECT_EQ(Changes(), 1);
    EXPECT_EQ(ModelBytes(*context->Model()), afterFirst);
    EXPECT_EQ(LastEnabled(MelodyEditorPanelPort::kUndoButton), 1);
    EXPECT_EQ(LastEnabled(MelodyEditorPanelPort::kRedoButton), 1);
    // The panel is rebuilt with its headers, no entry is stored, and the
    // timeline zooms out ("Adding" is an occasion by default).
    EXPECT_EQ(port.CallsNamed("RebuildSectionHeaders").size(), 1u);
    EXPECT_EQ(context->HistoryCount(), 3);
    EXPECT_EQ(port.CallsNamed("ZoomOutAll").size(), 1u);

    Send(kUndo);
    EXPECT_EQ(context->HistoryPosition(), 0);
    EXPECT_EQ(Changes(), 0);
    EXPECT_EQ(LastEnabled(MelodyEditorPanelPort::kUndoButton), 0);
    Send(kUndo);
    EXPECT_EQ(context->HistoryPosition(), 0);

    Send(kRedo);
    Send(kRedo);
    EXPECT_EQ(context->HistoryPosition(), 2);
    EXPECT_EQ(ModelBytes(*context->Model()), afterSecond);
    EXPECT_EQ(LastEnabled(MelodyEditorPanelPort::kRedoButton), 0);
    Send(kRedo);
    EXPECT_EQ(context->HistoryPosition(), 2);

    // Without "Adding" among the occasions undo does not zoom.
    context->zoomOutAuto = 14;
    port.Clear();
    Send(kUndo);
    EXPECT_TRUE(port.CallsNamed("ZoomOutAll").empty());
}

TEST_F(MelodyEditorHistoryTest, GenerateMutateUndoUndoStopsAtTheGeneratedMelody)
{
    context->ResetHistory();
    context->GenerateNewMelody();
    const auto generated = ModelBytes(*context->Model());
    context->MutateExistingMelody();
    EXPECT_NE(ModelBytes(*context->Model()), generated);
    EXPECT_EQ(context->HistoryCount(), 2);

    Send(kUndo);
    Send(kUndo);
    EXPECT_EQ(context->HistoryPosition(), 0);
    EXPECT_EQ(ModelBytes(*context->Model()), generated);
    // The restored model is a copy: undo leaves the entries as they were.
    Send(kRedo);
    Send(kUndo);
    EXPECT_EQ(ModelBytes(*context->Model()), generated);
}

TEST_F(MelodyEditorHistoryTest, AChangeAfterUndoDropsWhatRedoWouldReach)
{
    Change();
    Change();
    Send(kUndo);
    Send(kUndo);
    Change();
    EXPECT_EQ(context->HistoryCount(), 2);
    EXPECT_EQ(context->HistoryPosition(), 1);
    EXPECT_EQ(LastEnabled(MelodyEditorPanelPort::kRedoButton), 0);
    Send(kRedo);
    EXPECT_EQ(context->HistoryPosition(), 1);
    EXPECT_EQ(Changes(), 1);
}

TEST_F(MelodyEditorHistoryTest, TheLimitDropsTheOldestEntries)
{
    // 40 changes after the new melody leave 32 entries; 31 undos reach the
    // oldest kept entry (the 9th change) and a 32nd does nothing.
    for (int i = 0; i < 40; ++i)
        Change();
    EXPECT_EQ(context->HistoryCount(), 32);
    EXPECT_EQ(context->HistoryPosition(), 31);
    for (int i = 0; i < 31; ++i)
        Send(kUndo);
    EXPECT_EQ(context->HistoryPosition(), 0);
    EXPECT_EQ(Changes(), 9);
    Send(kUndo);
    EXPECT_EQ(context->HistoryPosition(), 0);
    EXPECT_EQ(Changes(), 9);

    // The next change drops the 31 entries after the position; a smaller
    // limit applies at each store; one below 1 keeps the current state.
    struct Row
    {
        int32_t limit;
        int count;
    } rows[] = {{3, 2}, {3, 3}, {3, 3}, {1, 1}, {0, 1}, {-5, 1}};
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.limit);
        context->historyLimit = row.limit;
        Change();
        EXPECT_EQ(context->HistoryCount(), row.count);
        EXPECT_EQ(context->HistoryPosition(), row.count - 1);
    }
}

TEST_F(MelodyEditorHistoryTest, UndoRestoresTheModelButNotTempoOrChordTrack)
{
    MelodyEditorSettings* model = context->Model();
    const int length = context->melodyLength;
    const int32_t style = model->rhythm_style;
    model->rhythm_style = (style + 1) % 4;
    Change();
    EXPECT_NE(context->melodyLength, length);
    EXPECT_EQ(context->rhythmStyle, model->rhythm_style);

    context->tempo.store(87.0f);
    context->chordsTrackOn = 1;
    context->chordTrack = ChordProgression(PString("C F G"), ' ');
    const int chords = context->chordTrack.CountChords();
    ASSERT_GT(chords, 0);

    Send(kUndo);
    // The options follow the restored model, since the refresh reads them.
    EXPECT_EQ(context->melodyLength, length);
    EXPECT_EQ(context->rhythmStyle, style);
    EXPECT_FLOAT_EQ(context->tempo.load(), 87.0f);
    EXPECT_EQ(context->chordsTrackOn, 1);
    EXPECT_EQ(context->chordTrack.CountChords(), chords);
}

TEST_F(MelodyEditorHistoryTest, UndoHoldsTheWindowLockWhenItCanHaveIt)
{
    class LockingPort : public RecordingPort
    {
    public:
        bool LockAndDisableUpdates() override
        {
            RecordingPort::LockAndDisableUpdates();
            ++depth;
            maxDepth = std::max(maxDepth, depth);
            return true;
        }
        void UnlockAndEnableUpdates() override
        {
            RecordingPort::UnlockAndEnableUpdates();
            --depth;
        }
        int depth = 0;
        int maxDepth = 0;
    } locking;
    Change();
    context->SetPanelPort(&locking);
    Send(kUndo);
    // Undo locks, and the refresh inside takes the lock again.
    EXPECT_GE(locking.maxDepth, 2);
    EXPECT_EQ(locking.depth, 0);
    EXPECT_EQ(locking.CallsNamed("LockAndDisableUpdates").size(),
              locking.CallsNamed("UnlockAndEnableUpdates").size());
    context->SetPanelPort(nullptr);
}

TEST_F(MelodyEditorHistoryTest, WithoutAPortTheHistoryStillWorks)
{
    context->SetPanelPort(nullptr);
    Change();
    Change();
    Send(kUndo);
    EXPECT_EQ(context->HistoryPosition(), 1);
    EXPECT_EQ(Changes(), 1);
    context->ResetHistory();
    EXPECT_EQ(context->HistoryCount(), 0);
    EXPECT_EQ(context->HistoryPosition(), -1);
    Send(kUndo);
    Send(kRedo);
    EXPECT_EQ(Changes(), 1);
}

} // namespace
