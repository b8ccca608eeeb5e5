// PMIDIFileInfo reads real files from a temporary folder: files built byte by
// byte, files from our own writer, and tunes from abc2midi whose notes are
// checked against midi2abc's independent reader.
#include "PMIDIFileInfo.h"
#include "MIDI.h"
#include "PBuffer.h"
#include "midifile.h"

#include "SMFBytes.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

using namespace smf_test;
using cantivo_test::ProcessResult;
using cantivo_test::RunProgram;
using cantivo_test::TempDir;
using cantivo_test::WriteFileBytes;

namespace
{

// A format-0 or format-1 file with one chunk per body.
Bytes File(int format, int division, std::initializer_list<Bytes> bodies)
{
    Bytes out = Header(format, static_cast<int>(bodies.size()), division);
    for (const Bytes& b : bodies)
    {
        Bytes chunk = Chunk("MTrk", b);
        out.insert(out.end(), chunk.begin(), chunk.end());
    }
    return out;
}

// (time, length, note, velocity) of a group's notes in stored order.
using NoteTuple = std::tuple<int64_t, int32_t, int, int>;
std::vector<NoteTuple> Notes(const PMIDITrackInfo* group)
{
    std::vector<NoteTuple> out;
    for (const PMIDINote& n : group->notes)
        out.emplace_back(n.time, n.length, n.note, n.velocity);
    return out;
}

class PMIDIFileInfoTest : public ::testing::Test
{
protected:
    // The reader's slots keep this class's callbacks after each read; the
    // error route is shared with the writer, so give it back.
    void TearDown() override { Mf_error = nullptr; }

    std::string Write(const Bytes& bytes, const char* name = "in.mid")
    {
        std::string path = dir / name;
        EXPECT_TRUE(WriteFileBytes(path, bytes));
        return path;
    }
    TempDir dir;
};

TEST_F(PMIDIFileInfoTest, AbcTuneMatchesAnIndependentReader)
{
    // Two voices (format 1), a chord, a rest, a tie and a repeated pitch.
    const char* tune = "X:1\nT:Tune\nM:3/4\nL:1/8\nQ:1/4=90\nK:G\n"
                       "V:1\nG2 A2 B2|[GB]2 z2 d2-|d2 c B A2|G6|]\n"
                       "V:2\nG,6|D,4 D,2|C,2 E,2 F,2|G,6|]\n";
    std::string abc = dir / "tune.abc";
    std::string mid = dir / "tune.mid";
    ASSERT_TRUE(WriteFileBytes(abc, Bytes(tune, tune + strlen(tune))));
    ProcessResult made = RunProgram("abc2midi", {abc, "-o", mid});
    ASSERT_EQ(made.exitCode, 0) << made.output;

    PMIDIFileInfo info(mid.c_str());
    ASSERT_TRUE(info.IsValid()) << info.messages.String();
    info.PreAnalyze();
    EXPECT_EQ(info.division, 480);
    EXPECT_NEAR(info.tempo, 90.0f, 0.001f); // 666,666 microseconds
    EXPECT_EQ(info.numerator, 3);
    EXPECT_EQ(info.denominator, 4);
    EXPECT_EQ(info.format, 1);
    EXPECT_EQ(info.messages, "");

    // midi2abc -midigram: "start end track channel note velocity" per note.
    ProcessResult gram = RunProgram("midi2abc", {"-f", mid, "-midigram"});
    ASSERT_EQ(gram.exitCode, 0) << gram.output;
    std::vector<std::tuple<int64_t, int64_t, int, int>> expected, got;
    std::istringstream lines(gram.output);
    std::string line;
    while (std::getline(lines, line))
    {
        long start, end, track, channel, note, velocity;
        if (sscanf(line.c_str(), "%ld %ld %ld %ld %ld %ld", &start, &end, &track, &channel, &note,
                   &velocity) == 6)
            expected.emplace_back(start, end, static_cast<int>(note), static_cast<int>(velocity));
    }
    int64_t latest = 0;
    for (int i = 0; i < info.CountTracks(); ++i)
    {
        for (const PMIDINote& n : info.TrackAt(i)->notes)
        {
            got.emplace_back(n.time, n.time + n.length, n.note, n.velocity);
            latest = std::max<int64_t>(latest, n.time + n.length);
        }
    }
    std::sort(expected.begin(), expected.end());
    std::sort(got.begin(), got.end());
    ASSERT_EQ(expected.size(), 17u) << gram.output;
    EXPECT_EQ(got, expected);
    EXPECT_EQ(info.end_time, latest);
    // The voices are separate chunks on different channels: one group each.
    EXPECT_EQ(info.CountTracks(), 2);
    EXPECT_EQ(info.start_position, 0);
    EXPECT_EQ(info.end_position, 4 * 3 * 256);
}

// Caller track i of an export: its name, a program, a short line on
// channel i and a last note that is left open.
int ExportTrack(int index, void*)
{
    const std::string name = "Part " + std::to_string(index);
    mf_write_meta_event(0, 0x03, name.c_str(), static_cast<int>(name.size()));
    char program[1] = {static_cast<char>(40 + index)};
    mf_write_midi_event(0, 0xC0, index, program, 1);
    char on[2] = {60, 100}, off[2] = {60, 0};
    for (int i = 0; i < 3; ++i)
    {
        on[0] = off[0] = static_cast<char>(60 + i + index);
        mf_write_midi_event(i == 2 ? 0 : 48, 0x90, index, on, 2);
        mf_write_midi_event(48, 0x80, index, off, 2);
    }
    on[0] = 72;
    mf_write_midi_event(0, 0x90, index, on, 2);
    return 96;
}

TEST_F(PMIDIFileInfoTest, ReadsWhatOurExportWrites)
{
    const std::string path = dir / "export.mid";
    ASSERT_EQ(savemidi(path.c_str(), 1, 2, 100, ExportTrack, nullptr, nullptr, "Song", "", 6, 8, 0,
                       nullptr),
              0);
    PMIDIFileInfo info(path.c_str());
    ASSERT_TRUE(info.IsValid());
    EXPECT_EQ(info.format, 1);
    EXPECT_EQ(info.header_tracks, 3);
    EXPECT_EQ(info.division, 96);
    EXPECT_FLOAT_EQ(info.tempo, 100.0f);
    EXPECT_EQ(info.numerator, 6);
    EXPECT_EQ(info.denominator, 8);
    ASSERT_EQ(info.CountTracks(), 2);
    for (int i = 0; i < 2; ++i)
    {
        SCOPED_TRACE(i);
        const PMIDITrackInfo* group = info.TrackAt(i);
        EXPECT_EQ(group->name, ("Part " + std::to_string(i)).c_str());
        EXPECT_EQ(group->channel, i);
        EXPECT_EQ(group->program, 40 + i);
        const std::vector<NoteTuple> expected = {{48, 48, 60 + i, 100},
                                                 {144, 48, 61 + i, 100},
                                                 {192, 48, 62 + i, 100},
                                                 {240, 0, 72, 100}};
        EXPECT_EQ(Notes(group), expected);
    }
    info.PreAnalyze();
    EXPECT_EQ(info.end_time, 240);
    EXPECT_EQ(info.TrackAt(0)->kind_text, "Monophonic");
    EXPECT_EQ(info.messages, "");
    // The read leaves no error route into itself for later writes.
    EXPECT_EQ(Mf_error, nullptr);
}

TEST_F(PMIDIFileInfoTest, NotesOpenAndCloseInOrder)
{
    const Bytes events = {
        0x00, 0x90, 60, 100,                     // first 60
        0x10, 0x90, 60, 90,                      // second 60
        0x10, 0x80, 60, 0,                       // closes the first (length 32)
        0x10, 0x90, 60, 0,                       // velocity 0 closes the second (length 32)
        0x00, 0x80, 61, 0,                       // nothing open: ignored
        0x00, 0x90, 62, 70,                      // closed at its own tick: the minimum length
        0x00, 0x80, 62, 0,   0x00, 0x90, 64, 80, // never closed
    };
    struct Case
    {
        int division;
        int32_t minimum;
    };
    for (const Case c : {Case{480, 2}, Case{96, 1}, Case{256, 1}, Case{257, 2}})
    {
        SCOPED_TRACE(c.division);
        PMIDIFileInfo info(Write(File(0, c.division, {events})).c_str());
        ASSERT_EQ(info.CountTracks(), 1);
        const std::vector<NoteTuple> expected = {
            {0, 32, 60, 100}, {16, 32, 60, 90}, {48, c.minimum, 62, 70}, {48, 0, 64, 80}};
        EXPECT_EQ(Notes(info.TrackAt(0)), expected);
        EXPECT_EQ(info.TrackAt(0)->CountOpenNotes(64), 1);
        EXPECT_EQ(info.TrackAt(0)->CountOpenNotes(60), 0);
    }
}

TEST_F(PMIDIFileInfoTest, MemberFormsOpenAndClose)
{
    PMIDIFileInfo info(nullptr);
    info.division = 96;
    Mf_currtime = 0;          // the member forms time notes by the reader's clock
    info.AddNoteOn(0, 60, 0); // opens even with velocity 0
    EXPECT_EQ(info.AddNoteOff(0, 60, 0), 0);
    EXPECT_EQ(info.AddNoteOff(0, 60, 0), 0); // nothing open
    EXPECT_EQ(info.AddNoteOff(3, 60, 0), 0); // no group: none made
    ASSERT_EQ(info.CountTracks(), 1);
    EXPECT_EQ(Notes(info.TrackAt(0)), (std::vector<NoteTuple>{{0, 1, 60, 0}}));
    // Out-of-range pitches and channels are refused.
    info.AddNoteOn(16, 60, 1);
    info.AddNoteOn(0, 128, 1);
    info.AddNoteOn(0, -1, 1);
    EXPECT_EQ(info.CountTracks(), 1);
    EXPECT_EQ(info.TrackAt(0)->notes.CountItems(), 1);
}

TEST_F(PMIDIFileInfoTest, GroupsByChunkNameAndChannel)
{
    const Bytes note0 = {0x00, 0x90, 60, 64, 0x10, 0x80, 60, 0};
    const Bytes note9 = {0x00, 0x99, 36, 64, 0x10, 0x89, 36, 0};
    auto named = [&](const char* name, const Bytes& notes) {
        return Cat({TextMeta(3, name), notes});
    };
    struct Case
    {
        const char* name;
        Bytes file;
        std::vector<std::string> groups;
    };
    const std::vector<Case> cases = {
        {"same name shares",
         File(1, 96, {named("Piano", note0), named("Piano", note0)}),
         {"Piano"}},
        {"different names",
         File(1, 96, {named("Piano", note0), named("Organ", note0)}),
         {"Piano", "Organ"}},
        {"no names", File(1, 96, {note0, note0}), {"Track", "Track"}},
        {"instrument name", File(1, 96, {Cat({TextMeta(4, "Harp"), note0})}), {"Harp"}},
        {"format 0 per channel", File(0, 96, {Cat({note0, note9, note0})}), {"Track", "Track"}},
        {"format 1 channels in one chunk",
         File(1, 96, {Cat({note0, note9, note0})}),
         {"Track", "Track"}},
        {"unnamed chunk switching channels",
         File(1, 96, {Cat({note0, note9}), note0}),
         {"Track", "Track", "Track"}},
        {"instrument name after the notes renames",
         File(1, 96, {Cat({note0, TextMeta(4, "Viola")})}),
         {"Viola"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        PMIDIFileInfo info(Write(c.file).c_str());
        std::vector<std::string> names;
        for (int i = 0; i < info.CountTracks(); ++i)
            names.emplace_back(info.TrackAt(i)->name.String());
        EXPECT_EQ(names, c.groups);
    }

    // A note-off after another channel's note still finds its note.
    PMIDIFileInfo interleaved(Write(File(1, 96,
                                         {{0x00, 0x90, 60, 64, 0x00, 0x99, 36, 64, 0x10, 0x80, 60,
                                           0, 0x00, 0x89, 36, 0}}))
                                  .c_str());
    ASSERT_EQ(interleaved.CountTracks(), 2);
    EXPECT_EQ(Notes(interleaved.TrackAt(0)), (std::vector<NoteTuple>{{0, 16, 60, 64}}));
    EXPECT_EQ(Notes(interleaved.TrackAt(1)), (std::vector<NoteTuple>{{0, 16, 36, 64}}));

    PMIDIFileInfo shared(Write(cases[0].file).c_str());
    ASSERT_EQ(shared.CountTracks(), 1);
    EXPECT_EQ(shared.TrackAt(0)->notes.CountItems(), 2);

    PMIDIFileInfo drums(Write(cases[4].file).c_str());
    drums.PreAnalyze();
    ASSERT_EQ(drums.CountTracks(), 2);
    EXPECT_EQ(drums.TrackAt(0)->notes.CountItems(), 2);
    EXPECT_EQ(drums.TrackAt(1)->channel, 9);
    EXPECT_EQ(drums.TrackAt(1)->kind_text, "Percussion");
}

TEST_F(PMIDIFileInfoTest, FirstProgramStaysAndLaterOnesWarnOnce)
{
    const Bytes events = {0x00, 0xC0, 0, 0x00, 0xC0, 5, 0x00, 0xC0, 7,
                          0x00, 0xC0, 0, 0x00, 0xC1, 3, 0x00, 0xC1, 3};
    PMIDIFileInfo info(Write(File(0, 96, {events})).c_str());
    ASSERT_EQ(info.CountTracks(), 2);
    EXPECT_EQ(info.TrackAt(0)->program, 0);
    EXPECT_EQ(info.TrackAt(0)->multiple_programs, 1);
    EXPECT_EQ(info.TrackAt(1)->program, 3);
    EXPECT_EQ(info.TrackAt(1)->multiple_programs, 0);
    EXPECT_EQ(info.messages, "Multiple program changes in channel #0!\n");
}

TEST_F(PMIDIFileInfoTest, PreAnalysisKinds)
{
    // Quarter notes at division 96; overlaps beyond 72 ticks count.
    auto line = [](std::initializer_list<std::pair<int, int>> startAndLength, int status = 0x90)
    {
        PMIDITrackInfo group;
        group.channel = static_cast<uint8_t>(status & 0x0F);
        int note = 60;
        for (auto [start, length] : startAndLength)
        {
            group.OpenNote(start, note, 100);
            if (length >= 0)
                group.CloseNote(start + length, note, 1);
            ++note;
        }
        group.PreAnalyze(96);
        return group;
    };
    struct Case
    {
        const char* name;
        PMIDITrackInfo group;
        const char* kindText;
        int kind;
    };
    const std::vector<Case> cases = {
        {"monophonic", line({{0, 96}, {96, 96}, {192, 96}}), "Monophonic", 1},
        {"one overlapping pair", line({{0, 200}, {96, 96}, {192, 96}}), "Monophonic", 1},
        {"two overlapping pairs", line({{0, 200}, {96, 200}, {192, 96}}), "Polyphonic", 2},
        {"overlap of exactly 72", line({{0, 168}, {96, 168}, {192, 96}}), "Monophonic", 1},
        {"never closed", line({{0, -1}, {96, -1}}), "Probably percussion", 5},
        {"channel 9", line({{0, -1}, {96, -1}}, 0x99), "Percussion", 5},
        {"empty", line({}), "Empty", 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.group.kind_text, c.kindText);
        EXPECT_EQ(c.group.kind, c.kind);
    }
    const PMIDITrackInfo& mono = cases[0].group;
    EXPECT_EQ(mono.lowest_note, 60);
    EXPECT_EQ(mono.highest_note, 62);
    EXPECT_EQ(mono.distinct_notes, 3);
    EXPECT_FLOAT_EQ(mono.average_length, 1.0f);
    EXPECT_FLOAT_EQ(mono.onset_density, 1.0f);
    EXPECT_EQ(mono.start_position, 0);
    EXPECT_EQ(mono.end_position, 768);

    // Start floored and end raised to a beat: 1.5 to 2.25 quarters.
    PMIDITrackInfo offBeat = line({{144, 72}});
    EXPECT_EQ(offBeat.start_position, 256);
    EXPECT_EQ(offBeat.end_position, 768);
}

TEST_F(PMIDIFileInfoTest, FileSpanAndLengthAfterPreAnalysis)
{
    // The latest end is not the last note-on's end.
    const Bytes a = {0x00, 0x90, 60, 64, 0x00, 0x90, 62, 64, 0x83,
                     0x00, 0x80, 62, 0,  0x60, 0x80, 60, 0};       // 60: 0..480, 62: 0..384
    const Bytes b = {0x81, 0x40, 0x91, 50, 64, 0x60, 0x81, 50, 0}; // 192..288
    PMIDIFileInfo info(Write(File(1, 96, {a, b})).c_str());
    info.PreAnalyze();
    EXPECT_EQ(info.end_time, 480);
    ASSERT_EQ(info.CountTracks(), 2);
    EXPECT_EQ(info.TrackAt(0)->end_position, 1024); // last note-on (62) ends at 384
    EXPECT_EQ(info.start_position, 0);
    EXPECT_EQ(info.end_position, 1024);
    EXPECT_EQ(info.TrackAt(1)->start_position, 512);
}

TEST_F(PMIDIFileInfoTest, TempoSignatureAndMarkers)
{
    Bytes marker = TextMeta(6, "Verse");
    marker[0] = 0x60;                                                     // at tick 96
    const Bytes events = Cat({{0x00, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40}, // 60 BPM
                              {0x00, 0xFF, 0x51, 0x03, 0x00, 0x00, 0x00}, // 0: ignored
                              {0x00, 0xFF, 0x58, 0x04, 6, 3, 24, 8},      // 6/8
                              {0x00, 0xFF, 0x58, 0x04, 5, 9, 24, 8},      // 2^9: ignored
                              marker});
    PMIDIFileInfo info(Write(File(0, 96, {events})).c_str());
    EXPECT_TRUE(info.IsValid());
    EXPECT_FLOAT_EQ(info.tempo, 60.0f);
    EXPECT_EQ(info.numerator, 6);
    EXPECT_EQ(info.denominator, 8);
    ASSERT_EQ(info.markers.CountItems(), 1);
    EXPECT_EQ(info.markers.ItemAt(0).time, 96);
    EXPECT_EQ(info.markers.ItemAt(0).text, "Verse");

    PMIDIFileInfo plain(Write(File(0, 96, {{0x00, 0x90, 60, 1}})).c_str());
    EXPECT_FLOAT_EQ(plain.tempo, 120.0f);
    EXPECT_EQ(plain.numerator, 4);
    EXPECT_EQ(plain.denominator, 4);
}

// What the learning of the melody model relies on: the copy keeps every
// group, note and open note apart from the original.
TEST_F(PMIDIFileInfoTest, CopyIsDeep)
{
    const Bytes events = {0x00, 0x90, 60, 64, 0x10, 0x80, 60, 0, 0x00, 0x90, 62, 64};
    PMIDIFileInfo info(Write(File(0, 96, {Cat({TextMeta(6, "M"), events})})).c_str());
    info.PreAnalyze();
    PMIDIFileInfo copy(info);
    ASSERT_EQ(copy.CountTracks(), 1);
    EXPECT_NE(copy.TrackAt(0), info.TrackAt(0));
    EXPECT_EQ(Notes(copy.TrackAt(0)), Notes(info.TrackAt(0)));
    EXPECT_EQ(copy.end_time, info.end_time);
    EXPECT_EQ(copy.division, 96);
    EXPECT_EQ(copy.markers.CountItems(), 1);

    copy.current_track = 0;
    Mf_currtime = 0;
    EXPECT_EQ(copy.AddNoteOff(0, 62, 0), -16); // the copy's open 62 closes
    EXPECT_EQ(copy.TrackAt(0)->notes.ItemAt(1).length, 1);
    EXPECT_EQ(info.TrackAt(0)->notes.ItemAt(1).length, 0);
    EXPECT_EQ(info.TrackAt(0)->CountOpenNotes(62), 1);
}

TEST_F(PMIDIFileInfoTest, SetToAddsResetsAndKeepsOnFailure)
{
    const std::string path = Write(File(0, 96, {{0x00, 0x90, 60, 64, 0x10, 0x80, 60, 0}}));
    PMIDIFileInfo info(path.c_str());
    info.SetTo(path.c_str()); // adds to the first read: unnamed, so a group of its own
    ASSERT_EQ(info.CountTracks(), 2);
    EXPECT_EQ(Notes(info.TrackAt(1)), Notes(info.TrackAt(0)));

    for (const std::string& bad : {dir / "missing.mid", Write({}, "empty.mid"), dir.Path()})
    {
        SCOPED_TRACE(bad);
        info.SetTo(bad.c_str());
        EXPECT_TRUE(info.IsValid());
        EXPECT_EQ(info.CountTracks(), 2);
        EXPECT_EQ(info.messages, "");
    }

    info.SetTo(nullptr);
    EXPECT_EQ(info.CountTracks(), 0);
    EXPECT_FLOAT_EQ(info.tempo, 120.0f);

    PMIDIFileInfo none(nullptr);
    EXPECT_FALSE(none.IsValid());
    EXPECT_EQ(none.CountTracks(), 0);
}

// Files that cannot be read leave an invalid object with no group, marker
// or header value: only messages tell what happened.
TEST_F(PMIDIFileInfoTest, UnreadableFilesBuildNothing)
{
    const Bytes notes = Cat({TextMeta(6, "M"), {0x00, 0x90, 60, 64, 0x10, 0x80, 60, 0}});
    const Bytes good = File(0, 96, {notes});
    Bytes corruptHeader = good;
    corruptHeader[7] = 0xFF;
    struct Case
    {
        const char* name;
        Bytes data;
        const char* messages;
    };
    const std::vector<Case> cases = {
        {"no header", Chunk("MTrk", notes), ""},
        {"text", {'h', 'e', 'l', 'l', 'o'}, ""},
        {"zero ticks per quarter", File(0, 0, {notes}), ""},
        {"header length past the data", corruptHeader, "corrupted MIDI file?"},
        {"cut inside the header", Bytes(good.begin(), good.begin() + 12),
         "premature EOFcorrupted MIDI file?"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        PMIDIFileInfo info(Write(c.data).c_str());
        EXPECT_FALSE(info.IsValid());
        EXPECT_EQ(info.CountTracks(), 0);
        EXPECT_EQ(info.markers.CountItems(), 0);
        EXPECT_EQ(info.division, 0);
        info.PreAnalyze(); // refused on an invalid object
        EXPECT_EQ(info.end_time, 0);
        EXPECT_EQ(info.messages, c.messages);
    }
}

TEST_F(PMIDIFileInfoTest, DamagedButReadableFiles)
{
    // 65,535 tracks declared, one present.
    PMIDIFileInfo many(
        Write(Cat({Header(1, 0xFFFF, 96), Chunk("MTrk", {0x00, 0x90, 60, 1})})).c_str());
    EXPECT_TRUE(many.IsValid());
    EXPECT_EQ(many.header_tracks, 0xFF);
    EXPECT_EQ(many.CountTracks(), 1);

    // A note of nine of the largest deltas (2^31 ticks and more): its length
    // is held to the 32-bit range, the file's length too. Empty channel
    // prefixes carry the deltas.
    const Bytes largest = {0xFF, 0xFF, 0xFF, 0x7F};
    const Bytes prefix = {0xFF, 0x20, 0x01, 0x00};
    Bytes longBody = {0x00, 0x90, 60, 1};
    for (int i = 0; i < 9; ++i)
        longBody = Cat({longBody, largest, i < 8 ? prefix : Bytes{0x80, 60, 0}});
    PMIDIFileInfo longNote(Write(File(0, 96, {longBody})).c_str());
    ASSERT_EQ(longNote.CountTracks(), 1);
    EXPECT_EQ(longNote.TrackAt(0)->notes.ItemAt(0).length, INT32_MAX);
    longNote.PreAnalyze();
    EXPECT_EQ(longNote.end_time, INT32_MAX);
    EXPECT_GT(longNote.end_position, 0);

    // Deltas that add up past 32 bits: the time is kept whole, and the
    // analysis holds what it derives from it.
    Bytes farBody;
    for (int i = 0; i < 20; ++i)
        farBody = Cat({farBody, largest, prefix});
    farBody = Cat({farBody, {0x00, 0x90, 60, 1, 0x01, 0x80, 60, 0}});
    PMIDIFileInfo late(Write(File(0, 96, {farBody})).c_str());
    ASSERT_EQ(late.CountTracks(), 1);
    late.PreAnalyze();
    EXPECT_EQ(late.TrackAt(0)->notes.ItemAt(0).time, INT64_C(20) * 0x0FFFFFFF);
    EXPECT_EQ(late.TrackAt(0)->notes.ItemAt(0).length, 1);
    EXPECT_EQ(late.end_time, INT32_MAX);
    EXPECT_EQ(late.TrackAt(0)->start_position, late.TrackAt(0)->end_position - 256);

    // A delta longer than the format's four bytes (what fuzzing found: an
    // eleven-byte one) is a damaged file: the read ends there, the notes
    // before stay, and it says so.
    PMIDIFileInfo overlong(
        cantivo_test::DataPath(
            "BaseClasses/MIDIFiles/data/outside-bytes/ub-StructuredImport-79-overlong-delta.mid")
            .c_str());
    EXPECT_TRUE(overlong.IsValid());
    ASSERT_EQ(overlong.CountTracks(), 1);
    ASSERT_EQ(overlong.TrackAt(0)->notes.CountItems(), 1);
    EXPECT_EQ(overlong.TrackAt(0)->notes.ItemAt(0).note, 60);
    EXPECT_EQ(overlong.messages, "corrupted MIDI file?");

    // A track that breaks off keeps the notes read before, and says so.
    Bytes cut = File(0, 96, {{0x00, 0x90, 60, 1, 0x10, 0x80, 60, 0, 0x00, 0x90, 62}});
    PMIDIFileInfo broken(Write(cut).c_str());
    EXPECT_TRUE(broken.IsValid());
    ASSERT_EQ(broken.CountTracks(), 1);
    EXPECT_EQ(broken.TrackAt(0)->notes.CountItems(), 1);
    EXPECT_EQ(broken.messages, "premature EOFcorrupted MIDI file?");

    // Unterminated notes at the end of a track keep length 0.
    PMIDIFileInfo open(Write(File(0, 96, {{0x00, 0x90, 60, 1, 0x00, 0x90, 64, 1}})).c_str());
    open.PreAnalyze();
    ASSERT_EQ(open.CountTracks(), 1);
    EXPECT_EQ(open.TrackAt(0)->kind_text, "Probably percussion");
    EXPECT_EQ(open.end_time, 0);
}

Bytes Flattened(const PMIDITrackInfo& group)
{
    PBuffer buffer;
    group.Flatten(buffer);
    return Bytes(buffer.Data(), buffer.Data() + buffer.Cursor());
}

TEST_F(PMIDIFileInfoTest, TrackRecordBytesAndMalformedLadder)
{
    PMIDITrackInfo group;
    group.channel = 9;
    group.program = 5;
    group.name = "Kit";
    group.OpenNote(10, 36, 100);
    group.CloseNote(20, 36, 1);
    const Bytes compact = {'t',  'D', 'I', 'M', // tag 'MIDt', little-endian
                           1,    0,   0,   0,   // version
                           9,    5,   0,        // channel, program, multiple programs
                           'K',  'i', 't', 0,   // name
                           1,                   // compact
                           1,    0,   0,   0,   // note count
                           10,   0,   0,   0,   // time (32 bits)
                           10,   0,   0,        // length (24 bits)
                           0x90, 36,  100};     // status, note, velocity
    EXPECT_EQ(Flattened(group), compact);

    struct Case
    {
        const char* name;
        Bytes bytes;
        int result;
    };
    Bytes version2 = compact;
    version2[4] = 2;
    Bytes tooMany = compact;
    tooMany[16] = 2;
    Bytes negativeTime = compact; // compact times are signed 32-bit values
    negativeTime[23] = 0x80;
    const std::vector<Case> cases = {
        {"empty", {}, -1},
        {"tag only", Bytes(compact.begin(), compact.begin() + 4), -1},
        {"other version", version2, -1},
        {"note count past the end", tooMany, -1},
        {"negative compact time", negativeTime, -1},
        {"cut inside the name", Bytes(compact.begin(), compact.begin() + 13), -1},
        {"cut in the note", Bytes(compact.begin(), compact.end() - 1), -1},
        {"well-formed", compact, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        PMIDITrackInfo read;
        read.name = "Old";
        PBuffer buffer(c.bytes.data(), static_cast<int>(c.bytes.size()));
        EXPECT_EQ(read.Unflatten(buffer), c.result);
        if (c.result == 0)
        {
            EXPECT_EQ(Notes(&read), Notes(&group));
            EXPECT_EQ(read.name, "Kit");
            EXPECT_EQ(read.channel, 9);
            EXPECT_EQ(Flattened(read), compact);
        }
        else
        {
            EXPECT_EQ(read.name, "Old");
            EXPECT_EQ(read.notes.CountItems(), 0);
            EXPECT_EQ(buffer.Cursor(), 0);
        }
    }

    // Times beyond 16 bits take the full form, 2^32 and more included: the
    // compact form would drop their upper bits.
    for (int64_t time : {INT64_C(70000), (INT64_C(1) << 32) + 5})
    {
        SCOPED_TRACE(time);
        PMIDITrackInfo far;
        far.OpenNote(time, 60, 1);
        EXPECT_FALSE(far.GetPossibleDataCompression());
        const Bytes bytes = Flattened(far);
        PBuffer buffer(bytes.data(), static_cast<int>(bytes.size()));
        PMIDITrackInfo read;
        ASSERT_EQ(read.Unflatten(buffer), 0);
        EXPECT_EQ(Notes(&read), Notes(&far));
    }
}

TEST_F(PMIDIFileInfoTest, FileRecordRoundTrip)
{
    const std::string path = dir / "export.mid";
    ASSERT_EQ(savemidi(path.c_str(), 1, 2, 100, ExportTrack, nullptr, nullptr, "Song", "", 6, 8, 0,
                       nullptr),
              0);
    PMIDIFileInfo info(path.c_str());
    info.PreAnalyze();
    PBuffer buffer;
    ASSERT_EQ(info.Flatten(buffer), 0);
    const Bytes bytes(buffer.Data(), buffer.Data() + buffer.Cursor());

    auto readInto = [](PMIDIFileInfo& target, const Bytes& b)
    {
        PBuffer in(b.data(), static_cast<int>(b.size()));
        return target.Unflatten(in);
    };
    PMIDIFileInfo read(nullptr);
    ASSERT_EQ(readInto(read, bytes), 0);
    EXPECT_TRUE(read.IsValid());
    EXPECT_FLOAT_EQ(read.tempo, 100.0f);
    EXPECT_EQ(read.numerator, 6);
    EXPECT_EQ(read.denominator, 8);
    EXPECT_EQ(read.header_tracks, 3);
    EXPECT_EQ(read.division, 96);
    EXPECT_EQ(read.end_time, 240);
    EXPECT_EQ(read.end_position, info.end_position);
    ASSERT_EQ(read.CountTracks(), 2);
    for (int i = 0; i < 2; ++i)
    {
        EXPECT_EQ(Notes(read.TrackAt(i)), Notes(info.TrackAt(i)));
        EXPECT_EQ(read.TrackAt(i)->name, info.TrackAt(i)->name);
    }

    // 32 bytes of fields: a record ending before its group count has none.
    PMIDIFileInfo noGroups(path.c_str());
    EXPECT_EQ(readInto(noGroups, Bytes(bytes.begin(), bytes.begin() + 32)), 0);
    EXPECT_EQ(noGroups.CountTracks(), 0);

    Bytes version2 = bytes;
    version2[4] = 2;
    for (const Bytes& bad : {Bytes(bytes.begin(), bytes.begin() + 30), version2,
                             Bytes(bytes.begin(), bytes.end() - 1)})
    {
        PMIDIFileInfo kept(path.c_str());
        EXPECT_EQ(readInto(kept, bad), -1);
        EXPECT_EQ(kept.CountTracks(), 2);
        EXPECT_EQ(kept.TrackAt(1)->notes.CountItems(), 4);
    }
}

// The records against a codec written from the field table with Python's
// struct (data/midi_records.py): the same fixture gives the same bytes, in
// compact form (times within 16 bits, a length just below 2^24) and in full
// form (a time of 2^32 + 5, which the compact form would cut to 5), and what
// we write decodes there field for field.
TEST_F(PMIDIFileInfoTest, RecordsMatchAStructCodec)
{
    PMIDIFileInfo info(nullptr);
    info.tempo = 132.5f;
    info.numerator = 6;
    info.denominator = 8;
    info.format = 1;
    info.header_tracks = 3;
    info.division = 480;
    info.end_time = 4300;
    info.start_position = 256;
    info.end_position = 2560;
    struct Group
    {
        int channel, program, multiple;
        const char* name;
        std::vector<PMIDINote> notes;
    };
    const std::vector<Group> groups = {
        {0, 40, 0, "Lead", {{0, 480, 0x90, 60, 100}, {65535, 0xFFFFFE, 0x90, 127, 1}}},
        {9, 0xFF, 1, "Kit", {{70000, 10, 0x90, 36, 90}, {(INT64_C(1) << 32) + 5, 3, 0x90, 38, 80}}},
        {2, 0, 0, "", {}},
    };
    for (const Group& g : groups)
    {
        auto* group = new PMIDITrackInfo();
        group->channel = static_cast<uint8_t>(g.channel);
        group->program = static_cast<uint8_t>(g.program);
        group->multiple_programs = static_cast<uint8_t>(g.multiple);
        group->name = g.name;
        for (const PMIDINote& n : g.notes)
            group->notes.AddItem(n);
        info.tracks.AddItem(group);
    }
    PBuffer buffer;
    ASSERT_EQ(info.Flatten(buffer), 0);
    const Bytes ours(buffer.Data(), buffer.Data() + buffer.Cursor());

    const std::string theirsPath = dir / "struct.bin";
    ProcessResult encoded = cantivo_test::RunPython("BaseClasses/MIDIFiles/data/midi_records.py",
                                                    {"encode", theirsPath});
    ASSERT_EQ(encoded.exitCode, 0) << encoded.output;
    const Bytes theirs = cantivo_test::ReadFileBytes(theirsPath);
    EXPECT_EQ(ours, theirs);

    // Their bytes read back into the same groups, the far time whole.
    PMIDIFileInfo read(nullptr);
    PBuffer in(theirs.data(), static_cast<int>(theirs.size()));
    ASSERT_EQ(read.Unflatten(in), 0);
    ASSERT_EQ(read.CountTracks(), 3);
    EXPECT_EQ(read.TrackAt(1)->notes.ItemAt(1).time, (INT64_C(1) << 32) + 5);
    EXPECT_EQ(read.TrackAt(0)->notes.ItemAt(1).length, 0xFFFFFE);
    EXPECT_EQ(read.TrackAt(1)->name, "Kit");
    EXPECT_EQ(read.TrackAt(1)->program, 0xFF);

    const std::string oursPath = dir / "ours.bin";
    ASSERT_TRUE(WriteFileBytes(oursPath, ours));
    ProcessResult decoded =
        cantivo_test::RunPython("BaseClasses/MIDIFiles/data/midi_records.py", {"decode", oursPath});
    ASSERT_EQ(decoded.exitCode, 0) << decoded.output;
    EXPECT_EQ(decoded.output,
              "file 132.500 6/8 format 1 tracks 3 division 480 end 4300 span 256-2560 groups 3\n"
              "group 0 40 0 Lead compact 1 notes 2\n"
              "note 0 480 144 60 100\n"
              "note 65535 16777214 144 127 1\n"
              "group 9 255 1 Kit compact 0 notes 2\n"
              "note 70000 10 144 36 90\n"
              "note 4294967301 3 144 38 80\n"
              "group 2 0 0  compact 1 notes 0\n");
}

// Several plug-in instances may learn from files and export songs at once:
// each read and each write holds the process-wide reader and writer for
// itself.
TEST_F(PMIDIFileInfoTest, ReadsAndWritesFromSeveralThreadsAtOnce)
{
    // Exports of one and of two tracks, written alone first as references.
    std::vector<Bytes> reference;
    for (int w = 0; w < 2; ++w)
    {
        const std::string path = dir / ("ref" + std::to_string(w) + ".mid");
        ASSERT_EQ(savemidi(path.c_str(), 1, w + 1, 100 + w, ExportTrack, nullptr, nullptr, "Song",
                           "", 4, 4, 0, nullptr),
                  0);
        reference.push_back(cantivo_test::ReadFileBytes(path));
        ASSERT_GT(reference.back().size(), 40u);
    }
    std::vector<int> badWrites(2, 0);
    std::vector<std::thread> writers;
    for (int w = 0; w < 2; ++w)
    {
        writers.emplace_back(
            [&, w]
            {
                const std::string path = dir / ("w" + std::to_string(w) + ".mid");
                for (int round = 0; round < 30; ++round)
                {
                    if (savemidi(path.c_str(), 1, w + 1, 100 + w, ExportTrack, nullptr, nullptr,
                                 "Song", "", 4, 4, 0, nullptr) != 0 ||
                        cantivo_test::ReadFileBytes(path) != reference[w])
                        ++badWrites[w];
                }
            });
    }

    std::vector<std::string> paths;
    for (int t = 0; t < 4; ++t)
    {
        Bytes events;
        for (int i = 0; i < 200 * (t + 1); ++i)
            events.insert(events.end(), {0x00, 0x90, static_cast<unsigned char>(40 + t), 64, 0x08,
                                         0x80, static_cast<unsigned char>(40 + t), 0});
        paths.push_back(Write(File(0, 96, {events}), ("t" + std::to_string(t) + ".mid").c_str()));
    }
    std::vector<int> wrong(4, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
    {
        threads.emplace_back(
            [&, t]
            {
                for (int round = 0; round < 20; ++round)
                {
                    PMIDIFileInfo info(paths[t].c_str());
                    const PMIDITrackInfo* group = info.TrackAt(0);
                    if (info.CountTracks() != 1 || group->notes.CountItems() != 200 * (t + 1) ||
                        group->notes.ItemAt(0).note != 40 + t || info.messages.Length() != 0)
                        ++wrong[t];
                }
            });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (std::thread& thread : writers)
        thread.join();
    EXPECT_EQ(wrong, std::vector<int>(4, 0));
    EXPECT_EQ(badWrites, std::vector<int>(2, 0));
}

// Hostile files: each reads to an end with the values the class keeps
// within their ranges.
TEST_F(PMIDIFileInfoTest, HostileFiles)
{
    const Bytes note = {0x00, 0x90, 60, 90, 0x60, 0x80, 60, 0};
    struct Case
    {
        const char* name;
        Bytes bytes;
        bool valid;
        int groups;
        float tempo;
        int numerator, denominator;
        const char* messages;
    };
    Bytes manyTracks = Header(1, 10000, 96);
    for (int i = 0; i < 10000; ++i)
    {
        const Bytes empty = Chunk("MTrk", {});
        manyTracks.insert(manyTracks.end(), empty.begin(), empty.end());
    }
    Bytes hugeChunk = Cat({Header(0, 1, 96), {'M', 'T', 'r', 'k', 0x40, 0, 0, 0}, note});
    // The longest length the format has, and one of more bytes than it allows.
    const Bytes hugeSysex = Cat({note, {0x00, 0xF0, 0xFF, 0xFF, 0xFF, 0x7F, 0x43}});
    const Bytes overlongSysex =
        Cat({note, {0x00, 0xF0, 0x81, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00}});
    Bytes longText = {0x00, 0xFF, 0x01, 0xC0, 0x80, 0x00}; // 1 MB
    longText.resize(longText.size() + (1 << 20), 'a');
    longText.insert(longText.end(), note.begin(), note.end());
    const std::vector<Case> cases = {
        {"10,000 empty tracks", manyTracks, true, 0, 120, 4, 4, ""},
        {"a chunk claiming 1 GB", hugeChunk, true, 0, 120, 4, 4, "corrupted MIDI file?"},
        {"a sysex claiming 2^28 - 1 bytes", File(0, 96, {hugeSysex}), true, 1, 120, 4, 4,
         "premature EOFcorrupted MIDI file?"},
        {"a sysex length of nine bytes", File(0, 96, {overlongSysex}), true, 1, 120, 4, 4,
         "corrupted MIDI file?"},
        {"division 0", File(0, 0, {note}), false, 0, 120, 4, 4, ""},
        {"tempo 0 is ignored", File(0, 96, {Cat({{0x00, 0xFF, 0x51, 0x03, 0, 0, 0}, note})}), true,
         1, 120, 4, 4, ""},
        {"tempo 0xFFFFFF", File(0, 96, {Cat({{0x00, 0xFF, 0x51, 0x03, 0xFF, 0xFF, 0xFF}, note})}),
         true, 1, 60000000.0f / 0xFFFFFF, 4, 4, ""},
        {"time signature 0/0 and a denominator power of 255",
         File(0, 96,
              {Cat({{0x00, 0xFF, 0x58, 0x04, 0, 0, 24, 8},
                    {0x00, 0xFF, 0x58, 0x04, 3, 255, 24, 8},
                    note})}),
         true, 1, 120, 0, 1, ""},
        {"key signatures of +-100",
         File(0, 96,
              {Cat({{0x00, 0xFF, 0x59, 0x02, 100, 0, 0x00, 0xFF, 0x59, 0x02, 0x9C, 1}, note})}),
         true, 1, 120, 4, 4, ""},
        {"a 1 MB text", File(0, 96, {longText}), true, 1, 120, 4, 4, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        PMIDIFileInfo info(Write(c.bytes).c_str());
        EXPECT_EQ(info.IsValid(), c.valid);
        EXPECT_EQ(info.CountTracks(), c.groups);
        EXPECT_FLOAT_EQ(info.tempo, c.tempo);
        EXPECT_EQ(info.numerator, c.numerator);
        EXPECT_EQ(info.denominator, c.denominator);
        EXPECT_EQ(info.messages, c.messages);
        if (info.IsValid())
            info.PreAnalyze();
    }
}

// Every cut and many flipped bytes of a file with all that the class keeps.
TEST_F(PMIDIFileInfoTest, CutAndFlippedFilesAreReadSafely)
{
    const Bytes body = Cat({TextMeta(3, "Lead"),
                            TextMeta(4, "Flute"),
                            TextMeta(6, "A"),
                            {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20},
                            {0x00, 0xFF, 0x58, 0x04, 3, 2, 24, 8},
                            {0x00, 0xC0, 5,    0x00, 0x90, 60, 64,   0x60, 62, 64, 0x00,
                             60,   0,    0x60, 0x80, 62,   0,  0x00, 0x99, 36, 100}});
    const Bytes file = File(1, 480, {body, body});
    const std::string path = dir / "fuzz.mid";
    for (size_t cut = 1; cut <= file.size(); ++cut)
    {
        ASSERT_TRUE(
            WriteFileBytes(path, Bytes(file.begin(), file.begin() + static_cast<long>(cut))));
        PMIDIFileInfo info(path.c_str());
        if (info.IsValid())
            info.PreAnalyze();
        EXPECT_EQ(info.IsValid(), cut >= 14) << cut;
    }
    for (size_t at = 0; at < file.size(); ++at)
    {
        for (unsigned char value : {0x00, 0x80, 0xFF})
        {
            Bytes flipped = file;
            flipped[at] = value;
            ASSERT_TRUE(WriteFileBytes(path, flipped));
            PMIDIFileInfo info(path.c_str());
            if (info.IsValid())
                info.PreAnalyze();
            for (int i = 0; i < info.CountTracks(); ++i)
            {
                for (const PMIDINote& n : info.TrackAt(i)->notes)
                    ASSERT_TRUE(n.note < 128 && n.length >= 0 && n.time >= 0) << at;
            }
        }
    }
}

} // namespace
