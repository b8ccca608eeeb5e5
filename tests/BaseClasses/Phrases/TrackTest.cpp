// Tracks: defaults of a new track, the shown name, the instrument slot and
// its channel, mute, solo and folders, the lock, the dirty range, and the
// chord, scale and generation parameters a phrase gets from the song.
#include "Track.h"

#include "DisplayMetrics.h"
#include "InstrumentDB.h"
#include "PSimpleAlert.h"
#include "RTMidiEngine.h"
#include "SF2Roster.h"

#include <unistd.h>
#include "Song.h"
#include "SongFragment.h"
#include "TestSupport.h"
#include "TokenHandler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <pthread.h>
#include <string>
#include <thread>
#include <vector>

namespace
{
constexpr uint32_t Key(const char (&text)[5])
{
    return (static_cast<uint32_t>(static_cast<uint8_t>(text[0])) << 24) |
           (static_cast<uint32_t>(static_cast<uint8_t>(text[1])) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(text[2])) << 8) |
           static_cast<uint32_t>(static_cast<uint8_t>(text[3]));
}

// A song whose tracks the test makes; the song deletes them.
class SongWithTracks : public ::testing::Test
{
public:
    Track* Add(int id, TrackType type = kTrackInstrument, int folder = -1)
    {
        Track* track = new Track(type, id, nullptr, &song, false);
        track->folderID = folder;
        song.tracks.AddItem(track);
        return track;
    }

    Song song;
};

// Captures the alerts shown while it lives.
class AlertCapture
{
public:
    AlertCapture()
    {
        PSetAlertHandler(
            [this](const char* title, const char* text) {
                alerts.push_back({title, text});
            });
    }
    ~AlertCapture() { PSetAlertHandler(nullptr); }

    std::vector<std::pair<std::string, std::string>> alerts;
};
} // namespace

TEST(TrackTest, NewTrackDefaults)
{
    DisplayMetrics::ResetToDefaults();
    Track track(kTrackInstrument, 1, nullptr, nullptr, false);
    EXPECT_EQ(1, track.ID());
    EXPECT_EQ(kTrackInstrument, track.GetTrackType());
    EXPECT_EQ(nullptr, track.GetSong());
    EXPECT_EQ(0, track.MIDIChannel());
    EXPECT_FALSE(track.newTrack); // used up by the constructor's SetInstrument
    EXPECT_EQ(1.0f, track.GetGain());
    EXPECT_EQ(2, track.pitchBendRange);
    EXPECT_EQ(-1, track.midiPort);
    EXPECT_EQ(&track.midiChannel, track.GetInstrument()->channel);
    EXPECT_EQ(&track.midiPort, track.GetInstrument()->port);
    EXPECT_EQ(120, track.Height()); // 10 units of 12 points
    EXPECT_FALSE(track.dirty);
    EXPECT_EQ(0, track.dirtyStart);
    EXPECT_EQ(0x7FFFFF, track.dirtyEnd);
    EXPECT_EQ(64, track.LowestRenderedNote());
    EXPECT_EQ(64, track.HighestRenderedNote());
    EXPECT_EQ(-1, track.folderID);
    EXPECT_EQ(-1, track.articulationWord);
    EXPECT_EQ(139, track.noteColoring);
    EXPECT_EQ(1, track.phraseNameDisplayed);
    EXPECT_TRUE(track.chordNotesShown);
    EXPECT_TRUE(track.keyboardShown);
    EXPECT_EQ(2, track.noteShadingOption);
    EXPECT_EQ(1, track.idea_flag);
    EXPECT_EQ(160, track.savedHeight);
    EXPECT_EQ(11, track.savedNoteColoring);
    EXPECT_EQ(1, track.voicingSource);
    EXPECT_EQ(-1, track.ghostSourceID);
    EXPECT_FALSE(track.IsInComposite());
    track.SetInComposite(true);
    EXPECT_TRUE(track.IsInComposite());
    track.SetTrackType(kTrackDrum);
    EXPECT_FALSE(track.IsInComposite()); // never on a drum track

    EXPECT_STREQ("Track Phrase Envelope", track.phraseEnvelope.Name().String());
    ASSERT_EQ(1, track.phraseEnvelope.CountRows());
    EXPECT_STREQ("Envelope Segments", track.phraseEnvelope.rows.ItemAt(0).label.String());
    EXPECT_EQ(0, track.phraseEnvelope.CountEnvelopePoints(0));
    EXPECT_FALSE(track.localEnvelope);
}

TEST(TrackTest, ColourTurnsFiftyDegreesPerID)
{
    const struct
    {
        int id;
        float hue;
    } cases[] = {{1, 230.0f}, {2, 280.0f}, {3, 330.0f}, {4, 20.0f}, {5, 70.0f}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.id);
        Track track(kTrackInstrument, c.id, nullptr, nullptr, false);
        EXPECT_FLOAT_EQ(c.hue, track.Color().hue);
        EXPECT_FLOAT_EQ(0.2f, track.Color().chroma);
        EXPECT_FLOAT_EQ(0.8f, track.Color().luminance);
        EXPECT_FLOAT_EQ(1.0f, track.Color().alpha);
    }
}

TEST(TrackTest, TypeDecidesVariationEnvelopeAndHeight)
{
    DisplayMetrics::ResetToDefaults();
    Instrument audioSlot;
    audioSlot.kind = kInstrumentAudio;
    const struct
    {
        TrackType type;
        Instrument* instrument;
        const char* variation; // null: none
        int envelopeRows;
        int height;
    } cases[] = {
        {kTrackInstrument, nullptr, "Expression", 1, 120},
        {kTrackDrum, nullptr, "Expression", 1, 120},
        {kTrackInstrument, &audioSlot, "Audio Gain", 1, 120},
        {kTrackAudio, nullptr, "Audio Gain", 0, 120},
        {kTrackFolder, nullptr, "Expression", 0, 30}, // twice the 15-point text
        {kTrackRhythm, nullptr, nullptr, 1, 120},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(static_cast<int>(c.type));
        Track track(c.type, 1, c.instrument, nullptr, false);
        if (c.variation == nullptr)
            EXPECT_EQ(0, track.variations.CountItems());
        else
        {
            ASSERT_EQ(1, track.variations.CountItems());
            EXPECT_STREQ(c.variation, track.variations.ItemAt(0)->Name().String());
        }
        EXPECT_EQ(c.envelopeRows, track.phraseEnvelope.CountRows());
        EXPECT_EQ(c.height, track.Height());
    }
}

TEST(TrackTest, NameExpandsChannelTokens)
{
    const struct
    {
        const char* stored;
        int channel;
        const char* shown;
    } cases[] = {
        {"{preset}", 2, "Channel 3"},
        {"{preset}", 15, "Channel 16"},
        {"{preset}", 16, "Ch 17 (Bus 2 Ch 1)"},
        {"{preset}", 17, "Ch 18 (Bus 2 Ch 2)"},
        {"{ch} Lead", 0, "1 Lead"},
        {"Bass {unknown}", 0, "Bass {unknown}"},
        {"Plain", 4, "Plain"},
    };
    Track track(kTrackInstrument, 1, nullptr, nullptr, false);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.stored);
        track.SetName(c.stored);
        track.SetMIDIChannel(c.channel);
        EXPECT_STREQ(c.shown, track.Name());
        EXPECT_STREQ(c.stored, track.NameOriginal()->String());
    }
    // The tokens stay registered after the call (the last expansion was on
    // channel index 0).
    EXPECT_STREQ("1", tokenDB.FindToken("ch"));
}

TEST(TrackTest, GhostNamesAreMarked)
{
    Track source(kTrackInstrument, 1, nullptr, nullptr, false);
    Track ghost(kTrackInstrument, 2, nullptr, nullptr, false);
    ghost.SetName("Bass");
    EXPECT_STREQ("Bass", ghost.Name());
    ghost.ghostSource = &source;
    EXPECT_STREQ("['ghst'] Bass", ghost.Name());
    ghost.SetName("{ch} Lead");
    EXPECT_STREQ("['ghst'] 1 Lead", ghost.Name());
}

TEST(TrackTest, NameTokensAreNotMixedUpAcrossThreads)
{
    // Each thread names its own track through the shared token table; an
    // unguarded table would let one thread expand the other's channel.
    std::atomic<int> wrong{0};
    auto run = [&wrong](int channel, const char* expected)
    {
        Track track(kTrackInstrument, 1, nullptr, nullptr, false);
        track.SetName("{preset}");
        track.SetMIDIChannel(channel);
        for (int i = 0; i < 5000; ++i)
        {
            track.InvalidateName();
            if (std::string(track.Name()) != expected)
                wrong++;
        }
    };
    std::thread a(run, 3, "Channel 4");
    std::thread b(run, 20, "Ch 21 (Bus 2 Ch 5)");
    a.join();
    b.join();
    EXPECT_EQ(0, wrong.load());
}

TEST_F(SongWithTracks, NewTrackChannels)
{
    // A drum kit (plain MIDI, percussion bit, no preset name) goes to the
    // General MIDI drum channel whatever the others use.
    Add(1)->SetMIDIChannel(0);
    Instrument kit;
    kit.kind = kInstrumentMIDI;
    kit.function = kFunctionPercussion;
    Track drums(kTrackDrum, 2, &kit, &song, false);
    EXPECT_EQ(9, drums.MIDIChannel());

    // A named preset with the percussion bit is an ordinary instrument.
    Instrument named;
    named.kind = kInstrumentMIDI;
    named.function = kFunctionPercussion;
    named.name = "Kit";
    Track other(kTrackInstrument, 3, &named, &song, false);
    EXPECT_EQ(1, other.MIDIChannel());
    EXPECT_STREQ("Kit", other.Name()); // the empty name takes the slot's

    // A given channel is always kept.
    Track given(kTrackInstrument, 4, nullptr, &song, false);
    given.SetInstrument(&kit, 5);
    EXPECT_EQ(5, given.MIDIChannel());
    // Without the new-track flag, channel -1 leaves the channel alone.
    given.SetInstrument(&named, -1);
    EXPECT_EQ(5, given.MIDIChannel());
}

TEST(TrackTest, SharedInstrumentCopiesChannelAndPort)
{
    int32_t channel = 6;
    int32_t port = 2;
    Instrument source;
    source.kind = kInstrumentMIDI;
    source.name = "Strings";
    source.program = 48;
    source.channel = &channel;
    source.port = &port;
    {
        Track track(kTrackInstrument, 1, &source, nullptr, true);
        EXPECT_TRUE(track.sharedInstrument);
        EXPECT_EQ(6, track.MIDIChannel());
        EXPECT_EQ(2, track.midiPort);
        EXPECT_EQ(48, track.GetInstrument()->program);
        EXPECT_STREQ("Strings", track.GetInstrument()->name.String());
        // The slot points at the track's own values, never at the source's.
        EXPECT_EQ(&track.midiChannel, track.GetInstrument()->channel);
    }
    // An unloaded SoundFont slot cannot be shared: the track loads its own
    // and keeps channel 0.
    Instrument font;
    font.kind = kInstrumentSF2;
    font.channel = &channel;
    Track track(kTrackInstrument, 1, &font, nullptr, true);
    EXPECT_FALSE(track.sharedInstrument);
    EXPECT_EQ(0, track.MIDIChannel());
}

TEST(TrackTest, SharedSoundFontIsNeverGivenBackByTheSharer)
{
    cantivo_test::TempDir folder;
    const std::string path = folder / "tiny.sf2";
    // A SoundFont under a path of its own.
    ASSERT_EQ(0, symlink("/usr/share/sounds/sf2/TimGM6mb.sf2", path.c_str()));
    SF2Roster* roster = SF2Roster::Default();
    Instrument font;
    font.kind = kInstrumentSF2;
    font.file = path.c_str();
    font.name = "Tiny";

    Track owner(kTrackInstrument, 1, &font, nullptr, false);
    const int id = owner.GetInstrument()->soundFontId;
    ASSERT_GE(id, 0);
    EXPECT_EQ(1, roster->ReferenceCount(id));
    owner.SetMIDIChannel(44);
    owner.SetPitchBendRangeForInstrument(12);
    EXPECT_EQ(12, roster->PitchBendRange(44));
    {
        Track sharer(kTrackInstrument, 2, owner.GetInstrument(), nullptr, true);
        EXPECT_TRUE(sharer.sharedInstrument);
        EXPECT_EQ(44, sharer.MIDIChannel());
        EXPECT_EQ(id, sharer.GetInstrument()->soundFontId);
        EXPECT_EQ(1, roster->ReferenceCount(id));
    }
    EXPECT_EQ(1, roster->ReferenceCount(id));
    {
        Track reader(kTrackInstrument, 3, nullptr, nullptr, false);
        reader.SetInstrumentReadOnly(owner.GetInstrument());
        EXPECT_TRUE(reader.sharedInstrument);
        EXPECT_EQ(44, reader.MIDIChannel());
        EXPECT_STREQ("Tiny", reader.Name());
        // Loading an instrument of its own takes its own reference and
        // leaves the borrowed one alone.
        reader.SetInstrument(&font, 3);
        EXPECT_FALSE(reader.sharedInstrument);
        EXPECT_EQ(2, roster->ReferenceCount(id));
    }
    EXPECT_EQ(1, roster->ReferenceCount(id));
}

// The plug-in registry creates no instance and reports nothing, so a
// plug-in preset is taken as it is, without an alert.
TEST(TrackTest, PluginPresetIsTakenWithoutAnAlert)
{
    cantivo_test::TempDir folder;
    InstrumentDB* previous = instrument_database;
    InstrumentDB database(folder.Path().c_str());
    instrument_database = &database;

    Instrument plugin;
    plugin.kind = kInstrumentVST3;
    plugin.name = "Synth";
    plugin.file = "/usr/lib/vst3/Synth.vst3";
    AlertCapture capture;
    Track track(kTrackInstrument, 1, &plugin, nullptr, false);
    EXPECT_EQ(0u, capture.alerts.size());
    EXPECT_EQ(kInstrumentVST3, track.GetInstrument()->kind);
    EXPECT_STREQ("Synth", track.Name());
    EXPECT_EQ(&track.midiChannel, track.GetInstrument()->channel);
    EXPECT_EQ(-1, track.GetInstrument()->soundFontId);
    instrument_database = previous;
}

TEST(TrackTest, SoundFontSlotGetsGainAndPitchBendRange)
{
    Track track(kTrackInstrument, 1, nullptr, nullptr, false);
    track.GetInstrument()->kind = kInstrumentSF2;
    track.SetMIDIChannel(41);
    track.SetGain(0.25f);
    EXPECT_EQ(0.25f, SF2Roster::Default()->ChannelGain(41));
    track.SetPitchBendRangeForInstrument(12);
    EXPECT_EQ(12, track.pitchBendRange);

    // Audio and folder tracks keep their range.
    Track audio(kTrackAudio, 2, nullptr, nullptr, false);
    audio.SetPitchBendRangeForInstrument(7);
    EXPECT_EQ(2, audio.pitchBendRange);
    // A folder never sets a synthesizer channel.
    Track folder(kTrackFolder, 3, nullptr, nullptr, false);
    folder.GetInstrument()->kind = kInstrumentSF2;
    folder.SetMIDIChannel(42);
    folder.SetGain(0.5f);
    EXPECT_EQ(1.0f, SF2Roster::Default()->ChannelGain(42));
}

TEST(TrackTest, SelectingMakesTheSlotLiveInput)
{
    Track track(kTrackInstrument, 1, nullptr, nullptr, false);
    track.SetMIDIChannel(4);
    track.Select(true);
    EXPECT_TRUE(track.IsSelected());
    signed char channel = -1;
    EXPECT_EQ(track.GetInstrument(), GetCurrentInstrument(&channel));
    EXPECT_EQ(4, channel);
    track.Select(false);
    EXPECT_FALSE(track.IsSelected());
    EXPECT_NE(track.GetInstrument(), GetCurrentInstrument(nullptr));
}

TEST(TrackTest, ArticulationSettersResetWhatDependsOnThem)
{
    Track track(kTrackInstrument, 1, nullptr, nullptr, false);
    track.SetDefaultArticulation(3, 0x247F8000u);
    EXPECT_EQ(3u, track.GetDefaultArticulation());
    EXPECT_EQ(0x247F8000, track.articulationWord);
    track.SetArticulationSet(5);
    EXPECT_EQ(5u, track.GetArticulationSet());
    EXPECT_EQ(0u, track.GetDefaultArticulation());
    EXPECT_EQ(-1, track.articulationWord);
    track.SetDefaultArticulation(2, 7);
    track.SetControllerSet(9);
    EXPECT_EQ(9u, track.GetControllerSet());
    EXPECT_EQ(0u, track.GetArticulationSet());
    EXPECT_EQ(0u, track.GetDefaultArticulation());
    EXPECT_EQ(-1, track.articulationWord);
}

TEST_F(SongWithTracks, SoloSilencesAllButMetronomeAndFolders)
{
    Track* lead = Add(1);
    Track* bass = Add(2);
    Track* metronome = Add(Track::kMetronomeID);
    Track* folder = Add(4, kTrackFolder);
    Track* drums = Add(5, kTrackInstrument, 4);
    drums->Mute(true);
    EXPECT_TRUE(folder->IsMutedWhenNotInSolo()); // its only member is silent
    drums->Mute(false);
    EXPECT_FALSE(folder->IsMutedWhenNotInSolo());

    TList<Track*> silenced;
    lead->Solo(true, &silenced);
    EXPECT_FALSE(lead->IsMuted());
    EXPECT_TRUE(bass->IsMuted());
    EXPECT_TRUE(drums->IsMuted());
    EXPECT_FALSE(metronome->IsMuted());
    EXPECT_FALSE(folder->IsMuted());
    EXPECT_TRUE(metronome->IsMutedBecauseOfSolo());
    EXPECT_TRUE(folder->IsMutedBecauseOfSolo());
    EXPECT_FALSE(lead->IsMutedBecauseOfSolo());
    ASSERT_EQ(2, silenced.CountItems());
    EXPECT_EQ(bass, silenced.ItemAt(0));
    EXPECT_EQ(drums, silenced.ItemAt(1));

    // The metronome and folders still follow their own mute flag.
    metronome->Mute(true);
    EXPECT_TRUE(metronome->IsMuted());

    lead->Solo(false, nullptr);
    EXPECT_FALSE(bass->IsMuted());
    bass->Mute(true);
    EXPECT_TRUE(bass->IsMuted());
    EXPECT_FALSE(bass->IsMutedBecauseOfSolo());
}

TEST_F(SongWithTracks, FolderFlagsFollowTheirMembersUpward)
{
    Track* outer = Add(10, kTrackFolder);
    Track* inner = Add(11, kTrackFolder, 10);
    Track* a = Add(1, kTrackInstrument, 11);
    Track* b = Add(2, kTrackInstrument, 11);
    Track* c = Add(3, kTrackInstrument, 10);

    a->Mute(true);
    EXPECT_FALSE(inner->IsMutedWhenNotInSolo());
    b->Mute(true); // the last audible member of inner
    EXPECT_TRUE(inner->IsMutedWhenNotInSolo());
    EXPECT_FALSE(outer->IsMutedWhenNotInSolo()); // c still plays
    c->Mute(true);
    EXPECT_TRUE(outer->IsMutedWhenNotInSolo());
    a->Mute(false);
    EXPECT_FALSE(inner->IsMutedWhenNotInSolo());
    EXPECT_FALSE(outer->IsMutedWhenNotInSolo());

    a->Solo(true, nullptr);
    EXPECT_FALSE(inner->IsSolo());
    b->Solo(true, nullptr);
    EXPECT_TRUE(inner->IsSolo());
    EXPECT_FALSE(outer->IsSolo()); // c is not soloed
    c->Solo(true, nullptr);
    EXPECT_TRUE(outer->IsSolo());
}

TEST_F(SongWithTracks, CyclicFolderRecordsEnd)
{
    // Folder IDs read from a damaged song may point at each other or at the
    // folder itself; the walk up the chain must still end.
    Track* x = Add(1, kTrackFolder, 2);
    Track* y = Add(2, kTrackFolder, 1);
    Track* self = Add(3, kTrackFolder, 3);
    Track* member = Add(4, kTrackInstrument, 1);
    member->Mute(true);
    member->Solo(true, nullptr);
    x->Mute(true);
    y->Solo(true, nullptr);
    self->Mute(true);
    EXPECT_TRUE(self->IsMutedWhenNotInSolo());
    EXPECT_TRUE(member->IsSolo());
}

TEST(TrackTest, LockFollowsTheSongsReservation)
{
    Track loose(kTrackInstrument, 1, nullptr, nullptr, false);
    EXPECT_TRUE(loose.Lock()); // no song: nothing to take
    loose.Unlock();

    Song song;
    Track track(kTrackInstrument, 1, nullptr, &song, false);
    ASSERT_TRUE(track.Lock());
    ASSERT_TRUE(track.Lock()); // re-entrant
    track.Unlock();
    track.Unlock();

    std::atomic<bool> release{false};
    std::thread owner(
        [&release]
        {
            while (!release.load())
                std::this_thread::yield();
        });
    song.Locker()->AllowLockingForOneThread(owner.native_handle());
    EXPECT_FALSE(track.Lock());
    // From the owning thread the lock is granted.
    std::atomic<int> fromOwner{-1};
    song.Locker()->AllowLockingForOneThread(0);
    std::thread reserved(
        [&]
        {
            song.Locker()->AllowLockingForOneThread(pthread_self());
            fromOwner = track.Lock() ? 1 : 0;
            track.Unlock();
        });
    reserved.join();
    EXPECT_EQ(1, fromOwner.load());
    release = true;
    owner.join();
    song.Locker()->AllowLockingForOneThread(0);
}

TEST(TrackTest, InvalidatePhrasesWidensTheDirtyRange)
{
    Song song;
    Track track(kTrackInstrument, 1, nullptr, &song, false);
    auto fillCaches = [&]
    {
        track.renderedStateText = "t";
        track.renderedStateFlag = true;
        song.renderedStateText = "s";
    };

    fillCaches();
    track.InvalidatePhrases(200, 600, false);
    EXPECT_TRUE(track.dirty);
    EXPECT_FALSE(track.notify);
    EXPECT_EQ(200, track.dirtyStart);
    EXPECT_EQ(600, track.dirtyEnd);
    EXPECT_STREQ("", track.renderedStateText.String());
    EXPECT_FALSE(track.renderedStateFlag);
    EXPECT_STREQ("", song.renderedStateText.String());

    // Inside the range: nothing changes, no cache is cleared.
    fillCaches();
    track.InvalidatePhrases(300, 500, true);
    EXPECT_EQ(200, track.dirtyStart);
    EXPECT_EQ(600, track.dirtyEnd);
    EXPECT_FALSE(track.notify);
    EXPECT_STREQ("t", track.renderedStateText.String());
    EXPECT_STREQ("s", song.renderedStateText.String());

    // A wider end raises the end and sets the notify flag.
    track.InvalidatePhrases(300, 900, true);
    EXPECT_EQ(200, track.dirtyStart);
    EXPECT_EQ(900, track.dirtyEnd);
    EXPECT_TRUE(track.notify);
    EXPECT_STREQ("", song.renderedStateText.String());

    // A lower start always widens; notify is never cleared here.
    track.InvalidatePhrases(100, 150, false);
    EXPECT_EQ(100, track.dirtyStart);
    EXPECT_EQ(900, track.dirtyEnd);
    EXPECT_TRUE(track.notify);

    // The internal form widens only.
    Track quiet(kTrackInstrument, 2, nullptr, &song, false);
    quiet.renderedStateText = "q";
    quiet.InvalidatePhrasesInternal(50, 60);
    EXPECT_TRUE(quiet.dirty);
    EXPECT_EQ(50, quiet.dirtyStart);
    EXPECT_EQ(60, quiet.dirtyEnd);
    quiet.InvalidatePhrasesInternal(55, 70);
    EXPECT_EQ(70, quiet.dirtyEnd);
    EXPECT_FALSE(quiet.notify);
    EXPECT_STREQ("q", quiet.renderedStateText.String());

    // A single phrase makes the whole track dirty.
    quiet.InvalidatePhrase(nullptr, true);
    EXPECT_EQ(0, quiet.dirtyStart);
    EXPECT_EQ(0x7FFFFF, quiet.dirtyEnd);
    EXPECT_TRUE(quiet.notify);

    quiet.MakePhraseListDirty(true, false);
    EXPECT_TRUE(quiet.phraseListChanged);
    EXPECT_STREQ("", quiet.renderedStateText.String());
}

TEST(TrackTest, SelectedPhrasesAndDump)
{
    Track track(kTrackInstrument, 7, nullptr, nullptr, false);
    track.SetName("Keys");
    track.folderID = 3;
    for (int i = 0; i < 3; ++i)
    {
        auto* phrase = new PhraseInstance(nullptr);
        phrase->position = i * 1024;
        phrase->selected = i != 1;
        track.phrases.AddItem(phrase);
    }
    TList<PhraseInstance*>* selected = track.ListOfSelectedPhrases();
    ASSERT_EQ(2, selected->CountItems());
    EXPECT_EQ(track.phrases.ItemAt(0), selected->ItemAt(0));
    EXPECT_EQ(track.phrases.ItemAt(2), selected->ItemAt(1));
    delete selected;

    const std::string dump = track.Dump().String();
    char head[128];
    std::snprintf(head, sizeof(head), "Track[%p]  ID=7  FolderID=3  name=Keys  3 phrases:\n",
                  static_cast<void*>(&track));
    EXPECT_EQ(0u, dump.find(head));
    EXPECT_NE(std::string::npos, dump.find("PhraseInstance["));
}

namespace
{
// Composition (C major, 4/4), one part of two lines:
//   Line 1: f1 C 1024, f2 F 1024;  Line 2: f3 G 1024.
class RenderingSong : public ::testing::Test
{
public:
    RenderingSong()
    {
        SongFragment* root = song.TopFragment();
        root->scale.SetToCMajor();
        root->tempo = 100.0f;
        root->signature = Signature(4, 4);
        part = Add(root, 0);
        line1 = Add(part, 0);
        line2 = Add(part, 0);
        f1 = Add(line1, 1024);
        f2 = Add(line1, 1024);
        f3 = Add(line2, 1024);
        f1->chord.SetTo("Major", 0, 4, 7);
        f2->chord.SetTo("Major", 5, 9, 12);
        f3->chord.SetTo("Major", 7, 11, 14);
        song.CalculateFragmentLengths(nullptr);
        track = new Track(kTrackInstrument, 1, nullptr, &song, false);
        song.tracks.AddItem(track);
        phrase.position = 1024;
        phrase.SetLength(1024);
    }

    static SongFragment* Add(SongFragment* parent, int length)
    {
        SongFragment* child = new SongFragment();
        child->length = length;
        parent->AddChild(child);
        return child;
    }

    Song song;
    SongFragment *part, *line1, *line2, *f1, *f2, *f3;
    Track* track;
    PhraseInstance phrase{nullptr};
};
} // namespace

TEST_F(RenderingSong, ChordAndScaleOfTheFragment)
{
    BasicChord chord;
    Scale* scale = nullptr;
    track->GetChordAndScaleForRendering(chord, &scale, f2, nullptr);
    EXPECT_EQ(&song.TopFragment()->scale, scale);
    ASSERT_EQ(3, chord.noteCount);
    EXPECT_EQ(5, chord.notes[0]);
    EXPECT_EQ(0, chord.renderedCount); // without a phrase nothing is rendered

    track->GetChordAndScaleForRendering(chord, &scale, f2, &phrase);
    EXPECT_GT(chord.renderedCount, 0);

    // The instance's own chord and scale win.
    phrase.useOwnScale = 1;
    phrase.ownScale.SetTo(2, false);
    phrase.useOwnChord = 1;
    phrase.ownChord.SetTo("Major", 2, 6, 9);
    track->GetChordAndScaleForRendering(chord, &scale, f2, &phrase);
    EXPECT_EQ(&phrase.ownScale, scale);
    EXPECT_EQ(2, chord.notes[0]);

    // Auto scale: a scale made from the chord, shared by the thread.
    phrase.def.flags |= 0x2;
    track->GetChordAndScaleForRendering(chord, &scale, f2, &phrase);
    EXPECT_NE(&phrase.ownScale, scale);
    ASSERT_NE(nullptr, scale->AutoChord());
    EXPECT_EQ(2, scale->AutoChord()->notes[0]);
}

TEST_F(RenderingSong, VoicingFollowsPhraseAndTrackSettings)
{
    const PString firstInversion("1ST INV@1;0;0");
    BasicChord chord;
    Scale* scale = nullptr;

    // Follow the track; the track's source 0 with kind 2 applies its text.
    track->voicingSource = 0;
    track->voicingKind = 2;
    track->voicingText = firstInversion;
    track->GetChordAndScaleForRendering(chord, &scale, f1, &phrase);
    EXPECT_STREQ(firstInversion.String(), chord.GetUniversalVoicing().String());
    ASSERT_EQ(3, chord.renderedCount);
    EXPECT_EQ(60, chord.renderedNotes[0]);

    // Kind 0: no voicing; kind 1 (guitar) ends with the empty voicing too,
    // and the chord sounds the notes of its fingering on the standard set-up
    // (C major: 0 3 2 0 1 0).
    for (int kind : {0, 1})
    {
        SCOPED_TRACE(kind);
        track->voicingKind = kind;
        track->GetChordAndScaleForRendering(chord, &scale, f1, &phrase);
        EXPECT_STREQ("", chord.GetUniversalVoicing().String());
        EXPECT_EQ(kind == 1, chord.absoluteNotes != 0);
    }
    ASSERT_EQ(6, chord.renderedCount);
    const int16_t fingered[] = {40, 48, 52, 55, 60, 64};
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(fingered[i], chord.renderedNotes[i]) << i;
    EXPECT_EQ(0, f1->chord.fingering.count) << "the song's chord is not written by rendering";

    // The instance's own setting (mode 0) with its text.
    phrase.voicingMode = 0;
    phrase.voicingKind = 2;
    phrase.voicingText = firstInversion;
    track->GetChordAndScaleForRendering(chord, &scale, f1, &phrase);
    EXPECT_STREQ(firstInversion.String(), chord.GetUniversalVoicing().String());

    // Mode 1 keeps the chord's own voicing.
    f1->chord.SetUniversalVoicing(firstInversion);
    phrase.voicingMode = 1;
    track->GetChordAndScaleForRendering(chord, &scale, f1, &phrase);
    EXPECT_STREQ(firstInversion.String(), chord.GetUniversalVoicing().String());
}

TEST_F(RenderingSong, GenerationParametersAndEndMarkers)
{
    // The phrase ends where line 1 ends, but line 1 does not end the part.
    track->PrepareGenerationParameters(f2, nullptr, &phrase);
    controller_parameters& params = track->generationParameters;
    EXPECT_FALSE(song.chordListStale);
    EXPECT_FALSE(song.scaleListStale);
    EXPECT_EQ(&song.chordList, params.external_chords);
    EXPECT_EQ(3, params.CountChords());
    EXPECT_TRUE(params.HasParameter(Key("Guit")));
    EXPECT_EQ(0, params.GetInt32(Key("Guit")));
    EXPECT_TRUE(params.HasParameter(Key("LEnd")));
    EXPECT_FALSE(params.HasParameter(Key("VEnd")));
    EXPECT_EQ(Signature(4, 4), params.signature);
    EXPECT_EQ(100.0f, params.tempo);
    EXPECT_EQ(1024, params.phrase_position);
    EXPECT_EQ(1024, params.phrase_length);

    // Ending line 2, which ends the part, which ends the song.
    phrase.position = 2048;
    track->voicingSource = 0;
    track->voicingKind = 1;
    track->PrepareGenerationParameters(f3, nullptr, &phrase);
    EXPECT_EQ(1, params.GetInt32(Key("Guit")));
    EXPECT_TRUE(params.HasParameter(Key("LEnd")));
    EXPECT_TRUE(params.HasParameter(Key("VEnd")));
    EXPECT_TRUE(params.HasParameter(Key("CEnd")));

    // Not ending its line: no marker at all.
    phrase.position = 0;
    phrase.SetLength(512);
    track->PrepareGenerationParameters(f1, nullptr, &phrase);
    EXPECT_FALSE(params.HasParameter(Key("LEnd")));
    EXPECT_FALSE(params.HasParameter(Key("CEnd")));
    EXPECT_EQ(512, params.phrase_length);
}

TEST_F(RenderingSong, AutoScaleParametersFollowTheChords)
{
    // From the chord holding the position to the last one starting before
    // the end: F at 1024 and G at 2048.
    phrase.def.flags |= 0x2;
    phrase.position = 1500;
    phrase.SetLength(1024);
    track->PrepareGenerationParameters(nullptr, nullptr, &phrase);
    controller_parameters& params = track->generationParameters;
    EXPECT_EQ(nullptr, params.external_scales);
    ASSERT_EQ(2, params.scales.CountItems());
    EXPECT_EQ(1024, params.scales.ItemAt(0)->position);
    EXPECT_EQ(5, params.scales.ItemAt(0)->AutoChord()->notes[0]);
    EXPECT_EQ(2048, params.scales.ItemAt(1)->position);

    // Without the flag the song's scale list is handed over.
    phrase.def.flags &= ~0x2u;
    track->PrepareGenerationParameters(nullptr, nullptr, &phrase);
    EXPECT_EQ(0, params.scales.CountItems());
    EXPECT_EQ(static_cast<TList<Scale*>*>(&song.scaleList), params.external_scales);
}
