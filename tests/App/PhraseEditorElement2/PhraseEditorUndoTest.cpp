// Undo and redo of an element edit through the Melody Editor's history: a
// real element shows a real MelodyEditorContext's melody in mode 2; the
// panel port sends the context's editor commands to the element, and the
// element's notes_changed_callback maps the edit into the sections and
// stores it, as the Melody Editor panel wires it.
#include "PhraseEditorElement2.h"

#include "Context.h"
#include "MelodyEditorContext.h"
#include "MelodyEditorPanelPort.h"
#include "PMessage.h"
#include "PhraseInstance.h"
#include "PhraseNoteList.h"
#include "RTSongRendererHandler.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace
{

constexpr uint32_t Code(const char (&c)[5])
{
    return uint32_t(uint8_t(c[0])) << 24 | uint32_t(uint8_t(c[1])) << 16 |
           uint32_t(uint8_t(c[2])) << 8 | uint32_t(uint8_t(c[3]));
}

// The panel's phrase-editor calls, carried out by the element.
class ElementPort : public MelodyEditorPanelPort
{
public:
    explicit ElementPort(PhraseEditorElement2& element) : m_element(element) {}
    bool HasPhraseEditor() override { return true; }
    void PhraseEditorCommand(uint32_t code, int64_t a, int64_t b) override
    {
        if (code == Code("SAll"))
            m_element.External_SelectAllNotes();
        else if (code == Code("Dese"))
            m_element.External_DeselectAllNotes();
        else if (code == Code("Remo"))
            m_element.External_RemoveSelectedNotes();
        else if (code == Code("mvlt") || code == Code("mvrt"))
            m_element.External_MoveSelectedNotes(int(a), 0, b != 0);
        else if (code == Code("mvup") || code == Code("mvdn"))
            m_element.External_MoveSelectedNotes(0, short(a), b != 0);
    }
    bool EditedPositions(TArray<int>** positions, TArray<int>** before) override
    {
        *positions = &m_element.positions_after_edit;
        *before = &m_element.positions_before_edit;
        return true;
    }

private:
    PhraseEditorElement2& m_element;
};

std::vector<std::pair<int, int>> Notes(PhraseInstance* melody)
{
    std::vector<std::pair<int, int>> out;
    for (const PhraseNoteEvent& n : melody->editingNotes.events)
        out.push_back({n.start, n.noteValue});
    return out;
}

TEST(PhraseEditorUndo, MoveThenUndoAndRedoThroughTheMelodyHistory)
{
    Context root(nullptr, "undo");
    RTSongRendererHandler players;
    MelodyEditorContext context(&root, &players);
    PhraseEditorElement2 element(nullptr, 0x2016030074393ull, 2);
    ElementPort port(element);
    context.SetPanelPort(&port);
    context.GenerateNewMelody();
    PhraseInstance* melody = context.MelodyInstance();
    ASSERT_NE(melody, nullptr);
    element.AddPhrase(melody);
    element.notes_changed_callback = [&] {
        Scale scale(context.CurrentScale());
        context.Model()->RecalculateNotesInSections(element.positions_after_edit,
                                                    element.positions_before_edit,
                                                    melody->editingNotes, scale);
        context.UpdateUIForNewMelody(false, true);
    };
    auto send = [&](const char (&c)[5]) {
        PMessage message(Code(c));
        context.MessageReceived(&message);
    };

    const auto before = Notes(melody);
    ASSERT_FALSE(before.empty());
    send("SAll");
    send("mvrt"); // every note one nudge later
    const auto moved = Notes(melody);
    ASSERT_NE(moved, before);

    send("HUnd");
    EXPECT_EQ(Notes(context.MelodyInstance()), before);
    send("HRed");
    EXPECT_EQ(Notes(context.MelodyInstance()), moved);
    element.phrase_list.MakeEmpty(); // the context owns the melody
}

} // namespace
