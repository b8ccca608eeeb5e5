#pragma once
// ABC tunes written by the tests, turned into Standard MIDI Files by
// abc2midi in a temporary folder and read back with the file analysis.
#include "PMIDIFileInfo.h"
#include "TestSupport.h"
#include "midifile.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

namespace abc_test
{

// (start, length, pitch) in ticks of 256 to the quarter note.
using TuneNote = std::tuple<int, int, short>;

// Writes the tune into dir and converts it; the path of the file made.
inline std::string ConvertTune(const cantivo_test::TempDir& dir, const char* tune,
                               const std::string& name = "tune")
{
    const std::string abc = dir / (name + ".abc");
    const std::string mid = dir / (name + ".mid");
    const std::string text(tune);
    EXPECT_TRUE(cantivo_test::WriteFileBytes(abc, {text.begin(), text.end()}));
    const auto made = cantivo_test::RunProgram("abc2midi", {abc, "-o", mid});
    EXPECT_EQ(0, made.exitCode) << made.output;
    return mid;
}

// Every note of every group of the tune's file, group by group.
inline std::vector<TuneNote> TuneNotes(const char* tune)
{
    cantivo_test::TempDir dir;
    const std::string mid = ConvertTune(dir, tune);
    PMIDIFileInfo info(mid.c_str());
    // The reader's error route is shared with the writer: give it back.
    Mf_error = nullptr;
    EXPECT_TRUE(info.IsValid()) << info.messages.String();
    std::vector<TuneNote> notes;
    for (int g = 0; g < info.CountTracks(); g++)
    {
        for (const PMIDINote& n : info.TrackAt(g)->notes)
        {
            const int64_t start = n.time * 256 / info.division;
            const int64_t end = (n.time + n.length) * 256 / info.division;
            notes.emplace_back(static_cast<int>(start), static_cast<int>(end - start), n.note);
        }
    }
    return notes;
}

} // namespace abc_test
