// The drag state: one load per file, the plain and analysed songs kept and
// handed out again, a new file replacing everything, failed loads and reset.
#include "MIDIDragState.h"

#include "ImportFiles.h"
#include "Song.h"
#include "Track.h"

#include <gtest/gtest.h>

#include <string>

using namespace import_test;
using smf_test::Cat;
using smf_test::Header;

namespace
{
// Both notes are on one channel of one chunk, so they form a single group and the song made from
// them has one track.
Bytes TwoNotes(int pitch)
{
    Bytes events;
    Note(events, 0, 96, 0, pitch);
    Note(events, 0, 96, 0, pitch + 4);
    return Cat({Header(0, 1, 96), Trk(events)});
}

std::string Write(const cantivo_test::TempDir& dir, const std::string& name, const Bytes& bytes)
{
    const std::string file = dir / name;
    EXPECT_TRUE(cantivo_test::WriteFileBytes(file, bytes));
    return file;
}

// The process-wide instance, emptied before and after each test.
class DragState : public ::testing::Test
{
protected:
    // The instance outlives each test, so it is cleared on both sides: a test neither inherits
    // songs from an earlier one nor leaves its own behind.
    void SetUp() override { Clear(); }
    void TearDown() override { Clear(); }

    // The order counts: the first reset drops the context, and only without one does the null-path
    // request delete the songs instead of returning one. The last reset makes sure that no context
    // remains. Being static, the method fetches the instance itself.
    static void Clear()
    {
        MIDIDragState* state = MIDIDragState::GetInstance();
        state->ResetMIDIDragContext();
        // A null-path request without a context deletes the kept songs.
        EXPECT_EQ(nullptr, state->GetCurrentMIDIDragSong(nullptr, false));
        state->ResetMIDIDragContext();
    }

    cantivo_test::TempDir dir;
    MIDIDragState* state = MIDIDragState::GetInstance();
};
} // namespace

TEST_F(DragState, OneLoadPerFileAndTheSameSongsBack)
{
    EXPECT_EQ(state, MIDIDragState::GetInstance());
    EXPECT_FALSE(state->drop_flag);
    EXPECT_STREQ("", state->GetCurrentMIDIDragFile().String());

    const std::string path = Write(dir, "a.mid", TwoNotes(60));
    Song* plain = state->GetCurrentMIDIDragSong(path.c_str(), false);
    ASSERT_NE(nullptr, plain);
    // Kept to notice a reload: as long as the pointer stays the same, the later requests were
    // served from this context.
    MidiImportContext* context = state->context;
    EXPECT_STREQ("MIDI Drop Context", context->Name().String());
    EXPECT_EQ(path, state->GetCurrentMIDIDragFile().String());
    ASSERT_EQ(1, plain->CountTracks());

    // The same path and a null path both mean the file already loaded, so the very same song comes
    // back. The songs stay with the state; the test never deletes them.
    EXPECT_EQ(plain, state->GetCurrentMIDIDragSong(path.c_str(), false));
    EXPECT_EQ(plain, state->GetCurrentMIDIDragSong(nullptr, false));
    EXPECT_EQ(context, state->context);

    // The analysed song comes from the same context, made once.
    Song* analysed = state->GetCurrentMIDIDragSong(nullptr, true);
    ASSERT_NE(nullptr, analysed);
    EXPECT_NE(plain, analysed);
    EXPECT_EQ(context, state->context);
    EXPECT_EQ(analysed, state->GetCurrentMIDIDragSong(path.c_str(), true));
    // Handing out songs leaves no extra reference on the context.
    EXPECT_EQ(1, context->ReferenceCount());
}

TEST_F(DragState, NewPathReplacesEverything)
{
    const std::string first = Write(dir, "first.mid", TwoNotes(60));
    const std::string second = Write(dir, "second.mid", TwoNotes(48));
    // Both kinds of song are made from the first file, so that the new path has two kept songs to
    // replace.
    ASSERT_NE(nullptr, state->GetCurrentMIDIDragSong(first.c_str(), false));
    ASSERT_NE(nullptr, state->GetCurrentMIDIDragSong(first.c_str(), true));

    Song* song = state->GetCurrentMIDIDragSong(second.c_str(), false);
    ASSERT_NE(nullptr, song);
    EXPECT_STREQ("second.mid", song->Title());
    EXPECT_EQ(second, state->GetCurrentMIDIDragFile().String());
    // The old analysed song went with its file.
    EXPECT_EQ(nullptr, state->analysed_song);
}

TEST_F(DragState, FailedLoadThenNullPathGivesSongWithoutTracks)
{
    const std::string missing = dir / "missing.mid";
    // The failed load returns no song but leaves its context in place. A null path then works on
    // that context and gives a song with no tracks instead of null, so callers cannot take a
    // non-null song as proof of a successful load.
    EXPECT_EQ(nullptr, state->GetCurrentMIDIDragSong(missing.c_str(), false));
    ASSERT_NE(nullptr, state->context);

    Song* empty = state->GetCurrentMIDIDragSong(nullptr, false);
    ASSERT_NE(nullptr, empty);
    EXPECT_EQ(0, empty->CountTracks());
}

TEST_F(DragState, ResetKeepsSongsUntilTheNextRequest)
{
    const std::string path = Write(dir, "a.mid", TwoNotes(60));
    Song* plain = state->GetCurrentMIDIDragSong(path.c_str(), false);
    ASSERT_NE(nullptr, plain);

    // The reset drops only the context, and with it the file name; the songs stay valid until the
    // next request.
    state->ResetMIDIDragContext();
    EXPECT_EQ(nullptr, state->context);
    EXPECT_EQ(plain, state->plain_song);
    EXPECT_STREQ("", state->GetCurrentMIDIDragFile().String());

    // With neither a path nor a context there is nothing to make a song from, so the request
    // returns null and deletes both kept songs.
    EXPECT_EQ(nullptr, state->GetCurrentMIDIDragSong(nullptr, false));
    EXPECT_EQ(nullptr, state->plain_song);
    EXPECT_EQ(nullptr, state->analysed_song);
}
