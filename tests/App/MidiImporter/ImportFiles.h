#pragma once
// Hand-made Standard MIDI Files for the import tests: track chunks from
// event bytes, and loading them into an import context from a temporary
// folder.
#include "MidiImportContext.h"
#include "SMFBytes.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace import_test
{

using smf_test::Bytes;

// A track chunk from event bytes; End of Track is appended.
inline Bytes Trk(Bytes events)
{
    events.insert(events.end(), {0x00, 0xFF, 0x2F, 0x00});
    return smf_test::Chunk("MTrk", events);
}

// Appends a channel event after a delta.
inline void Event(Bytes& out, uint32_t delta, std::initializer_list<unsigned char> bytes)
{
    smf_test::AppendDelta(out, delta);
    out.insert(out.end(), bytes);
}

// Appends a note (on at `delta`, off `length` ticks later) on a channel.
inline void Note(Bytes& out, uint32_t delta, uint32_t length, int channel, int note,
                 int velocity = 100)
{
    Event(out, delta,
          {static_cast<unsigned char>(0x90 | channel), static_cast<unsigned char>(note),
           static_cast<unsigned char>(velocity)});
    Event(out, length,
          {static_cast<unsigned char>(0x80 | channel), static_cast<unsigned char>(note), 0});
}

struct Loaded
{
    PString result;
    PString warnings;
};

// Writes the bytes into dir as name and loads them.
inline Loaded Load(MidiImportContext& context, const cantivo_test::TempDir& dir,
                   const Bytes& bytes, const std::string& name = "in.mid")
{
    const std::string file = dir / name;
    EXPECT_TRUE(cantivo_test::WriteFileBytes(file, bytes));
    Loaded out;
    out.result = context.LoadMIDIFile(file.c_str(), out.warnings);
    return out;
}

} // namespace import_test
