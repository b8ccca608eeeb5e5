// Learning of the Markov model from Standard MIDI Files. The tunes under
// data/tunes are converted with abc2midi at test time; a reference written
// apart from the code (data/markov_learn_ref.py, reading the files with mido)
// computes the model for every track mask, scale option and drop setting,
// and ours must agree field by field. Hand-laid files cover the bad input.
#include "../MIDIFiles/SMFBytes.h"
#include "../Theory/ScaleTestSupport.h"
#include "MarkovState.h"
#include "PhraseNoteList.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace
{

using Note = MarkovState::MarkovNote;
const char* const kScript = "BaseClasses/Melody/data/markov_learn_ref.py";

// The model in the reference's text form.
std::string Describe(const MarkovState& model, int mask, int option, int drop)
{
    // The text must match the script's output character for character, so field order, single
    // spaces and line ends are part of the contract. A new field has to be added here and in the
    // script together.
    std::ostringstream out;
    out << "model " << mask << " " << option << " " << drop << "\n";
    out << "status " << model.source_status << "\n";
    // A model that failed to learn shows its status and nothing more, since its notes may be left
    // over from an earlier source.
    if (model.source_status == 0)
    {
        out << "scale " << model.base_note;
        for (int16_t d : model.scale)
            out << " " << d;
        out << "\n";
        for (const Note& n : model.notes)
        {
            // The int() casts matter: int8_t fields would otherwise be streamed as characters. The
            // last number tells a plain note (-1) from a group that holds no further notes (0).
            out << "n " << n.note << " " << int(n.adjust) << " " << int(n.velocity) << " "
                << n.length << " " << n.distance << " " << n.group_length << " " << n.main_offset
                << " " << n.learnt_pitch << " " << n.start << " " << int(n.track) << " "
                << (n.sub_notes == nullptr ? -1 : n.sub_notes->CountItems()) << "\n";
            if (n.sub_notes == nullptr)
                continue;
            for (const Note& s : *n.sub_notes)
                out << "s " << s.note << " " << int(s.adjust) << " " << int(s.velocity) << " "
                    << s.length << " " << s.distance << " " << s.learnt_pitch << " " << s.start
                    << " " << int(s.track) << "\n";
        }
    }
    out << "end\n";
    return out.str();
}

// Runs abc2midi and returns the path of the MIDI file inside dir, so the path is good only while
// dir lives. A failed conversion is recorded but does not stop the test, as ASSERT macros cannot
// be used in a function that returns a value.
std::string Convert(const cantivo_test::TempDir& dir, const std::string& tune)
{
    const std::string mid = dir / (tune + ".mid");
    const auto result = cantivo_test::RunProgram(
        "abc2midi",
        {cantivo_test::DataPath("BaseClasses/Melody/data/tunes/" + tune + ".abc"), "-o", mid});
    EXPECT_EQ(0, result.exitCode) << result.output;
    return mid;
}

int CountGroups(const std::string& mid)
{
    const auto result = cantivo_test::RunPython(kScript, {"groups", mid});
    EXPECT_EQ(0, result.exitCode) << result.output;
    // Stays 0 when the script prints something else, which the caller's ASSERT_GT then catches
    // before any mask is built from it.
    int groups = 0;
    std::sscanf(result.output.c_str(), "groups %d", &groups);
    return groups;
}

// "--scale MASK=ROOT:O1,O2,..." for each mask: the scale database's best
// scale for the reference's pitch-class weights of the mask.
std::vector<std::string> DatabaseScales(const std::string& mid, const std::vector<int>& masks)
{
    // The script only weighs the pitch classes; the scale itself is chosen by the C++ database.
    // The reference thus takes the database's choice as given, and the comparison tests the
    // learning around it. Callers set up FactoryDatabases first because scale_database is used
    // below.
    std::vector<std::string> args = {"weights", mid};
    for (int mask : masks)
        args.push_back(std::to_string(mask));
    const auto result = cantivo_test::RunPython(kScript, args);
    EXPECT_EQ(0, result.exitCode) << result.output;
    std::vector<std::string> out;
    for (const std::string& line : cantivo_test::SplitLines(result.output))
    {
        // A line holds a leading word, the mask and twelve counts, one per pitch class.
        std::istringstream in(line);
        std::string word;
        int mask = 0;
        long long counts[12] = {};
        in >> word >> mask;
        for (long long& c : counts)
            in >> c;
        Scale best;
        scale_database->GetBestScaleForNoteList64(counts, &best, 15, nullptr);
        // For mask 3, base note 7 and scale notes 0, 2 and 4 the text becomes "3=7:0,2,4".
        std::string text = std::to_string(mask) + "=" + std::to_string(best.baseNote) + ":";
        for (int d = 0; d < best.noteCount; d++)
            text += (d > 0 ? "," : "") + std::to_string(best.notes[d]);
        out.push_back("--scale");
        out.push_back(text);
    }
    return out;
}

// The reference's models, one text per "model" block.
std::vector<std::string> ReferenceModels(const std::string& mid, const std::vector<int>& masks,
                                         const std::vector<std::string>& combos)
{
    std::vector<std::string> args = {"learn", mid, "32"};
    args.insert(args.end(), combos.begin(), combos.end());
    const std::vector<std::string> scales = DatabaseScales(mid, masks);
    args.insert(args.end(), scales.begin(), scales.end());
    const auto result = cantivo_test::RunPython(kScript, args);
    EXPECT_EQ(0, result.exitCode) << result.output;
    std::vector<std::string> models;
    for (const std::string& line : cantivo_test::SplitLines(result.output))
    {
        // Searching backwards from position 0 can match only at the start of the line, so this is
        // a prefix test. Lines printed before the first model are dropped.
        if (line.rfind("model ", 0) == 0)
            models.emplace_back();
        // SplitLines took the line ends away; they are put back because Describe ends each of its
        // lines with one.
        if (!models.empty())
            models.back() += line + "\n";
    }
    return models;
}

// Writes a format-0 file with one track of raw events.
struct SmfWriter
{
    // Holds only the delta times and events. File() adds the headers and the end of the track to a
    // copy, so the writer can go on being filled afterwards.
    std::vector<unsigned char> track;
    void Delta(uint32_t ticks) { smf_test::AppendDelta(track, ticks); }
    void Event(uint32_t delta, std::vector<unsigned char> bytes)
    {
        Delta(delta);
        track.insert(track.end(), bytes.begin(), bytes.end());
    }
    std::vector<unsigned char> File(int division) const
    {
        // Header chunk: a length of 6, format 0 and one track, followed by the division with its
        // high byte first.
        std::vector<unsigned char> out = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1};
        out.push_back(static_cast<unsigned char>(division >> 8));
        out.push_back(static_cast<unsigned char>(division & 0xFF));
        std::vector<unsigned char> body = track;
        // The end-of-track event has to be in place before the size is taken, as the chunk length
        // counts it too.
        body.insert(body.end(), {0x00, 0xFF, 0x2F, 0x00});
        const uint32_t n = static_cast<uint32_t>(body.size());
        out.insert(out.end(), {'M', 'T', 'r', 'k', static_cast<unsigned char>(n >> 24),
                               static_cast<unsigned char>(n >> 16),
                               static_cast<unsigned char>(n >> 8), static_cast<unsigned char>(n)});
        out.insert(out.end(), body.begin(), body.end());
        return out;
    }
};

} // namespace

TEST(MarkovLearningFiles, TunesAgreeWithTheReferenceForEveryMaskAndOption)
{
    scale_test::FactoryDatabases databases;
    cantivo_test::TempDir dir;
    for (const char* tune :
         {"lantern_reel", "two_voices", "chords_graces", "accidentals", "block_chords"})
    {
        SCOPED_TRACE(tune);
        const std::string mid = Convert(dir, tune);
        const int groups = CountGroups(mid);
        // Has to stop the test here: the shifts and loops below rely on a sensible group count.
        ASSERT_GT(groups, 0);
        // Every selection of the groups, mask 0 (the first group) and bits of
        // groups the file does not have.
        std::vector<int> masks = {0, 1 | (1 << groups) | (1 << 30)};
        // With two groups this adds masks 1, 2 and 3. Each further group doubles the masks, and
        // each mask is learnt six times.
        for (int mask = 1; mask < (1 << groups); mask++)
            masks.push_back(mask);
        // The order of mask, option and drop must be the same as in the checking loops below,
        // because k walks through the results without looking at their headers.
        std::vector<std::string> combos;
        for (int mask : masks)
            for (int option : {0, 1, 2})
                for (int drop : {0, 1})
                    combos.push_back(std::to_string(mask) + ":" + std::to_string(option) + ":" +
                                     std::to_string(drop));
        const std::vector<std::string> want = ReferenceModels(mid, masks, combos);
        // Guards the indexing by k: with fewer models than combinations, want[k++] would run past
        // the end.
        ASSERT_EQ(combos.size(), want.size());
        size_t k = 0;
        for (int mask : masks)
            for (int option : {0, 1, 2})
                for (int drop : {0, 1})
                {
                    MarkovState model;
                    model.scale_option = static_cast<uint8_t>(option);
                    model.drop_outside_notes = static_cast<uint8_t>(drop);
                    // The options are set first because learning happens inside SetTo and reads
                    // them there.
                    model.SetTo(mid.c_str(), mask);
                    EXPECT_EQ(want[k++], Describe(model, mask, option, drop));
                    EXPECT_STREQ(mid.c_str(), model.source_name.String());
                    // Mask 0 is stored as 1, the group it stands for. Other masks are kept as
                    // given, even with bits for groups that the file lacks.
                    EXPECT_EQ(mask == 0 ? 1 : mask, model.source_tracks);
                }
    }
}

TEST(MarkovLearningFiles, FeaturesOfTheTunesShowInTheModel)
{
    // What the reference comparison relies on: the tunes do hold the cases.
    scale_test::FactoryDatabases databases;
    cantivo_test::TempDir dir;

    // Graces and rolled chords below the threshold make groups; the long
    // closing chord is trimmed with its short notes.
    MarkovState ornaments(Convert(dir, "chords_graces").c_str(), 1);
    int groups = 0;
    for (const Note& n : ornaments.notes)
        groups += n.sub_notes != nullptr && !n.sub_notes->IsEmpty();
    EXPECT_GE(groups, 6);
    EXPECT_LT(ornaments.notes.ItemAt(ornaments.notes.CountItems() - 1).length, 2048);

    // Accidentals: options 1 and 2 move notes into seven degrees.
    const std::string wanderer = Convert(dir, "accidentals");
    for (int option : {1, 2})
    {
        MarkovState model;
        model.scale_option = static_cast<uint8_t>(option);
        model.SetTo(wanderer.c_str(), 1);
        EXPECT_EQ(7, model.scale.CountItems());
        const auto moved = std::count_if(model.notes.begin(), model.notes.end(),
                                         [](const Note& n) { return n.adjust != 0; });
        EXPECT_GE(moved, 5);
        // Moving a note into the scale must not lose its pitch: the step together with its
        // adjustment leads back to the pitch that was learnt.
        for (const Note& n : model.notes)
            EXPECT_EQ(n.learnt_pitch, model.GetAbsoluteNoteFromScaleNote(n.note, n.adjust));
    }

    // Two voices: the mask picks the tracks; both together interleave.
    const std::string voices = Convert(dir, "two_voices");
    MarkovState upper(voices.c_str(), 1), lower(voices.c_str(), 2), both(voices.c_str(), 3);
    EXPECT_EQ(21, upper.notes.CountItems());
    EXPECT_EQ(15, lower.notes.CountItems());
    // The track is a zero-based index while the mask is a bit set, so mask 2 selects track 1.
    for (const Note& n : lower.notes)
        EXPECT_EQ(1, n.track);
    // Every bass note starts with a melody note and joins its group.
    EXPECT_EQ(21, both.notes.CountItems());
    // The 21 melody and 15 bass notes make 36 in all. Each bass note becomes the single sub-note
    // of a higher melody note, which leaves 21 main notes, 15 of them with a group.
    int withBass = 0;
    for (const Note& n : both.notes)
        withBass += n.sub_notes != nullptr && n.sub_notes->CountItems() == 1;
    EXPECT_EQ(15, withBass);

    // Block chords: on equal starts the melody (track 0) comes first and
    // leads the group whose chord notes follow in file order.
    MarkovState chords(Convert(dir, "block_chords").c_str(), 3);
    ASSERT_FALSE(chords.notes.IsEmpty());
    const Note& first = chords.notes.ItemAt(0);
    EXPECT_EQ(69, first.learnt_pitch);
    ASSERT_NE(nullptr, first.sub_notes);
    std::vector<int> pitches;
    for (const Note& s : *first.sub_notes)
        pitches.push_back(s.learnt_pitch);
    // These are absolute pitches. The note field of a sub-note holds the distance from the main
    // note instead, for example 53 - 69 = -16.
    EXPECT_EQ(std::vector<int>({53, 57, 60}), pitches);
}

TEST(MarkovLearningFiles, FileThatCannotBeLearntKeepsTheOldNotes)
{
    cantivo_test::TempDir dir;
    MarkovState model;
    // Option 0 takes all twelve semitones as the scale, so this test needs no scale database.
    model.scale_option = 0;
    TArray<Note> old;
    for (int pitch : {60, 62, 64})
    {
        Note n;
        n.note = static_cast<int16_t>(pitch);
        n.length = 256;
        n.distance = 256;
        old.AddItem(n);
    }
    model.notes = old;
    // Notes filled in by hand hold absolute pitches; these two calls, in this order, turn them
    // into a learnt model.
    model.AnalyzeAndConvertMarkovArray();
    model.Preprocess();
    ASSERT_EQ(3, model.notes.CountItems());

    // Well formed except for its division of 0, which gives the ticks no length.
    SmfWriter zeroDivision;
    zeroDivision.Event(0, {0x90, 60, 100});
    zeroDivision.Event(96, {0x80, 60, 0});
    const std::string zeroPath = dir / "zero.mid";
    ASSERT_TRUE(cantivo_test::WriteFileBytes(zeroPath, zeroDivision.File(0)));
    const std::string textPath = dir / "text.mid";
    ASSERT_TRUE(cantivo_test::WriteFileBytes(textPath, {'n', 'o', 't', ' ', 'M', 'I', 'D', 'I'}));

    for (const std::string& path : {zeroPath, textPath, dir / "missing.mid"})
    {
        SCOPED_TRACE(path);
        // Cleared each time so that the -1 below comes from this call and not from the file
        // before.
        model.source_status = 0;
        model.SetTo(path.c_str(), 0);
        EXPECT_EQ(-1, model.source_status);
        EXPECT_EQ(1, model.source_tracks);
        EXPECT_EQ(3, model.notes.CountItems());
        EXPECT_EQ(60, model.notes.ItemAt(0).learnt_pitch);
    }
    // The integer 4 selects the overload for file paths, since it cannot convert to the name
    // pointer that the note list overload takes.
    model.SetTo(nullptr, 4);
    EXPECT_EQ(-1, model.source_status);
    EXPECT_EQ(3, model.notes.CountItems());
}

TEST(MarkovLearningFiles, LongTimesAreHeldToThe32BitRange)
{
    // One tick per quarter: a note of 2^24 ticks is 2^32 ticks at 256 per
    // quarter, and so is the start of the notes after it.
    SmfWriter w;
    w.Event(0, {0x90, 60, 100});
    w.Event(1u << 24, {0x80, 60, 0});
    w.Event(0, {0x90, 64, 90});
    w.Event(1, {0x80, 64, 0});
    w.Event(0, {0x90, 67, 80});
    w.Event(1, {0x80, 67, 0});
    cantivo_test::TempDir dir;
    const std::string path = dir / "long.mid";
    ASSERT_TRUE(cantivo_test::WriteFileBytes(path, w.File(1)));

    MarkovState model;
    model.scale_option = 0;
    model.SetTo(path.c_str(), 1);
    ASSERT_EQ(0, model.source_status);
    // Both later starts, 2^32 and 2^32 + 256, are held to INT32_MAX. Their distance is then 0, so
    // they fold into one group and three notes become two.
    ASSERT_EQ(2, model.notes.CountItems());
    const Note& first = model.notes.ItemAt(0);
    EXPECT_EQ(0, first.start);
    EXPECT_EQ(INT32_MAX, first.length);
    EXPECT_EQ(INT32_MAX, first.distance);
    // The two later notes share the held start and form a group.
    const Note& last = model.notes.ItemAt(1);
    EXPECT_EQ(INT32_MAX, last.start);
    ASSERT_NE(nullptr, last.sub_notes);
    EXPECT_EQ(1, last.sub_notes->CountItems());

    PhraseNoteList back;
    model.ConvertOriginalNotesToNoteList(back);
    // Two main notes and one sub-note give back all three.
    EXPECT_EQ(3, back.CountEvents());
    // Adding distances to a start already at INT32_MAX must not wrap round to a negative time.
    for (const PhraseNoteEvent& e : back.events)
        EXPECT_GE(e.start, 0);
}

TEST(MarkovLearningFiles, DamagedFilesGiveMinusOneOrABoundedModel)
{
    scale_test::FactoryDatabases databases;
    SmfWriter w;
    w.Event(0, {0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20}); // tempo
    w.Event(0, {0x90, 67, 100});
    w.Event(90, {0x80, 67, 0});
    // At 96 ticks per quarter the 8 ticks to the next note are about 21 of the model's 256, short
    // enough to make a group.
    w.Event(6, {0x90, 74, 90}); // a grace note
    w.Event(8, {0x80, 74, 0});
    w.Event(0, {0x90, 72, 90});
    w.Event(88, {0x80, 72, 0});
    w.Event(0, {0x90, 60, 80}); // a chord
    w.Event(0, {0x90, 64, 80});
    w.Event(0, {0x90, 66, 80});
    w.Event(384, {0x80, 60, 0});
    w.Event(0, {0x80, 64, 0});
    w.Event(0, {0x80, 66, 0});
    w.Event(0, {0x80, 70, 0});  // a note-off without its note-on
    w.Event(0, {0x90, 62, 70}); // never closed
    const std::vector<unsigned char> whole = w.File(96);

    std::vector<std::vector<unsigned char>> damaged;
    // Cuts the file at every length from empty to one byte short of whole.
    for (size_t cut = 0; cut < whole.size(); cut++)
        damaged.emplace_back(whole.begin(), whole.begin() + static_cast<long>(cut));
    // Each byte is damaged in three ways: its lowest bit, its top bit, which separates status from
    // data bytes, and all bits at once. The 90 bytes give 90 cut and 270 altered files.
    for (size_t at = 0; at < whole.size(); at++)
        for (unsigned char flip : {0x01, 0x80, 0xFF})
        {
            damaged.push_back(whole);
            damaged.back()[at] ^= flip;
        }
    // Tempo 0 and a note of 2^31 ticks.
    SmfWriter extreme;
    extreme.Event(0, {0xFF, 0x51, 0x03, 0x00, 0x00, 0x00});
    extreme.Event(0, {0x90, 60, 100});
    // One delta time holds at most 0x0FFFFFFF ticks, so empty text events carry the time onward: 8
    // * (2^28 - 1) + 8 = 2^31.
    for (int i = 0; i < 8; i++)
        extreme.Event(0x0FFFFFFF, {0xFF, 0x01, 0x00});
    extreme.Event(8, {0x80, 60, 0});
    extreme.Event(0, {0x90, 62, 100});
    extreme.Event(1, {0x80, 62, 0});
    damaged.push_back(extreme.File(96));

    cantivo_test::TempDir dir;
    const std::string path = dir / "damaged.mid";
    int learnt = 0;
    for (size_t k = 0; k < damaged.size(); k++)
    {
        SCOPED_TRACE(k);
        ASSERT_TRUE(cantivo_test::WriteFileBytes(path, damaged[k]));
        MarkovState model;
        // The options cycle by 3 and the masks by 2, so six files in a row cover all their
        // pairings. The traced index k is enough to find both again.
        model.scale_option = static_cast<uint8_t>(k % 3);
        model.SetTo(path.c_str(), k % 2 == 0 ? 0x7FFFFFFF : 1);
        if (model.source_status != 0)
        {
            // Failure has a single code; other non-zero values are not allowed.
            ASSERT_EQ(-1, model.source_status);
            continue;
        }
        learnt++;
        ASSERT_FALSE(model.notes.IsEmpty());
        ASSERT_FALSE(model.scale.IsEmpty());
        for (const Note& n : model.notes)
        {
            // However damaged the file, a learnt note lasts at least one tick and time does not
            // run backwards. A distance of 0 is allowed.
            EXPECT_GE(n.length, 1);
            EXPECT_GE(n.distance, 0);
            EXPECT_EQ(n.learnt_pitch, model.GetAbsoluteNoteFromScaleNote(n.note, n.adjust));
        }
    }
    // Most damage leaves notes to learn.
    EXPECT_GT(learnt, static_cast<int>(damaged.size()) / 2);
}
