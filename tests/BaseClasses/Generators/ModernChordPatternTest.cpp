// "Modern Chord Pattern Generator": its rows, how rhythm events split into
// chords and bass notes, the length modes, one chord note at a time, the
// bass tone and octaves, and hostile rows and rhythms.
#include "ModernChordPattern.h"
#include "PhraseController.h"
#include "PhraseDef.h"
#include "PhraseInstance.h"
#include "PhraseNoteList.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <set>
#include <vector>

namespace
{

// Positions of the generator's rows, in the order the setup test checks by key. The tests pass
// them to SetValue and rows.ItemAt, so a row inserted or moved in the generator must be matched
// here, or the tests would set the wrong row.
enum Row
{
    kChordPlacement,
    kChordNotes,
    kChordPolyphony,
    kChordLength,
    kBassPlacement,
    kBassNote,
    kBassOctave,
    kBassLength
};

// Fixture holding one phrase instance with the generator attached. A test fills the rhythm with
// SetRhythm, changes rows through c, calls Run and reads Notes. Rows keep their values between
// runs, so later steps of a test build on the earlier settings.
struct Phrase
{
    explicit Phrase(int length = 1024, uint64_t seed = 0x5EED)
    {
        PhraseDef def;
        InitializeModernChordsGenerator(&def);
        def.length = length;
        inst = std::make_unique<PhraseInstance>(&def);
        // The local def ends with this constructor, so the controller is taken from the instance's
        // own def, which lives as long as inst.
        c = inst->def.controller;
        // Each row gets its own fixed seed, the base plus its index, so draws repeat from run to
        // run and two phrases built with the same seed can be compared.
        for (int i = 0; i < c->CountRows(); i++)
            c->rows.ItemAt(i).rnd = rnd_context{seed + static_cast<uint64_t>(i), 0x9876};
    }
    // Lays the events end to end from tick 0, each starting where the last one stopped. The
    // lengths need not fill the phrase: 100, 200 and 40 in a 512 phrase end at 340 and leave 172
    // ticks empty, which matters for the "until next" length modes.
    void SetRhythm(const std::vector<int>& lengths)
    {
        PhraseNoteList& r = inst->def.rhythmList;
        r.MakeEmpty(inst->Length());
        int start = 0;
        for (int length : lengths)
        {
            r.AddEvent(PhraseNoteEvent(start, length, 60, -2));
            start += length;
        }
    }
    void Run() { c->Apply2(inst.get(), nullptr); }
    PhraseNoteList& Notes() { return inst->def.noteList; }
    std::unique_ptr<PhraseInstance> inst;
    PhraseController* c = nullptr;
};

// start, length, flags, chord index, octave.
struct Written
{
    int start, length;
    unsigned flags;
    int index, octave;
    bool operator==(const Written& o) const
    {
        return start == o.start && length == o.length && flags == o.flags && index == o.index &&
               octave == o.octave;
    }
};

// Lets a failed comparison print the note's fields. Flags are shown in hex to match the constants
// below, and std::dec switches back so the index and octave stay decimal.
std::ostream& operator<<(std::ostream& out, const Written& w)
{
    return out << "{" << w.start << "," << w.length << ",0x" << std::hex << w.flags << std::dec
               << "," << w.index << "," << w.octave << "}";
}

std::vector<Written> Rows(const PhraseNoteList& list)
{
    std::vector<Written> out;
    for (const PhraseNoteEvent& n : list.events)
        out.push_back({n.start, n.length, n.flags, n.noteValue, n.octave});
    return out;
}

// Chord and bass notes differ only in bit 0x100, which is how the tests tell them apart in the
// written list.
constexpr unsigned kChord = 0x901;
constexpr unsigned kBass = 0x801;

TEST(ModernChordPatternSetup, RowsAsTheGeneratorStatesThem)
{
    PhraseDef def;
    InitializeModernChordsGenerator(&def);
    PhraseController* c = def.controller;
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(c->name == "Modern Chord Pattern Generator");
    EXPECT_EQ(c->flags, 0x20000u);
    EXPECT_EQ(c->work, &modern_chords_generator_function);
    struct Expected
    {
        const char* key;
        const char* label;
        const char* tooltip;
        int kind;
        float max, value;
    };
    // In a label the first part is the title and the choices follow. Kind 15 rows hold one choice
    // counted from 0, so placement 1 is Auto. Kind 17 rows hold a bit per choice: chordnote 7 is
    // bits 0 to 2, root, 3rd and 5th, and 1023 is all ten. Some maxima go past the last choice, as
    // with chordpolyphony, which has two choices but a maximum of 3.
    const Expected rows[] = {
        {"chordplacement", "Chord Placement|None|Auto|All",
         "Select which events represent chord notes.", 15, 2, 1},
        {"chordnote",
         "Chord Notes|Root|3rd|5th|7th|9th|Root -1 Octave|3rd -1 Octave|5th -1 Octave|7th -1 "
         "Octave|9th -1 Octave",
         "Select the usable chord notes. You can select multiple values.", 17, 1023, 7},
        {"chordpolyphony", "Chord Polyphony|Full Polyphony|One Chord Note At A Time",
         "Chord notes usage: polyphonic or monophonic.", 15, 3, 0},
        {"chordnotelen",
         "Chord Note Length|As In Rhythm|Until Next Chord|Until Next Chord-16th Note|16th Note",
         "Chord notes length option", 15, 3, 2},
        {"bassplacement", "Bass Placement|None|Auto|All",
         "Select which events represent bass notes.", 15, 2, 1},
        {"bassnote", "Bass Note|Random|Chord Root|3rd|5th",
         "Select the bass note. You can specify octave offset below.", 15, 3, 0},
        {"bassoctave", "Bass Note Octave|-1|-2|-3",
         "Select the bass note octave offset. You can select multiple values.", 17, 15, 1},
        {"bassnotelen",
         "Bass Note Length|As In Rhythm|Until Next Bass|Until Next Bass-16th Note|16th Note",
         "Chord notes length option", 15, 3, 3},
    };
    ASSERT_EQ(c->CountRows(), 8);
    for (int i = 0; i < 8; i++)
    {
        SCOPED_TRACE(rows[i].key);
        const phrase_control& r = c->rows.ItemAt(i);
        EXPECT_TRUE(r.key == rows[i].key);
        EXPECT_TRUE(r.label == rows[i].label);
        EXPECT_TRUE(r.tooltip == rows[i].tooltip);
        EXPECT_TRUE(r.format == "");
        EXPECT_EQ(r.kind, rows[i].kind);
        EXPECT_EQ(r.min, 0.0f);
        EXPECT_EQ(r.max, rows[i].max);
        EXPECT_EQ(r.value, rows[i].value);
        EXPECT_EQ(r.flags, 0x3900000001ull);
    }
}

TEST(ModernChordPatternWork, InitialRowsOnQuarters)
{
    // The first event opens with one bass note; later events are triads
    // lasting until a sixteenth before the next, the last one its own length.
    std::set<int> tones;
    for (uint64_t seed = 1; seed <= 24; seed++)
    {
        SCOPED_TRACE(seed);
        // The multiplier spreads the small loop numbers over all 64 bits, so the 24 phrases start
        // from widely different states.
        Phrase p(1024, seed * 0x9E3779B97F4A7C15ull);
        p.SetRhythm({256, 256, 256, 256});
        p.Run();
        const std::vector<Written> rows = Rows(p.Notes());
        // One bass note plus three events of three chord tones.
        ASSERT_EQ(rows.size(), 10u);
        const int tone = rows[0].index;
        tones.insert(tone);
        EXPECT_EQ(rows[0], (Written{0, 64, kBass, tone, -1}));
        // Chord events start 256 apart, and the default mode stops a sixteenth early: 256 - 64 =
        // 192. The last has no following chord and keeps its own 256.
        const int lengths[] = {192, 192, 256};
        for (int e = 0; e < 3; e++)
        {
            for (int k = 0; k < 3; k++)
                EXPECT_EQ(rows[1 + e * 3 + k], (Written{256 * (e + 1), lengths[e], kChord, k, 0}));
        }
        // The same seed gives the same bass tone and keeps the stored seed.
        const rnd_context before = p.c->rows.ItemAt(0).rnd;
        p.Run();
        EXPECT_EQ(p.Notes().EventAt(0).noteValue, tone);
        EXPECT_EQ(p.c->rows.ItemAt(0).rnd.s0, before.s0);
        EXPECT_EQ(p.c->rows.ItemAt(0).rnd.s1, before.s1);
    }
    // Over the seeds the random bass note must reach root, 3rd and 5th, and nothing else.
    EXPECT_EQ(tones, (std::set<int>{0, 1, 2}));
}

TEST(ModernChordPatternWork, InitialRowsOnEighthsAndSixteenths)
{
    Phrase p(768);
    // With mixed lengths the longer events become chords and the sixteenths bass, so here the
    // first event is a chord, unlike in the equal quarters above. Chords start 192 apart, and 192
    // - 64 gives the 128 expected below.
    p.SetRhythm({128, 64, 128, 64, 128, 64, 128, 64});
    // A fixed root replaces the random choice, so the whole list can be compared exactly.
    p.c->SetValue(kBassNote, 1); // root
    p.Run();
    std::vector<Written> expected;
    for (int e = 0; e < 4; e++)
    {
        const int start = e * 192;
        for (int k = 0; k < 3; k++)
            expected.push_back({start, 128, kChord, k, 0});
        expected.push_back({start + 128, 64, kBass, 0, -1});
    }
    EXPECT_EQ(Rows(p.Notes()), expected);
}

TEST(ModernChordPatternWork, OneChordNoteAtATime)
{
    Phrase p(64 * 256);
    std::vector<int> quarters(64, 256);
    p.SetRhythm(quarters);
    p.c->SetValue(kChordPolyphony, 1);
    // The row is a bit mask: 6 is bits 1 and 2, which come out as chord indexes 1 and 2.
    p.c->SetValue(kChordNotes, 6); // third and fifth
    // With bass off, the first event is no longer taken for a bass note, so all 64 events give a
    // chord note.
    p.c->SetValue(kBassPlacement, 0);
    p.Run();
    ASSERT_EQ(p.Notes().CountEvents(), 64);
    std::set<int> seen;
    for (const PhraseNoteEvent& n : p.Notes().events)
    {
        EXPECT_EQ(n.flags, kChord);
        seen.insert(n.noteValue);
    }
    EXPECT_EQ(seen, (std::set<int>{1, 2}));
    // The upper tones of bits 5..9 sit an octave down; no bit gives the root.
    p.c->SetValue(kChordNotes, 0x3E0);
    p.Run();
    for (const PhraseNoteEvent& n : p.Notes().events)
        EXPECT_EQ(n.octave, -1);
    // An empty mask still writes one note per event, falling back to the root at octave 0.
    p.c->SetValue(kChordNotes, 0);
    p.Run();
    ASSERT_EQ(p.Notes().CountEvents(), 64);
    for (const PhraseNoteEvent& n : p.Notes().events)
        EXPECT_TRUE(n.noteValue == 0 && n.octave == 0);
    // A polyphony outside the menu writes no chord notes.
    p.c->SetValue(kChordPolyphony, 3);
    p.Run();
    EXPECT_EQ(p.Notes().CountEvents(), 0);
}

TEST(ModernChordPatternWork, LengthModes)
{
    // Bass on every event (octaves -1 and -3), no chords; then chords on
    // every event, no bass. Events of 100, 200 and 40 ticks in 512.
    struct Case
    {
        int mode;
        std::vector<int> bassLengths;  // octave -1 notes
        std::vector<int> chordLengths; // root notes
    };
    // The events start at 0, 100 and 300. In mode 1 the last bass note runs to the phrase end, 512
    // - 300 = 212, while the last chord keeps its own 40. Mode 2 takes 64 off the gap but does not
    // go below 64: 100 - 64 = 36 becomes 64, 200 - 64 gives 136 and 212 - 64 gives 148. Mode 3 is
    // 64 throughout.
    const Case cases[] = {
        {0, {100, 200, 40}, {100, 200, 40}},
        {1, {100, 200, 212}, {100, 200, 40}},
        {2, {64, 136, 148}, {64, 136, 40}},
        {3, {64, 64, 64}, {64, 64, 64}},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.mode);
        Phrase p(512);
        p.SetRhythm({100, 200, 40});
        p.c->SetValue(kBassPlacement, 2);
        p.c->SetValue(kChordPlacement, 0);
        // Mask 5 is bits 0 and 2, octaves -1 and -3, so each event writes two bass notes, the -1
        // note first.
        p.c->SetValue(kBassOctave, 5);
        p.c->SetValue(kBassNote, 3);
        p.c->SetValue(kBassLength, static_cast<float>(k.mode));
        p.Run();
        const std::vector<Written> rows = Rows(p.Notes());
        ASSERT_EQ(rows.size(), 6u);
        const int starts[] = {0, 100, 300};
        const int lengths[] = {100, 200, 40};
        for (int e = 0; e < 3; e++)
        {
            // Only the octave -1 note is stretched; -3 keeps its own length.
            EXPECT_EQ(rows[e * 2], (Written{starts[e], k.bassLengths[e], kBass, 2, -1}));
            EXPECT_EQ(rows[e * 2 + 1],
                      (Written{starts[e], k.mode == 3 ? 64 : lengths[e], kBass, 2, -3}));
        }

        p.c->SetValue(kBassPlacement, 0);
        p.c->SetValue(kChordPlacement, 2);
        p.c->SetValue(kChordNotes, 1);
        p.c->SetValue(kChordLength, static_cast<float>(k.mode));
        p.Run();
        const std::vector<Written> chords = Rows(p.Notes());
        ASSERT_EQ(chords.size(), 3u);
        for (int e = 0; e < 3; e++)
            EXPECT_EQ(chords[e], (Written{starts[e], k.chordLengths[e], kChord, 0, 0}));
    }
}

TEST(ModernChordPatternWork, NoBassOctaveAndSmallRhythms)
{
    Phrase p;
    p.SetRhythm({256, 64, 256, 64});
    // With no octave bit set, the events chosen for bass write nothing, leaving two chords of
    // three notes.
    p.c->SetValue(kBassOctave, 0);
    p.c->SetValue(kBassLength, 1);
    p.Run();
    for (const PhraseNoteEvent& n : p.Notes().events)
    {
        EXPECT_EQ(n.flags, kChord);
        // 320 - 64 for the first chord; the last keeps its own 256.
        EXPECT_EQ(n.length, 256);
    }
    EXPECT_EQ(p.Notes().CountEvents(), 6);
    // A single long event opens with bass only; an empty rhythm writes nothing.
    p.SetRhythm({512});
    p.c->SetValue(kBassOctave, 1);
    p.Run();
    ASSERT_EQ(p.Notes().CountEvents(), 1);
    EXPECT_EQ(p.Notes().EventAt(0).flags, kBass);
    p.SetRhythm({});
    p.Run();
    EXPECT_EQ(p.Notes().CountEvents(), 0);
    // The note list still takes the phrase length when there is nothing to write.
    EXPECT_EQ(p.Notes().phraseLength, 1024);
    Phrase big(5000 * 64);
    big.SetRhythm(std::vector<int>(5000, 64));
    big.Run();
    // One note per event means each sixteenth was written as a single bass note; a triad would
    // count three.
    EXPECT_EQ(big.Notes().CountEvents(), 5000);
}

TEST(ModernChordPatternFaults, BassToneOutsideTheMenuIsHeldIntoIt)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        float value;
        int tone; // -1: drawn
    };
    // The menu runs from 0, random, to 3, the 5th, and a fixed choice gives index value - 1.
    // Values above 3 act as 3, so 100 gives index 2; negative values and NaN act as 0 and draw.
    // The last case, 2, is an ordinary value giving index 1.
    const Case cases[] = {{4, 2}, {100, 2}, {1e9f, 2}, {-1, -1}, {-1e9f, -1}, {nan, -1}, {2, 1}};
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.value);
        Phrase p;
        p.SetRhythm({64, 64});
        p.c->SetValue(kBassNote, k.value);
        p.Run();
        ASSERT_EQ(p.Notes().CountEvents(), 2);
        // A phrase with the same default seed and an untouched bass row shows which tone the draw
        // gives, so the expected value need not be written down.
        Phrase random;
        random.SetRhythm({64, 64});
        random.Run();
        const int expected = k.tone >= 0 ? k.tone : random.Notes().EventAt(0).noteValue;
        for (const PhraseNoteEvent& n : p.Notes().events)
            EXPECT_EQ(n.noteValue, expected);
    }
}

TEST(ModernChordPatternFaults, HostileRowValuesStayBounded)
{
    const float bad[] = {-1e9f, 1e9f, std::numeric_limits<float>::quiet_NaN()};
    for (int r = 0; r < 8; r++)
    {
        for (float v : bad)
        {
            for (bool envelope : {false, true})
            {
                SCOPED_TRACE(testing::Message()
                             << "row " << r << " value " << v << (envelope ? " envelope" : ""));
                Phrase p;
                p.SetRhythm({128, 64, 256, 32, 192, 64, 256, 32});
                phrase_control& row = p.c->rows.ItemAt(r);
                if (envelope)
                {
                    // Without this flag the row follows its envelope, so clearing it and adding
                    // one point at 0 sends the value in by that path instead of through row.value.
                    row.flags &= ~ROW_CONSTANT;
                    row.envelope.Clear();
                    p.c->AddControlPoint(r, 0, v);
                }
                else
                {
                    row.value = v;
                }
                p.Run();
                // At most 13 notes per event: ten chord choices plus three bass octaves, for eight
                // events.
                EXPECT_LE(p.Notes().CountEvents(), 8 * 13);
                int previous = 0;
                for (const PhraseNoteEvent& n : p.Notes().events)
                {
                    // Notes must come out ordered by start; equal starts are allowed, since the
                    // tones of a chord share one.
                    EXPECT_GE(n.start, previous);
                    previous = n.start;
                    EXPECT_GE(n.length, 0);
                    // Indexes 0 to 4 are root to 9th, and -3 is the lowest bass octave on offer.
                    EXPECT_TRUE(n.noteValue >= 0 && n.noteValue <= 4);
                    EXPECT_TRUE(n.octave >= -3 && n.octave <= 0);
                }
            }
        }
    }
}

} // namespace
