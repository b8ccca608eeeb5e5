// "Strum Pattern Generator": its rows, composing strums from the pattern
// table, the strum list surviving regeneration, the string and keyswitch
// notes of a run (mutes, stops, accents, directions), hostile strum words,
// rows and rhythms, RandomizeParameters, and an independent Python
// reference for three seeds.
#include "StrumPattern.h"
#include "MIDICCCurve.h"
#include "PhraseController.h"
#include "PhraseDef.h"
#include "PhraseInstance.h"
#include "PhraseNoteList.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace
{

// The script run by the last test; its whole output is compared as text with what the generator
// produced.
constexpr const char* kReference = "BaseClasses/Generators/data/strum_pattern_ref.py";

// Row indices in the order in which the generator adds its rows. The setup test checks the keys in
// that order, and the other tests address rows only by these names, so a moved row has to move
// here too.
enum Row
{
    kPattern,
    kHard,
    kNormal,
    kSoft,
    kMuteKs,
    kLastUsed,
    kSoftAsMute,
    kUseNonMuteKs,
    kNonMuteKs,
    kUseAutoMute,
    kAutoMute
};

// The composed pattern of each strum word (no mask).
const std::map<uint32_t, int> kPatternOfWord = {
    {0x63, 1},      {0xC63, 2},     {0x18C63, 3},   {0x6318C60, 4},
    {0x6318C00, 5}, {0x6318C63, 6}, {0x6018C60, 7}, {0x6018000, 8},
};
// The patterns that may follow each pattern. The first strum has no predecessor and is checked
// apart, against the starting patterns 1, 2 and 6.
const std::map<int, std::set<int>> kSuccessors = {
    {1, {4, 6}},    {2, {3, 4}},    {3, {5, 4, 6}}, {4, {5, 3, 7, 8}},
    {5, {3, 1, 7}}, {6, {1, 2, 8}}, {7, {5, 6}},    {8, {5}},
};

// A strum as the tests write it. The word has one five-bit field per string, string 0 lowest. The
// low three bits of a field are the action: 0 leaves the string alone, 1 stops it, 2, 3 and 4
// pluck it soft, normal and hard; bit 3 is the string's accent. For example 0x63 is 3 | 3 << 5, a
// normal pluck on strings 0 and 1.
struct Strum
{
    uint32_t word;
    // Bit 0 strums from string 0 up and bit 1 alone from string 5 down; bit 2 mutes the strum.
    uint8_t flags;
    // Ticks from one acting string to the next; 3 is also what the composer writes.
    uint8_t delay = 3;
};

// The strum list lives in the envelope of the first row, which is no curve here: a point's time
// holds the word, its type the flags and its flags the delay. SetStrums() writes the same layout,
// so the two must change together.
std::vector<Strum> StrumsOf(const PhraseController* c)
{
    std::vector<Strum> out;
    const MIDICCCurve& list = c->rows.ItemAt(kPattern).envelope;
    for (int k = 0; k < list.CountPoints(); k++)
    {
        const CurvePoint& p = list.PointAt(k);
        // The time is signed, so the cast brings back words that use the top bit, such as
        // 0xFFFFFFFF.
        out.push_back({static_cast<uint32_t>(p.time), p.type, p.flags});
    }
    return out;
}

// One generator run under test, with helpers to set its two inputs, the rhythm and the strum list,
// and to read the list back after the run.
struct Phrase
{
    explicit Phrase(int length = 1024, uint64_t seed = 0xABCDEF)
    {
        PhraseDef def;
        InitializeStrumPatternGenerator(&def);
        def.length = length;
        inst = std::make_unique<PhraseInstance>(&def);
        c = inst->def.controller;
        // Each row gets its own context, the seed plus its index, so the result is repeatable
        // while draws from different rows still differ.
        for (int i = 0; i < c->CountRows(); i++)
            c->rows.ItemAt(i).rnd = rnd_context{seed + static_cast<uint64_t>(i), 0x13579};
    }
    // Events of the given lengths, one after the other.
    void SetRhythm(const std::vector<int>& lengths)
    {
        PhraseNoteList& r = inst->def.rhythmList;
        // Starts from an empty list, so a test can call this again to change the rhythm between
        // two runs.
        r.MakeEmpty(inst->Length());
        int start = 0;
        for (int length : lengths)
        {
            r.AddEvent(PhraseNoteEvent(start, length, 60, -1));
            start += length;
        }
    }
    void SetStrums(const std::vector<Strum>& strums)
    {
        MIDICCCurve& list = c->rows.ItemAt(kPattern).envelope;
        list.Clear();
        for (const Strum& s : strums)
        {
            CurvePoint point;
            point.time = static_cast<int32_t>(s.word);
            point.type = s.flags;
            point.flags = s.delay;
            // Appended straight to the point list, so the strums keep the order given, whatever
            // their words are. The words sit in the time field and need not ascend.
            list.Points().AddItem(point);
        }
        // The points were changed behind the curve's back, so anything it cached from the old ones
        // has to be dropped.
        list.InvalidateCachedMIDI();
    }
    std::vector<Strum> Strums() const { return StrumsOf(c); }
    void Run() { c->Apply2(inst.get(), nullptr); }
    PhraseNoteList& Notes() { return inst->def.noteList; }
    std::unique_ptr<PhraseInstance> inst;
    PhraseController* c = nullptr;
};

// One line per note, with the flags in hexadecimal. The reference test compares this text with the
// script's output, so any change of format has to be made in the script as well.
std::string Describe(const PhraseNoteList& list)
{
    std::string out;
    for (const PhraseNoteEvent& n : list.events)
    {
        char line[80];
        std::snprintf(line, sizeof line, "%d %d %d %x %d\n", n.start, n.length, n.velocityLevel,
                      n.flags, n.noteValue);
        out += line;
    }
    return out;
}

// Same rule as for the notes: the format is part of the comparison with the script. The word and
// flags are hexadecimal, the delay decimal.
std::string Describe(const std::vector<Strum>& strums)
{
    std::string out;
    for (const Strum& s : strums)
    {
        char line[64];
        std::snprintf(line, sizeof line, "strum %x %x %d\n", s.word, s.flags, s.delay);
        out += line;
    }
    return out;
}

// Strings notes (flags 0xA01) as {string, start, length, level}.
struct StringNote
{
    int string, start, length, level;
    // Needed to compare whole vectors of notes with EXPECT_EQ; the stream operator below lets a
    // failed comparison print them readably.
    bool operator==(const StringNote& o) const
    {
        return string == o.string && start == o.start && length == o.length && level == o.level;
    }
};
std::ostream& operator<<(std::ostream& out, const StringNote& n)
{
    return out << "{" << n.string << "," << n.start << "," << n.length << "," << n.level << "}";
}

std::vector<StringNote> StringNotes(const PhraseNoteList& list)
{
    std::vector<StringNote> out;
    for (const PhraseNoteEvent& n : list.events)
    {
        // The flags tell string notes from keyswitches. A string note carries its string as a
        // negative value, -6 for string 0 up to -1 for string 5, so adding 6 gives the index.
        if (n.flags == 0xA01u)
            out.push_back({n.noteValue + 6, n.start, n.length, n.velocityLevel});
    }
    return out;
}

// Keyswitches as {start, note}.
std::vector<std::pair<int, int>> Keyswitches(const PhraseNoteList& list)
{
    std::vector<std::pair<int, int>> out;
    for (const PhraseNoteEvent& n : list.events)
    {
        if (n.flags != 0x8C800u)
            continue;
        // The fields that are the same for all keyswitches are checked here, so each test that
        // collects them also verifies their length and velocity.
        EXPECT_EQ(n.length, 64);
        EXPECT_EQ(n.velocityLevel, 100);
        EXPECT_EQ(n.renderedNote, 0);
        out.push_back({n.start, n.noteValue});
    }
    return out;
}

TEST(StrumPatternSetup, RowsAsTheGeneratorStatesThem)
{
    PhraseDef def;
    InitializeStrumPatternGenerator(&def);
    PhraseController* c = def.controller;
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(c->name == "Strum Pattern Generator");
    EXPECT_EQ(c->flags, 0x8020000u);
    EXPECT_EQ(c->work, &strum_pattern_generator_function);
    struct Expected
    {
        const char* key;
        const char* label;
        const char* tooltip;
        float min, max, value;
    };
    const Expected rows[] = {
        {"strumpattern", "UI", "", 1, 100, 1},
        {"strongpluckvelo", "Hard Pluck Velocity",
         "Specify Hard Pluck Velocity from 0 to 127 (max).\nDefault: 120", 0, 127, 120},
        {"medpluckvelo", "Normal Pluck Velocity",
         "Specify Normal Pluck Velocity from 0 to 127 (max).\nDefault: 100", 0, 127, 100},
        {"softpluckvelo", "Soft Pluck Velocity",
         "Specify Soft Pluck Velocity from 0 to 127 (max).\nDefault: 80", 0, 127, 80},
        {"muteks", "Mute Keyswitch", "Specify Mute Keyswitch note from 0 to 127.\nDefault: D1 (26)",
         0, 127, 26},
        {"lastusedstrm", "Last Used Strums", "", 0, 127, 0},
        {"usesoftstrumasmute", "Use soft strum as mute", "", 0, 1, 0},
        {"usenonmutedks", "Use keyswitch for non-muted notes", "", 0, 1, 0},
        {"nonmuteks", "Non-mute Keyswitch",
         "Specify Non-Mute Keyswitch note from 0 to 127.\nDefault: D#1 (27)", 0, 127, 27},
        {"useautomute", "Use auto-mute for short notes", "", 0, 1, 0},
        {"automute", "Auto-mute Note Length", "Specify note length for auto-muting short notes", 1,
         8, 2},
    };
    ASSERT_EQ(c->CountRows(), 11);
    for (int i = 0; i < 11; i++)
    {
        SCOPED_TRACE(rows[i].key);
        const phrase_control& r = c->rows.ItemAt(i);
        EXPECT_TRUE(r.key == rows[i].key);
        EXPECT_TRUE(r.label == rows[i].label);
        EXPECT_TRUE(r.tooltip == rows[i].tooltip);
        EXPECT_TRUE(r.format == "");
        // The first row holds the strum list and so differs from the others in kind, and below in
        // flags.
        EXPECT_EQ(r.kind, i == 0 ? 25 : 15);
        EXPECT_EQ(r.min, rows[i].min);
        EXPECT_EQ(r.max, rows[i].max);
        EXPECT_EQ(r.value, rows[i].value);
        EXPECT_EQ(r.flags, i == 0 ? 0x3900000001ull : 0x3900000041ull);
    }
    // A fresh generator masks no string and has no strums, so its first run has to compose them.
    EXPECT_EQ(c->rows.ItemAt(0).user_int, 0);
    EXPECT_EQ(c->rows.ItemAt(0).envelope.CountPoints(), 0);
}

TEST(StrumPatternCompose, FourEventsGiveFourStrumsByTheTable)
{
    std::set<int> starts;
    for (uint64_t seed = 1; seed <= 40; seed++)
    {
        SCOPED_TRACE(seed);
        // The multiplication spreads the small loop numbers over all 64 bits, so that the forty
        // seeds are far apart.
        Phrase p(1024, seed * 0x9E3779B97F4A7C15ull);
        p.SetRhythm({256, 256, 256, 256});
        p.Run();
        const std::vector<Strum> strums = p.Strums();
        ASSERT_EQ(strums.size(), 4u);
        int previous = 0;
        for (size_t i = 0; i < strums.size(); i++)
        {
            const auto found = kPatternOfWord.find(strums[i].word);
            ASSERT_NE(found, kPatternOfWord.end());
            const int pattern = found->second;
            if (i == 0)
                starts.insert(pattern);
            else
                EXPECT_EQ(kSuccessors.at(previous).count(pattern), 1u)
                    << previous << "->" << pattern;
            // The flags follow from the pattern: 2 for pattern 5, 3 for pattern 6 and 1 for the
            // rest.
            EXPECT_EQ(strums[i].flags, pattern == 5 ? 2 : (pattern == 6 ? 3 : 1));
            EXPECT_EQ(strums[i].delay, 3);
            EXPECT_EQ(p.c->rows.ItemAt(kPattern).envelope.PointAt(int(i)).value, 0.0f);
            previous = pattern;
        }
        // The run writes the number of rhythm events into this row, here 4.
        EXPECT_EQ(p.c->GetValue(kLastUsed), 4.0f);
        // Same seeds, same strums and notes; the stored seeds stay.
        const std::string notes = Describe(p.Notes());
        const rnd_context seed0 = p.c->rows.ItemAt(0).rnd;
        // The list has to be emptied first. A run keeps strums that are already there, so without
        // this the comparison would only show that nothing was touched.
        p.c->ClearControlPoints(kPattern);
        p.Run();
        EXPECT_EQ(Describe(p.Strums()), Describe(strums));
        EXPECT_EQ(Describe(p.Notes()), notes);
        EXPECT_EQ(p.c->rows.ItemAt(0).rnd.s0, seed0.s0);
    }
    // Exact equality over forty seeds shows both that no other pattern starts a list and that each
    // of the three does occur.
    EXPECT_EQ(starts, (std::set<int>{1, 2, 6}));
}

TEST(StrumPatternCompose, DirectCallsMaskAndDraws)
{
    PhraseDef def;
    InitializeStrumPatternGenerator(&def);
    PhraseController* c = def.controller;
    // Nothing composed still draws the starting pattern.
    rnd_context rnd{77, 88};
    // A twin context advanced by exactly one draw, to compare with the one handed to the helper.
    rnd_context expected = rnd;
    expected.GetFloat();
    // The two numbers are the first index to compose and the end, which is excluded; 0 to 0
    // composes nothing.
    generate_strum_from_index(c, 0, 0, &rnd, 0);
    EXPECT_EQ(rnd.s0, expected.s0);
    EXPECT_EQ(c->CountEnvelopePoints(0), 0);
    // Strings 0 to 2 masked: patterns 1 and 2 lose every string and play
    // the full word less the mask; every word keeps off the masked fields.
    const int mask = 0x7FFF;
    std::set<uint32_t> words;
    for (uint64_t seed = 1; seed <= 30; seed++)
    {
        rnd_context r{seed * 0x51ED27ull, seed};
        generate_strum_from_index(c, 0, 8, &r, mask);
        // The same controller is used on every round, so a count that stays at eight shows that
        // composing from index 0 replaces the old list instead of adding to it.
        ASSERT_EQ(c->CountEnvelopePoints(0), 8);
        for (int k = 0; k < 8; k++)
            words.insert(static_cast<uint32_t>(c->EnvelopeValueAt(0, k)->time));
    }
    for (uint32_t w : words)
    {
        EXPECT_EQ(w & 0x7FFFu, 0u);
        EXPECT_NE(w, 0u);
    }
    // Pattern 6 is 0x6318C63; without the low fifteen bits it becomes 0x6318000, a normal pluck on
    // strings 3, 4 and 5.
    EXPECT_EQ(words.count(0x6318000u), 1u); // 1, 2 or 6 and their full fallback
    // A later start appends and keeps what is there.
    rnd_context r{5, 6};
    generate_strum_from_index(c, 8, 10, &r, 0);
    EXPECT_EQ(c->CountEnvelopePoints(0), 10);
}

TEST(StrumPatternCompose, TheListSurvivesUnlessMissingOrEmptyHeaded)
{
    Phrase p;
    p.SetRhythm({128, 128, 128, 128});
    p.Run();
    const std::vector<Strum> four = p.Strums();
    // Growing to six keeps the first four.
    p.SetRhythm({128, 128, 128, 128, 128, 128});
    p.Run();
    std::vector<Strum> six = p.Strums();
    ASSERT_EQ(six.size(), 6u);
    // Drops the two strums composed for the new events, leaving those that must match the earlier
    // list.
    six.resize(4);
    EXPECT_EQ(Describe(six), Describe(four));
    EXPECT_EQ(p.c->GetValue(kLastUsed), 6.0f);
    // An edited list at least as long as the rhythm stays as it is; the
    // last strum serves the events past its end.
    p.SetStrums({{0x3, 1}, {0x60, 1}});
    p.SetRhythm({128, 128, 128});
    p.Run();
    EXPECT_EQ(p.Strums().size(), 3u); // one composed for the third event
    p.SetStrums({{0x3, 1}, {0x60, 1}, {0x60, 1}, {0x60, 1}});
    p.Run();
    EXPECT_EQ(p.Strums().size(), 4u);
    // String 0 is struck once and not touched again, so it rings to the rhythm's end at 384.
    // String 1 is struck at every later event, and each strike ends the one before. It starts
    // right on the beat: the delay counts acting strings, not string numbers.
    EXPECT_EQ(StringNotes(p.Notes()),
              (std::vector<StringNote>{{0, 0, 384, 100}, {1, 128, 128, 100}, {1, 256, 128, 100}}));
    // An empty rhythm: no notes; the list stays, unless its first word is 0.
    p.SetRhythm({});
    p.Run();
    EXPECT_EQ(p.Notes().CountEvents(), 0);
    EXPECT_EQ(p.Strums().size(), 4u);
    // A zero in the first word marks the whole list for replacement. With no events there is
    // nothing to compose, so the list ends up empty.
    p.SetStrums({{0, 1}, {0x60, 1}});
    p.Run();
    EXPECT_EQ(p.Strums().size(), 0u);
    // The same list with three events: the second strum is thrown away too, and three new ones are
    // composed.
    p.SetStrums({{0, 1}, {0x60, 1}});
    p.SetRhythm({128, 128, 128});
    p.Run();
    EXPECT_EQ(p.Strums().size(), 3u);
    EXPECT_NE(p.Strums()[0].word, 0u);
}

TEST(StrumPatternWork, StringNotesStopsAndEnds)
{
    // Strum 0 all six strings (soft, normal, hard, normal, normal, normal),
    // downward strum 1 stops string 2 and restrikes strings 4 and 5, strum 2
    // leaves all alone. The rhythm ends at 700, before the phrase does.
    Phrase p(2048);
    p.SetRhythm({256, 256, 188});
    const uint32_t first = 2u | 3u << 5 | 4u << 10 | 3u << 15 | 3u << 20 | 3u << 25;
    const uint32_t second = 1u << 10 | 4u << 20 | 2u << 25;
    // The zero word stands last here, where it is an ordinary strum that touches no string; only a
    // zero first word discards the list.
    p.SetStrums({{first, 1, 5}, {second, 2, 7}, {0, 1}});
    p.Run();
    // Strum 0 starts the strings 5 ticks apart. Strum 1 runs from string 5 down with 7 ticks
    // between acting strings: 5 at 256, 4 at 263, 2 at 270, as untouched string 3 takes no step.
    // String 2 began at 10 and so lasts 260, and string 4 began at 20 and lasts 243. Whatever
    // still rings ends at 700.
    const std::vector<StringNote> expected = {
        {0, 0, 700, 80},   {1, 5, 695, 100},  {2, 10, 260, 120}, {3, 15, 685, 100},
        {4, 20, 243, 100}, {5, 25, 231, 100}, {5, 256, 444, 80}, {4, 263, 437, 120},
    };
    EXPECT_EQ(StringNotes(p.Notes()), expected);
    for (const PhraseNoteEvent& n : p.Notes().events)
    {
        EXPECT_EQ(n.startOffset, 0);
        EXPECT_EQ(n.octave, 0);
        EXPECT_EQ(n.expression, 1.0f);
    }
    // Both keyswitch options are off and no strum is muted, so no keyswitch may appear.
    EXPECT_TRUE(Keyswitches(p.Notes()).empty());
}

TEST(StrumPatternWork, AutoMuteAndKeyswitches)
{
    // Auto-mute of 2 units (64 ticks): 48 ticks are muted, 64 played.
    struct Case
    {
        bool softAsMute;
        bool nonMute;
        std::vector<std::pair<int, int>> keyswitches;
        int mutedLevel;
    };
    // Events start at 0, 64, 112 and 176, and only the one at 64 is short enough to be muted. By
    // default it gets keyswitch 26. With soft strum as mute it gets the soft velocity of 80 and no
    // keyswitch. With non-mute keyswitches, 27 is sent at 0 and again at 112, after the mute, but
    // not at 176, where nothing has changed.
    const Case cases[] = {
        {false, false, {{64, 26}}, 100},
        {true, false, {}, 80},
        {false, true, {{0, 27}, {64, 26}, {112, 27}}, 100},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(testing::Message() << k.softAsMute << k.nonMute);
        Phrase p;
        p.SetRhythm({64, 48, 64, 64});
        p.SetStrums({{0x3, 1}, {0x3, 1}, {0x3, 1}, {0x3, 1}});
        p.c->SetValue(kUseAutoMute, 1);
        p.c->SetValue(kSoftAsMute, k.softAsMute ? 1 : 0);
        p.c->SetValue(kUseNonMuteKs, k.nonMute ? 1 : 0);
        p.Run();
        EXPECT_EQ(Keyswitches(p.Notes()), k.keyswitches);
        const std::vector<StringNote> strings = StringNotes(p.Notes());
        // Each word plucks string 0 only, so there is one note per event and index 1 is the muted
        // one.
        ASSERT_EQ(strings.size(), 4u);
        EXPECT_EQ(strings[0].level, 100);
        EXPECT_EQ(strings[1].level, k.mutedLevel);
        EXPECT_EQ(strings[2].level, 100);
    }
    // The mute flag of a strum mutes whatever the length; played strums
    // after played ones send no further non-mute keyswitch.
    Phrase p;
    p.SetRhythm({256, 256, 256, 256, 256});
    p.SetStrums({{0x3, 1}, {0x3, 1}, {0x3, 0x04}, {0x3, 1}, {0x3, 1}});
    p.c->SetValue(kUseNonMuteKs, 1);
    // Values other than the defaults 26 and 27 show that the notes are read from the rows.
    p.c->SetValue(kMuteKs, 30);
    p.c->SetValue(kNonMuteKs, 31);
    p.Run();
    // Auto-mute stays off here, so only the flag on the third strum, at 512, can mute. The strum
    // at 768 switches back, and those at 256 and 1024 add nothing.
    EXPECT_EQ(Keyswitches(p.Notes()),
              (std::vector<std::pair<int, int>>{{0, 31}, {512, 30}, {768, 31}}));
}

TEST(StrumPatternWork, AccentsStayWithinTheirWidths)
{
    // A strum accent of width 0.5 on all six normal strings, and a string
    // accent of width 0.2 on string 0 on top: velocities 50..150 (40..180
    // on string 0) held to 127.
    Phrase p(64 * 256);
    // Sixty-four strums of six strings give enough velocities to judge their spread.
    std::vector<int> lengths(64, 256);
    p.SetRhythm(lengths);
    p.SetStrums(std::vector<Strum>(64, Strum{kStrumAllStringsNormal | 0x08, 0x18 | 1}));
    p.Run();
    std::set<int> levels;
    for (const StringNote& n : StringNotes(p.Notes()))
    {
        EXPECT_GE(n.level, n.string == 0 ? 40 : 50);
        EXPECT_LE(n.level, 127);
        levels.insert(n.level);
    }
    // Bounds alone would also hold for a constant velocity, so the test asks for more than twenty
    // different ones as well.
    EXPECT_GT(levels.size(), 20u);
    // Action codes 5 to 7 have no velocity of their own: accents make 10.
    p.SetStrums({{5u | 6u << 5 | 7u << 10, 1}, {0x7u | 0x7u << 5, 0x18}});
    p.SetRhythm({256, 256});
    p.Run();
    const std::vector<StringNote> odd = StringNotes(p.Notes());
    // Three strings in the first strum and two in the second. The first strum has no accent, so
    // its notes keep the level -1, while the accented ones start at index 3.
    ASSERT_EQ(odd.size(), 5u);
    EXPECT_EQ(odd[0].level, -1);
    EXPECT_EQ(odd[3].level, 10);
    EXPECT_EQ(odd[4].level, 10);
}

TEST(StrumPatternBadInput, AnyWordsRowsAndRhythms)
{
    const float bad[] = {-1e9f, 1e9f, std::numeric_limits<float>::quiet_NaN()};
    // Words with all bits set, and with every field at action 7, together with the largest and
    // smallest delays. The four strums are one short of the five events, so a run also has to
    // compose onto this list.
    const std::vector<Strum> hostile = {
        {0xFFFFFFFFu, 0xFF, 255}, {0x3FFFFFFFu, 0x1F, 0}, {0xE739CE7u, 0x04, 255}, {0, 0}};
    for (int r = 0; r < 11; r++)
    {
        for (float v : bad)
        {
            for (bool envelope : {false, true})
            {
                SCOPED_TRACE(testing::Message()
                             << "row " << r << " value " << v << (envelope ? " envelope" : ""));
                Phrase p;
                p.SetRhythm({48, 64, 16, 256, 1});
                phrase_control& row = p.c->rows.ItemAt(r);
                // For the pattern row the bad value goes into the mask, since that row's envelope
                // holds strums. The comparison v == v is false only for NaN, which gives 0; a
                // positive value gives 0x7FFFFFFF and a negative one -1, and both of these mask
                // every string.
                if (r == kPattern)
                    row.user_int = static_cast<int>(v == v ? (v > 0 ? 0x7FFFFFFF : -1) : 0);
                if (envelope && r != kPattern)
                {
                    row.flags &= ~ROW_CONSTANT;
                    row.envelope.Clear();
                    p.c->AddControlPoint(r, 0, v);
                }
                else
                {
                    row.value = v;
                }
                p.Run();
                // An event can give at most six string notes and one keyswitch.
                EXPECT_LE(p.Notes().CountEvents(), 5 * 7);
                if (r != kPattern)
                {
                    p.SetStrums(hostile);
                    p.Run();
                    EXPECT_LE(p.Notes().CountEvents(), 5 * 7);
                }
            }
        }
    }
    for (int count : {0, 1, 5000})
    {
        SCOPED_TRACE(count);
        // The extra tick keeps the phrase length above zero when there are no events.
        Phrase p(count * 64 + 1);
        p.SetRhythm(std::vector<int>(count, 64));
        p.Run();
        EXPECT_EQ(static_cast<int>(p.Strums().size()), count);
        EXPECT_EQ(p.c->GetValue(kLastUsed), static_cast<float>(count));
        const int sounding = static_cast<int>(StringNotes(p.Notes()).size());
        EXPECT_LE(sounding, count * 6);
        // No table pattern plucks fewer than two strings: pattern 1 uses strings 0 and 1, pattern
        // 8 strings 3 and 5.
        EXPECT_GE(sounding, count * 2);
        // Notes must end with the rhythm, which is one tick before the end of the phrase.
        for (const PhraseNoteEvent& n : p.Notes().events)
            EXPECT_LE(n.End(), count * 64);
    }
}

TEST(StrumPatternRandomize, NamesTheStrumRows)
{
    Phrase p;
    // Fields 0 and 1 used: the other four become the mask.
    p.SetStrums({{0x3, 1}, {0x60, 1}, {0x1Bu << 5 | 0x8, 1}});
    const rnd_context before = p.c->rows.ItemAt(kHard).rnd;
    p.c->RandomizeParameters();
    // Bits 10 to 29 are set, the fields of strings 2 to 5. The list is emptied as well, so that
    // the next run composes under the new mask.
    EXPECT_EQ(p.c->rows.ItemAt(kPattern).user_int, 0x3ffffc00);
    EXPECT_EQ(p.c->CountEnvelopePoints(kPattern), 0);
    EXPECT_NE(p.c->rows.ItemAt(kHard).rnd.s0, before.s0);
    // The next run composes a new list on strings 0 and 1 only.
    p.SetRhythm(std::vector<int>(32, 128));
    p.Run();
    ASSERT_EQ(p.Strums().size(), 32u);
    for (const Strum& s : p.Strums())
    {
        // Patterns with nothing on strings 0 and 1, such as 0x6318C00, would be left with no
        // string; they fall back to the full word less the mask, which is 0x63.
        EXPECT_EQ(s.word & 0x3ffffc00u, 0u);
        EXPECT_NE(s.word, 0u);
    }
    // The composed list uses strings 0 and 1 only, so the same mask comes out again and the list
    // is emptied once more.
    p.c->RandomizeParameters();
    EXPECT_EQ(p.c->rows.ItemAt(kPattern).user_int, 0x3ffffc00);
    // Now the list is empty: no field counts as used, and all thirty bits are masked.
    p.c->RandomizeParameters();
    EXPECT_EQ(p.c->rows.ItemAt(kPattern).user_int, 0x3fffffff);
}

TEST(StrumPatternReference, MatchesPythonForThreeSeeds)
{
    // One comparison with the script: the contexts of the first two rows, the string mask, the row
    // values, the rhythm and the edits made to the composed list before the second run.
    struct Case
    {
        uint64_t s0, s1, a0, a1;
        int mask;
        std::vector<int> rows; // hard normal soft muteks softasmute usenm nmks useauto auto
        std::vector<int> lengths;
        std::vector<std::string> edits; // "i:word:flags:delay"
    };
    // The masks cover nothing, then string 2, then strings 1 and 5.
    const Case cases[] = {
        {0x0123456789ABCDEFull,
         0x0FEDCBA987654321ull,
         0x1111,
         0x2222,
         0,
         {120, 100, 80, 26, 0, 1, 27, 1, 2},
         {256, 48, 128, 64, 32, 256, 96, 128},
         {"1:6318c63:19:3", "3:318c7b:2:4", "5:e739ce7:8:2"}},
        {0x1ull,
         0x2ull,
         0xDEADBEEFull,
         0xCAFEull,
         0x7C00,
         {127, 90, 40, 20, 1, 0, 27, 1, 3},
         {64, 96, 128, 160, 64, 64, 512, 32, 32, 256},
         {"0:c63:10:3", "2:318c63:18:5", "6:63:9:1"}},
        {0xDEADBEEFCAFEF00Dull,
         0x1234ull,
         0x5555AAAAull,
         0x77ull,
         0x3E0003E0,
         {110, 100, 70, 26, 0, 1, 28, 0, 2},
         {128, 128, 128, 128, 256, 256, 64, 64, 64, 64, 512},
         {"4:6318c7b:1a:3", "7:1ce7:11:6"}},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.s0);
        int total = 0;
        for (int l : k.lengths)
            total += l;
        // Longer than the rhythm, so that notes have to end with the rhythm and not with the
        // phrase.
        Phrase p(total + 256);
        p.SetRhythm(k.lengths);
        p.c->rows.ItemAt(kPattern).rnd = rnd_context{k.s0, k.s1};
        p.c->rows.ItemAt(kHard).rnd = rnd_context{k.a0, k.a1};
        p.c->rows.ItemAt(kPattern).user_int = k.mask;
        // In the order of the values in Case::rows. The last-used row is left out because the run
        // writes it itself.
        const int rowIndex[] = {kHard,         kNormal,    kSoft,        kMuteKs,  kSoftAsMute,
                                kUseNonMuteKs, kNonMuteKs, kUseAutoMute, kAutoMute};
        for (int i = 0; i < 9; i++)
            p.c->SetValue(rowIndex[i], static_cast<float>(k.rows[i]));
        // The first run is there to compose the list; its notes are not compared, because the
        // edits come first.
        p.Run();
        std::vector<Strum> strums = p.Strums();
        std::string ours = Describe(strums);

        // The composing context's final words, from the helper alone.
        PhraseDef scratch;
        InitializeStrumPatternGenerator(&scratch);
        rnd_context compose{k.s0, k.s1};
        // A run leaves the stored seed as it was, so the state after composing cannot be read from
        // the phrase. Composing again on a scratch controller with a local context makes that
        // state visible.
        generate_strum_from_index(scratch.controller, 0, static_cast<int>(k.lengths.size()),
                                  &compose, k.mask);
        // The repeated composition must give the same list, or the state printed next would belong
        // to other strums.
        EXPECT_EQ(Describe(StrumsOf(scratch.controller)), ours);
        char state[64];
        std::snprintf(state, sizeof state, "compose %016llx %016llx\n",
                      static_cast<unsigned long long>(compose.s0),
                      static_cast<unsigned long long>(compose.s1));
        // The text is built in the order strums, final state, notes, and the script has to print
        // its own in that order too.
        ours += state;

        std::string editArg;
        for (const std::string& e : k.edits)
        {
            unsigned i, word, flags, delay;
            // The index and delay are decimal, the word and flags hexadecimal: "1:6318c63:19:3"
            // replaces strum 1 by word 0x6318c63, flags 0x19 and delay 3.
            ASSERT_EQ(std::sscanf(e.c_str(), "%u:%x:%x:%u", &i, &word, &flags, &delay), 4);
            strums[i] = {word, static_cast<uint8_t>(flags), static_cast<uint8_t>(delay)};
            editArg += (editArg.empty() ? "" : ",") + e;
        }
        // The edited list is as long as the rhythm, so the second run keeps it and only turns it
        // into notes.
        p.SetStrums(strums);
        p.Run();
        ours += Describe(p.Notes());

        std::string rowArg;
        for (int v : k.rows)
            rowArg += (rowArg.empty() ? "" : ",") + std::to_string(v);
        // The events as start:length pairs, for the first case "0:256,256:48,304:128" and so on.
        // The starts are summed just as in SetRhythm(), so both sides see the same rhythm.
        std::string rhythmArg;
        int start = 0;
        for (int l : k.lengths)
        {
            rhythmArg +=
                (rhythmArg.empty() ? "" : ",") + std::to_string(start) + ":" + std::to_string(l);
            start += l;
        }
        auto hex = [](uint64_t v)
        {
            char b[32];
            std::snprintf(b, sizeof b, "0x%llx", static_cast<unsigned long long>(v));
            return std::string(b);
        };
        // The mask goes through uint32_t first, since a negative int would otherwise widen to 64
        // bits in hex(). A single dash stands for no edits, so the argument is never empty.
        const auto expected =
            cantivo_test::RunPython(kReference, {hex(k.s0), hex(k.s1), hex(k.a0), hex(k.a1),
                                                 hex(static_cast<uint32_t>(k.mask)), rowArg,
                                                 rhythmArg, editArg.empty() ? "-" : editArg});
        // Stops the case when the script fails and shows what it printed, instead of reporting a
        // long text difference.
        ASSERT_EQ(expected.exitCode, 0) << expected.output;
        // More notes than events shows that the compared text holds real strums, so two nearly
        // empty outputs cannot pass as a match.
        EXPECT_GT(p.Notes().CountEvents(), static_cast<int>(k.lengths.size()));
        EXPECT_EQ(ours, expected.output);
    }
}

} // namespace
