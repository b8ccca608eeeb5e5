// Pinned results of the note operations that keep work memory between calls
// (MIDI Echo, Add Chord Notes, the batch inserts and the rhythm pass's split
// step) on lists of a few hundred notes, each run twice and mixed with runs
// on other sizes: a result must not depend on what an
// earlier call left behind. Stored songs regenerate from seeds, so these
// results may never change.
#include "MIDIEcho.h"
#include "NewRhythmProcessing.h"
#include "NoteListSupport.h"
#include "PitchQuantizeFixtures.h"
#include "PitchVariations.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace
{
// A varied list with rendered pitches on every note and a velocity curve on
// every seventh, which the copies and moves of a batch must carry along.
PhraseNoteList Notes(uint32_t seed, int count, int grid)
{
    // The seed, count and grid fix the list, so equal arguments give an equal list and the digests
    // can be pinned.
    PhraseNoteList list = cantivo_test::VariedPhrase(seed, count, grid);
    for (int i = 0; i < list.CountEvents(); i++)
    {
        PhraseNoteEvent& note = list.EventAt(i);
        // Pitches the generator already set are kept; a missing one is filled in from the index
        // and stays within 48 to 71. Note 5 would get 48 + 25 % 24 = 49.
        if (note.renderedNote <= 0)
            note.renderedNote = static_cast<short>(48 + (i * 5) % 24);
        // Indexes 3, 10, 17 and so on get a curve, which makes 21 notes in a list of 150.
        if (i % 7 == 3)
            note.GenerateNoteOnVelocityCurve(CCEditingTool(0));
    }
    return list;
}

// The count sets the list's size and also feeds its seed, so changing it changes the whole input
// and needs a new digest.
struct Case
{
    const char* name;
    int count;
    uint64_t digest;
};

// Runs every case, then every case again in reverse order, and expects the
// same digest both times.
void ExpectDigests(const std::vector<Case>& cases, const std::function<uint64_t(const Case&)>& run)
{
    // The second pass is compared with what the first pass really gave, not with the pinned value.
    // A wrong pin then fails once, while a failure marked "again" means that earlier calls
    // influenced the result.
    std::vector<uint64_t> first;
    for (const Case& k : cases)
    {
        const uint64_t digest = run(k);
        first.push_back(digest);
        EXPECT_EQ(digest, k.digest) << k.name << " " << k.count << std::hex << " 0x" << digest;
    }
    // The unsigned index is tested before it is decremented, so the body sees size - 1 down to 0.
    // Turning the order round gives most cases a different predecessor, and the last case runs
    // twice in a row.
    for (size_t i = cases.size(); i-- > 0;)
        EXPECT_EQ(run(cases[i]), first[i]) << cases[i].name << " " << cases[i].count << " again";
}
} // namespace

TEST(NoteOperationsGolden, MIDIEchoAndAddChordNotes)
{
    const std::vector<Case> cases = {
        {"echo16", 150, 0x663bd5a2b35f9451ull},  {"echo16", 600, 0x4d5994fa9ba914d8ull},
        {"echo4", 300, 0x766d317382841cbfull},   {"chord12", 150, 0x4fd190e730580cc6ull},
        {"chord12", 600, 0xe89728bdacee4d48ull}, {"chord2", 300, 0x294f7dd13e9d4abfull},
    };
    ExpectDigests(cases,
                  [](const Case& k)
                  {
                      // The names are read by position: the first letter picks the operation and
                      // one digit the amount. "echo16" has '1' at index 4 and gives 16, "chord2"
                      // has '2' at index 5 and gives 2. A new name must keep these places.
                      const bool echo = k.name[0] == 'e';
                      const int amount =
                          echo ? (k.name[4] == '1' ? 16 : 4) : (k.name[5] == '1' ? 12 : 2);
                      auto c = std::make_unique<PhraseController>();
                      if (echo)
                      {
                          InitMIDIEcho(c.get());
                          // Row 2 is the repetition count and row 4 the swing; delay and decay
                          // keep their set-up values.
                          c->SetValue(2, static_cast<float>(amount));
                          c->SetValue(4, 30.0f);
                      }
                      else
                      {
                          InitAddIntervalChordController(c.get());
                          c->SetValue(0, 0.0f);
                          c->SetValue(1, static_cast<float>(amount));
                      }
                      // Each row gets the same fixed generator state, so that a draw from any of
                      // them repeats from run to run.
                      for (int i = 0; i < c->CountRows(); i++)
                          c->rows.ItemAt(i).rnd = rnd_context{0x1234u, 0x5678u};
                      auto instance = std::make_unique<PhraseInstance>(nullptr);
                      // The count is also the seed, so "echo16" and "chord12" with 150 notes start
                      // from the same list.
                      instance->renderedNotes = Notes(static_cast<uint32_t>(k.count), k.count, 32);
                      instance->SetLength(instance->renderedNotes.phraseLength);
                      controller_parameters bag;
                      bag.SetupAsDefault();
                      pitch_quantize_test::RunOn(c.get(), instance.get(), &bag);
                      return cantivo_test::NotesDigest(instance->renderedNotes);
                  });
}

TEST(NoteOperationsGolden, BatchInserts)
{
    const std::vector<Case> cases = {
        {"events", 200, 0x5597051c9ffc8d3full},  {"events", 800, 0xd0a83a36bb1391bull},
        {"repeats", 200, 0xaeb143cffe2b4a38ull}, {"repeats", 800, 0x5464516fe8eef362ull},
        {"events", 50, 0xed360b7023568a55ull},
    };
    ExpectDigests(cases,
                  [](const Case& k)
                  {
                      PhraseNoteList list = Notes(7u + static_cast<uint32_t>(k.count), k.count, 32);
                      // Unsigned arithmetic wraps at 32 bits by definition, so the sequence is the
                      // same on each platform.
                      uint32_t state = static_cast<uint32_t>(k.count) * 2654435761u;
                      // Returns 0 to range - 1; the range must not be 0. The low eight bits are
                      // shifted out because they repeat after short periods in a generator of this
                      // form.
                      auto next = [&state](uint32_t range)
                      {
                          state = state * 1664525u + 1013904223u;
                          return static_cast<int>((state >> 8) % range);
                      };
                      const int minimum = 8;
                      if (k.name[0] == 'e')
                      {
                          // Three times as many notes as the list holds, from another seed and on
                          // grid 16 instead of 32, so that many fall between or on top of existing
                          // ones.
                          const PhraseNoteList added =
                              Notes(99u + static_cast<uint32_t>(k.count), 3 * k.count, 16);
                          list.InsertEventsSpecial(added.events.Items(), added.CountEvents(),
                                                   minimum);
                      }
                      else
                      {
                          // Four repeats per note on average, in random note order, so the batch
                          // is neither sorted nor limited to one repeat per note.
                          std::vector<NoteRepeat> repeats;
                          for (int i = 0; i < 4 * k.count; i++)
                          {
                              // The order of the draws is part of the pinned input. Each statement
                              // draws at most once, which keeps that order independent of how an
                              // expression is evaluated.
                              const int note = next(static_cast<uint32_t>(k.count));
                              NoteRepeat r{};
                              r.note = note;
                              // The repeat starts 8 to 320 ticks after its note, in steps of 8.
                              r.start = list.EventAt(note).start + 8 * (1 + next(40));
                              r.length = 4 + next(200);
                              r.expression = 0.5f + static_cast<float>(next(100)) / 100.0f;
                              repeats.push_back(r);
                          }
                          // The note indexes were drawn against the list before any insert, so the
                          // whole batch has to go in with one call.
                          list.InsertRepeatsSpecial(repeats.data(),
                                                    static_cast<int>(repeats.size()), minimum);
                      }
                      return cantivo_test::NotesDigest(list);
                  });
}

TEST(NoteOperationsGolden, SplitStep)
{
    const std::vector<Case> cases = {
        {"longest", 200, 0x867eaa8112b75bf4ull}, {"longest", 800, 0x4e595dbf8067ffc9ull},
        {"random", 200, 0x1d0bc7309d4abcaeull},  {"random", 800, 0x76564ce8d7b65239ull},
        {"random", 60, 0xef2122e6dfbf9190ull},
    };
    ExpectDigests(cases,
                  [](const Case& k)
                  {
                      // The seed is three times the count, so 200 and 800 notes use seeds 600 and
                      // 2400.
                      PhraseNoteList list = Notes(3u * static_cast<uint32_t>(k.count), k.count, 64);
                      NewRhythmProcessing s;
                      s.note_split_number_of_notes_percent = 0.4f;
                      s.note_split_division_option = 32;
                      // The first letter picks the mode: "longest" runs mode 0 and "random" mode
                      // 1.
                      s.note_split_mode = k.name[0] == 'l' ? 0 : 1;
                      // The processing object is built anew for each run, so the split starts from
                      // this same state in both passes.
                      s.note_split_number_of_notes_rnd = rnd_context{0x9E3779B9u, 0x7F4A7C15u};
                      s.NoteSplit(list);
                      return cantivo_test::NotesDigest(list);
                  });
}
