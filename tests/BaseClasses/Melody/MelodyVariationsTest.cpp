// Section transforms (offsets, contour, inversions, caesura), the inverse
// mapping of one rendered note, the variation list and the six variations.
#include "MelodyEditorSettings.h"

#include "NoteList.h"
#include "rnd_context.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using Section = MelodyEditorSettings::MelodySegment;

// A plain aggregate, so that a test can write its notes as {start, length, pitch} in tick and
// scale-step numbers and hand them to List in braces.
struct N
{
    int start, length, pitch;
};

// Builds a section of the given length from the short form. Notes are appended in the order given,
// without sorting, and the octave and semitone fields keep the defaults of BasicNote.
NoteList List(int length, std::vector<N> notes)
{
    NoteList list(length);
    for (const N& n : notes)
    {
        BasicNote note;
        note.position = n.start;
        note.length = n.length;
        note.note = n.pitch;
        // One fixed velocity for all notes. The caesura test relies on it differing from 0.5 and
        // the split test expects to find it again in the new half.
        note.velocity = 0.75f;
        list.notes.AddItem(note);
    }
    return list;
}

// Flattens the list to {position, length, pitch} rows, so one EXPECT_EQ checks count, order,
// timing and pitch together. Velocity, octave and semitone are left out and need checks of their
// own.
std::vector<std::vector<int>> Shape(const NoteList& list)
{
    std::vector<std::vector<int>> out;
    for (const BasicNote& note : list.notes)
        out.push_back({note.position, note.length, note.note});
    return out;
}

// Used where only the pitches matter. The order of the list is kept, so a swap of two notes still
// fails the comparison.
std::vector<int> Pitches(const NoteList& list)
{
    std::vector<int> out;
    for (const BasicNote& note : list.notes)
        out.push_back(note.note);
    return out;
}

// Every draw from the zero context is 0.
rnd_context Zero()
{
    return {0, 0};
}

// The first float draw is exactly 1.0, so the first integer draw returns its
// upper bound.
rnd_context Top()
{
    return {0xFFFFFFFF00000000ull, 0};
}
} // namespace

TEST(MelodyVariationsTest, PitchTransforms)
{
    struct Case
    {
        const char* name;
        float contour;
        int transpose;
        int mirror;
        std::vector<int> in, out;
    };
    // The contour scales the distance from the first note and rounds halves up: at 0.5 the pitches
    // 3 and 5 give 1.5 and 2.5, so 2 and 3. At -1 with first note 2, pitch 5 becomes 2 - 3 = -1.
    // The inversion maps a pitch to lowest + highest - pitch, so with a range of 0 to 4 the pitch
    // 0 becomes 4.
    const Case cases[] = {
        {"identity", 1.0f, 0, 0, {0, 3, 5}, {0, 3, 5}},
        {"contour 0.5", 0.5f, 0, 0, {0, 3, 5}, {0, 2, 3}},
        {"contour -1 mirrors round the first", -1.0f, 0, 0, {2, 3, 5}, {2, 1, -1}},
        {"vertical offset then contour", 2.0f, 1, 0, {0, 1, 2}, {1, 3, 5}},
        {"vertical inversion", 1.0f, 0, 2, {0, 2, 4}, {4, 2, 0}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Section section;
        section.contour = c.contour;
        section.transpose = c.transpose;
        section.mirror = c.mirror;
        NoteList notes = List(1024, {{0, 256, c.in[0]}, {256, 256, c.in[1]}, {512, 256, c.in[2]}});
        section.CalculateTransformation(notes, nullptr, false, false);
        EXPECT_EQ(Pitches(notes), c.out);
        // first_pitch is taken after the vertical offset but before the inversion: in the last
        // case it stays 0 although the first note ends at 4.
        EXPECT_EQ(section.first_pitch, c.in[0] + c.transpose);
    }

    // Pitch inversion must also turn the accidental round, or the mirrored interval would be a
    // semitone wrong: +1 on the middle note becomes -1 while its scale step, 0 + 4 - 2, stays at
    // 2.
    Section inverted;
    inverted.mirror = 2;
    NoteList sharp = List(1024, {{0, 256, 0}, {256, 256, 2}, {512, 256, 4}});
    sharp.notes.ItemAt(1).semitone = 1;
    inverted.CalculateTransformation(sharp, nullptr, false, false);
    EXPECT_EQ(inverted.lowest_pitch, 0);
    EXPECT_EQ(inverted.highest_pitch, 4);
    EXPECT_EQ(sharp.notes.ItemAt(1).semitone, -1);

    // The same section is used again on purpose. It still holds the range 0 to 4 from the call
    // above, so an empty list has to overwrite it with 0, -1 and -1 instead of leaving old values
    // behind. Both flags are on and there is no previous section, which must be accepted too.
    NoteList empty(1024);
    inverted.CalculateTransformation(empty, nullptr, true, true);
    EXPECT_EQ(inverted.first_pitch, 0);
    EXPECT_EQ(inverted.lowest_pitch, -1);
    EXPECT_EQ(inverted.highest_pitch, -1);
}

TEST(MelodyVariationsTest, TimeTransforms)
{
    // A negative shift cuts what falls before 0. The first note would run from -128 to 128 and
    // becomes {0, 128}; the second would end exactly at 0, so nothing of it is left. It remains in
    // the list with length -1, which marks it as dropped, so code that reads the list after a
    // shift has to expect such entries.
    Section early;
    early.shift = -128;
    NoteList notes = List(1024, {{0, 256, 0}, {0, 128, 1}, {512, 256, 2}});
    early.CalculateTransformation(notes, nullptr, false, false);
    EXPECT_EQ(Shape(notes),
              (std::vector<std::vector<int>>{{0, 128, 0}, {0, -1, 1}, {384, 256, 2}}));

    // On the other side a note is not dropped merely for reaching the section's length: the one
    // moved to 1024 keeps its 256 ticks, while the one moved to 1280 is marked with length -1.
    Section late;
    late.shift = 512;
    NoteList pushed = List(1024, {{0, 256, 0}, {512, 256, 1}, {768, 128, 2}});
    late.CalculateTransformation(pushed, nullptr, false, false);
    EXPECT_EQ(Shape(pushed),
              (std::vector<std::vector<int>>{{512, 256, 0}, {1024, 256, 1}, {1280, -1, 2}}));

    // Time inversion puts a note at 1024 - (start + length). The first note goes to 1024 - 256 =
    // 768 and the second to 1024 - 768 = 256, and the list comes back in time order, so the second
    // note now leads.
    Section backwards;
    backwards.mirror = 1;
    NoteList reversed = List(1024, {{0, 256, 0}, {256, 512, 1}});
    backwards.CalculateTransformation(reversed, nullptr, false, false);
    EXPECT_EQ(Shape(reversed), (std::vector<std::vector<int>>{{256, 512, 1}, {768, 256, 0}}));
}

TEST(MelodyVariationsTest, CaesuraNoteLengthAndVelocity)
{
    // Kind 1 makes a rest from tick 768 on. The note that runs into it is cut from 512 to 256
    // ticks, and the note that starts at 768 is removed from the list, not just marked with -1.
    // The velocity setting replaces the value of the notes: scaling 0.75 by 0.5 would have given
    // 0.375.
    Section rest;
    rest.caesura_start = 768;
    rest.caesura_kind = 1;
    rest.velocity = 0.5f;
    NoteList notes = List(1024, {{0, 256, 0}, {512, 512, 1}, {768, 256, 2}});
    rest.CalculateTransformation(notes, nullptr, true, false);
    EXPECT_EQ(Shape(notes), (std::vector<std::vector<int>>{{0, 256, 0}, {512, 256, 1}}));
    for (const BasicNote& note : notes.notes)
        EXPECT_FLOAT_EQ(note.velocity, 0.5f);

    // Kind 2 with an end at 896 takes out the note starting at 768 and lets the sound before it
    // last until 896, so the second note grows from 256 to 384 ticks. Legato then closes the other
    // gaps: the first note reaches 512 and the last one the section's end at 1024.
    Section held;
    held.caesura_start = 768;
    held.caesura_end = 896;
    held.caesura_kind = 2;
    held.note_length = -1; // legato afterwards
    NoteList heldNotes = List(1024, {{0, 128, 0}, {512, 256, 1}, {768, 128, 2}, {896, 64, 3}});
    held.CalculateTransformation(heldNotes, nullptr, true, false);
    EXPECT_EQ(Shape(heldNotes),
              (std::vector<std::vector<int>>{{0, 512, 0}, {512, 384, 1}, {896, 128, 3}}));

    // A positive note_length is the length itself and not an upper limit, since notes of 50 ticks
    // become 100 long.
    Section capped;
    capped.note_length = 100;
    NoteList cappedNotes = List(1024, {{0, 50, 0}, {512, 50, 1}});
    capped.CalculateTransformation(cappedNotes, nullptr, true, false);
    EXPECT_EQ(Shape(cappedNotes), (std::vector<std::vector<int>>{{0, 100, 0}, {512, 100, 1}}));
}

TEST(MelodyVariationsTest, InverseTransformation)
{
    // The inverse call gets one rendered note and no list, so the pitch round which the contour
    // turns has to come from the section, where the forward call stores it. Hence the forward call
    // comes first and first_pitch is asserted before going on.
    Section section;
    section.contour = 2.0f;
    NoteList notes = List(1024, {{0, 256, 0}, {256, 256, 1}, {512, 256, 2}});
    section.CalculateTransformation(notes, nullptr, false, false);
    ASSERT_EQ(section.first_pitch, 0);
    int s, l, p, o, f;
    section.CalculateInverseTransformation(256, 256, 4, 0, 0, s, l, p, o, f);
    EXPECT_EQ(p, 2);
    // Contour 2 renders the motive as 0, 2 and 4, so a rendered 3 has no exact source. 3 / 2 = 1.5
    // is rounded up to 2.
    section.CalculateInverseTransformation(256, 256, 3, 0, 0, s, l, p, o, f);
    EXPECT_EQ(p, 2);

    // Undone in reverse order: pitch inversion, time inversion, contour,
    // horizontal and vertical offset.
    Section all;
    // The mirror field is a bit mask: 1 inverts time and 2 inverts pitch, so 3 does both. Traced
    // for the first note {0, 256, 0}: the offsets give {128, 256, 2}, time inversion moves it to
    // 1024 - 384 = 640, and pitch inversion in the range 2 to 6 gives 6. Going back, 8 - 6 - 2 = 0
    // and 1024 - 896 - 128 = 0.
    all.mirror = 3;
    all.shift = 128;
    all.transpose = 2;
    NoteList motive = List(1024, {{0, 256, 0}, {256, 256, 2}, {512, 256, 4}});
    NoteList rendered = motive;
    all.CalculateTransformation(rendered, nullptr, false, false);
    for (int i = 0; i < rendered.CountNotes(); i++)
    {
        const BasicNote& r = rendered.notes.ItemAt(i);
        all.CalculateInverseTransformation(r.position, r.length, r.note, r.octave, r.semitone, s, l,
                                           p, o, f);
        // Time inversion changes the order, so a rendered note can't be compared with the motive
        // note at the same index. It has to agree with some motive note in start, length and pitch
        // at once.
        bool matched = false;
        for (const BasicNote& m : motive.notes)
            matched |= m.position == s && m.length == l && m.note == p;
        EXPECT_TRUE(matched) << s << " " << l << " " << p;
    }

    // With a shift of 256 the note 0 to 128 maps back to -256 to -128, which lies outside the
    // motive. The note 128 to 384 maps back to -128 to 128 and is clipped to start 0 and length
    // 128. Length -1 reports that there is no source, so the test reads no other output in that
    // case.
    Section shifted;
    shifted.shift = 256;
    shifted.CalculateInverseTransformation(0, 128, 0, 0, 0, s, l, p, o, f);
    EXPECT_EQ(l, -1); // wholly before the motive
    shifted.CalculateInverseTransformation(128, 256, 0, 0, 0, s, l, p, o, f);
    EXPECT_EQ(s, 0);
    EXPECT_EQ(l, 128);
    shifted.CalculateInverseTransformation(1300, 64, 0, 0, 0, s, l, p, o, f);
    EXPECT_EQ(l, -1); // past the section's end
}

TEST(MelodyVariationsTest, VariationList)
{
    Section section;
    section.AddNewVariation(MelodyEditorSettings::kLeadInNotes, 1, 128, 0, 0.0f, 0.0f);
    section.AddNewVariation(MelodyEditorSettings::kRhythmDisplacement, 0, 0, 0, 0.0f, 0.0f);
    MelodyEditorSettings::MelodyVariation* transpose =
        section.AddNewVariation(MelodyEditorSettings::kTransposeNotes, 2, 1, 3, 0.0f, 0.0f);
    // Kept as a copy, because the pointer leads to the live entry and the checks below need the
    // seed as it was at creation.
    const rnd_context seed = transpose->seed;
    // A type can be in the list once. Adding it again returns the existing entry and ignores the
    // new parameters, so param1 stays 2, the seed is kept and the count stays 3.
    EXPECT_EQ(section.AddNewVariation(MelodyEditorSettings::kTransposeNotes, 9, 9, 9, 1, 1),
              transpose);
    EXPECT_EQ(transpose->param1, 2);
    EXPECT_EQ(transpose->seed.s0, seed.s0);
    ASSERT_EQ(section.variations.CountItems(), 3);
    EXPECT_EQ(section.variations.ItemAt(0).type, 100);
    EXPECT_EQ(section.variations.ItemAt(1).type, 400);
    EXPECT_EQ(section.variations.ItemAt(2).type, 800);

    section.ResetRandomSeedForVariations();
    EXPECT_NE(section.FindMelodyVariationType(400)->seed.s0, seed.s0);
    EXPECT_TRUE(section.HasEnabledVariations());
    // Disabling only switches the entries off. They stay in the list with their parameters, unlike
    // ResetVariations below, which empties it.
    section.DisableAllVariations();
    EXPECT_FALSE(section.HasEnabledVariations());
    EXPECT_EQ(section.variations.CountItems(), 3);

    section.shift = 5;
    section.transpose = 2;
    section.mirror = 3;
    section.contour = 0.5f;
    section.caesura_start = 512;
    // The reset also puts the offsets and inversions back to neutral, which for the contour is 1
    // and not 0, since it is a factor. The caesura is not part of this and keeps its start.
    section.ResetVariations();
    EXPECT_EQ(section.shift + section.transpose + section.mirror, 0);
    EXPECT_EQ(section.contour, 1.0f);
    EXPECT_TRUE(section.variations.IsEmpty());
    EXPECT_EQ(section.caesura_start, 512);
}

TEST(MelodyVariationsTest, LeadInNotesIntoPreviousSection)
{
    struct Case
    {
        int count, target;
        std::vector<std::vector<int>> expected;
    };
    // Lead-in notes of 128 ticks fill the end of the previous section, so two of them start at
    // 1024 - 256 = 768 and the held note is cut to 256. They move in steps to the target: from 5
    // down to 2 by 4 and 3, up to 7 by 5 and 6. If the target equals the last pitch, two notes
    // come from above and a single one from below.
    const Case cases[] = {
        {2, 2, {{0, 512, 3}, {512, 256, 5}, {768, 128, 4}, {896, 128, 3}}},
        {2, 7, {{0, 512, 3}, {512, 256, 5}, {768, 128, 5}, {896, 128, 6}}},
        {2, 5, {{0, 512, 3}, {512, 256, 5}, {768, 128, 7}, {896, 128, 6}}},
        {1, 5, {{0, 512, 3}, {512, 384, 5}, {896, 128, 4}}},
        {3, 5, {{0, 512, 3}, {512, 128, 5}}}, // the span is cut, nothing added
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.count) + " into " + std::to_string(c.target));
        Section section;
        section.AddNewVariation(MelodyEditorSettings::kLeadInNotes, c.count, 128, 0, 0.0f, 0.0f);
        NoteList previous = List(1024, {{0, 512, 3}, {512, 512, 5}});
        NoteList notes = List(1024, {{0, 256, c.target}});
        // The call writes to two lists: the section's own notes supply the target pitch, and the
        // lead-in is put into the previous list. The variations flag is off here, so the lead-in
        // depends on the last argument instead.
        section.CalculateTransformation(notes, &previous, false, true);
        EXPECT_EQ(Shape(previous), c.expected);
    }

    // A disabled lead-in must not even shorten the last note of the previous section.
    Section disabled;
    disabled.AddNewVariation(MelodyEditorSettings::kLeadInNotes, 2, 128, 0, 0.0f, 0.0f);
    disabled.DisableAllVariations();
    NoteList previous = List(1024, {{0, 1024, 3}});
    NoteList notes = List(1024, {{0, 256, 0}});
    disabled.CalculateTransformation(notes, &previous, false, true);
    EXPECT_EQ(Shape(previous), (std::vector<std::vector<int>>{{0, 1024, 3}}));
}

TEST(MelodyVariationsTest, TransposeNotes)
{
    Section section;
    NoteList up = List(1024, {{0, 256, 0}, {256, 256, 0}});
    rnd_context zero = Zero();
    section.DoTransposeNotes(up, 3, 0, 0, &zero); // at least one step, always note 0
    EXPECT_EQ(Pitches(up), (std::vector<int>{3, 0}));

    NoteList down = List(1024, {{0, 256, 0}, {256, 256, 0}});
    rnd_context top = Top();
    // One move with direction 1 (down) and step 2. The draw for the note returns 2, one past the
    // last index, and has to be held to 1 or it would address a note outside the list.
    section.DoTransposeNotes(down, 1, 1, 2, &top); // the draw's bound is held to the last note
    EXPECT_EQ(Pitches(down), (std::vector<int>{0, -2}));

    // A damaged count stops after 4096 moves.
    NoteList many = List(1024, {{0, 256, 5}});
    rnd_context first = Zero();
    section.DoTransposeNotes(many, 0x7fffffff, 0, 1, &first);
    EXPECT_EQ(Pitches(many), (std::vector<int>{5 + 4096}));
    // One more than the limit adds 4096 as well, so the count is cut right at the boundary. The
    // list is the one from the previous call, hence twice 4096 in the expectation.
    section.DoTransposeNotes(many, 4097, 0, 1, &first);
    EXPECT_EQ(Pitches(many), (std::vector<int>{5 + 2 * 4096}));

    // Direction 2 allows both ways, so moves may cancel each other and the sum can be less than 4.
    // It still stays even: a step of one changes the parity of the sum, and four changes restore
    // it.
    for (uint64_t s = 1; s <= 10; s++)
    {
        NoteList random = List(1024, {{0, 256, 0}, {256, 256, 0}, {512, 256, 0}});
        rnd_context ctx = {s * 0x9E3779B97F4A7C15ull, s};
        section.DoTransposeNotes(random, 4, 2, 1, &ctx);
        int moved = 0;
        for (const BasicNote& note : random.notes)
            moved += note.note < 0 ? -note.note : note.note;
        EXPECT_LE(moved, 4);
        EXPECT_EQ(moved % 2, 0); // four moves of one step each
    }
}

TEST(MelodyVariationsTest, RhythmDisplacement)
{
    Section section;
    struct Case
    {
        const char* name;
        int direction, mode, shift;
        rnd_context ctx;
        int length;
        std::vector<N> in;
        std::vector<std::vector<int>> out;
    };
    // Direction 0 is left and 1 right, mode 0 is a range and 1 a single event, and shift 0 means
    // automatic. The neighbours absorb the move: when the event at 256 goes right by 128, the note
    // before it grows to 384 and the event itself shrinks to 128, so its end stays put. An event
    // at 0 has no note before it and leaves a gap.
    const Case cases[] = {
        {"left range automatic", 0, 0, 0, Zero(), 1024, {{0, 1024, 1}}, {{0, 512, 1}}},
        {"right single, event at 0",
         1,
         1,
         128,
         Zero(),
         512,
         {{0, 256, 1}, {256, 256, 2}},
         {{128, 128, 1}, {256, 256, 2}}},
        {"right single, last event (bound held)",
         1,
         1,
         128,
         Top(),
         512,
         {{0, 256, 1}, {256, 256, 2}},
         {{0, 384, 1}, {384, 128, 2}}},
        {"left single automatic",
         0,
         1,
         0,
         Zero(),
         1024,
         {{0, 512, 1}, {512, 512, 2}},
         {{0, 256, 1}, {256, 768, 2}}},
        {"right range automatic",
         1,
         0,
         0,
         Zero(),
         1024,
         {{0, 256, 1}, {256, 768, 2}},
         {{0, 512, 1}, {512, 512, 2}}},
        {"left range, no long event",
         0,
         0,
         0,
         Zero(),
         256,
         {{0, 128, 1}, {128, 128, 2}},
         {{0, 128, 1}, {128, 128, 2}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        NoteList notes = List(c.length, c.in);
        // The call advances the context through a pointer, so it works on a copy and the table
        // stays constant.
        rnd_context ctx = c.ctx;
        section.DoRhythmDisplacement(notes, c.direction, c.mode, c.shift, &ctx);
        EXPECT_EQ(Shape(notes), c.out);
    }
}

TEST(MelodyVariationsTest, Simplify)
{
    Section section;
    section.scale_note_count = 7;
    // Removing one event must not leave a hole: pitch 1 goes and the note before it grows from 256
    // to 512 ticks.
    NoteList notes = List(1024, {{0, 256, 0}, {256, 256, 1}, {512, 256, 4}, {768, 256, 6}});
    rnd_context zero = Zero();
    section.DoSimplify(notes, 1, &zero);
    EXPECT_EQ(Shape(notes),
              (std::vector<std::vector<int>>{{0, 512, 0}, {512, 256, 4}, {768, 256, 6}}));

    // A tie drops the earlier event: its successor moves to its start.
    NoteList tie = List(1024, {{0, 512, 1}, {512, 512, 1}});
    zero = Zero();
    section.DoSimplify(tie, 1, &zero);
    EXPECT_EQ(Shape(tie), (std::vector<std::vector<int>>{{0, 1024, 1}}));

    // Both notes start at 0, so there is no earlier or later event to merge into. Even a count of
    // 5 leaves both in place.
    NoteList together = List(1024, {{0, 512, 0}, {0, 512, 2}});
    zero = Zero();
    section.DoSimplify(together, 5, &zero);
    EXPECT_EQ(together.CountNotes(), 2);

    // Counts that can't serve as an octave size, with pitches below 0 and far above one octave.
    // Ten removals are asked for but only three notes exist, so the last note has to survive. A
    // count of 0 is replaced by 7 in the section itself, while 13 and -7 stay stored as they are.
    for (int count : {0, 13, -7})
    {
        SCOPED_TRACE(count);
        Section odd;
        odd.scale_note_count = count;
        NoteList list = List(1024, {{0, 256, -3}, {256, 256, 20}, {512, 512, 5}});
        rnd_context top = Top();
        odd.DoSimplify(list, 10, &top);
        EXPECT_EQ(list.CountNotes(), 1);
        EXPECT_EQ(odd.scale_note_count, count == 0 ? 7 : count);
    }
}

TEST(MelodyVariationsTest, SplitLongNotes)
{
    Section section;
    NoteList one = List(1024, {{0, 1024, 3}});
    rnd_context zero = Zero();
    section.DoSplitLongNotes(one, 1, &zero);
    EXPECT_EQ(Shape(one), (std::vector<std::vector<int>>{{0, 512, 3}, {512, 512, 3}}));
    EXPECT_FLOAT_EQ(one.notes.ItemAt(1).velocity, 0.75f);

    // Two events of the longest duration: a draw of its bound takes the last.
    NoteList twice = List(1024, {{0, 512, 3}, {512, 512, 3}});
    rnd_context top = Top();
    section.DoSplitLongNotes(twice, 1, &top);
    EXPECT_EQ(Shape(twice),
              (std::vector<std::vector<int>>{{0, 512, 3}, {512, 256, 3}, {768, 256, 3}}));

    // A note of 96 ticks is not split any more, so a huge count must end without changes instead
    // of cutting notes down to nothing.
    NoteList shortest = List(96, {{0, 96, 3}});
    section.DoSplitLongNotes(shortest, 1000000, &top);
    EXPECT_EQ(Shape(shortest), (std::vector<std::vector<int>>{{0, 96, 3}}));
}

TEST(MelodyVariationsTest, ConnectingNotes)
{
    Section section;
    struct Case
    {
        int position;
        std::vector<std::vector<int>> out;
    };
    // The new note takes the last 128 ticks of the first note, which shrinks from 512 to 384, and
    // lies one step from the next pitch, 2. As the line falls from 4 to 2, approach and top both
    // give 3, opposite and bottom both give 1. An unknown position repeats the next pitch. The
    // count of 3 yields one note, as there is only one pair to connect.
    const Case cases[] = {
        {0, {{0, 384, 4}, {384, 128, 3}, {512, 512, 2}}}, // approach
        {1, {{0, 384, 4}, {384, 128, 1}, {512, 512, 2}}}, // opposite
        {2, {{0, 384, 4}, {384, 128, 3}, {512, 512, 2}}}, // top
        {3, {{0, 384, 4}, {384, 128, 1}, {512, 512, 2}}}, // bottom
        {9, {{0, 384, 4}, {384, 128, 2}, {512, 512, 2}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.position);
        NoteList notes = List(1024, {{0, 512, 4}, {512, 512, 2}});
        rnd_context top = Top(); // a draw of its bound is held to the last event
        section.DoConnectNotes(notes, 3, c.position, 128, &top);
        EXPECT_EQ(Shape(notes), c.out);
    }

    NoteList few = List(1024, {{0, 900, 4}, {900, 124, 2}});
    rnd_context zero = Zero();
    section.DoConnectNotes(few, 2, 0, 128, &zero);
    EXPECT_EQ(Shape(few), (std::vector<std::vector<int>>{{0, 900, 4}, {900, 124, 2}}));
}

TEST(MelodyVariationsTest, EnabledVariationsRunInTypeOrder)
{
    Section section;
    // Added in the reverse of the order in which they run. If the split came first, the single
    // transposition could reach only one half and the two pitches would differ.
    section.AddNewVariation(MelodyEditorSettings::kSplitLongNotes, 1, 0, 0, 0.0f, 0.0f);
    section.AddNewVariation(MelodyEditorSettings::kTransposeNotes, 1, 0, 1, 0.0f, 0.0f);
    NoteList notes = List(1024, {{0, 1024, 0}});
    section.CalculateTransformation(notes, nullptr, true, false);
    // Transposed first (one note), then split: both halves carry the step.
    EXPECT_EQ(Shape(notes), (std::vector<std::vector<int>>{{0, 512, 1}, {512, 512, 1}}));
    EXPECT_TRUE(section.variations_applied);

    // variations_applied describes the latest call only. The entries are still enabled here, yet
    // the flag argument keeps them from running and resets the field.
    NoteList plain = List(1024, {{0, 1024, 0}});
    section.CalculateTransformation(plain, nullptr, false, false);
    EXPECT_EQ(Shape(plain), (std::vector<std::vector<int>>{{0, 1024, 0}}));
    EXPECT_FALSE(section.variations_applied);
}
