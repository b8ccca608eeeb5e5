// Markov generation checked against an independent Python reference on the
// tests' generator: every step's choice and random state, the output notes,
// the rendered notes and the state a generation ends with.
#include "MarkovGenerationTestModels.h"
#include "MarkovState.h"
#include "PhraseDef.h"
#include "PhraseNoteList.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

namespace
{

using markov_test::MarkovNote;

const char* const kScript = "BaseClasses/Melody/data/markov_generation_ref.py";

std::string Words(const rnd_context& r)
{
    return std::to_string(r.s0) + " " + std::to_string(r.s1);
}

std::string Float(float v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(v));
    return text;
}

std::string NoteJson(const MarkovNote& n)
{
    std::string s = "{\"note\": " + std::to_string(n.note) +
                    ", \"adjust\": " + std::to_string(n.adjust) +
                    ", \"velocity\": " + std::to_string(n.velocity) +
                    ", \"length\": " + std::to_string(n.length) +
                    ", \"distance\": " + std::to_string(n.distance) +
                    ", \"group_length\": " + std::to_string(n.group_length) +
                    ", \"start\": " + std::to_string(n.start) + ", \"sub_notes\": ";
    if (n.sub_notes == nullptr)
        return s + "null}";
    s += "[";
    for (int i = 0; i < n.sub_notes->CountItems(); i++)
        s += (i > 0 ? ", " : "") + NoteJson(n.sub_notes->ItemAt(i));
    return s + "]}";
}

std::string ModelJson(const MarkovState& m, int length)
{
    std::string s = "{\"notes\": [";
    for (int i = 0; i < m.notes.CountItems(); i++)
        s += (i > 0 ? ",\n" : "") + NoteJson(m.notes.ItemAt(i));
    s += "],\n\"scale\": [";
    for (int i = 0; i < m.scale.CountItems(); i++)
        s += (i > 0 ? ", " : "") + std::to_string(m.scale.ItemAt(i));
    s += "], \"base_note\": " + std::to_string(m.base_note);
    s += ", \"rnd\": [" + std::to_string(m.rnd.s0) + ", " + std::to_string(m.rnd.s1) + "]";
    s += ", \"last_velocity\": " + std::to_string(m.last_velocity);
    s += ", \"length\": " + std::to_string(length);
    s += ", \"longest_chain\": " + std::to_string(m.longest_chain);
    s += ", \"chord_notes_option\": " + std::to_string(m.chord_notes_option);
    s += ", \"expectedness\": " + Float(m.expectedness);
    s += ", \"lowest_note\": " + std::to_string(m.lowest_note);
    s += ", \"highest_note\": " + std::to_string(m.highest_note);
    s += ", \"biggest_jump_allowed\": " + std::to_string(m.biggest_jump_allowed);
    s += ", \"allow_repetition\": " + std::to_string(m.allow_repetition);
    s += ", \"velocity_equalization\": " + std::to_string(m.velocity_equalization);
    s += ", \"velocity_rise\": " + std::to_string(m.velocity_rise);
    s += ", \"velocity_fall\": " + std::to_string(m.velocity_fall);
    s += ", \"matching_scale_note_priority\": " + Float(m.matching_scale_note_priority);
    s += ", \"matching_rhythm_priority\": " + Float(m.matching_rhythm_priority);
    s += ", \"matching_movement_priority\": " + Float(m.matching_movement_priority);
    s += ", \"structure\": \"" + std::string(m.structure_pattern_string.String()) + "\"}\n";
    return s;
}

std::string OutLines(const TArray<MarkovNote>& out)
{
    std::string s;
    for (const MarkovNote& o : out)
        s += "out " + std::to_string(o.note) + " " + std::to_string(o.adjust) + " " +
             std::to_string(o.velocity) + " " + std::to_string(o.length) + " " +
             std::to_string(o.distance) + "\n";
    return s;
}

// Our run, printed as the reference prints its own.
std::string Ours(const MarkovState& learnt, int length)
{
    MarkovState model = learnt;
    TArray<MarkovNote> out;
    model.BeginWithRandomNote(out);
    std::string text = "open " + Words(model.rnd) + "\n";

    // The same steps one by one, to see each step's draws.
    MarkovState stepwise = model;
    TArray<MarkovNote> steps = out;
    TArray<MarkovNote> next;
    stepwise.Reset();
    while (stepwise.time < length && stepwise.FindNextNote(steps, next))
    {
        text += "step " +
                std::to_string(stepwise.decisions.ItemAt(stepwise.decisions.CountItems() - 1)) +
                " " + Words(stepwise.rnd) + " " + std::to_string(stepwise.time) + " " +
                std::to_string(stepwise.chain_count) + " " + std::to_string(stepwise.span_end) +
                "\n";
        if (stepwise.time >= length)
            break;
        steps.AddItem(next.ItemAt(0));
    }

    model.GenerateLength(length, out);
    EXPECT_EQ(OutLines(out), OutLines(steps));
    EXPECT_EQ(Words(model.rnd), Words(stepwise.rnd));
    text += OutLines(out);

    PhraseDef def;
    model.ConvertArrayToPhrase2(out, def, length, 0, 0);
    std::vector<std::tuple<int, int, int, int>> events;
    for (const PhraseNoteEvent& e : def.noteList.events)
        events.emplace_back(e.start, e.renderedNote, e.length, e.velocityLevel);
    std::sort(events.begin(), events.end());
    for (const auto& [start, pitch, len, level] : events)
        text += "event " + std::to_string(start) + " " + std::to_string(len) + " " +
                std::to_string(pitch) + " " + std::to_string(level) + "\n";
    EXPECT_EQ(def.length, def.noteList.phraseLength);
    text += "phrase " + std::to_string(def.noteList.phraseLength) + "\n";
    text += "rnd " + Words(model.rnd) + "\n";
    text += "start_rnd " + Words(model.start_rnd) + "\n";
    text += "first_choice " + std::to_string(model.first_choice) + "\n";
    text += "chain " + std::to_string(model.chain_count) + "\n";
    text += "time " + std::to_string(model.time) + "\n";
    text += "span_end " + std::to_string(model.span_end) + "\n";
    text += "last_velocity " + std::to_string(model.last_velocity) + "\n";
    text += "decisions";
    for (int32_t d : model.decisions)
        text += " " + std::to_string(d);
    text += "\nunits";
    for (int32_t u : model.unit_durations)
        text += " " + std::to_string(u);
    return text + "\n";
}

// The reference's outputs for the models, one python run for all.
std::vector<std::string> References(const std::vector<std::string>& models)
{
    cantivo_test::TempDir dir;
    std::vector<std::string> paths;
    for (size_t i = 0; i < models.size(); i++)
    {
        paths.push_back(dir / ("model" + std::to_string(i) + ".json"));
        std::ofstream(paths.back()) << models[i];
    }
    const auto result = cantivo_test::RunPython(kScript, paths);
    EXPECT_EQ(result.exitCode, 0) << result.output;
    std::vector<std::string> outputs;
    std::string current;
    for (const std::string& line : cantivo_test::SplitLines(result.output))
    {
        if (line == "====")
        {
            outputs.push_back(current);
            current.clear();
        }
        else
        {
            current += line + "\n";
        }
    }
    outputs.push_back(current);
    return outputs;
}

struct Case
{
    std::string name;
    MarkovState model;
    int length;
};

void ExpectReferenceAgrees(std::vector<Case>& cases)
{
    std::vector<std::string> models;
    for (const Case& c : cases)
        models.push_back(ModelJson(c.model, c.length));
    const std::vector<std::string> reference = References(models);
    ASSERT_EQ(reference.size(), cases.size());
    for (size_t i = 0; i < cases.size(); i++)
    {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(Ours(cases[i].model, cases[i].length), reference[i]);
    }
}

const rnd_context kSeeds[] = {
    {0x9E3779B97F4A7C15u, 0xBF58476D1CE4E5B9u},
    {0x0123456789ABCDEFu, 0x7766554433221100u},
    {0xD1B54A32D192ED03u, 0x94D049BB133111EBu},
};

struct Setting
{
    const char* name;
    std::function<void(MarkovState&)> apply;
};

const Setting kSettings[] = {
    {"defaults", [](MarkovState&) {}},
    {"expectedness 0", [](MarkovState& m) { m.expectedness = 0.0f; }},
    {"expectedness 1", [](MarkovState& m) { m.expectedness = 1.0f; }},
    {"allow_repetition 15", [](MarkovState& m) { m.allow_repetition = 15; }},
    {"longest_chain 1", [](MarkovState& m) { m.longest_chain = 1; }},
    {"longest_chain 20", [](MarkovState& m) { m.longest_chain = 20; }},
    {"structure ABA", [](MarkovState& m) { m.SetStructure("A:4/4 B:4/4 A:4/4"); }},
    {"structure ABAC", [](MarkovState& m) { m.SetStructure("A:2 B:4 A:2 C:4"); }},
    {"chord notes kept", [](MarkovState& m) { m.chord_notes_option = 0; }},
    {"chord notes to scale", [](MarkovState& m) { m.chord_notes_option = 1; }},
    {"equalization off", [](MarkovState& m) { m.velocity_equalization = 0; }},
};

} // namespace

TEST(MarkovGenerationCrossCheck, EveryStepAndNoteFollowsTheReference)
{
    const std::function<void(MarkovState&)> models[] = {markov_test::LearnReel,
                                                        markov_test::LearnWaltz};
    std::vector<Case> cases;
    for (int m = 0; m < 2; m++)
    {
        for (const Setting& setting : kSettings)
        {
            for (const rnd_context& seed : kSeeds)
            {
                Case c{std::string(m == 0 ? "reel " : "waltz ") + setting.name + " seed " +
                           Words(seed),
                       MarkovState(), 8192};
                models[m](c.model);
                setting.apply(c.model);
                c.model.Reset();
                c.model.rnd = seed;
                c.model.start_rnd = {0, 0};
                // The opening velocity is limited against the previous run's last.
                c.model.last_velocity = m == 0 ? -1 : 60;
                cases.push_back(c);
            }
        }
    }
    ExpectReferenceAgrees(cases);
}

// A step that finds nothing better than 0 while a group sounds waits for the
// group's end and scores again without exclusions.
TEST(MarkovGenerationCrossCheck, WaitingForAGroupFollowsTheReference)
{
    std::vector<Case> cases;
    for (const float expectedness : {1.0f, 0.8f})
    {
        for (const rnd_context& seed : kSeeds)
        {
            Case c{"expectedness " + Float(expectedness) + " seed " + Words(seed), MarkovState(),
                   4096};
            markov_test::LearnGroupWait(c.model);
            c.model.expectedness = expectedness;
            c.model.rnd = seed;
            c.model.start_rnd = {0, 0};
            cases.push_back(c);
        }
    }
    ExpectReferenceAgrees(cases);
}
