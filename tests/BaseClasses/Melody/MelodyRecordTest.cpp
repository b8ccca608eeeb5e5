// The melody model's records 'Melo', 'RhyO' and 'MelO': layout, round trips,
// older versions and damaged input.
#include "MelodyEditorSettings.h"

#include "BufferSupport.h"
#include "ByteSupport.h"
#include "PBuffer.h"
#include "PhraseNoteEvent.h"
#include "RandomSupport.h"

#include <gtest/gtest.h>

using cantivo_test::Bytes;
using cantivo_test::BytesOf;
using cantivo_test::Cut;
using cantivo_test::ExpectSameBytes;
using cantivo_test::FloatBits;
using cantivo_test::Flattened;
using cantivo_test::Put16;
using cantivo_test::Put32;
using cantivo_test::SameState;
using cantivo_test::Set32;
using Segment = MelodyEditorSettings::MelodySegment;

namespace
{
// Each tag is four letters with the first in the highest byte. Words are stored low byte first, so
// the letters appear reversed in the stream. 'Melo' and 'MelO' differ in a single bit of their
// last letter, 0x6F against 0x4F.
constexpr uint32_t kMelo = 0x4D656C6F;
constexpr uint32_t kRhyO = 0x5268794F;
constexpr uint32_t kMelO = 0x4D656C4F;
// Offset of the letter count in versions 5 and 6: 136 bytes up to the sixteenth grid, 48 for the
// scale weights, 88 for the two leap tables, 48 for twelve probabilities and 4 for the transpose
// probability. Any field added before the count moves it.
constexpr size_t kLetterCountAt = 324;

void PutF(Bytes& b, float v)
{
    Put32(b, FloatBits(v));
}
// Writes the low half first. Seeds of the older layouts are two 32-bit words with the high half
// first, so this helper does not fit them.
void Put64(Bytes& b, uint64_t v)
{
    Put32(b, static_cast<uint32_t>(v));
    Put32(b, static_cast<uint32_t>(v >> 32));
}

// Returns what Unflatten returns: 0 for a record that was read, -1 for a refused one. The buffer
// ends with the call, so tests that look at the cursor build their own.
int Read(MelodyEditorSettings& m, const Bytes& bytes)
{
    PBuffer buffer(bytes.data(), static_cast<int>(bytes.size()));
    return m.Unflatten(buffer);
}
template <class T> int ReadOptions(T& o, const Bytes& bytes)
{
    PBuffer buffer(bytes.data(), static_cast<int>(bytes.size()));
    return o.Unflatten(buffer);
}

// A model with every stored field away from its default, three letters and
// sections whose variations are out of type order.
void Fill(MelodyEditorSettings& m)
{
    // The lists below are appended to, not replaced, so the counts of three hold only for a model
    // that starts out empty.
    m.rhythm_style = 2;
    m.rhythm_density[0] = 0.1f;
    m.rhythm_method = 4;
    m.rhythm_randomness = 0.3f;
    m.octave_offset = -1;
    m.steps_leaps[1] = 0.9f;
    m.repetition[1] = 0.35f;
    m.returning[0] = 0.05f;
    m.after_leap = 3;
    m.start_notes = 0x7F;
    m.note_range[0] = 50;
    m.note_range_steps[1] = 11;
    m.note_length = -1;
    m.velocity = 0.8f;
    m.rhythm_mutation = 0x102;
    m.motive_mutation = 0x101;
    m.variation_mutation = 0x110;
    m.generation = {0x0123456789ABCDEFull, 0xFEDCBA9876543210ull};
    m.signature = Signature(3, 4);
    m.melody_variety = 3;
    m.rhythm_variety = 5;
    m.scale_note_count = 5;
    m.sixteenth_grid = 0;
    m.scale_note_weights[11] = 0.7f;
    m.leap_up_weights[10] = 0.1f;
    m.leap_down_weights[4] = 0.4f;
    m.prob_transpose_notes = 0.65f;
    m.prob_held_note = 0.15f;
    m.velocity_randomness = 0.25f;
    m.velocity_seed = {7, 8};
    // Every letter differs: lengths 512, 1024 and 1536, notes at 0, 128 and 256 with pitches -1, 0
    // and 1. A letter read into the wrong place therefore shows.
    for (int i = 0; i < 3; i++)
    {
        auto* letter = new NoteListWithOptions(new NoteList(512 * (i + 1)));
        BasicNote n;
        n.position = 128 * i;
        n.length = 128;
        n.note = i - 1;
        n.semitone = 1;
        n.velocity = 0.5f;
        letter->notes->notes.AddItem(n);
        letter->rhythm_options.density = 0.1f * (i + 1);
        letter->rhythm_options.seed = {uint64_t(i) + 10, uint64_t(i) + 20};
        letter->melody_options.after_leap = i;
        letter->melody_options.chord_options = 16;
        letter->melody_options.leap_down_weights[10] = 0.9f;
        m.letters.AddItem(letter);
    }
    for (int i = 0; i < 3; i++)
    {
        auto* s = new Segment();
        // Motive runs 1, 2, 3 while rhythm runs 3, 2, 1, so swapping the two changes the first and
        // last section. The middle one has 2 for both.
        s->motive = i + 1;
        s->rhythm = 3 - i;
        s->length = 256 * (i + 2);
        s->shift = 128;
        s->transpose = -i;
        s->mirror = i;
        s->contour = -0.5f;
        s->caesura_start = 100;
        s->caesura_end = 200;
        s->caesura_kind = 2;
        // Type 800 goes in before type 100, so a reader that sorted the variations would give
        // itself away.
        s->variations.AddItem({800, 0, 1, 2, 3, 0.5f, 1.5f, {11, 12}});
        s->variations.AddItem({100, 1, -1, 0, 5, 0.0f, 2.0f, {13, 14}});
        m.sections.AddItem(s);
    }
}

// A version 1..5 'Melo' head up to and including the letter count.
Bytes OldHead(int version, uint32_t letters)
{
    // The version decides the size. The tables came with version 3 (184 bytes), the 16-byte
    // context in place of an 8-byte one with version 4, and the transpose probability with version
    // 5. The letter count thus stands at 128 in versions 1 and 2, at 312 in version 3, 320 in
    // version 4 and 324 in version 5.
    Bytes b;
    Put32(b, kMelo);
    Put32(b, static_cast<uint32_t>(version));
    Put32(b, 1);     // rhythm style
    PutF(b, 0.25f);  // density range
    PutF(b, 0.5f);
    Put32(b, 3);     // rhythm method
    PutF(b, 0.75f);  // randomness
    Put32(b, 2);     // octave offset
    for (int i = 0; i < 6; i++)
        PutF(b, 0.125f * (i + 1)); // the three ranges
    Put32(b, 4);                   // after-leap rule
    Put32(b, 0x3);                 // start degrees
    Put32(b, 36);
    Put32(b, 84);
    Put32(b, -10);
    Put32(b, 12);
    Put32(b, 96);   // note length
    PutF(b, 0.5f);  // velocity
    Put32(b, 0x100);
    Put32(b, 0x101);
    Put32(b, 0x112);
    if (version >= 4)
    {
        Put64(b, 0xAAAA0000BBBB1111ull);
        Put64(b, 0xCCCC0000DDDD2222ull);
    }
    else
    {
        // The reader joins the halves to 0x1122334455667788 and puts that one word into both s0
        // and s1.
        Put32(b, 0x11223344); // high half
        Put32(b, 0x55667788); // low half
    }
    Put32(b, 0x01000806); // 6/8
    Put32(b, 4);
    Put32(b, 6);
    Put32(b, 5); // scale note count
    Put32(b, 0);
    if (version >= 3)
    {
        for (int i = 0; i < 12; i++)
            PutF(b, 0.0625f);
        // Eleven weights for leaps up, then eleven for leaps down.
        for (int i = 0; i < 22; i++)
            PutF(b, 0.25f);
        // Twelve of the thirteen probabilities; the one for transposed notes is stored apart from
        // them, from version 5 on.
        for (int i = 0; i < 12; i++)
            PutF(b, 0.875f);
    }
    if (version >= 5)
        PutF(b, 0.375f);
    Put32(b, letters);
    return b;
}

// One section with one variation in the layout of the version.
void PutOldSection(Bytes& b, int version)
{
    // Rhythm comes before motive in the record: this section has rhythm 2, motive 1 and length
    // 768.
    const int32_t fields[9] = {2, 1, 768, 0, 3, 2, -1, -1, 1};
    for (int32_t f : fields)
        Put32(b, static_cast<uint32_t>(f));
    PutF(b, 3.0f); // contour slot
    Put32(b, 0);
    Put32(b, 0);
    PutF(b, 0.0f);
    // The variation count, 52 bytes into the section. The fixed part of a section is 56 bytes; a
    // variation adds 44, or 36 before version 4 with its shorter seed.
    Put32(b, 1);
    const int32_t v[5] = {600, 1, 2, 0, 0};
    for (int32_t f : v)
        Put32(b, static_cast<uint32_t>(f));
    PutF(b, 0.0f);
    PutF(b, 0.0f);
    if (version >= 4)
    {
        Put64(b, 5);
        Put64(b, 6);
    }
    else
    {
        Put32(b, 0x01020304);
        Put32(b, 0x05060708);
    }
}

// Builds a 'MelO' record with n entries in each leap table. Everything before n takes 68 bytes in
// version 2, so n = 11 gives 68 + 4 + 88 + 48 = 208 bytes; version 1 is 8 bytes shorter. With n at
// 0 or below no entries are written, but the twelve scale weights still follow.
Bytes MelOBytes(int version, int32_t n, int32_t chordOptions)
{
    Bytes b;
    Put32(b, kMelO);
    Put32(b, static_cast<uint32_t>(version));
    PutF(b, 0.9f);
    PutF(b, 0.1f);
    PutF(b, 0.3f);
    Put32(b, 0); // reserved
    Put32(b, 2); // after-leap
    if (version >= 2)
    {
        Put64(b, 21);
        Put64(b, 22);
    }
    else
    {
        Put32(b, 0xA);
        Put32(b, 0xB);
    }
    Put32(b, 6);
    Put32(b, 0x11);
    Put32(b, static_cast<uint32_t>(chordOptions));
    Put32(b, 0);
    Put32(b, 0);
    Put32(b, 0);
    Put32(b, static_cast<uint32_t>(n));
    // Entry i is (i + 1) hundredths, and twice that in the second table, so a value read back
    // tells which slot it came from.
    for (int i = 0; i < n; i++)
        PutF(b, 0.01f * (i + 1));
    for (int i = 0; i < n; i++)
        PutF(b, 0.02f * (i + 1));
    for (int i = 0; i < 12; i++)
        PutF(b, 0.5f);
    return b;
}
} // namespace

TEST(MelodyRecord, SizesOfTheRecords)
{
    MelodyEditorSettings empty;
    const Bytes e = Flattened(empty);
    // 324 bytes of head, 4 each for the letter and section counts, 20 for the velocity randomness
    // and its seed, and 2 for the end mark.
    ASSERT_EQ(e.size(), 354u);
    EXPECT_EQ(e[0], 'o'); // tag 'Melo' as a little-endian word
    EXPECT_EQ(e[3], 'M');
    EXPECT_EQ(e[4], 6);
    // Putting a zero word behind the first 324 bytes must give the first 328 of the record, which
    // pins the letter count to kLetterCountAt. Later tests patch the bytes at that offset.
    Bytes head = Cut(e, kLetterCountAt);
    Put32(head, 0);
    EXPECT_EQ(Cut(e, 328), head);
    EXPECT_EQ(Flattened(RhythmOptions()).size(), 52u);
    const Bytes melO = Flattened(MelodyOptions());
    ASSERT_EQ(melO.size(), 208u);
    EXPECT_EQ(melO[68], 11); // N

    MelodyEditorSettings one;
    one.sections.AddItem(new Segment());
    one.sections.ItemAt(0)->AddNewVariation(400, 1, 1, 1, 0.0f, 0.0f);
    one.sections.ItemAt(0)->AddNewVariation(500, 1, 0, 0, 0.0f, 0.0f);
    EXPECT_EQ(Flattened(one).size(), 354u + 56u + 2u * 44u);
}

TEST(MelodyRecord, FullModelRoundTrips)
{
    MelodyEditorSettings source;
    Fill(source);
    const Bytes bytes = Flattened(source);

    MelodyEditorSettings read;
    ASSERT_EQ(Read(read, bytes), 0);
    // Writing the read model again and comparing bytes covers the stored fields without listing
    // them. The single checks below are still needed: a field that writer and reader both got
    // wrong in the same way would pass this comparison.
    ExpectSameBytes(Flattened(read), bytes);
    ASSERT_EQ(read.letters.CountItems(), 3);
    EXPECT_EQ(read.letters.ItemAt(2)->notes->length, 1536);
    EXPECT_EQ(read.letters.ItemAt(2)->notes->notes.ItemAt(0).note, 1);
    EXPECT_EQ(read.letters.ItemAt(1)->melody_options.chord_options, 16);
    EXPECT_FALSE(read.letters.ItemAt(0)->generated);
    ASSERT_EQ(read.sections.CountItems(), 3);
    const Segment* s = read.sections.ItemAt(1);
    EXPECT_EQ(s->motive, 2);
    EXPECT_EQ(s->rhythm, 2);
    EXPECT_FLOAT_EQ(s->contour, -0.5f);
    // Variations come back in record order, unsorted.
    ASSERT_EQ(s->variations.CountItems(), 2);
    EXPECT_EQ(s->variations.ItemAt(0).type, 800);
    EXPECT_EQ(s->variations.ItemAt(1).param1, -1);
    EXPECT_TRUE(SameState(s->variations.ItemAt(1).seed, rnd_context{13, 14}));
    EXPECT_TRUE(SameState(read.generation, source.generation));
    EXPECT_TRUE(SameState(read.velocity_seed, rnd_context{7, 8}));
    EXPECT_EQ(read.signature, Signature(3, 4));
    EXPECT_FLOAT_EQ(read.prob_transpose_notes, 0.65f);

    // Without the end mark the record still reads.
    MelodyEditorSettings noMark;
    // The end mark is the last two bytes, and they are the only ones a reader can do without.
    EXPECT_EQ(Read(noMark, Cut(bytes, bytes.size() - 2)), 0);
    EXPECT_EQ(noMark.sections.CountItems(), 3);
}

// The sections' working values (note length, velocity, its randomness and
// seed, scale note count) are not stored: a read model gives them the
// settings the setters keep them in step with, and renders the melody it
// rendered when written, whatever model read it.
TEST(MelodyRecord, ReadModelRendersAsWritten)
{
    MelodyEditorSettings source;
    Fill(source);
    // Done before rendering and before flattening, so whatever it changes in stored fields is in
    // the bytes as well.
    source.RecalculateNoteRange(nullptr);
    TArray<PhraseNoteEvent> written;
    source.GenerateMelody(written, -1);
    // With no notes the comparison loop below would pass without checking anything.
    ASSERT_GT(written.CountItems(), 0);
    const Bytes bytes = Flattened(source);

    MelodyEditorSettings fresh;
    // Carries note length 200 and velocity 0.1 from earlier use, where the record holds -1 and
    // 0.8. Sections that took their working values from the old settings would show here but not
    // in the fresh model.
    MelodyEditorSettings reused;
    reused.SetGlobalNoteLength(200);
    reused.SetGlobalVelocity(0.1f);
    for (MelodyEditorSettings* read : {&fresh, &reused})
    {
        ASSERT_EQ(Read(*read, bytes), 0);
        for (int k = 0; k < read->sections.CountItems(); k++)
        {
            const Segment* s = read->sections.ItemAt(k);
            EXPECT_EQ(s->note_length, source.note_length);
            EXPECT_FLOAT_EQ(s->velocity, source.velocity);
            EXPECT_FLOAT_EQ(s->velocity_randomness, source.velocity_randomness);
            EXPECT_TRUE(SameState(s->velocity_seed, source.velocity_seed));
            EXPECT_EQ(s->scale_note_count, source.scale_note_count);
        }
        TArray<PhraseNoteEvent> rendered;
        read->GenerateMelody(rendered, -1);
        // Stops the test on a different count, since the loop indexes both lists by the length of
        // the written one.
        ASSERT_EQ(rendered.CountItems(), written.CountItems());
        for (int i = 0; i < written.CountItems(); i++)
        {
            SCOPED_TRACE(i);
            EXPECT_EQ(rendered.ItemAt(i).start, written.ItemAt(i).start);
            EXPECT_EQ(rendered.ItemAt(i).length, written.ItemAt(i).length);
            EXPECT_EQ(rendered.ItemAt(i).velocityLevel, written.ItemAt(i).velocityLevel);
            EXPECT_EQ(rendered.ItemAt(i).noteValue, written.ItemAt(i).noteValue);
        }
    }
}

TEST(MelodyRecord, VersionOneReadsWhatItHoldsAndKeepsTheRest)
{
    // No letters and one section. The record ends right after that section, as the velocity fields
    // and the end mark are not part of version 1.
    Bytes b = OldHead(1, 0);
    Put32(b, 1);
    PutOldSection(b, 1);

    MelodyEditorSettings m;
    // Values other than the defaults, so that a reader which resets missing fields is told apart
    // from one that leaves them alone.
    m.velocity_randomness = 0.3f;
    m.prob_vertical_offset = 0.45f;
    const MelodyEditorSettings before(m);
    ASSERT_EQ(Read(m, b), 0);
    EXPECT_EQ(m.rhythm_style, 1);
    EXPECT_EQ(m.note_length, 96);
    EXPECT_EQ(m.signature, Signature(6, 8));
    EXPECT_EQ(m.scale_note_count, 5);
    const uint64_t word = 0x1122334455667788ull;
    EXPECT_TRUE(SameState(m.generation, rnd_context{word, word}));
    // Weights, probabilities and the version 6 fields keep their values.
    EXPECT_FLOAT_EQ(m.scale_note_weights[1], before.scale_note_weights[1]);
    EXPECT_FLOAT_EQ(m.leap_up_weights[0], 1.0f);
    EXPECT_FLOAT_EQ(m.prob_vertical_offset, 0.45f);
    EXPECT_FLOAT_EQ(m.velocity_randomness, 0.3f);
    EXPECT_TRUE(SameState(m.velocity_seed, before.velocity_seed));
    ASSERT_EQ(m.sections.CountItems(), 1);
    const Segment* s = m.sections.ItemAt(0);
    EXPECT_EQ(s->rhythm, 2);
    EXPECT_EQ(s->motive, 1);
    EXPECT_EQ(s->length, 768);
    EXPECT_FLOAT_EQ(s->contour, 1.0f); // the slot is ignored before version 2
    ASSERT_EQ(s->variations.CountItems(), 1);
    const uint64_t vw = 0x0102030405060708ull;
    EXPECT_TRUE(SameState(s->variations.ItemAt(0).seed, rnd_context{vw, vw}));
}

TEST(MelodyRecord, VersionFourLacksOnlyTransposeProbabilityAndVelocityTail)
{
    // Version 4 holds the tables and full seeds, so only two things are left for the model to
    // keep. Both are set to values of their own before the read.
    Bytes b = OldHead(4, 0);
    Put32(b, 1);
    PutOldSection(b, 4);

    MelodyEditorSettings m;
    m.prob_transpose_notes = 0.05f;
    m.velocity_randomness = 0.3f;
    ASSERT_EQ(Read(m, b), 0);
    EXPECT_TRUE(SameState(m.generation, rnd_context{0xAAAA0000BBBB1111ull, 0xCCCC0000DDDD2222ull}));
    EXPECT_FLOAT_EQ(m.scale_note_weights[3], 0.0625f);
    EXPECT_FLOAT_EQ(m.leap_down_weights[10], 0.25f);
    EXPECT_FLOAT_EQ(m.prob_horizontal_offset, 0.875f);
    EXPECT_FLOAT_EQ(m.prob_connecting_notes, 0.875f);
    EXPECT_FLOAT_EQ(m.prob_transpose_notes, 0.05f);
    EXPECT_FLOAT_EQ(m.velocity_randomness, 0.3f);
    // From version 2 on the contour slot counts, and 3.0 is taken as it stands.
    EXPECT_FLOAT_EQ(m.sections.ItemAt(0)->contour, 3.0f);
    EXPECT_TRUE(SameState(m.sections.ItemAt(0)->variations.ItemAt(0).seed, rnd_context{5, 6}));

    // Read into the same model, which still has the section from the version 4 record. The count
    // of 0 afterwards shows that a read replaces the old sections.
    Bytes five = OldHead(5, 0);
    Put32(five, 0);
    ASSERT_EQ(Read(m, five), 0);
    EXPECT_FLOAT_EQ(m.prob_transpose_notes, 0.375f);
    EXPECT_EQ(m.sections.CountItems(), 0);
}

TEST(MelodyRecord, RefusedRecordsChangeNothing)
{
    MelodyEditorSettings source;
    Fill(source);
    const Bytes good = Flattened(source);

    struct Case
    {
        const char* what;
        Bytes bytes;
    };
    Bytes wrongTag = good;
    wrongTag[0] ^= 1;
    Bytes version0 = good;
    // The version is the word at offset 4. Versions 1 to 6 are read, so 0 and 7 are the nearest
    // values outside.
    Set32(version0, 4, 0);
    Bytes version7 = good;
    Set32(version7, 4, 7);
    Bytes manyLetters = good;
    Set32(manyLetters, kLetterCountAt, 0x7FFFFFFF);
    Bytes hugeLetters = good;
    // The same four bytes read as a signed number are -1, which a check for too large a count
    // alone would let through.
    Set32(hugeLetters, kLetterCountAt, 0xFFFFFFFF);
    // The section count follows the three letters.
    const size_t sectionCountAt = good.size() - 2 - 20 - 3 * (56 + 88) - 4;
    Bytes manySections = good;
    Set32(manySections, sectionCountAt, 1000);
    Bytes manyVariations = good;
    // Skips the section count and 52 bytes of the first section to reach its variation count. At
    // 44 bytes each, 0x40000000 variations take 11 * 2^32 bytes, which is 0 in 32 bits, so a size
    // check in 32-bit arithmetic would accept the count.
    Set32(manyVariations, sectionCountAt + 4 + 52, 0x40000000);
    const Case cases[] = {
        {"wrong tag", wrongTag},          {"version 0", version0},
        {"version 7", version7},          {"letters beyond the bytes", manyLetters},
        {"letter count -1", hugeLetters}, {"sections beyond the bytes", manySections},
        {"variations beyond the bytes", manyVariations}, {"empty", Bytes{}},
    };
    for (const Case& c : cases)
    {
        MelodyEditorSettings target;
        Fill(target);
        // Makes the target differ from the record, where this section has length 512. Without it a
        // reader that had already replaced the sections before refusing would leave the same bytes
        // behind.
        target.sections.ItemAt(0)->length = 4096;
        target.active_section = target.sections.ItemAt(1);
        const Bytes before = Flattened(target);
        // Built here and not through Read, because a refusal must also put the cursor back to
        // where the record began.
        PBuffer buffer(c.bytes.data(), static_cast<int>(c.bytes.size()));
        EXPECT_EQ(target.Unflatten(buffer), -1) << c.what;
        EXPECT_EQ(buffer.Cursor(), 0) << c.what;
        ExpectSameBytes(Flattened(target), before);
        // The same pointer must still be in place, so the sections may not be rebuilt even with
        // equal contents.
        EXPECT_EQ(target.active_section, target.sections.ItemAt(1)) << c.what;
    }
}

TEST(MelodyRecord, DamagedRecordsAreRefusedOrReadBounded)
{
    MelodyEditorSettings source;
    Fill(source);
    const Bytes good = Flattened(source);

    // Every cut before the end mark is refused without a change.
    for (size_t n = 0; n + 2 < good.size(); n++)
    {
        MelodyEditorSettings target;
        target.octave_offset = 2;
        ASSERT_EQ(Read(target, Cut(good, n)), -1) << n;
        ASSERT_EQ(target.octave_offset, 2) << n;
        ASSERT_EQ(target.sections.CountItems(), 0) << n;
    }
    // Every byte flipped: read or refused, never more than eight letters;
    // a refusal leaves the model as it was.
    for (size_t i = 0; i < good.size(); i++)
    {
        Bytes flipped = good;
        // Inverts all eight bits of one byte. Many flips only change a value and still give a
        // readable record, so either result is allowed; what counts is that the letters stay
        // bounded and a refusal changes nothing.
        flipped[i] ^= 0xFF;
        MelodyEditorSettings target;
        target.octave_offset = 2;
        const int result = Read(target, flipped);
        ASSERT_TRUE(result == 0 || result == -1) << i;
        ASSERT_LE(target.letters.CountItems(), 8) << i;
        if (result == -1)
        {
            ASSERT_EQ(target.octave_offset, 2) << i;
        }
    }
}

TEST(MelodyRecord, LettersPastEightAreDroppedAndOddSectionsReadAsTheyStand)
{
    MelodyEditorSettings source;
    // Nine letters with lengths 256 to 2304; the eighth, 2048, is the last one kept. The bytes of
    // the ninth must still be consumed, or the section count would be read from the middle of a
    // letter.
    for (int i = 0; i < 9; i++)
        source.letters.AddItem(new NoteListWithOptions(new NoteList(256 * (i + 1))));
    // The reader neither limits nor refuses such motive and rhythm numbers, nor the variation type
    // 999 below. Code that uses a read model has to cope with them.
    const int32_t named[] = {12, -3};
    for (int32_t n : named)
    {
        auto* s = new Segment();
        s->motive = n;
        s->rhythm = n;
        s->variations.AddItem({999, 1, 0, 0, 0, 0.0f, 0.0f, {1, 2}});
        source.sections.AddItem(s);
    }
    MelodyEditorSettings read;
    ASSERT_EQ(Read(read, Flattened(source)), 0);
    ASSERT_EQ(read.letters.CountItems(), 8);
    EXPECT_EQ(read.letters.ItemAt(7)->notes->length, 2048);
    ASSERT_EQ(read.sections.CountItems(), 2);
    EXPECT_EQ(read.sections.ItemAt(0)->motive, 12);
    EXPECT_EQ(read.sections.ItemAt(1)->rhythm, -3);
    EXPECT_EQ(read.sections.ItemAt(1)->variations.ItemAt(0).type, 999);
}

TEST(MelodyRecord, RhythmOptionsVersionsAndDamage)
{
    RhythmOptions source;
    source.density = 0.6f;
    source.method = 3;
    source.randomness = 0.1f;
    source.seed = {3, 4};
    source.sixteenth_grid = 0;
    const Bytes good = Flattened(source);
    RhythmOptions read;
    ASSERT_EQ(ReadOptions(read, good), 0);
    ExpectSameBytes(Flattened(read), good);

    // Version 1 has an 8-byte seed where version 2 has 16, hence 44 bytes instead of 52.
    Bytes v1;
    Put32(v1, kRhyO);
    Put32(v1, 1);
    PutF(v1, 0.7f);
    Put32(v1, 4);
    PutF(v1, 0.2f);
    Put32(v1, 0xDEADBEEF); // high half
    Put32(v1, 0x00C0FFEE);
    Put32(v1, 0);
    for (int i = 0; i < 3; i++)
        Put32(v1, 0);
    ASSERT_EQ(v1.size(), 44u);
    RhythmOptions old;
    ASSERT_EQ(ReadOptions(old, v1), 0);
    EXPECT_FLOAT_EQ(old.density, 0.7f);
    EXPECT_EQ(old.method, 4);
    EXPECT_EQ(old.sixteenth_grid, 0);
    const uint64_t w = 0xDEADBEEF00C0FFEEull;
    EXPECT_TRUE(SameState(old.seed, rnd_context{w, w}));

    // Unlike 'Melo', this record has no end mark to spare, so every shorter length is refused. The
    // density must then still be the default 0.2 and not the stored 0.6.
    for (size_t n = 0; n < good.size(); n++)
    {
        RhythmOptions cut;
        ASSERT_EQ(ReadOptions(cut, Cut(good, n)), -1) << n;
        ASSERT_FLOAT_EQ(cut.density, 0.2f) << n;
    }
    Bytes v3 = good;
    Set32(v3, 4, 3);
    EXPECT_EQ(ReadOptions(read, v3), -1);
}

TEST(MelodyRecord, MelodyOptionsTableSizesAndChordOptions)
{
    MelodyOptions source;
    source.steps_leaps = 0.3f;
    source.chord_options = 12;
    // The last slot of a table, like the last scale weight below, shows that the tables are stored
    // to their full length.
    source.leap_up_weights[10] = 0.5f;
    source.scale_note_weights[11] = 0.25f;
    source.seed = {9, 10};
    const Bytes good = Flattened(source);
    MelodyOptions read;
    ASSERT_EQ(ReadOptions(read, good), 0);
    ExpectSameBytes(Flattened(read), good);

    // Stored chord options 0 read as 5; a version 1 seed fills both words.
    MelodyOptions v1;
    // The seed halves 0xA and 0xB join to 0xA0000000B, and that word goes into both s0 and s1.
    ASSERT_EQ(ReadOptions(v1, MelOBytes(1, 11, 0)), 0);
    EXPECT_EQ(v1.chord_options, 5);
    EXPECT_EQ(v1.start_notes, 0x11);
    EXPECT_TRUE(SameState(v1.seed, rnd_context{0xA0000000Bull, 0xA0000000Bull}));

    // A larger table: eleven entries of each, the rest skipped, the scale
    // weights found after them.
    MelodyOptions large;
    // The first table runs to 0.13, but only the entries up to 0.11 have a slot. If 0.12 and 0.13
    // were not skipped, the second table would start with 0.12 instead of 0.02. The cursor check
    // shows that the surplus of both tables is consumed.
    const Bytes thirteen = MelOBytes(2, 13, 4);
    PBuffer buffer(thirteen.data(), static_cast<int>(thirteen.size()));
    ASSERT_EQ(large.Unflatten(buffer), 0);
    EXPECT_EQ(buffer.Cursor(), static_cast<int>(thirteen.size()));
    EXPECT_FLOAT_EQ(large.leap_up_weights[10], 0.11f);
    EXPECT_FLOAT_EQ(large.leap_down_weights[0], 0.02f);
    EXPECT_FLOAT_EQ(large.leap_down_weights[10], 0.22f);
    EXPECT_FLOAT_EQ(large.scale_note_weights[11], 0.5f);

    // A smaller table fills its entries and keeps the others.
    MelodyOptions small;
    // Only entries 0 and 1 are in the record, so entry 2 keeps its default of 0.2.
    ASSERT_EQ(ReadOptions(small, MelOBytes(2, 2, 4)), 0);
    EXPECT_FLOAT_EQ(small.leap_up_weights[1], 0.02f);
    EXPECT_FLOAT_EQ(small.leap_up_weights[2], 0.2f);

    // Sizes 0 and below, and tables beyond the bytes, change nothing.
    Bytes beyond = MelOBytes(2, 11, 4);
    // Overwrites the table size at offset 68. Two tables of 0x20000000 floats take 2^32 bytes,
    // which is 0 in 32 bits, so the size check must not be done in that width.
    Set32(beyond, 68, 0x20000000);
    for (const Bytes& bad : {MelOBytes(2, 0, 4), MelOBytes(2, -7, 4), beyond})
    {
        MelodyOptions target;
        EXPECT_EQ(ReadOptions(target, bad), -1);
        // The record holds 0.9 and an after-leap of 2 ahead of the table size. Finding the
        // defaults here means that nothing is stored before the size has been checked.
        EXPECT_FLOAT_EQ(target.steps_leaps, 0.5f);
        EXPECT_EQ(target.after_leap, 0);
    }
    for (size_t n = 0; n < good.size(); n++)
    {
        MelodyOptions cut;
        ASSERT_EQ(ReadOptions(cut, Cut(good, n)), -1) << n;
        ASSERT_EQ(cut.chord_options, 5) << n;
    }
    Bytes wrongTag = good;
    // Turns the 'l' of the tag into 'L', so the tag is compared with regard to case.
    wrongTag[1] ^= 0x20;
    EXPECT_EQ(ReadOptions(read, wrongTag), -1);
}
