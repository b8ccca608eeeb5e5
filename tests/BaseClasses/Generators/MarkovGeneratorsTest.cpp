// The Markov parameter sets: the MIDI Transformer's rows over its model, the
// Markov Melody Generator's rows and its Randomize, Reset and Learn
// handlers, and the row-widget services those handlers drive (through a
// recording table, as the widgets themselves live in the UI layer).
#include "MarkovGenerators.h"
#include "MarkovState.h"
#include "PBuffer.h"
#include "PModifiers.h"
#include "PhraseController.h"
#include "PhraseDef.h"
#include "PhraseNoteList.h"
#include "RowWidgets.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace
{

// ---- A recording widget table ----

// A widget knows its window; the table logs what the engine asked.
struct FakeWidget
{
    // Only the address of this field is used: the table hands it out as the window pointer, so
    // each widget has a window of its own that a test can compare against.
    int window = 0;
};

// One logged service call. Fields that a kind of call does not use are stored as 0, so a test can
// read them but learns nothing from them.
struct WidgetCall
{
    // Kind of call: "lock", "lock+disable", "unlock", "value" or "post". Kinds() returns just
    // these strings, in the order of the calls.
    std::string what;
    // The window for locks, unlocks and posts, but the widget itself for "value". Expectations
    // must compare with &widget.window or &widget accordingly.
    const void* target;
    float value;
    int mode;
    uint32_t code;
};

// Global because the table's lambdas capture nothing and so have no other place to log to. SetUp
// empties it, and tests clear it again between phases.
std::vector<WidgetCall> g_calls;

// The entries are given by position: window lookup, lock, unlock, set value, post. They must keep
// the order of the members of row_widget_services. The lookup is the one entry that logs nothing,
// so tests that count calls need not allow for it.
const row_widget_services kRecordingTable = {
    [](void* widget) -> void* { return &static_cast<FakeWidget*>(widget)->window; },
    [](void* window, bool disable) {
        // The disable flag is folded into the kind, so a plain lock and a disabling one differ in
        // Kinds() without a further field.
        g_calls.push_back({disable ? "lock+disable" : "lock", window, 0, 0, 0});
    },
    [](void* window, bool) {
        g_calls.push_back({"unlock", window, 0, 0, 0});
    },
    [](void* widget, float value, int mode) {
        g_calls.push_back({"value", widget, value, mode, 0});
    },
    [](void* window, uint32_t code) {
        g_calls.push_back({"post", window, 0, 0, code});
    },
};

// Installs the recording table around each test and starts it with an empty log and no modifier
// keys held. Tests that swap the table themselves can rely on TearDown to put back the one from
// before the test.
class MarkovWidgets : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_calls.clear();
        // SetRowWidgetServices returns the table that was installed before, which TearDown needs
        // to restore the process-wide state for later tests.
        m_previous = SetRowWidgetServices(&kRecordingTable);
        // Learn behaves differently while Control is held, so a modifier left over from another
        // test would change what it does here.
        p_set_modifiers(0);
    }
    void TearDown() override
    {
        SetRowWidgetServices(m_previous);
        p_set_modifiers(0);
    }

    // Reduces the log to its sequence of kinds, for tests where the order of the calls matters
    // more than their arguments.
    std::vector<std::string> Kinds() const
    {
        std::vector<std::string> out;
        for (const WidgetCall& call : g_calls)
            out.push_back(call.what);
        return out;
    }

private:
    const row_widget_services* m_previous = nullptr;
};

// Rows of the thirteen weights. The first eight movements take three rows each (graph, weight,
// options), so their weights lie at 1, 4, ... 22. The last five have no options row and take two,
// which gives 25, 27, ... 33.
constexpr int kWeightRows[13] = {1, 4, 7, 10, 13, 16, 19, 22, 25, 27, 29, 31, 33};
// Each options row directly follows its weight row, so entry i here belongs to entry i of
// kWeightRows for the first eight movements.
constexpr int kOptionRows[8] = {2, 5, 8, 11, 14, 17, 20, 23};
// Bit masks of allowed steps, with bit 0 for a step of 1: 3 allows steps 1 and 2, 7 allows steps 1
// to 3. Entries 0 and 5 are the movements 135 and 532.
constexpr float kOptionDefaults[8] = {3, 7, 7, 7, 7, 3, 7, 7};

// A freshly set up Markov Melody Generator with shortcuts to its rows. The pointer c is borrowed
// from def, so it must not be used once this object is gone, and a copy of the object would still
// point at the first one's controller.
struct MelodyGenerator
{
    MelodyGenerator()
    {
        InitializeMarkovMelodyGenerator(&def);
        c = def.controller;
    }
    // Reads the weights in kWeightRows order, so index 0 is 135, index 9 is 212 and index 12 is
    // 111. The expectations of the Learn cases use the same indexes.
    std::vector<float> Weights() const
    {
        std::vector<float> out;
        for (int row : kWeightRows)
            out.push_back(c->GetValue(row));
        return out;
    }
    std::vector<float> Options() const
    {
        std::vector<float> out;
        for (int row : kOptionRows)
            out.push_back(c->GetValue(row));
        return out;
    }
    // The learn phrase: one note per quarter on the given pitches.
    void Source(const std::vector<int>& pitches)
    {
        // Each note lasts 200 of its 256 ticks, so neighbours never overlap and the source is
        // monophonic already. Three pitches give starts 0, 256 and 512 and a phrase length of 768.
        PhraseNoteList& list = c->source_def->noteList;
        list.MakeEmpty(static_cast<int>(pitches.size()) * 256);
        for (size_t i = 0; i < pitches.size(); i++)
            list.events.AddItem(PhraseNoteEvent(static_cast<int>(i) * 256, 200,
                                                static_cast<short>(pitches[i]), 100));
    }
    // Runs the row's handler directly with the row's own index. No widget or modifier is involved
    // unless the test has set one.
    void Press(int row) { c->rows.ItemAt(row).on_change(c, row); }

    PhraseDef def;
    PhraseController* c = nullptr;
};

// Builds an expected row list with a single entry that differs. A negative index leaves every
// entry at others, which is how the cases say "nothing learnt". An index of size or more is not
// checked and must not be passed.
std::vector<float> Only(int index, float value, int size, float others = 0.0f)
{
    std::vector<float> out(static_cast<size_t>(size), others);
    if (index >= 0)
        out[static_cast<size_t>(index)] = value;
    return out;
}

} // namespace

// ---- MIDI Transformer ----

TEST(MarkovGenerator, RowsStartFromTheModel)
{
    PhraseDef def;
    InitializeMarkovGenerator(&def);
    PhraseController* c = def.controller;
    ASSERT_NE(c, nullptr);
    EXPECT_STREQ(c->name.String(), "MIDI Transformer");
    EXPECT_EQ(c->flags, 0u);
    EXPECT_EQ(c->work, markov_generator_function);
    ASSERT_NE(c->markov, nullptr);
    // Row 0 is the drop target for the learnt file; the twelve rows after it show settings of the
    // model.
    ASSERT_EQ(c->CountRows(), 13);

    const phrase_control& learn = c->rows.ItemAt(0);
    EXPECT_STREQ(learn.key.String(), "learn");
    EXPECT_STREQ(learn.label.String(), "MIDI file:");
    EXPECT_STREQ(learn.tooltip.String(), "Drop a MIDI file here and select a track to use.\nYou "
                                         "can also drop here a phrase from the browser.");
    EXPECT_EQ(learn.kind, 34);
    EXPECT_EQ(learn.max, 0.0f);
    EXPECT_STREQ(learn.low_text.String(), "Empty");
    EXPECT_EQ(learn.flags, 0x3901000201ull);
    ASSERT_TRUE(learn.on_change);

    struct Row
    {
        const char* key;
        const UIspec& ui;
        float value;
        bool changes;
    };
    const Row rows[] = {
        {"expectedness", MarkovState::config_expectedness_ui(), 0.8f, true},
        {"matchrhy", MarkovState::config_matching_rhythm_priority_ui(), 0.75f, true},
        {"matchmov", MarkovState::config_matching_movement_priority_ui(), 0.5f, true},
        {"matchscl", MarkovState::config_matching_scale_note_priority_ui(), 0.5f, true},
        {"noterange", MarkovState::config_lowest_note_ui(), 24.0f, true},
        {"scaleopt", MarkovState::config_scale_option_ui(), 2.0f, true},
        {"chordnopt", MarkovState::config_chord_notes_option_ui(), 1.0f, true},
        {"longestchain", MarkovState::config_longest_chain_ui(), 4.0f, true},
        {"biggestjump", MarkovState::config_biggest_jump_allowed_ui(), 12.0f, true},
        {"allowrep", MarkovState::config_allow_repetition_ui(), 0.0f, true},
        {"structure", MarkovState::config_structure_pattern_string_ui(), 0.0f, false},
        {"veloequal", MarkovState::config_velocity_equalization_ui(), 1.0f, true},
    };
    // The table leaves out row 0, so entry i describes row i + 1.
    for (int i = 0; i < 12; i++)
    {
        SCOPED_TRACE(rows[i].key);
        const phrase_control& row = c->rows.ItemAt(i + 1);
        EXPECT_STREQ(row.key.String(), rows[i].key);
        EXPECT_EQ(row.kind, 100);
        EXPECT_EQ(row.flags, 0x3901000201ull);
        EXPECT_EQ(row.value, rows[i].value);
        EXPECT_EQ(static_cast<bool>(row.on_change), rows[i].changes);
        // The row holds its own copy of the descriptor.
        EXPECT_EQ(row.ui.kind, rows[i].ui.kind);
        EXPECT_STREQ(row.ui.label.String(), rows[i].ui.label.String());
        EXPECT_EQ(row.ui.CountItems(), rows[i].ui.CountItems());
    }
    // The note range is the one row checked for a second value: value holds the lowest note, 24,
    // and value2 the highest, 84.
    EXPECT_EQ(c->rows.ItemAt(5).value2, 84.0f);
}

TEST(MarkovGenerator, RowChangesWriteTheModel)
{
    PhraseDef def;
    InitializeMarkovGenerator(&def);
    PhraseController* c = def.controller;
    MarkovState& m = *c->markov;

    struct Change
    {
        int row;
        float value;
        float value2;
        // Reads the changed setting back as one int, so all cases fit one comparison. The note
        // range packs both ends into it: 40 and 70 become 40 * 1000 + 70 = 40070.
        int (*read)(const MarkovState&);
        int want;
    };
    const Change changes[] = {
        {5, 40.0f, 70.0f,
         [](const MarkovState& s) { return s.lowest_note * 1000 + s.highest_note; }, 40070},
        {5, 30.9f, 90.7f,
         [](const MarkovState& s) { return s.lowest_note * 1000 + s.highest_note; }, 30090},
        {6, 1.9f, 0, [](const MarkovState& s) { return static_cast<int>(s.scale_option); }, 1},
        {7, 0.0f, 0, [](const MarkovState& s) { return static_cast<int>(s.chord_notes_option); },
         0},
        {8, 17.5f, 0, [](const MarkovState& s) { return static_cast<int>(s.longest_chain); }, 17},
        {9, 5.2f, 0, [](const MarkovState& s) { return static_cast<int>(s.biggest_jump_allowed); },
         5},
        {10, 12.0f, 0, [](const MarkovState& s) { return static_cast<int>(s.allow_repetition); },
         12},
        {12, 0.0f, 0,
         [](const MarkovState& s) { return static_cast<int>(s.velocity_equalization); }, 0},
        // Beyond the int range the value saturates, NaN counts as 0.
        {8, 1e10f, 0, [](const MarkovState& s) { return static_cast<int>(s.longest_chain); },
         INT32_MAX},
        {8, NAN, 0, [](const MarkovState& s) { return static_cast<int>(s.longest_chain); }, 0},
    };
    // The cases run in order on the same model and are not undone. Fractions are cut off, not
    // rounded: 30.9 and 90.7 give 30 and 90, and 1.9 gives 1. The last case leaves longest_chain
    // at 0, which the check on the copied controller below relies on.
    for (const Change& change : changes)
    {
        SCOPED_TRACE(change.row);
        phrase_control& row = c->rows.ItemAt(change.row);
        row.value = change.value;
        row.value2 = change.value2;
        row.on_change(c, change.row);
        EXPECT_EQ(change.read(m), change.want);
    }

    // Rows 1 to 4 feed float settings, which must arrive unchanged, so they are compared exactly
    // and kept apart from the int cases above.
    const float floats[] = {0.3f, 0.2f, 0.9f, 1.0f};
    for (int row = 1; row <= 4; row++)
    {
        c->rows.ItemAt(row).value = floats[row - 1];
        c->rows.ItemAt(row).on_change(c, row);
    }
    EXPECT_EQ(m.expectedness, 0.3f);
    EXPECT_EQ(m.matching_rhythm_priority, 0.2f);
    EXPECT_EQ(m.matching_movement_priority, 0.9f);
    EXPECT_EQ(m.matching_scale_note_priority, 1.0f);

    // The handler reads the row it is given, clamped into the rows.
    c->rows.ItemAt(12).value = 0.25f;
    // The handler of row 1 fixes which setting is written, while the index only says which row is
    // read. Index 99 is held to 12, the last row, so that row's 0.25 ends up in expectedness.
    c->rows.ItemAt(1).on_change(c, 99);
    EXPECT_EQ(m.expectedness, 0.25f);
    c->rows.ItemAt(0).value = 0.6f;
    // At the other end, -4 is held to row 0.
    c->rows.ItemAt(1).on_change(c, -4);
    EXPECT_EQ(m.expectedness, 0.6f);

    // The structure row never touches the model's text; a copied controller
    // writes its own model.
    m.SetStructure("A:4/4 B:4/4");
    c->rows.ItemAt(0).on_change(c, 0);
    EXPECT_STREQ(m.structure_pattern_string.String(), "A:4/4 B:4/4");
    PhraseController copy(*c);
    ASSERT_NE(copy.markov, nullptr);
    copy.rows.ItemAt(8).value = 9.0f;
    // The copy's handler is passed the copy, and must write to the controller it is given rather
    // than to the one it was set up with. The original's longest_chain therefore stays at 0 while
    // the copy's becomes 9.
    copy.rows.ItemAt(8).on_change(&copy, 8);
    EXPECT_EQ(copy.markov->longest_chain, 9);
    EXPECT_EQ(m.longest_chain, 0);
}

// The model travels inside the controller's record and is read over a
// fresh prototype.
TEST(MarkovGenerator, ModelTravelsInTheControllerRecord)
{
    PhraseDef def;
    InitializeMarkovGenerator(&def);
    MarkovState& m = *def.controller->markov;
    m.SetStructure("A:8/4 B");
    m.source_name = "Phrase";
    MarkovState::MarkovNote note;
    note.note = 5;
    note.length = 256;
    m.notes.AddItem(note);
    def.controller->rows.ItemAt(8).value = 6.0f;
    // Setting the row's value alone does not reach the model; the handler has to run before the
    // controller is flattened.
    def.controller->rows.ItemAt(8).on_change(def.controller, 8);

    PBuffer buffer;
    ASSERT_EQ(def.controller->FlattenBinary(&buffer), 0);
    PhraseDef other;
    InitializeMarkovGenerator(&other);
    // Writing moved the cursor to the end of the record, so it must be rewound before the same
    // buffer can be read.
    buffer.SetCursor(0);
    ASSERT_EQ(other.controller->UnflattenBinary(&buffer), 0);
    const MarkovState& read = *other.controller->markov;
    EXPECT_STREQ(read.structure_pattern_string.String(), "A:8/4 B");
    // The test never sets this count itself; it follows from the two parts, A and B, of the
    // structure text.
    EXPECT_EQ(read.pattern_count, 2);
    EXPECT_STREQ(read.source_name.String(), "Phrase");
    EXPECT_EQ(read.longest_chain, 6);
    ASSERT_EQ(read.notes.CountItems(), 1);
    EXPECT_EQ(read.notes.ItemAt(0).note, 5);
}

// ---- Markov Melody Generator ----

TEST(MarkovMelodyGenerator, SetUpRows)
{
    MelodyGenerator g;
    PhraseController* c = g.c;
    EXPECT_STREQ(c->name.String(), "Markov Melody Generator");
    EXPECT_EQ(c->flags, 0x40u);
    EXPECT_EQ(c->work, markov_melody_generator_function);
    ASSERT_NE(c->source_def, nullptr);
    EXPECT_STREQ(c->source_def->name.String(), "Learn (drop monophonic MIDI here)");

    // Eight movements with three rows (24), five with two (10) and the three buttons at the end
    // make 37 rows. The order matters, since kWeightRows, kOptionRows and the row numbers given to
    // Press all depend on it.
    const char* const keys[] = {
        "135grf", "135",    "opt135",  "132grf", "132",    "opt132", "130grf", "130",
        "opt130", "536grf", "536",     "opt536", "534grf", "534",    "opt534", "532grf",
        "532",    "opt532", "335grf",  "335",    "opt335", "331grf", "331",    "opt331",
        "121grf", "121",    "212grf",  "212",    "122grf", "122",    "211grf", "211",
        "111grf", "111",    "rndprst", "reset",  "learn"};
    ASSERT_EQ(c->CountRows(), 37);
    for (int i = 0; i < 37; i++)
        EXPECT_STREQ(c->rows.ItemAt(i).key.String(), keys[i]) << i;

    // The rows before the buttons are told apart by their keys: "grf" at the end is a graph, "opt"
    // at the start a step mask, and bare digits are a weight.
    for (int row = 0; row < 34; row++)
    {
        SCOPED_TRACE(row);
        const phrase_control& r = c->rows.ItemAt(row);
        const std::string key = r.key.String();
        if (key.find("grf") != std::string::npos)
        {
            EXPECT_EQ(r.kind, 20);
            // The first three characters of the key are the movement, so "135grf" must be labelled
            // "Markov135".
            EXPECT_EQ(r.label.String(), "Markov" + key.substr(0, 3));
            EXPECT_STREQ(r.tooltip.String(), "Movement based on last two notes.");
            EXPECT_EQ(r.flags, key == "212grf" || key == "211grf" ? 0u : 0x100u);
        }
        else if (key.rfind("opt", 0) == 0)
        {
            EXPECT_EQ(r.kind, 17);
            EXPECT_EQ(r.max, 127.0f);
            EXPECT_EQ(r.flags, 0x3900004201ull);
        }
        else
        {
            EXPECT_EQ(r.kind, 0);
            EXPECT_STREQ(r.tooltip.String(), "Weight for probability.");
            EXPECT_STREQ(r.format.String(), "%.0f");
            EXPECT_EQ(r.max, 100.0f);
            EXPECT_EQ(r.value, key == "111" ? 0.0f : 20.0f);
            EXPECT_STREQ(r.high_text.String(), "100");
            EXPECT_EQ(r.flags, key == "212" || key == "211" ? 0x104002201ull : 0x104002001ull);
        }
    }
    EXPECT_EQ(g.Options(), std::vector<float>(kOptionDefaults, kOptionDefaults + 8));
    EXPECT_STREQ(c->rows.ItemAt(1).label.String(), "Higher Than Both");
    EXPECT_STREQ(c->rows.ItemAt(10).label.String(), "Higher Than 2nd Last");
    EXPECT_STREQ(c->rows.ItemAt(2).label.String(), "Next Note|+1|+2|+3|+4|+5|+6|+7");
    // Downward kinds use the minus sign U+2212.
    EXPECT_STREQ(c->rows.ItemAt(5).label.String(),
                 "Next Note|\u22121|\u22122|\u22123|\u22124|\u22125|\u22126|\u22127");
    EXPECT_STREQ(c->rows.ItemAt(8).tooltip.String(),
                 "Specify possible scale step offset for the next note compared to the second "
                 "last note.");
    // Only the start of this tooltip is checked: rfind with position 0 gives 0 exactly when the
    // text begins with the given string.
    EXPECT_EQ(std::string(c->rows.ItemAt(14).tooltip.String())
                  .rfind("Specify possible scale step offset for the next note compared to the "
                         "last note.\n",
                         0),
              0u);

    const phrase_control& dice = c->rows.ItemAt(34);
    EXPECT_STREQ(dice.label.String(), "['dice'] Randomize!");
    EXPECT_EQ(dice.kind, 22);
    EXPECT_EQ(dice.flags, 0x1u);
    EXPECT_STREQ(c->rows.ItemAt(35).label.String(), "['clea'] Reset");
    EXPECT_EQ(c->rows.ItemAt(35).flags, 0x200u);
    const phrase_control& learn = c->rows.ItemAt(36);
    EXPECT_STREQ(learn.label.String(), "Learn:");
    EXPECT_EQ(learn.kind, 33);
    EXPECT_STREQ(learn.low_text.String(), "Empty");
    EXPECT_EQ(learn.flags, 0x3901000201ull);
    for (int row = 34; row < 37; row++)
        EXPECT_TRUE(c->rows.ItemAt(row).on_change) << row;
}

TEST_F(MarkovWidgets, RandomizeDrawsFromTheProcessGenerator)
{
    MelodyGenerator g;
    // The handler draws from a generator shared by the whole process, so its state is kept and put
    // back at the end.
    const rnd_context saved = global_rnd_context;

    // A first draw of exactly 1.0 is held to the top step.
    global_rnd_context = rnd_context{0x7FFFFFFF00000000u, 0};
    // This copy is advanced once for each expected draw, 13 weights and 8 option masks. Equal
    // states afterwards show that the handler made 21 draws; one more or one fewer would shift
    // every later random result in the process.
    rnd_context expectedAfter = global_rnd_context;
    for (int i = 0; i < 13 + 8; i++)
        expectedAfter.GetUInt64();
    g.Press(34);
    EXPECT_EQ(g.c->GetValue(1), 100.0f);
    // Thirteen float draws and eight 32-bit draws, nothing else.
    EXPECT_EQ(global_rnd_context.s0, expectedAfter.s0);
    EXPECT_EQ(global_rnd_context.s1, expectedAfter.s1);

    // Weights come in quarters of 100. The masks allow step 1, steps 1 and 2, steps 1 to 3, or
    // steps 2 and 3.
    const std::set<float> weights = {0, 25, 50, 75, 100};
    const std::set<float> options = {1, 3, 7, 6};
    std::set<float> seenWeights;
    std::set<float> seenOptions;
    // A fixed seed makes the coverage check below repeatable.
    global_rnd_context = rnd_context{0x2001DEC171800ABCu, 0x1969FEB24FEB6030u};
    // Forty runs give 520 weights and 320 masks. Each must be one of the listed values, and by the
    // end every listed value must have turned up, so a step that can no longer be reached fails
    // the test too.
    for (int run = 0; run < 40; run++)
    {
        g.Press(34);
        for (float w : g.Weights())
        {
            EXPECT_EQ(weights.count(w), 1u) << w;
            seenWeights.insert(w);
        }
        for (float o : g.Options())
        {
            EXPECT_EQ(options.count(o), 1u) << o;
            seenOptions.insert(o);
        }
    }
    EXPECT_EQ(seenWeights, weights);
    EXPECT_EQ(seenOptions, options);
    // No widget on row 1 and none on the rows: no lock, no widget value.
    EXPECT_TRUE(g_calls.empty());
    global_rnd_context = saved;
}

TEST_F(MarkovWidgets, ResetRestoresDefaultsAndShowsThem)
{
    MelodyGenerator g;
    g.Press(35);
    // Also "111", whose set-up value is 0.
    EXPECT_EQ(g.Weights(), std::vector<float>(13, 20.0f));
    EXPECT_EQ(g.Options(), std::vector<float>(kOptionDefaults, kOptionDefaults + 8));
    EXPECT_TRUE(g_calls.empty());

    // With widgets: row 1's window is locked for the whole change, and only
    // the rows that have a widget are shown their new value.
    FakeWidget lockWidget;
    FakeWidget optionWidget;
    // Rows 1 and 17 are the weight and the options of different movements. Row 1 has two roles:
    // its widget shows a value and also supplies the window to lock.
    g.c->rows.ItemAt(1).widget = &lockWidget;
    g.c->rows.ItemAt(17).widget = &optionWidget;
    // Values other than the defaults, so the checks after Reset cannot pass on leftovers.
    for (int row : kWeightRows)
        g.c->SetValue(row, 50.0f);
    g.c->SetValue(17, 1.0f);
    g.Press(35);
    // The lock comes before the first value and the unlock after the last. The weight in row 1 is
    // shown before the mask in row 17, whose default is 3.
    EXPECT_EQ(Kinds(), (std::vector<std::string>{"lock+disable", "value", "value", "unlock"}));
    EXPECT_EQ(g_calls[0].target, &lockWidget.window);
    EXPECT_EQ(g_calls[1].target, &lockWidget);
    EXPECT_EQ(g_calls[1].value, 20.0f);
    EXPECT_EQ(g_calls[1].mode, 3);
    EXPECT_EQ(g_calls[2].target, &optionWidget);
    EXPECT_EQ(g_calls[2].value, 3.0f);
    EXPECT_EQ(g_calls[3].target, &lockWidget.window);
    EXPECT_EQ(g.c->GetValue(17), 3.0f);

    // Without a table the values still change and nothing is called.
    const row_widget_services* table = SetRowWidgetServices(nullptr);
    g_calls.clear();
    // The weight is moved off its default first; otherwise 20 would prove nothing about a Reset
    // without a table.
    g.c->SetValue(1, 0.0f);
    g.Press(35);
    EXPECT_EQ(g.c->GetValue(1), 20.0f);
    EXPECT_TRUE(g_calls.empty());
    SetRowWidgetServices(table);
}

// Runs Learn on short phrases and checks all weights and masks. The digits of a movement give the
// relative heights of three successive notes: 60, 62, 61 goes up and then falls between the two,
// which is 1 3 2.
TEST_F(MarkovWidgets, LearnCountsMovementsPerGroup)
{
    struct Case
    {
        const char* name;
        // Every three neighbouring notes count as one movement. Five rising notes hold three of
        // them, while two notes hold none and leave all weights at 0.
        std::vector<int> pitches;
        std::vector<float> weights; // in weight-row order
        // A step of n from the last note sets bit n - 1. In 62, 61, 57 the final step falls by 4,
        // which sets bit 3, or 8. The movements from 121 on have no mask, so their cases expect
        // only zeros here.
        std::vector<float> masks;   // in option-row order
    };
    // Weight order: 135 132 130 536 534 532 335 331 121 212 122 211 111.
    const std::vector<Case> cases = {
        {"rising by one step", {60, 61, 62, 63, 64}, Only(0, 100, 13), Only(0, 1, 8)},
        {"two notes only", {60, 64}, Only(-1, 0, 13), Only(-1, 0, 8)},
        {"empty", {}, Only(-1, 0, 13), Only(-1, 0, 8)},
        {"up, down between", {60, 62, 61}, Only(1, 100, 13), Only(1, 1, 8)},
        {"up, down below", {61, 62, 60}, Only(2, 100, 13), Only(2, 2, 8)},
        {"down, up above", {62, 61, 63}, Only(3, 100, 13), Only(3, 2, 8)},
        {"down, up between", {63, 61, 62}, Only(4, 100, 13), Only(4, 1, 8)},
        {"down, down", {62, 61, 57}, Only(5, 100, 13), Only(5, 8, 8)},
        {"repeat, up", {61, 61, 68}, Only(6, 100, 13), Only(6, 64, 8)},
        {"repeat, down", {61, 61, 60}, Only(7, 100, 13), Only(7, 1, 8)},
        {"up, back", {60, 61, 60}, Only(8, 100, 13), Only(-1, 0, 8)},
        {"down, back", {61, 60, 61}, Only(9, 100, 13), Only(-1, 0, 8)},
        {"up, same", {60, 61, 61}, Only(10, 100, 13), Only(-1, 0, 8)},
        {"down, same", {61, 60, 60}, Only(11, 100, 13), Only(-1, 0, 8)},
        {"repeat, same", {61, 61, 61}, Only(12, 100, 13), Only(-1, 0, 8)},
        // 135 three times (steps 2, 3 and 1), 132 once, 212 once: the most
        // frequent movement of each group weighs 100, the others in
        // proportion (1 x 100 / 3 = 33).
        {"mixed",
         {60, 61, 63, 66, 65, 66, 67},
         {100, 33, 0, 0, 0, 0, 0, 0, 0, 100, 0, 0, 0},
         {7, 1, 0, 0, 0, 0, 0, 0}},
        // A step of 32 sets the top bit; a wider one sets none.
        {"step 32", {0, 1, 33}, Only(0, 100, 13), Only(0, 2147483648.0f, 8)},
        {"step 40", {0, 1, 41}, Only(0, 100, 13), Only(0, 0, 8)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new generator for each case, so that no weight or mask learnt by an earlier one can
        // hide a missing write.
        MelodyGenerator g;
        g.Source(c.pitches);
        g.Press(36);
        EXPECT_EQ(g.Weights(), c.weights);
        EXPECT_EQ(g.Options(), c.masks);
    }

    // Chords in the source are made monophonic first (the lowest note): the
    // higher note of the second chord would make the last step fall.
    MelodyGenerator chords;
    chords.Source({60, 62, 64});
    // The extra note shares start 256 with pitch 62 and goes in right after it. Keeping 62 gives
    // 60, 62, 64, a rise by 2 and so mask 2; keeping 70 would make the step to 64 a fall.
    chords.c->source_def->noteList.events.AddItem(PhraseNoteEvent(256, 200, 70, 100), 2);
    chords.Press(36);
    // The count is down from four to three in the learn phrase itself, so Learn changes its source
    // rather than working on a copy.
    EXPECT_EQ(chords.c->source_def->noteList.CountEvents(), 3);
    EXPECT_EQ(chords.Weights(), Only(0, 100, 13));
    EXPECT_EQ(chords.Options(), Only(0, 2, 8));
}

TEST_F(MarkovWidgets, LearnTakesTheRhythmOnlyWithControl)
{
    FakeWidget lockWidget;
    FakeWidget learnWidget;
    PhraseController rhythmGenerator;
    // A starting name that Learn replaces when it hands over a rhythm, so the name shows whether
    // that happened.
    rhythmGenerator.name = "Subdivision";

    MelodyGenerator g;
    g.c->rows.ItemAt(1).widget = &lockWidget;
    g.c->rows.ItemAt(36).widget = &learnWidget;
    // The learn row's second widget pointer carries the controller that is to receive the rhythm.
    g.c->rows.ItemAt(36).widget2 = &rhythmGenerator;
    g.Source({60, 61, 62});
    // Moves the third note from 512 to 640 and lengthens the phrase to 1024, so the rhythm and
    // length found later can only come from this source.
    g.c->source_def->noteList.events.ItemAt(2).start = 640;
    g.c->source_def->noteList.phraseLength = 1024;

    // Without Control only the steps are learnt.
    g.Press(36);
    EXPECT_STREQ(rhythmGenerator.name.String(), "Subdivision");
    // The checks below index from the end of the log, and size() - 2 would wrap around on a
    // shorter one, so the test stops here instead.
    ASSERT_GE(g_calls.size(), 3u);
    EXPECT_EQ(g_calls.front().what, "lock+disable");
    // The post must come while the lock is still held, directly before the unlock. It goes to the
    // learn widget's window, not to the one that is locked.
    EXPECT_EQ(g_calls[g_calls.size() - 2].what, "post");
    EXPECT_EQ(g_calls[g_calls.size() - 2].code, 0x70695253u); // 'piRS'
    EXPECT_EQ(g_calls[g_calls.size() - 2].target, &learnWidget.window);
    EXPECT_EQ(g_calls.back().what, "unlock");

    // Shift or Option alone do not count as Control.
    g_calls.clear();
    p_set_modifiers(kModifierShift | kModifierOption | kModifierCommand);
    g.Press(36);
    EXPECT_STREQ(rhythmGenerator.name.String(), "Subdivision");

    g_calls.clear();
    p_set_modifiers(kModifierControl);
    g.Press(36);
    EXPECT_STREQ(rhythmGenerator.name.String(), "Manual Editing");
    ASSERT_NE(rhythmGenerator.rhythm, nullptr);
    ASSERT_EQ(rhythmGenerator.rhythm->CountEvents(), 3);
    EXPECT_EQ(rhythmGenerator.rhythm->EventAt(2).start, 640);
    EXPECT_EQ(rhythmGenerator.rhythm_length, 1024);
    // Gathers only the posted codes, in order, so the value and lock calls between them do not
    // matter. With Control a second message precedes the one that is sent in either case.
    std::vector<uint32_t> posts;
    for (const WidgetCall& call : g_calls)
    {
        if (call.what == "post")
            posts.push_back(call.code);
    }
    EXPECT_EQ(posts, (std::vector<uint32_t>{0x70695248u, 0x70695253u})); // 'piRH', 'piRS'
    EXPECT_EQ(g.Weights(), Only(0, 100, 13));

    // Without a widget on the learn row nothing is posted.
    g_calls.clear();
    // The widget on row 1 stays, so locking still takes place and the log need not be empty; only
    // posts are ruled out.
    g.c->rows.ItemAt(36).widget = nullptr;
    g.Press(36);
    for (const WidgetCall& call : g_calls)
        EXPECT_NE(call.what, "post");
}

TEST_F(MarkovWidgets, HandlersLeaveForeignControllersAlone)
{
    // A controller without the set-up's rows (a damaged record) or without a
    // learn phrase is left as it is.
    PhraseController bare;
    // The handlers use fixed row numbers, so they have to notice that these rows are absent before
    // touching them. They must not add any either, which the row count checks.
    MarkovMelodyRandomize(&bare, 0);
    MarkovMelodyReset(&bare, 0);
    MarkovMelodyLearn(&bare, 0);
    MarkovMelodyLearn(nullptr, 0);
    EXPECT_EQ(bare.CountRows(), 0);

    MelodyGenerator g;
    g.c->source_def.reset();
    g.Press(36);
    // Still the set-up value: without a learn phrase Learn stops before writing anything. A phrase
    // that exists but is empty is different and sets all weights to 0.
    EXPECT_EQ(g.c->GetValue(1), 20.0f);
    EXPECT_TRUE(g_calls.empty());
}

TEST_F(MarkovWidgets, ServicesDoNothingForNullWidgets)
{
    FakeWidget widget;
    EXPECT_EQ(RowWidgetWindow(nullptr), nullptr);
    EXPECT_EQ(RowWidgetWindow(&widget), &widget.window);
    SetRowWidgetValue(nullptr, 1.0f);
    PostToRowWidgetWindow(nullptr, 1);
    {
        // The guard lives in a block of its own so that its destructor has run too before the log
        // is checked: null must cause neither a lock nor an unlock.
        RowWidgetWindowLock none(nullptr);
    }
    EXPECT_TRUE(g_calls.empty());

    // A lock taken under one table is released through that table even when
    // another is installed meanwhile.
    {
        // The second argument is the disable flag; false is logged as plain "lock".
        RowWidgetWindowLock lock(&widget.window, false);
        SetRowWidgetServices(nullptr);
        // With no table installed there is nothing to ask for the window, so even a valid widget
        // yields null.
        EXPECT_EQ(RowWidgetWindow(&widget), nullptr);
    }
    // The unlock is logged although no table was installed when the guard ended, so the guard must
    // have kept the table it locked through.
    EXPECT_EQ(Kinds(), (std::vector<std::string>{"lock", "unlock"}));
    SetRowWidgetServices(&kRecordingTable);
}
