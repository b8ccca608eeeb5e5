// The song's track list: adding and placing tracks, IDs, removal, the kinds
// of tracks the song builds, folders, relative steps, the DAW view heights
// and the dump.
#include "SongCoreFixtures.h"

#include "InstrumentManager.h"
#include "MIDICCCurveList.h"
#include "PBuffer.h"
#include "PhraseController.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace songcore_test;

namespace
{
// Snapshots the list as raw pointers in list order, so one comparison checks both the arrangement
// and the identity of the tracks. Two tracks with equal names or IDs still count as different.
std::vector<Track*> Order(const Song& song)
{
    std::vector<Track*> order;
    for (int i = 0; i < song.CountTracks(); ++i)
        order.push_back(song.TrackAt(i));
    return order;
}

// Makes a track that has neither a song nor an instrument. An id of 0 leaves the choice to the
// song, which gives a number when the track is added; a non-zero id such as 7 is kept. The caller
// owns the result until a song takes it.
Track* Loose(int id)
{
    return new Track(kTrackInstrument, id, nullptr, nullptr, false);
}
} // namespace

TEST(SongTracks, PlacementOfAddReplaceAndAddBelow)
{
    Song song;
    Track* a = Loose(0);
    Track* b = Loose(0);
    song.AddTrack(a);
    song.AddTrackBelow(b, nullptr); // appended
    // Both tracks came in with ID 0, and a new song starts numbering at 1.
    EXPECT_EQ(1, a->ID());
    EXPECT_EQ(2, b->ID());
    EXPECT_EQ(&song, b->GetSong());

    Track* c = Loose(0);
    song.AddTrackBelow(c, a); // right after a
    EXPECT_EQ((std::vector<Track*>{a, c, b}), Order(song));

    // Lives on the stack because it is never handed to the song; it only serves as a reference
    // track that the song can't find.
    Track outsider(kTrackInstrument, 50, nullptr, nullptr, false);
    Track* d = Loose(0);
    song.AddTrackBelow(d, &outsider); // not in the song: at the top
    EXPECT_EQ((std::vector<Track*>{d, a, c, b}), Order(song));

    Track* e = Loose(0);
    song.ReplaceTrack(c, e); // takes c's place; c is the caller's again
    EXPECT_EQ((std::vector<Track*>{d, a, e, b}), Order(song));
    // The replaced track keeps the ID it was given as the third zero-ID track. It is out of the
    // list by now, so the song no longer owns it and the test has to delete it.
    EXPECT_EQ(3, c->ID());
    delete c;
    Track* f = Loose(0);
    song.ReplaceTrack(&outsider, f); // appended
    // With nothing to replace, the four tracks d, a, e, b stay and f goes to index 4.
    // AddTrackBelow treats an unknown reference differently and inserts at the top.
    EXPECT_EQ(f, song.TrackAt(4));

    // An instrument track: "{preset}" without an instrument, the next ID,
    // and placed below the given track.
    Track* g = song.AddTrackBelow(static_cast<Instrument*>(nullptr), false, d);
    ASSERT_NE(nullptr, g);
    EXPECT_EQ(g, song.TrackAt(1));
    EXPECT_STREQ("{preset}", g->NameOriginal()->String());
    EXPECT_EQ(kTrackInstrument, g->GetTrackType());
}

// The explicit IDs 1 and 2 occupy the numbers that a new song would hand out first, so the zero-ID
// track has to get 3. The counter then stands one past it, at 4.
TEST(SongTracks, NewIDsSkipIDsInUse)
{
    Song song;
    song.AddTrack(Loose(1));
    song.AddTrack(Loose(2));
    Track* fresh = Loose(0);
    song.AddTrack(fresh);
    EXPECT_EQ(3, fresh->ID());
    EXPECT_EQ(4, song.nextTrackID);
}

TEST(SongTracks, RemovalExaminesEveryEntry)
{
    Song song;
    Track* first = Loose(7);
    song.AddTrack(first);
    // A second track with the same ID directly behind the first. Once index 0 is removed this one
    // slides into index 0, so a loop that moved on to index 1 regardless would leave it behind.
    song.AddTrack(Loose(7)); // moves up into the first one's place
    Track* other = Loose(8);
    song.AddTrack(other);

    EXPECT_EQ(nullptr, song.RemoveTrack(99));
    // Deletes both tracks with ID 7, so the pointer in first must not be used from here on.
    song.RemoveAndDeleteTrack(7);
    EXPECT_EQ((std::vector<Track*>{other}), Order(song));

    // Unlike RemoveAndDeleteTrack, this hands the track back to the caller, which is why the test
    // deletes it below.
    Track* taken = song.RemoveTrack(8);
    EXPECT_EQ(other, taken);
    EXPECT_EQ(0, song.CountTracks());
    delete taken;
}

TEST(SongTracks, AudioRhythmAndFolderTracks)
{
    Song song;
    // A plain MIDI track comes first so that it takes ID 1 and index 0; the lookups at the end of
    // the test fall back to it.
    AddKindTrack(song, kInstrumentMIDI);
    Track* audio = song.AddAudioTrack();
    Track* rhythm = song.AddRhythmTrack();
    Track* folder = song.AddFolderTrack();
    ASSERT_NE(nullptr, audio);
    ASSERT_NE(nullptr, rhythm);
    ASSERT_NE(nullptr, folder);

    EXPECT_EQ(kTrackAudio, audio->GetTrackType());
    EXPECT_EQ(kInstrumentAudio, audio->GetInstrument()->kind);
    EXPECT_STREQ("Audio", audio->NameOriginal()->String());
    EXPECT_EQ(15, audio->MIDIChannel());

    EXPECT_EQ(kTrackRhythm, rhythm->GetTrackType());
    EXPECT_EQ(kInstrumentRhythm, rhythm->GetInstrument()->kind);
    EXPECT_STREQ("Rhythm", rhythm->NameOriginal()->String());
    EXPECT_EQ(Track::GetRhythmTrackHeight(), rhythm->Height());
    EXPECT_EQ(15, rhythm->MIDIChannel());

    EXPECT_EQ(kTrackFolder, folder->GetTrackType());
    EXPECT_EQ(0, folder->MIDIChannel());
    EXPECT_EQ((std::vector<int>{1, 2, 3, 4}),
              (std::vector<int>{song.TrackAt(0)->ID(), audio->ID(), rhythm->ID(), folder->ID()}));

    // Without an argument the real rhythm track is found. Passing that track in rules it out as
    // the answer, and the search falls back to the MIDI track at index 0.
    EXPECT_EQ(rhythm, song.FindFirstUsableRhythmTrack(nullptr));
    EXPECT_EQ(song.TrackAt(0), song.FindFirstUsableRhythmTrack(rhythm));
    // The index counts only the tracks that qualify, not list positions: the song holds four
    // tracks, yet the audio, rhythm and folder tracks take no slot and index 1 is already null.
    EXPECT_EQ(song.TrackAt(0), song.MCUTrackAt(0));
    EXPECT_EQ(nullptr, song.MCUTrackAt(1));
    EXPECT_EQ(1, song.CountFolderTracks());
}

TEST(SongTracks, FolderNamesTakeTheSmallestFreeNumber)
{
    Song song;
    Track* one = song.AddFolderTrack();
    Track* two = song.AddFolderTrack();
    Track* three = song.AddFolderTrack();
    EXPECT_STREQ("Folder 1", one->Name());
    EXPECT_STREQ("Folder 2", two->Name());
    EXPECT_STREQ("Folder 3", three->Name());
    // Frees the number 2 while 1 and 3 stay in use. A name built from the folder count would give
    // "Folder 4" instead of filling the gap.
    two->SetName("Strings");
    EXPECT_STREQ("Folder 2", song.AddFolderTrack()->Name());
    // The renamed folder still counts, since folders are recognised by track type and not by name.
    EXPECT_EQ(4, song.FolderTracks().CountItems());
}

TEST(SongTracks, FolderMoves)
{
    Song song;
    Track* folder = song.AddFolderTrack();
    Track* member = AddKindTrack(song, kInstrumentMIDI);
    Track* after = AddKindTrack(song, kInstrumentMIDI);
    Track* moving = AddKindTrack(song, kInstrumentMIDI);
    // Membership is just the folder's ID stored in the member. The track already stands right
    // below the folder, so the members form one unbroken run, which the moves below rely on to
    // find the insertion place.
    member->folderID = folder->ID();

    // In: after the folder's last member.
    song.MoveTrackIntoFolder(moving, folder);
    EXPECT_EQ((std::vector<Track*>{folder, member, moving, after}), Order(song));
    EXPECT_EQ(folder->ID(), moving->folderID);
    EXPECT_EQ(2, song.CountTracksInFolder(folder->ID()));
    EXPECT_EQ(2, song.GetTracksInFolder(folder).CountItems());
    // An ordinary track has no members, so asking for them gives an empty list.
    EXPECT_EQ(0, song.GetTracksInFolder(member).CountItems());

    // Out: right below the folder's run.
    song.MoveTrackOutOfFolder(member);
    EXPECT_EQ((std::vector<Track*>{folder, moving, member, after}), Order(song));
    EXPECT_EQ(-1, member->folderID);

    // A folder that is not in the song, or a track in no folder: nothing.
    Track stray(kTrackFolder, 77, nullptr, nullptr, false);
    song.MoveTrackIntoFolder(after, &stray);
    song.MoveTrackOutOfFolder(after);
    EXPECT_EQ((std::vector<Track*>{folder, moving, member, after}), Order(song));

    // The folder's run reaches the end: the track leaving is appended.
    song.MoveTrackIntoFolder(after, folder);
    // Traced: the list is folder, moving, after, member, all three tracks now inside the folder.
    // Taking out moving leaves the run folder, after, member, with nothing behind it, so moving
    // lands at index 3.
    song.MoveTrackIntoFolder(member, folder);
    song.MoveTrackOutOfFolder(moving);
    EXPECT_EQ(moving, song.TrackAt(3));
}

TEST(SongTracks, RelativeStepsCountTracksOfTheSameType)
{
    Song song;
    Track* i1 = AddKindTrack(song, kInstrumentMIDI);
    Track* d1 = AddKindTrack(song, kInstrumentMIDI, kTrackDrum);
    Track* i2 = AddKindTrack(song, kInstrumentMIDI);
    Track* i3 = AddKindTrack(song, kInstrumentMIDI);
    Track outsider(kTrackInstrument, 50, nullptr, nullptr, false);

    // The result is the first argument's position minus the second's, counted among instrument
    // tracks only: i3 is at 2 and i1 at 0. The drum track between them is skipped, otherwise this
    // would be 3.
    EXPECT_EQ(2, song.CalculateTrackDeltaIndex(i3, i1));
    EXPECT_EQ(-2, song.CalculateTrackDeltaIndex(i1, i3));
    EXPECT_EQ(0, song.CalculateTrackDeltaIndex(i1, i1));
    // A track outside the song also gives 0, so 0 alone doesn't prove that both arguments are the
    // same track.
    EXPECT_EQ(0, song.CalculateTrackDeltaIndex(&outsider, i1));

    // The reverse of the delta: one step from i1 passes over the drum track and reaches i2. Steps
    // beyond either end are clamped, while a start track outside the song gives null.
    EXPECT_EQ(i2, song.GetTrackByIndexOffset(i1, 1));
    EXPECT_EQ(i3, song.GetTrackByIndexOffset(i1, 5)); // stops at the last one
    EXPECT_EQ(i1, song.GetTrackByIndexOffset(i3, -2));
    EXPECT_EQ(d1, song.GetTrackByIndexOffset(d1, 1)); // no other drum track
    EXPECT_EQ(i2, song.GetTrackByIndexOffset(i2, 0));
    EXPECT_EQ(nullptr, song.GetTrackByIndexOffset(&outsider, 1));
}

TEST(SongTracks, OnlyMIDITracksAndTheirPorts)
{
    Song song;
    // An empty song has no track that breaks the condition, so the answer is true.
    EXPECT_TRUE(song.ContainsOnlyMIDITracks());
    Track* a = AddKindTrack(song, kInstrumentMIDI);
    song.AddFolderTrack();
    Track* metronome = AddKindTrack(song, kInstrumentSF2);
    // The ID alone marks the metronome. With it, this SF2 track is ignored by the MIDI-only check,
    // the count and the port list; the SF2 track with an ordinary ID added further down turns the
    // check false.
    metronome->SetID(Track::kMetronomeID);
    EXPECT_TRUE(song.ContainsOnlyMIDITracks());
    EXPECT_EQ(2, song.CountTracksWithoutMetronome());

    Track* b = AddKindTrack(song, kInstrumentMIDI);
    Track* c = AddKindTrack(song, kInstrumentMIDI);
    a->midiPort = 2;
    b->midiPort = 5;
    c->midiPort = 2;
    metronome->midiPort = 7;
    TArray<int> ports;
    // A leftover entry that must be gone afterwards: the call empties the list before filling it.
    ports.AddItem(99);
    song.GetAllMIDIPorts(ports);
    // The folder's empty slot is a MIDI slot without a port (-1).
    ASSERT_EQ(3, ports.CountItems());
    // Ports come in order of first appearance: 2 from a, -1 from the folder, 5 from b. The 2 of c
    // is a duplicate and is dropped, and the metronome's 7 is left out.
    EXPECT_EQ(2, ports.ItemAt(0));
    EXPECT_EQ(-1, ports.ItemAt(1));
    EXPECT_EQ(5, ports.ItemAt(2));

    AddKindTrack(song, kInstrumentSF2);
    EXPECT_FALSE(song.ContainsOnlyMIDITracks());
    Song withAudio;
    withAudio.AddAudioTrack();
    EXPECT_FALSE(withAudio.ContainsOnlyMIDITracks());
}

TEST(SongTracks, DAWViewSavesHeightsOnceAndRestoresThem)
{
    Song song;
    Track* track = AddKindTrack(song, kInstrumentMIDI);
    track->SetHeight(80);
    track->dawHeight = 40;
    track->noteColoring = 5;
    ASSERT_GT(track->variations.CountItems(), 0);
    PhraseController* variation = track->variations.ItemAt(0);
    ASSERT_GT(variation->rows.CountItems(), 0);
    variation->rows.ItemAt(0).flags = 2;
    track->curves = new MIDICCCurveList();
    MIDICCCurve* curve = track->curves->AddCC(7, 255, false, -1);
    ASSERT_NE(nullptr, curve);
    curve->SetStateFlags(2);

    // Entering the view swaps values: the normal height 80 moves to savedHeight and dawHeight 40
    // becomes the height. The note colouring is replaced as well, and its old value 5 has to come
    // back on leaving.
    song.EnableDAWView(true, true, true);
    EXPECT_EQ(40, track->Height());
    EXPECT_EQ(80, track->savedHeight);
    EXPECT_EQ(139, track->noteColoring);
    EXPECT_EQ(4u, variation->rows.ItemAt(0).flags); // shown state saved, lane collapsed
    EXPECT_EQ(0x10, curve->StateFlags());

    // A height changed inside the view. If the second enabling saved again, 60 would overwrite the
    // normal height 80 and leaving could no longer restore it.
    track->SetHeight(60);
    song.EnableDAWView(true, false, false); // already on: nothing saved again
    EXPECT_EQ(80, track->savedHeight);

    song.EnableDAWView(false, false, false);
    EXPECT_FALSE(song.IsDAWView());
    EXPECT_EQ(80, track->Height());
    // The height used inside the view is kept for the next time it is entered.
    EXPECT_EQ(60, track->dawHeight);
    EXPECT_EQ(5, track->noteColoring);
    // The shown bit 2 returns, but the saved bit 4 is not cleared, giving 4 | 2 = 6. The curve
    // does the same with its own bits: 0x10 | 2 = 0x12.
    EXPECT_EQ(6u, variation->rows.ItemAt(0).flags);
    EXPECT_EQ(0x12, curve->StateFlags());

    song.DAWResetTrackSizes(33.9f);
    // The fraction is cut off, not rounded: 33.9 becomes 33.
    EXPECT_EQ(33, track->dawHeight);
    EXPECT_TRUE(song.dawTrackSizesReset);
    song.DAWResetTrackSizes(0.0f);
    EXPECT_EQ(80, track->dawHeight);
    track->dawLayout = 3.0f;
    song.DAWResetTracksToAutomaticLayout();
    EXPECT_EQ(-1.0f, track->dawLayout);
}

TEST(SongTracks, DumpTracksTitleAndComposer)
{
    Song song;
    Track* folder = song.AddFolderTrack();
    Track* keys = AddKindTrack(song, kInstrumentMIDI);
    keys->SetName("Keys");
    keys->folderID = folder->ID();
    // The first line counts all tracks, folders included. A folder ID of -1 means the track is in
    // no folder, and only the folder shows a type word after its name. A null heading is replaced
    // by "TList".
    EXPECT_STREQ("Tracks (2 items):\n"
                 " [0]: ID=1 in folder -1 \"Folder 1\" Folder \n"
                 " [1]: ID=2 in folder 1 \"Keys\"  \n",
                 song.DumpTracks("Tracks").String());
    EXPECT_STREQ("TList (0 items):\n", Song().DumpTracks(nullptr).String());

    song.SetTitle("Tune");
    song.SetComposer("Me");
    EXPECT_STREQ("Tune", song.Title());
    // Setting the title also renames the top fragment, so the two stay equal.
    EXPECT_STREQ("Tune", song.TopFragment()->Name());
    EXPECT_STREQ("Me", song.Composer());
}

TEST(SongTracks, SelectionHelpersAndMeters)
{
    Song song;
    BuildLine(song, {1024});
    Track* a = AddKindTrack(song, kInstrumentMIDI);
    Track* b = AddKindTrack(song, kInstrumentMIDI);
    AddPhrase(a, 0, {{0, 10, 60}})->selected = true;
    AddPhrase(b, 0, {{0, 10, 60}})->selected = true;
    AddPhrase(b, 512, {{0, 10, 60}})->selected = true;
    TList<PhraseInstance*> selected;
    song.GetAllSelectedPhrases(&selected, true);
    EXPECT_EQ(3, selected.CountItems());
    // The argument is the track to spare, and the result is the number of phrases deselected: the
    // two on b go first, then null spares no track and clears the one left on a.
    EXPECT_EQ(2, song.DeselectAllPhrases(a));
    EXPECT_EQ(1, song.DeselectAllPhrases(nullptr));

    b->Select(true);
    // The index runs over selected tracks only, so b answers to 0 although it is second in the
    // list.
    EXPECT_EQ(b, song.ActiveTrackAt(0));
    EXPECT_EQ(nullptr, song.ActiveTrackAt(1));
    song.DeselectAllTracksInComposite();
    EXPECT_EQ(nullptr, song.ActiveTrackAt(0));

    Track* audio = song.AddAudioTrack();
    audio->meterLevels[0] = 1.0f;
    audio->meterLevels[1] = 0.5f;
    song.AdjustVUMeterLevelsForAudioTracks();
    // The old level is stored before the new one is computed. One step scales by 0.8, so 1.0
    // becomes 0.8 and 0.5 becomes 0.4.
    EXPECT_EQ(1.0f, audio->previousMeterLevels[0]);
    EXPECT_FLOAT_EQ(0.8f, audio->meterLevels[0]);
    EXPECT_FLOAT_EQ(0.4f, audio->meterLevels[1]);
}

TEST(SongTracks, GuardedOperationsDoNothingForAnotherOwner)
{
    Song song;
    Track* kept = AddKindTrack(song, kInstrumentMIDI);
    // Only the handle of this thread matters, as an owner other than the test's own thread. It
    // stays unjoined until the end because joining invalidates the handle. The checks in between
    // use EXPECT, since an ASSERT that returned early would destroy a joinable thread and
    // terminate the program.
    std::thread owner([] {});
    song.Locker()->AllowLockingForOneThread(owner.native_handle());
    EXPECT_EQ(nullptr, song.AddAudioTrack());
    EXPECT_EQ(nullptr, song.AddFolderTrack());
    EXPECT_EQ(nullptr, song.AddTrack(static_cast<Instrument*>(nullptr), false));
    EXPECT_EQ(nullptr, song.RemoveTrack(kept->ID()));
    song.RemoveAndDeleteTrack(kept->ID());
    EXPECT_EQ(1, song.CountTracks());
    // Lifts the restriction while the handle is still valid, and before the song is destroyed on
    // this thread.
    song.Locker()->AllowLockingForOneThread(0);
    owner.join();
}

TEST(SongTracks, PasteWithAnEmptyClipboardGivesNothing)
{
    Song song;
    EXPECT_EQ(nullptr, song.PasteTrack(nullptr));
    EXPECT_EQ(0, song.CountTracks());
}

// Copies of plug-in tracks ask the registry for instances; nothing is
// hosted, so it creates none, and its context reader walks the records that
// may follow a song record.
TEST(SongTracks, InstrumentRegistryWithNothingHosted)
{
    InstrumentManager* manager = InstrumentManager::Default();
    ASSERT_NE(nullptr, manager);
    EXPECT_EQ(manager, InstrumentManager::Default());
    // Zero means that no instance was created.
    EXPECT_EQ(0u, manager->LoadInstrument("/plug/in.vst3", 42, 0x20000100u));
    manager->LoadInstrument(0x20000100u);
    EXPECT_EQ(0, manager->CountLoadedInstruments());

    // Builds the bytes of one context record. The count is written as given, while withInstance
    // decides whether a single entry follows, so callers must keep the two in step: 0 with false,
    // 1 with true.
    auto context = [](int count, bool withInstance, bool withQueue)
    {
        PBuffer buffer;
        buffer += static_cast<int32_t>(InstrumentManager::kContextTag);
        buffer += static_cast<uint8_t>(1);
        buffer += static_cast<int32_t>(count);
        if (withInstance)
        {
            buffer += static_cast<uint64_t>(42); // context key
            buffer += static_cast<int32_t>(2);   // references
            buffer += static_cast<int32_t>(InstrumentManager::kInstanceTag);
            buffer += static_cast<uint8_t>(1);
            // The instance number sits above the low eight bits: 0x700 >> 8 = 7.
            buffer += static_cast<uint32_t>(0x20000700u); // instance number 7
            buffer.AddString("/plug/in.vst3");
            buffer += static_cast<int32_t>(0); // empty state
            // This byte tells the reader whether a queue record follows, so it must match the
            // block below.
            buffer += static_cast<uint8_t>(withQueue ? 1 : 0);
            if (withQueue)
            {
                buffer += static_cast<int32_t>(InstrumentManager::kFXQueueTag);
                buffer += static_cast<uint8_t>(1);
                buffer += static_cast<int32_t>(1);
                buffer += static_cast<int32_t>(5);
                buffer += static_cast<uint8_t>(1);
            }
        }
        buffer += static_cast<int32_t>(0x7E7E7E7E); // what follows the record
        return std::vector<uint8_t>(buffer.Data(), buffer.Data() + buffer.WrittenSize());
    };

    PBuffer empty;
    // No bytes at all counts as success, just like a record with zero entries: a song need not
    // carry a context.
    EXPECT_EQ(0, manager->UnflattenContext(empty, false));
    const std::vector<uint8_t> noneBytes = context(0, false, false);
    PBuffer none(noneBytes.data(), static_cast<int>(noneBytes.size()));
    EXPECT_EQ(0, manager->UnflattenContext(none, false));
    for (bool queue : {false, true})
    {
        SCOPED_TRACE(queue);
        const std::vector<uint8_t> bytes = context(1, true, queue);
        PBuffer one(bytes.data(), static_cast<int>(bytes.size()));
        EXPECT_EQ(0, manager->UnflattenContext(one, false));
        int32_t next = 0;
        // Reads the value at the cursor. If the reader had stopped early or run on, this would not
        // be the marker.
        one -= next;
        EXPECT_EQ(0x7E7E7E7E, next); // the record was consumed exactly
        // Reading instance 7 pushes the next number to at least 8. The manager is shared by the
        // whole process, so other tests may already have raised it further and an exact value
        // can't be expected.
        EXPECT_GE(manager->NextInstanceNumber(), 8);
    }
    // Cut right after an entry's reference count; a wrong tag.
    const std::vector<uint8_t> cut = context(1, true, false);
    // The sum is the tag, the byte after it, the entry count, the key and the references: 21
    // bytes, ending just before the instance tag. The announced entry is therefore incomplete and
    // the reader has to report -1.
    PBuffer shortened(cut.data(), 4 + 1 + 4 + 8 + 4);
    EXPECT_EQ(-1, manager->UnflattenContext(shortened, false));
    PBuffer wrong;
    wrong += static_cast<int32_t>(0x12345678);
    wrong += static_cast<uint8_t>(1);
    EXPECT_EQ(-1, manager->UnflattenContext(wrong, false));
}
