// The melody model checked against references written apart from it: a
// Python struct reader and writer of the 'Melo', 'RhyO' and 'MelO' records,
// and Python models of the random generation on the tests' generator.
#include "BufferSupport.h"
#include "ByteSupport.h"
#include "MarkovGenerators.h"
#include "MelodyEditorSettings.h"
#include "MelodyGenerators.h"
#include "MotiveNoteGenerators.h"
#include "PBuffer.h"
#include "PhraseController.h"
#include "PhraseDef.h"
#include "PhraseInstance.h"
#include "PhraseNoteList.h"
#include "TestSupport.h"
#include "controller_parameters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using cantivo_test::Bytes;
using cantivo_test::BytesOf;

namespace
{

// The script is run with a command word first: "encode" takes a JSON description and an output
// path, "check" takes a path to finished bytes and a description. Exit code 0 means success or
// agreement, and its printed output becomes the failure message.
const char* const kRecordScript = "BaseClasses/Melody/data/melo_records.py";

// Writes both words as unsigned decimals in a JSON array, so {3, 4} becomes "[3, 4]". Python
// integers have no width limit, so a word with its top bit set goes through whole.
std::string Seed(const rnd_context& seed)
{
    return "[" + std::to_string(seed.s0) + ", " + std::to_string(seed.s1) + "]";
}

// Works for the model and for both option records, since each has Flatten. The bytes come from a
// fresh buffer, so two calls on an unchanged object can be compared directly.
template <class T> Bytes Written(const T& object)
{
    PBuffer buffer;
    object.Flatten(buffer);
    return BytesOf(buffer);
}

// Returns Unflatten's own result, which the tests expect to be 0 for a good record and -1 for a
// refused one. The object is filled in place, so what the record does not set keeps the value the
// caller gave it. The optional cursor tells how far the reader got, which shows whether surplus
// entries were skipped.
template <class T> int Read(T& object, const Bytes& bytes, int* cursor = nullptr)
{
    PBuffer buffer;
    buffer.SetTo(bytes.data(), static_cast<int>(bytes.size()), 0);
    const int result = object.Unflatten(buffer);
    if (cursor != nullptr)
        *cursor = buffer.Cursor();
    return result;
}

// The record the reference writes for a JSON description.
Bytes ReferenceRecord(const cantivo_test::TempDir& dir, const std::string& recordText)
{
    // The file name is fixed, so each call in the same directory overwrites the last record. The
    // result is returned as bytes and does not depend on the file afterwards.
    const std::string path = dir / "reference.bin";
    const auto result = cantivo_test::RunPython(kRecordScript, {"encode", recordText, path});
    // EXPECT is used because this helper returns a value, and googletest's ASSERT macros work only
    // in functions returning void. After a failed run the helper goes on to read the file, so the
    // caller may report a second failure.
    EXPECT_EQ(result.exitCode, 0) << result.output;
    return cantivo_test::ReadFileBytes(path);
}

// Runs the reference's check of our bytes against a JSON description.
void ExpectReferenceAgrees(const cantivo_test::TempDir& dir, const Bytes& ours,
                           const std::string& recordText)
{
    const std::string path = dir / "ours.bin";
    // A failed ASSERT leaves just this helper. The calling test carries on with its next
    // statement, but is already marked as failed.
    ASSERT_TRUE(cantivo_test::WriteFileBytes(path, ours));
    const auto result = cantivo_test::RunPython(kRecordScript, {"check", path, recordText});
    EXPECT_EQ(result.exitCode, 0) << result.output;
}

// ---- A model with every stored field away from its default ----

void FillRhythm(RhythmOptions& r)
{
    // The fractions are sums of powers of two (0.375 = 3/8, 0.625 = 5/8), so their decimal text in
    // kRhythmSpec converts back to exactly the same float. The second seed word has its top bit
    // set, which would expose a signed conversion on the way.
    r.density = 0.375f;
    r.method = 4;
    r.randomness = 0.625f;
    r.sixteenth_grid = 0;
    r.seed = {1, 0x8000000000000002ull};
    r.working = {99, 98}; // not stored
}

// Must be changed together with FillRhythm, field by field. The second seed word is
// 0x8000000000000002 in decimal: 9223372036854775808 + 2. ModelSpec embeds the same text for the
// first letter, so an edit here reaches the model tests too.
const char* const kRhythmSpec = R"({"record": "RhyO", "density": 0.375, "method": 4,
    "randomness": 0.625, "sixteenth_grid": 0, "seed": [1, 9223372036854775810]})";

// MelodySpec describes the same values and has to follow each change made here. The start notes
// 0x25 appear there as 37.
void FillMelody(MelodyOptions& m)
{
    m.steps_leaps = 0.75f;
    m.repetition = 0.125f;
    m.returning = 0.25f;
    m.reserved = -2;
    m.after_leap = 3;
    m.seed = {3, 4};
    m.scale_note_count = 6;
    m.start_notes = 0x25;
    m.chord_options = 12;
    // The two leap tables differ at every index, so reading one in place of the other would be
    // noticed. Up runs from 0 to 10/16 = 0.625, down from 1 to 1 - 10/32 = 0.6875.
    for (int i = 0; i < MelodyOptions::kLeapWeightCount; i++)
    {
        m.leap_up_weights[i] = static_cast<float>(i) / 16.0f;
        m.leap_down_weights[i] = 1.0f - static_cast<float>(i) / 32.0f;
    }
    for (int i = 0; i < MelodyOptions::kScaleWeightCount; i++)
        m.scale_note_weights[i] = static_cast<float>(12 - i) / 8.0f;
    // Not stored.
    m.lowest_note = -3;
    m.formula = "uUd";
    m.message = "text";
    m.chords_followed = true;
    m.working = {5, 5};
}

// Builds a JSON array by calling value for 0 to count - 1. Nine significant digits are enough to
// bring any float back unchanged. Floats(3, i / 8) gives "[0, 0.125, 0.25]". The parameter is a
// plain function pointer, so the lambdas passed in must not capture anything.
std::string Floats(int count, float (*value)(int))
{
    std::ostringstream out;
    out.precision(9);
    out << "[";
    for (int i = 0; i < count; i++)
        out << (i ? ", " : "") << value(i);
    out << "]";
    return out.str();
}

// Repeats the formulas of FillMelody instead of reading a filled object, so a mistake in the C++
// values is not copied into the expectation. The fields FillMelody marks as not stored have no key
// here; if Flatten wrote one of them, the byte check would fail.
std::string MelodySpec()
{
    return R"({"record": "MelO", "steps_leaps": 0.75, "repetition": 0.125, "returning": 0.25,
        "reserved": -2, "after_leap": 3, "seed": [3, 4], "scale_note_count": 6,
        "start_notes": 37, "chord_options": 12, "leap_up_weights": )" +
           Floats(11, [](int i) { return static_cast<float>(i) / 16.0f; }) +
           R"(, "leap_down_weights": )" +
           Floats(11, [](int i) { return 1.0f - static_cast<float>(i) / 32.0f; }) +
           R"(, "scale_note_weights": )" +
           Floats(12, [](int i) { return static_cast<float>(12 - i) / 8.0f; }) + "}";
}

// Expects a freshly constructed model, because the letters and sections are appended to whatever
// is there. It adds two letters and three sections, and ModelSpec describes the result. The two
// have to be changed together.
void FillModel(MelodyEditorSettings& m)
{
    m.rhythm_style = 2;
    // Pairs such as this one get two different values, so a reader or writer that swaps the
    // elements does not go unnoticed.
    m.rhythm_density[0] = 0.25f;
    m.rhythm_density[1] = 0.75f;
    m.rhythm_method = 3;
    m.rhythm_randomness = 0.125f;
    m.octave_offset = -1;
    m.steps_leaps[0] = 0.5f;
    m.steps_leaps[1] = 0.875f;
    m.repetition[0] = 0.0625f;
    m.repetition[1] = 0.25f;
    m.returning[0] = 0.125f;
    m.returning[1] = 0.375f;
    m.after_leap = 2;
    m.start_notes = 0x2A;
    m.note_range[0] = 40;
    m.note_range[1] = 84;
    m.note_range_steps[0] = -9;
    m.note_range_steps[1] = 12;
    m.note_length = -1;
    m.velocity = 0.75f;
    // In ModelSpec these three are the "mutation" list in the same order: 0x101 = 257, 0x102 = 258
    // and 0x110 = 272.
    m.rhythm_mutation = 0x101;
    m.motive_mutation = 0x102;
    m.variation_mutation = 0x110;
    // The two words must differ. Records before version 4 hold a single value for both, and the
    // test of older versions tells the two layouts apart by the second word.
    m.generation = {0x0123456789ABCDEFull, 0xFEDCBA9876543210ull};
    m.signature = Signature(3, 4);
    m.melody_variety = 3;
    m.rhythm_variety = 4;
    m.scale_note_count = 5;
    m.sixteenth_grid = 0;
    for (int i = 0; i < 12; i++)
        m.scale_note_weights[i] = static_cast<float>(i) / 8.0f;
    for (int i = 0; i < 11; i++)
    {
        m.leap_up_weights[i] = 1.0f - static_cast<float>(i) / 16.0f;
        m.leap_down_weights[i] = static_cast<float>(i) / 16.0f;
    }
    // This is the order of the "probabilities" list in ModelSpec, with the transpose probability
    // last: the first twelve are read from version 3, the thirteenth from version 5. The
    // Probabilities struct further down uses another order, with transpose eleventh, so neither
    // list can be copied over the other.
    float* probabilities[] = {&m.prob_horizontal_offset,
                              &m.prob_vertical_offset,
                              &m.prob_horizontal_inversion,
                              &m.prob_vertical_inversion,
                              &m.prob_contour,
                              &m.prob_rest,
                              &m.prob_held_note,
                              &m.prob_rhythm_displacement,
                              &m.prob_lead_in_notes,
                              &m.prob_split_long_notes,
                              &m.prob_simplify,
                              &m.prob_connecting_notes,
                              &m.prob_transpose_notes};
    // Starting at 1/32 keeps each value above zero and different from its neighbours, up to 13/32
    // for transpose. A shift by one place in the record would change the values read.
    for (int i = 0; i < 13; i++)
        *probabilities[i] = static_cast<float>(i + 1) / 32.0f;
    m.velocity_randomness = 0.375f;
    m.velocity_seed = {11, 22};

    // The note list is handed to the letter and the letter to the model as raw pointers, and the
    // test deletes neither. Letters and sections therefore have to be created with new, not on the
    // stack.
    auto* first = new NoteList(1024);
    BasicNote a;
    a.position = 0;
    a.length = 256;
    a.note = 2;
    a.semitone = 1;
    a.velocity = 0.5f;
    a.id = 7;
    a.flags = 1;
    // Leaves a gap: the first note ends at 256 and this one starts at 512. Between them the two
    // notes give each field a non-default value somewhere. Their rows in ModelSpec begin with
    // position, length, note, velocity and id and end with the octave.
    BasicNote b;
    b.position = 512;
    b.length = 512;
    b.note = -3;
    b.octave = 1;
    b.velocity = 1.0f;
    first->notes.AddItem(a);
    first->notes.AddItem(b);
    auto* letter = new NoteListWithOptions(first);
    FillRhythm(letter->rhythm_options);
    FillMelody(letter->melody_options);
    m.letters.AddItem(letter);
    // A letter with no notes and untouched options. It checks the empty note list and the
    // reference's own defaults, and is described by DefaultLetterSpec.
    m.letters.AddItem(new NoteListWithOptions(new NoteList(0)));

    // The caesura from 1536 to 1792 lies inside the section's 2048 ticks. Motive 1 and rhythm 2
    // differ, so exchanging the two fields would show.
    auto* played = new MelodyEditorSettings::MelodySegment;
    played->motive = 1;
    played->rhythm = 2;
    played->length = 2048;
    played->shift = 64;
    played->transpose = -2;
    played->mirror = 3;
    played->contour = -0.5f;
    played->caesura_start = 1536;
    played->caesura_end = 1792;
    played->caesura_kind = 2;
    // Record order, not type order.
    MelodyEditorSettings::MelodyVariation transpose;
    // The type is written as 400 in ModelSpec, and displacement as 100. Adding 400 before 100
    // means a reader or writer that sorted by type would fail. The enabled flag is left alone here
    // and left out of the description, so the defaults of both sides are compared as well.
    transpose.type = MelodyEditorSettings::kTransposeNotes;
    transpose.param1 = 1;
    transpose.param2 = 2;
    transpose.param3 = 3;
    transpose.fparam1 = 0.25f;
    transpose.fparam2 = 0.5f;
    transpose.seed = {5, 6};
    MelodyEditorSettings::MelodyVariation displacement;
    displacement.type = MelodyEditorSettings::kRhythmDisplacement;
    displacement.enabled = 0;
    displacement.param1 = -1;
    // The second word has all 64 bits set, 18446744073709551615 in decimal, which is the largest
    // value a seed word can carry.
    displacement.seed = {7, 0xFFFFFFFFFFFFFFFFull};
    played->variations.AddItem(transpose);
    played->variations.AddItem(displacement);
    m.sections.AddItem(played);
    // Sets just the length besides two zero indices, while the section added after it sets nothing
    // and is written as {} in ModelSpec. Together they compare the constructor's defaults with the
    // reference's.
    auto* rest = new MelodyEditorSettings::MelodySegment;
    rest->motive = 0;
    rest->rhythm = 0;
    rest->length = 512;
    m.sections.AddItem(rest);
    m.sections.AddItem(new MelodyEditorSettings::MelodySegment);
}

// The default seeds are read from newly built option objects and not written out as numbers. This
// relies on default construction giving the same seed each time, as the second letter of FillModel
// got its seeds in the same way. The other options are left for the reference to fill with its
// defaults.
std::string DefaultLetterSpec()
{
    return R"({"notes": {"version": 2, "length": 0, "notes": []},
        "rhythm": {"record": "RhyO", "seed": )" +
           Seed(RhythmOptions().seed) + R"(}, "melody": {"record": "MelO", "seed": )" +
           Seed(MelodyOptions().seed) + "}}";
}

// The description of FillModel's model at a record version.
std::string ModelSpec(int version)
{
    // The version number is the one part that varies. Older versions get the same full
    // description, and the tests then check which of the fields come back. The two generation
    // words are 0x0123456789ABCDEF and 0xFEDCBA9876543210 in decimal.
    return R"({"record": "Melo", "version": )" + std::to_string(version) +
           R"(, "rhythm_style": 2, "rhythm_density": [0.25, 0.75], "rhythm_method": 3,
        "rhythm_randomness": 0.125, "octave_offset": -1, "steps_leaps": [0.5, 0.875],
        "repetition": [0.0625, 0.25], "returning": [0.125, 0.375], "after_leap": 2,
        "start_notes": 42, "note_range": [40, 84], "note_range_steps": [-9, 12],
        "note_length": -1, "velocity": 0.75, "mutation": [257, 258, 272],
        "generation": [81985529216486895, 18364758544493064720], "signature": [3, 4],
        "melody_variety": 3, "rhythm_variety": 4, "scale_note_count": 5, "sixteenth_grid": 0,
        "scale_note_weights": )" +
           Floats(12, [](int i) { return static_cast<float>(i) / 8.0f; }) +
           R"(, "leap_up_weights": )" +
           Floats(11, [](int i) { return 1.0f - static_cast<float>(i) / 16.0f; }) +
           R"(, "leap_down_weights": )" +
           Floats(11, [](int i) { return static_cast<float>(i) / 16.0f; }) +
           R"(, "probabilities": )" +
           Floats(13, [](int i) { return static_cast<float>(i + 1) / 32.0f; }) +
           R"(, "letters": [{"notes": {"version": 2, "length": 1024, "notes":
            [[0, 256, 2, 0.5, 7, 1, 1, 0], [512, 512, -3, 1.0, 0, 0, 0, 1]]},
            "rhythm": )" +
           kRhythmSpec + R"(, "melody": )" + MelodySpec() + "}, " + DefaultLetterSpec() +
           R"(], "sections": [
          {"rhythm": 2, "motive": 1, "length": 2048, "shift": 64, "transpose": -2, "mirror": 3,
           "caesura_start": 1536, "caesura_end": 1792, "caesura_kind": 2, "contour": -0.5,
           "variations": [
             {"type": 400, "param1": 1, "param2": 2, "param3": 3, "fparam1": 0.25,
              "fparam2": 0.5, "seed": [5, 6]},
             {"type": 100, "enabled": 0, "param1": -1, "seed": [7, 18446744073709551615]}]},
          {"rhythm": 0, "motive": 0, "length": 512},
          {}],
        "velocity_randomness": 0.375, "velocity_seed": [11, 22]})";
}

// ---- Records ----

TEST(MelodyCrossCheck, ModelRecordAgreesWithTheReferenceBothWays)
{
    // The check goes both ways because each half misses something: comparing our bytes tests
    // Flatten, and reading the reference's bytes tests Unflatten. If both C++ methods shared a
    // mistake, a plain round trip through them would still succeed.
    cantivo_test::TempDir dir;
    MelodyEditorSettings model;
    FillModel(model);
    const Bytes ours = Written(model);
    ExpectReferenceAgrees(dir, ours, ModelSpec(6));

    // The reference's record reads into the same model and writes back the
    // same bytes.
    const Bytes theirs = ReferenceRecord(dir, ModelSpec(6));
    // Starts from defaults, and nearly all of FillModel's values differ from those. A stored field
    // that Unflatten dropped would be written back with its default and break the byte comparison.
    MelodyEditorSettings back;
    ASSERT_EQ(Read(back, theirs), 0);
    cantivo_test::ExpectSameBytes(Written(back), theirs);
    // The counts are asserted before the items are indexed, so a short list ends the test here and
    // ItemAt is not called out of range.
    ASSERT_EQ(back.CountLetters(), 2);
    ASSERT_EQ(back.CountSections(), 3);
    EXPECT_EQ(back.letters.ItemAt(0)->notes->CountNotes(), 2);
    EXPECT_EQ(back.letters.ItemAt(0)->melody_options.chord_options, 12);
    const auto* played = back.sections.ItemAt(0);
    ASSERT_EQ(played->variations.CountItems(), 2);
    EXPECT_EQ(played->variations.ItemAt(0).type, MelodyEditorSettings::kTransposeNotes);
    EXPECT_EQ(played->variations.ItemAt(1).seed.s1, 0xFFFFFFFFFFFFFFFFull);
    EXPECT_EQ(played->contour, -0.5f);
    EXPECT_EQ(back.prob_transpose_notes, 13.0f / 32.0f);
    EXPECT_EQ(back.velocity_seed.s1, 22u);
}

TEST(MelodyCrossCheck, EmptyModelRecordAgreesWithTheReference)
{
    cantivo_test::TempDir dir;
    MelodyEditorSettings model;
    const Bytes ours = Written(model);
    // With no letters or sections the record has a fixed size, so this number changes when a field
    // is added to or removed from the model's own part.
    EXPECT_EQ(ours.size(), 354u);
    // The two seeds come from the model itself, since they are the fields the description cannot
    // leave to the reference's defaults. The remaining keys are omitted, which compares every
    // other default on both sides.
    ExpectReferenceAgrees(dir, ours,
                          R"({"record": "Melo", "generation": )" + Seed(model.generation) +
                              R"(, "velocity_seed": )" + Seed(model.velocity_seed) + "}");
}

TEST(MelodyCrossCheck, OlderModelRecordsKeepWhatTheirVersionLacks)
{
    cantivo_test::TempDir dir;
    // Covers the versions before 6, the one Flatten writes. The model is built anew for each
    // version, so values read from one record cannot hide a field lacking in the next.
    for (int version = 1; version <= 5; version++)
    {
        SCOPED_TRACE("version " + std::to_string(version));
        MelodyEditorSettings model;
        // These presets differ from both the defaults and the values in the record. After reading,
        // a weight of 0.0625 means the reader left it alone, 1/8 at index 1 means it was read, and
        // anything else means it was reset or misread.
        for (float& w : model.scale_note_weights)
            w = 0.0625f;
        model.prob_vertical_offset = 0.9375f;
        model.prob_transpose_notes = 0.8125f;
        model.velocity_randomness = 0.6875f;
        model.velocity_seed = {31, 32};
        ASSERT_EQ(Read(model, ReferenceRecord(dir, ModelSpec(version))), 0);

        EXPECT_EQ(model.rhythm_style, 2);
        EXPECT_EQ(model.signature, Signature(3, 4));
        EXPECT_EQ(model.sixteenth_grid, 0);
        // One 64-bit value in both words until version 4.
        const uint64_t first = 0x0123456789ABCDEFull;
        // The low word is the same in each version. For versions 1 to 3 the reader repeats it in
        // the high word, so s1 equals s0; from version 4 the second word has its own value.
        EXPECT_EQ(model.generation.s0, first);
        EXPECT_EQ(model.generation.s1, version >= 4 ? 0xFEDCBA9876543210ull : first);
        ASSERT_EQ(model.CountSections(), 3);
        const auto* played = model.sections.ItemAt(0);
        // The contour is stored from version 2. For version 1 the new section keeps its default of
        // 1.0, and so the third section, which never sets it, reads 1.0 at every version.
        EXPECT_EQ(played->contour, version >= 2 ? -0.5f : 1.0f);
        ASSERT_EQ(played->variations.CountItems(), 2);
        // The described seed is {5, 6}. Before version 4 the single stored value 5 fills both
        // words, so s1 is 5; from version 4 it is 6.
        EXPECT_EQ(played->variations.ItemAt(0).seed.s1, version >= 4 ? 6u : 5u);
        EXPECT_EQ(played->variations.ItemAt(0).fparam2, 0.5f);
        EXPECT_EQ(model.sections.ItemAt(2)->contour, 1.0f);
        // Weights and probabilities from version 3, transpose from 5.
        EXPECT_EQ(model.scale_note_weights[1], version >= 3 ? 1.0f / 8.0f : 0.0625f);
        EXPECT_EQ(model.prob_vertical_offset, version >= 3 ? 2.0f / 32.0f : 0.9375f);
        // This one is not preset above, so for versions 1 and 2 the constructor's default of 0.2
        // must remain. From version 3 it is the twelfth probability, 12/32.
        EXPECT_EQ(model.prob_connecting_notes, version >= 3 ? 12.0f / 32.0f : 0.2f);
        EXPECT_EQ(model.prob_transpose_notes, version >= 5 ? 13.0f / 32.0f : 0.8125f);
        // None of the versions in this loop stores the velocity randomness or its seed, so the
        // presets have to survive in each pass.
        EXPECT_EQ(model.velocity_randomness, 0.6875f);
        EXPECT_EQ(model.velocity_seed.s0, 31u);
        ASSERT_EQ(model.CountLetters(), 2);
        EXPECT_EQ(model.letters.ItemAt(0)->notes->CountNotes(), 2);
        EXPECT_EQ(model.letters.ItemAt(0)->rhythm_options.method, 4);
    }
}

TEST(MelodyCrossCheck, LetterOptionRecordsAgreeWithTheReference)
{
    cantivo_test::TempDir dir;
    RhythmOptions rhythm;
    FillRhythm(rhythm);
    ExpectReferenceAgrees(dir, Written(rhythm), kRhythmSpec);
    MelodyOptions melody;
    FillMelody(melody);
    ExpectReferenceAgrees(dir, Written(melody), MelodySpec());

    // Version 1 seeds: one value, high half first, in both words.
    RhythmOptions oldRhythm;
    // 72623859790382856 is 0x0102030405060708. Its eight bytes all differ, so a wrong byte order
    // or exchanged halves give another number. The 0 given as second word must not come back,
    // because the one stored value fills both words.
    ASSERT_EQ(Read(oldRhythm, ReferenceRecord(dir, R"({"record": "RhyO", "version": 1,
        "density": 0.5, "seed": [72623859790382856, 0]})")),
              0);
    EXPECT_EQ(oldRhythm.seed.s0, 0x0102030405060708ull);
    EXPECT_EQ(oldRhythm.seed.s1, 0x0102030405060708ull);
    EXPECT_EQ(oldRhythm.density, 0.5f);
    MelodyOptions oldMelody;
    ASSERT_EQ(Read(oldMelody, ReferenceRecord(dir, R"({"record": "MelO", "version": 1,
        "seed": [72623859790382856, 0], "chord_options": 0, "returning": 0.75})")),
              0);
    EXPECT_EQ(oldMelody.seed.s1, 0x0102030405060708ull);
    EXPECT_EQ(oldMelody.chord_options, 5); // a stored 0 reads as 5
    EXPECT_EQ(oldMelody.returning, 0.75f);
}

TEST(MelodyCrossCheck, MelodyOptionLeapTablesOfOtherSizes)
{
    cantivo_test::TempDir dir;
    // 13 entries: 11 are read, the rest skipped, and what follows the record
    // is where the reader stops.
    std::string up = "[", down = "[";
    // The entries count up from 0 in one table and from 20 in the other, so a value tells both its
    // table and its place. Index 10 must read 10 and 30, the last entries that fit.
    for (int i = 0; i < 13; i++)
    {
        up += (i ? ", " : "") + std::to_string(i);
        down += (i ? ", " : "") + std::to_string(20 + i);
    }
    Bytes bytes = ReferenceRecord(dir, R"({"record": "MelO", "leap_up_weights": )" + up +
                                           R"(], "leap_down_weights": )" + down +
                                           R"(], "scale_note_weights": [0.25, 0.25, 0.25,
        0.25, 0.25, 0.25, 0.25, 0.25, 0.25, 0.25, 0.25, 0.25]})");
    // A record with the usual 11 entries per table takes 208 bytes. Two more floats in each of the
    // two tables add 2 * 2 * 4 = 16, giving 224.
    ASSERT_EQ(bytes.size(), 208u + 16u);
    MelodyOptions wide;
    int cursor = 0;
    ASSERT_EQ(Read(wide, bytes, &cursor), 0);
    // The cursor at the end of the bytes shows that the surplus entries were consumed. Were they
    // left in place, data behind a table would be read two floats too early, and the 20 and 0.25
    // expected below would not appear.
    EXPECT_EQ(cursor, 224);
    EXPECT_EQ(wide.leap_up_weights[10], 10.0f);
    EXPECT_EQ(wide.leap_down_weights[0], 20.0f);
    EXPECT_EQ(wide.leap_down_weights[10], 30.0f);
    EXPECT_EQ(wide.scale_note_weights[0], 0.25f);
    EXPECT_EQ(wide.scale_note_weights[11], 0.25f);

    // Size 0: -1, and the options stay as they were.
    MelodyOptions none;
    // The record carries 0.125 and 2 where the defaults are 0.5 and 5. The checks below would
    // therefore catch an Unflatten that stored some fields before it met the empty table and
    // returned -1.
    ASSERT_EQ(Read(none, ReferenceRecord(dir, R"({"record": "MelO", "steps_leaps": 0.125,
        "chord_options": 2, "leap_up_weights": [], "leap_down_weights": [],
        "scale_note_weights": [0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0]})")),
              -1);
    EXPECT_EQ(none.steps_leaps, 0.5f);
    EXPECT_EQ(none.chord_options, 5);
    EXPECT_EQ(none.leap_up_weights[0], 1.0f);
    EXPECT_EQ(none.scale_note_weights[0], 1.0f);
}

// ---- Random generation ----

const char* const kGenerationScript = "BaseClasses/Melody/data/melody_generation_ref.py";

// Small words, words using the whole 64 bits, and a pair whose second word is just the top bit.
// Each case of the generation tests runs once with each seed, and each run starts Python once, so
// a new seed lengthens all of them.
const rnd_context kSeeds[] = {
    {1, 2},
    {0x9E3779B97F4A7C15ull, 0xD1B54A32D192ED03ull},
    {0xDEADBEEFull, 0x8000000000000000ull},
};

// Prints the bits of the float, so results are compared exactly and without rounding: 1.0 becomes
// "3f800000" and -0.5 becomes "bf000000". Eight digits and the end mark fit well in 16 characters.
std::string Hex(float value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%08x", cantivo_test::FloatBits(value));
    return text;
}

// The same two words as Seed, but separated by a space as the generation script prints them, not
// as JSON.
std::string Words(const rnd_context& seed)
{
    return std::to_string(seed.s0) + " " + std::to_string(seed.s1);
}

// A section and its variations as the reference prints them.
std::string Describe(const MelodyEditorSettings::MelodySegment& s, bool seeds)
{
    // The text has to match the script's output character by character, since the tests compare
    // whole strings. Adding a field here needs the same field in the script. The seeds flag is set
    // for the variations command and cleared for the segments command, whose output leaves the
    // seeds out.
    std::ostringstream out;
    out << "section " << s.motive << " " << s.rhythm << " " << s.length << " " << s.shift << " "
        << s.transpose << " " << s.mirror << " " << Hex(s.contour) << " " << s.caesura_start << " "
        << s.caesura_end << " " << s.caesura_kind << "\n";
    for (int i = 0; i < s.variations.CountItems(); i++)
    {
        const auto& v = s.variations.ItemAt(i);
        out << "variation " << v.type << " " << v.enabled << " " << v.param1 << " " << v.param2
            << " " << v.param3;
        if (seeds)
            out << " " << Words(v.seed);
        out << "\n";
    }
    return out.str();
}

// The thirteen probabilities in the reference's order.
struct Probabilities
{
    // Held in the order of the script's arguments, so the position alone gives a value its
    // meaning. In kDefaults the eleventh value, 0.2, is the transpose probability and the twelfth,
    // 0.0, is simplify.
    float values[13];

    void Apply(MelodyEditorSettings& m) const
    {
        // Transpose stands between split and simplify here, while FillModel lists it last. The
        // order must match the initializers of the constants below and the arguments made by
        // AddTo.
        float* fields[] = {&m.prob_horizontal_offset,
                           &m.prob_vertical_offset,
                           &m.prob_horizontal_inversion,
                           &m.prob_vertical_inversion,
                           &m.prob_contour,
                           &m.prob_rest,
                           &m.prob_held_note,
                           &m.prob_rhythm_displacement,
                           &m.prob_lead_in_notes,
                           &m.prob_split_long_notes,
                           &m.prob_transpose_notes,
                           &m.prob_simplify,
                           &m.prob_connecting_notes};
        for (int i = 0; i < 13; i++)
            *fields[i] = values[i];
    }
    void AddTo(std::vector<std::string>& args) const
    {
        // Appends thirteen arguments. Nine significant digits let the script recover the same
        // float: 0.4f is sent as 0.400000006, where a shorter text could turn a close comparison
        // with a draw the other way.
        for (float v : values)
        {
            char text[32];
            std::snprintf(text, sizeof text, "%.9g", v);
            args.push_back(text);
        }
    }
};

// Every transformation and variation about as likely as not.
const Probabilities kBusy = {
    {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.25f, 0.25f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f}};
// The model's defaults, and with nothing but caesuras.
const Probabilities kDefaults = {
    {0.0f, 0.4f, 0.0f, 0.2f, 0.0f, 0.0f, 0.0f, 0.2f, 0.2f, 0.2f, 0.2f, 0.0f, 0.2f}};
// The two non-zero entries are the sixth and seventh, rest and held note.
const Probabilities kCaesuras = {
    {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.5f, 0.5f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f}};

// Returns the printed output even when the script fails. The caller's comparison then normally
// fails as well, and the script's error text appears in the message.
std::string RunReference(const std::vector<std::string>& args)
{
    const auto result = cantivo_test::RunPython(kGenerationScript, args);
    EXPECT_EQ(result.exitCode, 0) << result.output;
    return result.output;
}

TEST(MelodyCrossCheck, AddRandomVariationsFollowsTheReference)
{
    struct Case
    {
        int length;
        bool chords;
        const Probabilities* p;
    };
    const Case cases[] = {
        {2048, false, &kBusy},     {2048, true, &kBusy}, // no vertical offset or inversion draws
        {512, false, &kCaesuras},                        // no caesura, but its draw
        {1024, false, &kCaesuras}, {4096, false, &kDefaults},
    };
    // The test overwrites the program-wide generator, so its state is kept and put back at the end
    // for the tests that run later in the same process.
    const rnd_context saved = global_rnd_context;
    for (const Case& c : cases)
    {
        for (const rnd_context& seed : kSeeds)
        {
            SCOPED_TRACE("length " + std::to_string(c.length) + " chords " +
                         std::to_string(c.chords) + " seed " + Words(seed));
            MelodyEditorSettings model;
            c.p->Apply(model);
            model.chords_followed = c.chords;
            model.generation = seed;
            // Made from the seed but different from it: for {1, 2} it is {0x5557, 8}. A draw taken
            // from the global generator instead of the model's, or the reverse, then leaves
            // different states.
            const rnd_context global = {seed.s1 ^ 0x5555, seed.s0 + 7};
            global_rnd_context = global;
            MelodyEditorSettings::MelodySegment section;
            section.length = c.length;
            model.AddRandomVariations(&section);
            // Both generators' final states are part of the text. One draw too many or too few is
            // caught this way even when the variations happen to be the same.
            const std::string ours = Describe(section, true) + "gen " + Words(model.generation) +
                                     "\nglobal " + Words(global_rnd_context) + "\n";

            std::vector<std::string> args = {"variations",
                                             std::to_string(seed.s0),
                                             std::to_string(seed.s1),
                                             std::to_string(global.s0),
                                             std::to_string(global.s1),
                                             std::to_string(c.length),
                                             c.chords ? "1" : "0"};
            c.p->AddTo(args);
            EXPECT_EQ(ours, RunReference(args));
        }
    }
    global_rnd_context = saved;
}

// Am, D (with its sharp third), F and E (with its sharp third) as C major
// degrees, one bar each.
TArray<chord_note_degrees> Chords()
{
    // Each note is a degree counted from 0 and an offset in semitones. The notes stand in order of
    // degree, not from the root: Am is {0, 2, 5} with root 5. kChordsJson holds the same four
    // chords for the script, so the two must be edited together.
    struct Chord
    {
        int root;
        int notes[3][2];
    };
    const Chord chords[] = {{5, {{0, 0}, {2, 0}, {5, 0}}},
                            {1, {{1, 0}, {3, 1}, {5, 0}}},
                            {3, {{0, 0}, {3, 0}, {5, 0}}},
                            {2, {{2, 0}, {4, 1}, {6, 0}}}};
    TArray<chord_note_degrees> out;
    for (int i = 0; i < 4; i++)
    {
        chord_note_degrees c;
        // The starts are 0, 1024, 2048 and 3072, so the chords fill the 4096 ticks of the case
        // that uses them in the segments test without a gap.
        c.start = i * 1024;
        c.length = 1024;
        c.root_degree = static_cast<int8_t>(chords[i].root);
        for (const auto& n : chords[i].notes)
        {
            scale_note_and_offset e;
            e.degree = static_cast<int8_t>(n[0]);
            e.offset = static_cast<int8_t>(n[1]);
            c.notes.AddItem(e);
        }
        out.AddItem(c);
    }
    return out;
}

TEST(MelodyCrossCheck, GenerateRandomSegmentsFollowsTheReference)
{
    struct Case
    {
        int length;
        int melody, rhythm;
        uint8_t numerator, denominator;
        int mode;
        bool chords = false;
    };
    const Case cases[] = {
        {4096, 2, 2, 4, 4, 0}, // two one-bar items, the rest inserted
        {1024, 4, 4, 4, 4, 1}, // halved to one beat each
        {1536, 4, 4, 3, 4, 0}, // halved, two beats of rest
        // Still too long after halving: the item that reaches the fourth
        // beat ends the pattern; every letter draws its rhythm all the same.
        {1024, 8, 8, 4, 4, 0},
        {1024, 6, 6, 3, 4, 1},
        {8192, 4, 2, 4, 4, 2}, // drawn rhythm letters, insertions
        {6144, 2, 3, 3, 4, 2}, // drawn letters for rhythms
        {4096, 3, 1, 4, 4, 0},
        {4096, 2, 2, 4, 4, 2, true}, // repeated motives follow the chord roots
    };
    for (const Case& c : cases)
    {
        for (const rnd_context& seed : kSeeds)
        {
            SCOPED_TRACE("length " + std::to_string(c.length) + " M " + std::to_string(c.melody) +
                         " R " + std::to_string(c.rhythm) + " mode " + std::to_string(c.mode) +
                         " seed " + Words(seed));
            MelodyEditorSettings model;
            kBusy.Apply(model);
            model.signature = Signature(c.numerator, c.denominator);
            // The mode is set before the call and printed after it, so a change made by the
            // generation is compared too.
            model.pattern_mode = c.mode;
            model.generation = seed;
            // The degrees belong to the model and must be there before the segments are made. The
            // script is given just a "--chords" flag and no chord list, so it has to hold the same
            // chords itself; a change to Chords() needs one there.
            if (c.chords)
            {
                model.chords_followed = true;
                model.chord_degrees = Chords();
            }
            model.GenerateRandomSegments(c.length, c.melody, c.rhythm, nullptr);

            std::ostringstream ours;
            // Sections come first, then letters, then the mode and the generator state, the order
            // in which the script prints them. Variation seeds are not printed, but the final
            // state still reveals a differing number of draws.
            for (int i = 0; i < model.CountSections(); i++)
                ours << Describe(*model.sections.ItemAt(i), false);
            for (int i = 0; i < model.CountLetters(); i++)
            {
                const auto* letter = model.letters.ItemAt(i);
                const auto& r = letter->rhythm_options;
                const auto& m = letter->melody_options;
                ours << "letter " << Hex(r.density) << " " << Words(r.seed) << " "
                     << Hex(m.repetition) << " " << Hex(m.returning) << " " << Hex(m.steps_leaps)
                     << " " << Words(m.seed) << "\n";
            }
            ours << "mode " << model.pattern_mode << "\ngen " << Words(model.generation) << "\n";

            std::vector<std::string> args = {"segments",
                                             std::to_string(seed.s0),
                                             std::to_string(seed.s1),
                                             std::to_string(c.length),
                                             std::to_string(c.melody),
                                             std::to_string(c.rhythm),
                                             std::to_string(c.numerator),
                                             std::to_string(c.denominator),
                                             std::to_string(c.mode)};
            kBusy.AddTo(args);
            if (c.chords)
                args.push_back("--chords");
            EXPECT_EQ(ours.str(), RunReference(args));
        }
    }
}

// ---- Section variations ----

NoteList Notes(const std::vector<int>& pitches)
{
    // Places the pitches as back-to-back notes of 256 ticks, so {0, 2, 4} starts at 0, 256 and 512
    // in a list of 768.
    NoteList list(static_cast<int>(pitches.size()) * 256);
    for (size_t i = 0; i < pitches.size(); i++)
    {
        BasicNote n;
        n.position = static_cast<int>(i) * 256;
        n.length = 256;
        n.note = pitches[i];
        n.velocity = 1.0f;
        list.notes.AddItem(n);
    }
    return list;
}

TEST(MelodyCrossCheck, DoTransposeNotesFollowsTheReference)
{
    struct Case
    {
        // The count is the number of picks, not of different notes: with a single note and count
        // 3, the same note is moved three times. Direction 0 is up, 1 is down, and 2 draws the
        // direction for itself.
        int count, direction, steps;
        std::vector<int> pitches;
    };
    const Case cases[] = {
        {5, 0, 2, {0, 1, 2, 3, 4, 5}},  // up
        {7, 1, 1, {0, 2, 4, 7, 9, 11}}, // down
        {9, 2, 3, {0, 1, 2, 3, 4, 5}},  // random direction: a second draw
        {4, 3, 0, {3, -2, 5}},          // at least one step
        {3, -1, 2, {7}},                // one note, picked every time
    };
    for (const Case& c : cases)
    {
        for (const rnd_context& seed : kSeeds)
        {
            SCOPED_TRACE("count " + std::to_string(c.count) + " direction " +
                         std::to_string(c.direction) + " seed " + Words(seed));
            // DoTransposeNotes changes the list in place and advances the context, so both are
            // made anew for each seed.
            NoteList list = Notes(c.pitches);
            rnd_context context = seed;
            MelodyEditorSettings::MelodySegment section;
            section.DoTransposeNotes(list, c.count, c.direction, c.steps, &context);
            std::string ours;
            for (int i = 0; i < list.CountNotes(); i++)
                ours += (i ? " " : "") + std::to_string(list.notes.ItemAt(i).note);
            // The context printed after the notes shows how many draws were made, which the
            // pitches alone may hide, for instance when an up and a down move cancel out.
            ours += "\ncontext " + Words(context) + "\n";

            std::vector<std::string> args = {"transpose",
                                             std::to_string(seed.s0),
                                             std::to_string(seed.s1),
                                             std::to_string(c.count),
                                             std::to_string(c.direction),
                                             std::to_string(c.steps)};
            for (int pitch : c.pitches)
                args.push_back(std::to_string(pitch));
            EXPECT_EQ(ours, RunReference(args));
        }
    }
}

// Notes written START:LENGTH:PITCH[:OFFSET:OCTAVE].
NoteList Parse(int length, const std::vector<std::string>& texts)
{
    NoteList list(length);
    for (const std::string& text : texts)
    {
        // The zeros serve as defaults: sscanf stops at the end of a short text and leaves the
        // remaining fields alone. "768:256:4" gives offset 0 and octave 0, while "0:512:4:-1:1" is
        // pitch 4 lowered by one semitone, an octave up.
        int f[5] = {0, 0, 0, 0, 0};
        std::sscanf(text.c_str(), "%d:%d:%d:%d:%d", &f[0], &f[1], &f[2], &f[3], &f[4]);
        BasicNote n;
        n.position = f[0];
        n.length = f[1];
        n.note = f[2];
        n.semitone = f[3];
        n.octave = f[4];
        n.velocity = 1.0f;
        list.notes.AddItem(n);
    }
    return list;
}

// The notes sorted by start, pitch and length, as the reference prints them.
std::string Describe(const NoteList& list)
{
    // Sorts a copy, so the comparison does not depend on where in the list a variation puts the
    // notes it adds or moves, and the list itself stays as it was. The fields after the length are
    // the offset, the octave and the velocity bits.
    std::vector<BasicNote> notes;
    for (int i = 0; i < list.CountNotes(); i++)
        notes.push_back(list.notes.ItemAt(i));
    std::sort(notes.begin(), notes.end(),
              [](const BasicNote& a, const BasicNote& b)
              {
                  if (a.position != b.position)
                      return a.position < b.position;
                  if (a.note != b.note)
                      return a.note < b.note;
                  return a.length < b.length;
              });
    std::string out;
    for (const BasicNote& n : notes)
    {
        out += (out.empty() ? "" : " ") + std::to_string(n.position) + ":" +
               std::to_string(n.length) + ":" + std::to_string(n.note) + ":" +
               std::to_string(n.semitone) + ":" + std::to_string(n.octave) + ":" + Hex(n.velocity);
    }
    return out + "\n";
}

TEST(MelodyCrossCheck, RhythmAndShapeVariationsFollowTheReference)
{
    struct Case
    {
        // The meaning of the three parameters depends on the kind. Displacement takes direction,
        // range or single note, and an amount where 0 means automatic. Simplify takes a count and
        // the scale note count. Split uses the first alone, and connect uses all three.
        const char* kind;
        int length;
        int p1, p2, p3;
        std::vector<std::string> notes;
    };
    const std::vector<std::string> three = {"0:512:0", "512:256:2:1:0", "768:256:4"};
    const std::vector<std::string> quarters = {"0:256:0", "256:256:1", "512:256:4", "768:256:6"};
    // Four notes but three events, as two of them start together at 0. The variations count and
    // pick events, which is why a list of two simultaneous notes is a case with nothing to choose
    // from.
    const std::vector<std::string> chords = {"0:512:0", "0:512:4:-1:1", "512:256:2", "768:256:5"};
    const std::vector<std::string> mixed = {"0:128:3",  "128:384:1", "512:128:6",  "640:128:2",
                                            "768:64:0", "832:192:4", "1024:512:5", "1536:512:-2"};
    const Case cases[] = {
        {"displacement", 1024, 0, 0, 0, three}, // left, range, automatic
        {"displacement", 1024, 0, 0, 128, quarters},
        {"displacement", 1024, 0, 1, 0, three}, // left, single note
        {"displacement", 1024, 0, 1, 64, chords},
        {"displacement", 1024, 1, 0, 0, three}, // right, range
        {"displacement", 1024, 1, 0, 96, chords},
        {"displacement", 1024, 1, 1, 0, three}, // right, single note
        {"displacement", 512, 1, 1, 128, {"0:256:1", "256:256:2"}},
        {"displacement", 2048, 0, 1, 0, mixed},
        {"simplify", 1024, 1, 7, 0, quarters},
        {"simplify", 2048, 3, 0, 0, mixed}, // scale note count 0 becomes 7
        {"simplify", 2048, 2, 5, 0, mixed}, // the chromatic table
        {"simplify", 1024, 2, 7, 0, chords},
        {"simplify", 1024, 3, 7, 0, {"0:512:0", "0:512:4"}}, // one event: no draw
        {"split", 2048, 3, 0, 0, {"0:1024:5", "1024:512:2:1:-1", "1536:512:4"}},
        {"split", 1024, 2, 0, 0, {"0:384:1", "384:640:3"}},
        {"split", 2048, 4, 0, 0, mixed},
        {"split", 1024, 2, 0, 0, chords},
        {"connect", 1024, 1, 0, 128, {"0:512:4", "512:512:2"}},
        {"connect", 1024, 2, 1, 64, {"0:256:0", "256:512:4", "768:256:2:1:1"}},
        {"connect", 1024, 1, 2, 128, quarters},
        {"connect", 1024, 1, 3, 64, chords},
        {"connect", 2048, 1, 0, 64, mixed},
        {"connect", 1024, 3, 0, 128, {"0:64:1", "64:960:2"}}, // fewer than two events
    };
    for (const Case& c : cases)
    {
        for (const rnd_context& seed : kSeeds)
        {
            SCOPED_TRACE(std::string(c.kind) + " " + std::to_string(c.p1) + " " +
                         std::to_string(c.p2) + " " + std::to_string(c.p3) + " on " +
                         std::to_string(c.notes.size()) + " notes, seed " + Words(seed));
            NoteList list = Parse(c.length, c.notes);
            rnd_context context = seed;
            MelodyEditorSettings::MelodySegment section;
            // Set for every kind, but compared just for simplify, where DoSimplify turns a count
            // of 0 into 7. That is why the count is printed after the call and not taken from the
            // case.
            section.scale_note_count = c.p2;
            const std::string kind = c.kind;
            std::string extra;
            if (kind == "displacement")
                section.DoRhythmDisplacement(list, c.p1, c.p2, c.p3, &context);
            else if (kind == "simplify")
            {
                section.DoSimplify(list, c.p1, &context);
                extra = "scale notes " + std::to_string(section.scale_note_count) + "\n";
            }
            else if (kind == "split")
                section.DoSplitLongNotes(list, c.p1, &context);
            else
                section.DoConnectNotes(list, c.p1, c.p2, c.p3, &context);
            const std::string ours = Describe(list) + extra + "context " + Words(context) + "\n";

            // The three parameters are passed for each kind, used or not, so the notes begin at
            // the same argument position in every call.
            std::vector<std::string> args = {"variation",
                                             kind,
                                             std::to_string(seed.s0),
                                             std::to_string(seed.s1),
                                             std::to_string(c.length),
                                             std::to_string(c.p1),
                                             std::to_string(c.p2),
                                             std::to_string(c.p3)};
            args.insert(args.end(), c.notes.begin(), c.notes.end());
            EXPECT_EQ(ours, RunReference(args));
        }
    }
}

// ---- The motive note generators ----

const char* const kChordsJson =
    R"([[0, 1024, 5, 0, [[0, 0], [2, 0], [5, 0]]], [1024, 1024, 1, 0, [[1, 0], [3, 1], [5, 0]]],)"
    R"( [2048, 1024, 3, 0, [[0, 0], [3, 0], [5, 0]]], [3072, 1024, 2, 0, [[2, 0], [4, 1], [6, 0]]]])";

// One row feeds both sides: MakeOptions turns it into MelodyOptions and into the script's JSON.
// The formula is null in the cases where the melody is generated freely and set in those where the
// formula is given.
struct MotiveCase
{
    const char* name;
    float stepsLeaps, repetition, returning;
    int afterLeap;
    int low, high;
    int startNotes;
    int chordOptions; // -1: chords not followed
    uint8_t numerator, denominator;
    int position;
    int noteCount; // notes of 256 ticks, then one of 128 every third
    int weights;   // 0 default, 1 wide leaps, 2 five-note scale, 3 no leap weights
    const char* formula;
};

// The step to the next start is 256, 256, then 128, so three notes take 640 ticks: 0, 256, 512,
// 640, 896, 1152, 1280. The uneven steps put notes both on and off the quarter beats. Rhythm and
// the JSON share this function and so cannot disagree.
std::vector<int> Starts(int count)
{
    std::vector<int> starts;
    int t = 0;
    for (int i = 0; i < count; i++)
    {
        starts.push_back(t);
        t += i % 3 == 2 ? 128 : 256;
    }
    return starts;
}

// Formats like Floats but takes an array, so the weights can be read from the options after a case
// has changed them.
std::string JsonFloats(const float* values, int count)
{
    std::ostringstream out;
    out.precision(9);
    out << "[";
    for (int i = 0; i < count; i++)
        out << (i ? ", " : "") << values[i];
    out << "]";
    return out.str();
}

// The options of a case, and the same as the reference's JSON.
void MakeOptions(const MotiveCase& c, const rnd_context& seed, TArray<chord_note_degrees>* chords,
                 MelodyOptions& o, std::string& json)
{
    // Expects freshly constructed options, because weight tables that a case does not change must
    // still hold their defaults.
    o.steps_leaps = c.stepsLeaps;
    o.repetition = c.repetition;
    o.returning = c.returning;
    o.after_leap = c.afterLeap;
    o.lowest_note = c.low;
    o.highest_note = c.high;
    o.start_notes = c.startNotes;
    o.scale_note_count = c.weights == 2 ? 5 : 7;
    if (c.weights == 1)
        for (int k = 0; k < 11; k++)
            o.leap_up_weights[k] = o.leap_down_weights[k] = 1.0f - static_cast<float>(k) / 16.0f;
    // Gives 1, 0.875, 0.75, 0.625 and 0.5 to the first five notes and 0 to the other seven, to go
    // with the scale note count of 5 set above.
    if (c.weights == 2)
        for (int k = 0; k < 12; k++)
            o.scale_note_weights[k] = k < 5 ? 1.0f - static_cast<float>(k) / 8.0f : 0.0f;
    if (c.weights == 3)
        for (int k = 0; k < 11; k++)
            o.leap_up_weights[k] = o.leap_down_weights[k] = 0.0f;
    // With -1 the chords are switched off, the chord list is null and the option field gets 5, so
    // the -1 itself does not reach the generator. When chords are on, the options keep a pointer
    // to the caller's array, which must live longer than they do.
    o.chords_followed = c.chordOptions >= 0;
    o.chord_options = c.chordOptions >= 0 ? c.chordOptions : 5;
    o.chord_degrees = c.chordOptions >= 0 ? chords : nullptr;
    o.signature = Signature(c.numerator, c.denominator);
    o.seed = seed;
    // The tests print this field after the call as the generator's final state. Clearing it means
    // that a match with the reference comes from the call's own start from the seed.
    o.working = {0, 0};

    std::ostringstream out;
    out.precision(9);
    // The weights are taken from the finished options, not from the case, so the script sees
    // exactly what the generator sees. The signature parts are cast to int because a stream would
    // print a uint8_t as a character.
    out << R"({"seed": )" << Seed(seed) << R"(, "steps_leaps": )" << c.stepsLeaps
        << R"(, "repetition": )" << c.repetition << R"(, "returning": )" << c.returning
        << R"(, "after_leap": )" << c.afterLeap << R"(, "low": )" << c.low << R"(, "high": )"
        << c.high << R"(, "count": )" << o.scale_note_count << R"(, "start_notes": )"
        << c.startNotes << R"(, "scale_weights": )" << JsonFloats(o.scale_note_weights, 12)
        << R"(, "up": )" << JsonFloats(o.leap_up_weights, 11) << R"(, "down": )"
        << JsonFloats(o.leap_down_weights, 11) << R"(, "chords": )"
        << (o.chords_followed ? "true" : "false") << R"(, "chord_options": )" << o.chord_options
        << R"(, "chord_list": )" << (o.chords_followed ? kChordsJson : "null")
        << R"(, "signature": [)" << int(c.numerator) << ", " << int(c.denominator)
        << R"(], "position": )" << c.position << R"(, "starts": [)";
    const std::vector<int> starts = Starts(c.noteCount);
    for (size_t i = 0; i < starts.size(); i++)
        out << (i ? ", " : "") << starts[i];
    // These are the pitches the notes have before generation, 99 with offset 0, as Rhythm sets
    // them. A note that the generator leaves untouched then reads the same on both sides.
    out << R"(], "old": [)";
    for (int i = 0; i < c.noteCount; i++)
        out << (i ? ", " : "") << "[99, 0]";
    out << R"(], "formula": ")" << (c.formula ? c.formula : "") << R"("})";
    json = out.str();
}

NoteList Rhythm(int count)
{
    // The longest case has 16 notes, the last of which starts at 3200, so 4096 ticks hold them.
    // Each note lasts 128 ticks, the shortest step between starts, so no two overlap.
    NoteList list(4096);
    for (int start : Starts(count))
    {
        BasicNote n;
        n.position = start;
        n.length = 128;
        n.note = 99;
        n.velocity = 1.0f;
        list.notes.AddItem(n);
    }
    return list;
}

// Just pitch and offset are printed, as "note:semitone" in list order, because the script receives
// the starts and returns pitches.
std::string Pitches(const NoteList& list)
{
    std::string out;
    for (int i = 0; i < list.CountNotes(); i++)
        out += (i ? " " : "") + std::to_string(list.notes.ItemAt(i).note) + ":" +
               std::to_string(list.notes.ItemAt(i).semitone);
    return out + "\n";
}

TEST(MelodyCrossCheck, GenerateMelodyFollowsTheReference)
{
    // Read the first row as: half steps, repetition and returning 0.2, rule 0, range -7 to 7,
    // start notes 0x15 (bits 0, 2 and 4), no chords, 4/4, position 0, 12 notes, default weights.
    // The last three rows follow chords, with the option bits written out where several are set.
    const MotiveCase cases[] = {
        {"defaults", 0.5f, 0.2f, 0.2f, 0, -7, 7, 0x15, -1, 4, 4, 0, 12, 0, nullptr},
        {"leaps, rule 0", 0.2f, 0.0f, 0.1f, 0, -9, 9, 0x15, -1, 4, 4, 0, 16, 1, nullptr},
        {"rule 1", 0.3f, 0.1f, 0.1f, 1, -9, 9, 0x7F, -1, 4, 4, 0, 16, 1, nullptr},
        {"rule 2", 0.5f, 0.0f, 0.0f, 2, -9, 9, 0x15, -1, 4, 4, 0, 16, 1, nullptr},
        {"rule 3", 0.1f, 0.1f, 0.0f, 3, -5, 12, 0x15, -1, 4, 4, 0, 16, 1, nullptr},
        {"rule 4", 0.6f, 0.1f, 0.2f, 4, -7, 7, 0x15, -1, 4, 4, 0, 14, 0, nullptr},
        {"no rule", 0.0f, 0.0f, 0.3f, 7, -7, 7, 0x15, -1, 4, 4, 0, 10, 0, nullptr},
        {"narrow", 0.5f, 0.1f, 0.1f, 0, 0, 2, 0x01, -1, 4, 4, 0, 10, 1, nullptr},
        {"no start", 0.5f, 0.2f, 0.2f, 0, -7, 7, 0, -1, 4, 4, 0, 8, 0, nullptr},
        {"five notes", 0.4f, 0.1f, 0.1f, 2, -10, 10, 0x1F, -1, 4, 4, 0, 16, 2, nullptr},
        {"root, bars", 0.5f, 0.2f, 0.2f, 0, -7, 9, 0x15, 5, 4, 4, 0, 16, 1, nullptr},
        {"any, beats", 0.4f, 0.2f, 0.2f, 1, -7, 9, 0x15, 2 | 8, 4, 4, 512, 16, 1, nullptr},
        {"all chord", 0.5f, 0.3f, 0.3f, 2, -9, 9, 0x15, 1 | 16, 3, 4, 256, 16, 1, nullptr},
    };
    // Declared outside the loops because each case's options point to it.
    TArray<chord_note_degrees> chords = Chords();
    for (const MotiveCase& c : cases)
    {
        for (const rnd_context& seed : kSeeds)
        {
            SCOPED_TRACE(std::string(c.name) + ", seed " + Words(seed));
            MelodyOptions options;
            std::string json;
            MakeOptions(c, seed, &chords, options, json);
            NoteList notes = Rhythm(c.noteCount);
            // One call has four results, and each goes into the comparison: the changed notes, the
            // returned formula, the message and the working state left in the options.
            const PString formula = generate_melody(notes, options, c.position);
            // Shortens the message to the word the script prints. An unexpected text becomes "?",
            // so it does not pass for one of the two known outcomes.
            const std::string message =
                options.message.Length() == 0
                    ? "none"
                    : (options.message == "No allowed start note found. Using I, III, V...\n"
                           ? "start"
                           : "?");
            const std::string ours = Pitches(notes) + "formula '" + formula.String() +
                                     "'\nmessage " + message + "\ncontext " +
                                     Words(options.working) + "\n";
            EXPECT_EQ(ours, RunReference({"motive", json}));
        }
    }
}

TEST(MelodyCrossCheck, GenerateMelodyForFormulaFollowsTheReference)
{
    // Steps, repetition and returning are 0 here, as the formula now states the movement. Most
    // rows have one letter fewer than notes, such as 8 letters for 9 notes in the first, since the
    // first note has nothing before it. The "short" row leaves notes without a letter, 2 letters
    // for 6 notes.
    const MotiveCase cases[] = {
        {"steps and leaps", 0, 0, 0, 0, -7, 7, 0x15, -1, 4, 4, 0, 9, 1, "uuUdDrRu"},
        {"leaps", 0, 0, 0, 0, -7, 7, 0x15, -1, 4, 4, 0, 7, 0, "UUUDDD"},
        {"no leap weights", 0, 0, 0, 0, -7, 7, 0x01, -1, 4, 4, 0, 5, 3, "UDUD"},
        {"small leap", 0, 0, 0, 0, -7, 7, 0x15, -1, 4, 4, 0, 6, 1, "uUsdd"},
        {"return first", 0, 0, 0, 0, -7, 7, 0x15, -1, 4, 4, 0, 4, 0, "Ruu"},
        {"short", 0, 0, 0, 0, -7, 7, 0x15, -1, 4, 4, 0, 6, 0, "uU"},
        {"no start", 0, 0, 0, 0, -7, 7, 0, -1, 4, 4, 0, 5, 1, "UdDu"},
        {"chord notes", 0, 0, 0, 0, -7, 7, 0x15, 1 | 16, 4, 4, 0, 12, 1, "uUdDuUdDruRu"},
        {"bars and beats", 0, 0, 0, 0, -7, 7, 0x15, 2 | 4 | 8, 4, 4, 256, 14, 1, "uuUddDuuUrdDu"},
    };
    TArray<chord_note_degrees> chords = Chords();
    for (const MotiveCase& c : cases)
    {
        for (const rnd_context& seed : kSeeds)
        {
            SCOPED_TRACE(std::string(c.name) + ", seed " + Words(seed));
            MelodyOptions options;
            std::string json;
            MakeOptions(c, seed, &chords, options, json);
            NoteList notes = Rhythm(c.noteCount);
            // The return value is a number here, not a formula, and is compared together with the
            // pitches and the final state.
            const int result =
                generate_melody_for_formula(PString(c.formula), notes, options, c.position);
            const std::string ours = Pitches(notes) + "result " + std::to_string(result) +
                                     "\ncontext " + Words(options.working) + "\n";
            EXPECT_EQ(ours, RunReference({"formula", json}));
        }
    }
}

// ---- The random melody callbacks ----

// A phrase of one generator over count rhythm notes of 128 ticks.
struct Generator
{
    // The length has to be set before the instance is built from the definition. From then on the
    // instance's own definition is used: the controller and the rhythm list are reached through
    // inst, because the local one is gone when the constructor ends.
    Generator(void (*initialize)(PhraseDef*), int count)
    {
        PhraseDef def;
        initialize(&def);
        def.length = count * 128;
        inst = std::make_unique<PhraseInstance>(&def);
        c = inst->def.controller;
        PhraseNoteList& r = inst->def.rhythmList;
        r.MakeEmpty(count * 128);
        // Notes follow each other without gaps at multiples of 128, filling the length set above
        // exactly. The transition table test relies on these starts when it checks the result.
        for (int i = 0; i < count; i++)
            r.AddEvent(PhraseNoteEvent(i * 128, 128, 60, 100));
    }
    std::unique_ptr<PhraseInstance> inst;
    // Points to the controller of the instance's definition, so it is valid as long as inst is.
    PhraseController* c = nullptr;
};

TEST(MelodyCrossCheck, TransitionTableCallbackFollowsTheReference)
{
    // Controller rows for the script's weight and mask arguments, in argument order and not
    // sorted: the fourth weight goes to row 25, the fourth mask to row 11. Sorting a list would
    // give the two sides different tables.
    const int weightRows[13] = {1, 4, 7, 25, 29, 10, 13, 16, 27, 31, 19, 22, 33};
    const int maskRows[8] = {2, 5, 8, 11, 14, 17, 20, 23};
    struct Case
    {
        int count;
        float weights[13];
        int masks[8];
    };
    // Besides ordinary tables, the cases include one with all weights zero, one with all masks
    // zero and a rhythm of just two notes, where a generator has no regular choice to make or
    // hardly any history to use.
    const Case cases[] = {
        {24, {50, 20, 10, 5, 5, 50, 20, 10, 5, 5, 40, 40, 20}, {3, 7, 7, 7, 7, 3, 7, 7}},
        {24, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {1, 1, 1, 1, 1, 1, 1, 1}},
        {20, {10, 60, 30, 0, 0, 10, 60, 30, 0, 0, 0, 50, 50}, {0x7FF, 6, 1, 0, 5, 9, 2, 0x40}},
        {16, {0, 0, 100, 0, 0, 0, 0, 100, 0, 0, 100, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0}},
        {2, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, {1, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& k : cases)
    {
        for (const rnd_context& seed : kSeeds)
        {
            SCOPED_TRACE("count " + std::to_string(k.count) + " seed " + Words(seed));
            Generator g(InitializeMarkovMelodyGenerator, k.count);
            for (int i = 0; i < 13; i++)
                g.c->SetValue(weightRows[i], k.weights[i]);
            for (int i = 0; i < 8; i++)
                g.c->SetValue(maskRows[i], static_cast<float>(k.masks[i]));
            // This generator takes its seed from row 1, while the random melody generator uses row
            // 0. The seed is set after the values, directly before the call.
            g.c->rows.ItemAt(1).rnd = seed;
            controller_parameters bag;
            bag.SetupAsDefault();
            markov_melody_generator_function(g.c, g.inst.get(), &bag);
            // The draws come from a copy: the stored seed repeats the result.
            EXPECT_TRUE(g.c->rows.ItemAt(1).rnd.s0 == seed.s0 &&
                        g.c->rows.ItemAt(1).rnd.s1 == seed.s1);

            // The callback reads the rhythm list and leaves its result in the note list of the
            // same definition. The number of printed pitches also shows whether each rhythm note
            // got one.
            const PhraseNoteList& notes = g.inst->def.noteList;
            std::string ours;
            for (int i = 0; i < notes.CountEvents(); i++)
            {
                ours += (i ? " " : "") + std::to_string(notes.EventAt(i).noteValue);
                EXPECT_EQ(notes.EventAt(i).start, i * 128);
            }
            std::vector<std::string> args = {"transition", std::to_string(seed.s0),
                                             std::to_string(seed.s1), std::to_string(k.count)};
            // The weights in the cases are whole numbers, and the cast drops anything else. A
            // fractional weight would reach the controller unchanged but the script cut off, and
            // the two would disagree.
            for (float w : k.weights)
                args.push_back(std::to_string(static_cast<int>(w)));
            for (int m : k.masks)
                args.push_back(std::to_string(m));
            EXPECT_EQ(ours + "\n", RunReference(args));
        }
    }
}

TEST(MelodyCrossCheck, RandomMelodyCallbackFollowsTheReference)
{
    struct Case
    {
        int count;
        int options; // bit 0 wide steps, bit 1 tonic ending
        int low, high;
        float repetition;
    };
    // Option 3 sets both bits. In the last case the range is 40 to 52.
    const Case cases[] = {
        {24, 0, 55, 79, 0.2f},
        {24, 1, 48, 72, 0.0f},
        {17, 3, 60, 67, 0.5f}, // narrow range: corrections
        {12, 2, 40, 52, 0.1f}, // the root lies above the range
    };
    for (const Case& k : cases)
    {
        for (const rnd_context& seed : kSeeds)
        {
            SCOPED_TRACE("options " + std::to_string(k.options) + " range " +
                         std::to_string(k.low) + ".." + std::to_string(k.high) + " seed " +
                         Words(seed));
            Generator g(InitializeRandomMelodyGenerator, k.count);
            // Row 0 holds the option bits, row 1 the chord pulls, row 2 the range with its low end
            // as first value and its high end as second, and row 3 the repetition.
            g.c->SetValue(0, static_cast<float>(k.options));
            g.c->SetValue(1, 0.0f); // no chord pulls
            g.c->SetValue(2, static_cast<float>(k.low));
            g.c->SetValue2(2, static_cast<float>(k.high));
            g.c->SetValue(3, k.repetition);
            g.c->rows.ItemAt(0).rnd = seed;
            controller_parameters bag; // C major
            // The script is told the key separately: its last arguments are 0 and the major scale
            // 0, 2, 4, 5, 7, 9, 11. They have to agree with these defaults.
            bag.SetupAsDefault();
            random_melody_generator_function(g.c, g.inst.get(), &bag);
            EXPECT_TRUE(g.c->rows.ItemAt(0).rnd.s0 == seed.s0 &&
                        g.c->rows.ItemAt(0).rnd.s1 == seed.s1);

            const PhraseNoteList& notes = g.inst->def.noteList;
            std::string ours;
            for (int i = 0; i < notes.CountEvents(); i++)
            {
                const PhraseNoteEvent& n = notes.EventAt(i);
                // Printed as "noteValue:octave", so two notes that differ by an octave alone are
                // not taken as equal.
                ours +=
                    (i ? " " : "") + std::to_string(n.noteValue) + ":" + std::to_string(n.octave);
            }
            // Nine digits keep the float exact, so 0.2f is sent as 0.200000003 and a draw is
            // compared with the same limit on both sides.
            char repetition[32];
            std::snprintf(repetition, sizeof repetition, "%.9g", k.repetition);
            // C major at the phrase position.
            const std::vector<std::string> args = {"random-melody",
                                                   std::to_string(seed.s0),
                                                   std::to_string(seed.s1),
                                                   std::to_string(k.count),
                                                   std::to_string(k.options),
                                                   "0",
                                                   std::to_string(k.low),
                                                   std::to_string(k.high),
                                                   repetition,
                                                   "0",
                                                   "0",
                                                   "2",
                                                   "4",
                                                   "5",
                                                   "7",
                                                   "9",
                                                   "11"};
            EXPECT_EQ(ours + "\n", RunReference(args));
        }
    }
}

} // namespace
