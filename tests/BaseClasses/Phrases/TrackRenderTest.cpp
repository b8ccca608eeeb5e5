// Track rendering: which phrases a dirty range renders, what RenderMIDI adds
// besides the phrases' notes, the magnet candidates, track variations that
// ask for a second rendering, the rhythm of rhythm tracks, the end markers
// of the generation parameters and the per-call chord and scale.
#include "DenseSongSupport.h"
#include "InstrumentDB.h"
#include "PhraseController.h"
#include "TAMIDIEventList.h"
#include "TestSupport.h"
#include "TrackRenderSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>
#include <thread>
#include <vector>

using track_render_test::RenderSong;

namespace
{
struct Event
{
    int time;
    int status;
    int data1;
    int data2;
    long long length;
    bool operator==(const Event&) const = default;
};

std::vector<Event> Events(const TAMIDIEventList& list)
{
    std::vector<Event> out;
    for (int i = 0; i < list.CountEvents(); ++i)
    {
        const NoteOnOffEvent* e = list.EventAt(i);
        out.push_back({e->time, e->status, e->data1, e->data2, static_cast<long long>(e->length)});
    }
    return out;
}

constexpr uint32_t Key(char a, char b, char c, char d)
{
    return (static_cast<uint32_t>(static_cast<uint8_t>(a)) << 24) |
           (static_cast<uint32_t>(static_cast<uint8_t>(b)) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(c)) << 8) |
           static_cast<uint32_t>(static_cast<uint8_t>(d));
}

// Sets vst_mode for one test and restores it.
class PluginMode
{
public:
    explicit PluginMode(bool on) : m_old(vst_mode.load()) { vst_mode = on; }
    ~PluginMode() { vst_mode = m_old; }

private:
    bool m_old;
};

class TrackRender : public ::testing::Test
{
protected:
    RenderSong s;
    Track* track = s.AddTrack();
};
} // namespace

TEST_F(TrackRender, DirtyRangeRendersWholeQuarterNotesAroundIt)
{
    // Phrases [0,128), [256,512), [640,896), [768,1024): a dirty range of
    // [300, 700) renders [256, 768), so the middle two only.
    std::vector<PhraseInstance*> list = {
        RenderSong::AddPlainPhrase(track, 0, 128, {0, 64, 60}),
        RenderSong::AddPlainPhrase(track, 256, 256, {0, 64, 62}),
        RenderSong::AddPlainPhrase(track, 640, 256, {0, 64, 64}),
        RenderSong::AddPlainPhrase(track, 768, 256, {0, 64, 65}),
    };
    RenderSong::Settle(track);
    for (PhraseInstance* phrase : list)
        phrase->renderedNotes.MakeEmpty();
    track->dirty = true;
    track->dirtyStart = 300;
    track->dirtyEnd = 700;

    track->RenderPhrasesV5();
    EXPECT_FALSE(track->dirty);
    EXPECT_EQ(0, list[0]->renderedNotes.CountEvents());
    EXPECT_EQ(1, list[1]->renderedNotes.CountEvents());
    EXPECT_EQ(1, list[2]->renderedNotes.CountEvents());
    EXPECT_EQ(0, list[3]->renderedNotes.CountEvents());
    EXPECT_EQ(62, track->LowestRenderedNote());
    EXPECT_EQ(64, track->HighestRenderedNote());
}

TEST_F(TrackRender, RenderPhrasesWaitsWhileTheSongIsReserved)
{
    PhraseInstance* phrase = RenderSong::AddPlainPhrase(track, 0, 1024, {0, 64, 60});
    pthread_t otherThread{};
    std::thread other([&] { otherThread = PThread::FindCurrent(); });
    other.join();
    s.song.Locker()->AllowLockingForOneThread(otherThread);
    track->RenderPhrasesV5();
    EXPECT_TRUE(track->dirty);
    EXPECT_EQ(0, phrase->renderedNotes.CountEvents());
    s.song.Locker()->AllowLockingForOneThread(0);
    track->RenderPhrasesV5();
    EXPECT_FALSE(track->dirty);
    EXPECT_EQ(1, phrase->renderedNotes.CountEvents());
}

TEST_F(TrackRender, MIDIRenderRendersPhrasesOnlyWhereTheDirtyRangeReaches)
{
    RenderSong::AddPlainPhrase(track, 512, 256, {0, 64, 60});
    RenderSong::Settle(track);
    struct Case
    {
        int from, to;
        bool renders;
    };
    const Case cases[] = {{600, 700, true}, {767, 767, true}, {768, 1024, false}, {0, 512, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.from << ".." << c.to);
        track->dirty = true;
        track->dirtyStart = 512;
        track->dirtyEnd = 768;
        track->RenderMIDI(c.from, c.to, track->CurrentEventList(), false);
        EXPECT_EQ(!c.renders, track->dirty);
    }
}

TEST_F(TrackRender, ArticulationWordHalvesSoundAloneFromTickZero)
{
    struct Case
    {
        int32_t word;
        int from;
        std::vector<Event> expected;
    };
    const int32_t keySwitchOnly = (36 << 24) | (127 << 16) | 0x8000;
    const int32_t controllerOnly = static_cast<int32_t>(0x80000000u | (21 << 8) | 64);
    const Case cases[] = {
        {keySwitchOnly, 0, {{0, 0x90, 36, 127, 32}, {32, 0x80, 36, 0, 0}}},
        {controllerOnly, 0, {{0, 0xB0, 21, 64, 0}}},
        {-1, 0, {}},
        {keySwitchOnly, 256, {}},
    };
    TAMIDIEventList list;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << std::hex << c.word << " from " << std::dec << c.from);
        track->articulationWord = c.word;
        track->RenderMIDI(c.from, c.from + 256, &list, false);
        const std::vector<Event> got = Events(list);
        ASSERT_EQ(c.expected.size(), got.size());
        for (size_t i = 0; i < got.size(); ++i)
        {
            EXPECT_EQ(c.expected[i].time, got[i].time);
            EXPECT_EQ(c.expected[i].status, got[i].status);
            EXPECT_EQ(c.expected[i].data1, got[i].data1);
            EXPECT_EQ(c.expected[i].data2, got[i].data2);
            EXPECT_EQ(c.expected[i].length, got[i].length);
        }
    }
}

TEST_F(TrackRender, ProgramChangeOnlyAtZeroInPluginMode)
{
    struct Case
    {
        bool plugin;
        int program;
        int from;
        int data1; // -1: no program change
    };
    const Case cases[] = {{true, 1, 0, 0},   {true, 10, 0, 9}, {true, 1, 256, -1},
                          {false, 1, 0, -1}, {true, 0, 0, -1}, {true, 257, 0, 0}};
    TAMIDIEventList list;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.plugin << " " << c.program << " " << c.from);
        PluginMode mode(c.plugin);
        track->program = c.program;
        track->RenderMIDI(c.from, c.from + 256, &list, false);
        if (c.data1 < 0)
        {
            EXPECT_EQ(0, list.CountEvents());
            continue;
        }
        ASSERT_EQ(1, list.CountEvents());
        EXPECT_EQ(0xC0, list.EventAt(0)->status);
        EXPECT_EQ(c.data1, list.EventAt(0)->data1);
        EXPECT_EQ(0, list.EventAt(0)->time);
        EXPECT_EQ(track->ID(), list.EventAt(0)->trackID);
    }
    // The controllers-only render adds it too, and nothing of the phrases.
    PluginMode mode(true);
    track->program = 3;
    RenderSong::AddPlainPhrase(track, 0, 1024, {0, 64, 60});
    RenderSong::Settle(track);
    list.Clear();
    track->RenderMIDIControllers(0, 1024, &list);
    ASSERT_EQ(1, list.CountEvents());
    EXPECT_EQ(2, list.EventAt(0)->data1);
}

TEST_F(TrackRender, PhraseFilterAndSelectedOnlyRender)
{
    // An unselected phrase starting beyond the range ends the ordinary walk;
    // a selected phrase after it whose notes begin early still sounds when
    // only selected phrases render.
    PhraseInstance* first = RenderSong::AddPlainPhrase(track, 0, 256, {0, 64, 60});
    PhraseInstance* late = RenderSong::AddPlainPhrase(track, 550, 256, {0, 64, 62});
    PhraseInstance* early = RenderSong::AddPlainPhrase(track, 600, 256, {0, 64, 64});
    RenderSong::Settle(track);
    first->selected = true;
    early->selected = true;
    early->renderedNotes.EventAt(0).start = -200; // sounds at 400
    early->temporaryPositionOffset = -200;

    TAMIDIEventList list;
    auto notesOn = [&]()
    {
        std::vector<int> out;
        for (const Event& e : Events(list))
            if (e.status == 0x90)
                out.push_back(e.data1);
        return out;
    };
    track->RenderMIDISelectedPhrasesOnly(0, 512, &list);
    EXPECT_EQ((std::vector<int>{60, 64}), notesOn());
    track->RenderMIDI(0, 512, &list, false);
    EXPECT_EQ((std::vector<int>{60}), notesOn());

    // The song's filter: 1 selected only, 2 unselected only.
    s.song.phrasePlaybackFilter = 1;
    track->RenderMIDI(0, 1024, &list, true);
    EXPECT_EQ((std::vector<int>{60, 64}), notesOn());
    s.song.phrasePlaybackFilter = 2;
    track->RenderMIDI(0, 1024, &list, true);
    EXPECT_EQ((std::vector<int>{62}), notesOn());
    track->RenderMIDI(0, 1024, &list, false);
    EXPECT_EQ((std::vector<int>{60, 64, 62}), notesOn());
    (void)late;
}

TEST_F(TrackRender, CurrentEventListFollowsTheSong)
{
    EXPECT_EQ(&track->eventLists[0], track->CurrentEventList());
    s.song.currentEventList = 1;
    EXPECT_EQ(&track->eventLists[1], track->CurrentEventList());
    Track loose(kTrackInstrument, 9, nullptr, nullptr, false);
    EXPECT_EQ(&loose.eventLists[0], loose.CurrentEventList());
}

TEST_F(TrackRender, MagnetLooksAtMostEightPhrasesBack)
{
    // Phrase `index` starts at 10240. Only the candidate phrase ends there;
    // the others end half a bar after they start.
    struct Case
    {
        int index;
        int candidate;
        bool considered;
    };
    const Case cases[] = {{10, 1, false}, {10, 2, true}, {10, 9, true}, {3, 0, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "index " << c.index << " candidate " << c.candidate);
        RenderSong song(8, 2);
        Track* t = song.AddTrack();
        const int at = 10240;
        PhraseInstance* target = nullptr;
        for (int i = 0; i <= c.index; ++i)
        {
            const int position = i == c.index ? at : at - (c.index - i) * 512 - 1;
            const int length = i == c.candidate ? at - position : 256;
            PhraseInstance* phrase = RenderSong::AddPlainPhrase(t, position, length, {0, 64, 60});
            if (i == c.index)
                target = phrase;
        }
        RenderSong::Settle(t);
        ASSERT_EQ(target, t->PhraseAt(c.index));
        target->magnetMode = 1;
        target->transposition = 5;
        BasicChord chord;
        Scale storage;
        Scale* scale = nullptr;
        t->GetChordAndScaleForRendering(chord, &scale, song.song.LocateFragmentByTime(at, -1),
                                        target, &storage);
        t->AutoTransposePhraseForRendering(target, c.index, &chord, scale);
        // A magnet that found its reference sets the transposition anew.
        EXPECT_EQ(c.considered, target->transposition != 5);
    }
}

namespace
{
int g_workCalls = 0;
// Track variation that spoils every rendered pitch of the range's phrases.
void SpoilPitches(PhraseController*, PhraseInstance* argument, controller_parameters*)
{
    ++g_workCalls;
    track_range* range = AsTrackRange(argument);
    for (int i = 0; i < range->phrases->CountItems(); ++i)
    {
        PhraseNoteList& notes = range->phrases->ItemAt(i)->renderedNotes;
        for (int n = 0; n < notes.CountEvents(); ++n)
            notes.EventAt(n).renderedNote = 1;
    }
}
} // namespace

TEST_F(TrackRender, TrackVariationsAndTheirFlags)
{
    PhraseInstance* phrase = RenderSong::AddPlainPhrase(track, 0, 1024, {0, 64, 60, 256, 64, 67});
    auto* variation = new PhraseController();
    variation->work = SpoilPitches;
    track->variations.AddItem(variation); // the track deletes it
    struct Case
    {
        PhraseControllerFlags flags;
        int calls;
        int pitch;  // of the first note afterwards
        int lowest; // track extremes afterwards
        int highest;
    };
    // A muted variation is skipped; bit 31 renders the notes again; 0x8
    // shifts the extremes by its transposition; 0x2000 rescans them.
    const Case cases[] = {
        {PCF_MUTED, 0, 60, 60, 67},        {0, 1, 1, 60, 67},
        {PCF_RENDER_AFTER, 1, 60, 60, 67}, {PCF_SHIFTS_RANGE, 1, 1, 63, 70},
        {PCF_CHANGES_NOTES, 1, 1, 1, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << std::hex << c.flags);
        // Capable of track calls: the work function gets the whole range.
        variation->flags = c.flags | PCF_TRACK_CAPABLE;
        variation->transpose = 3;
        g_workCalls = 0;
        RenderSong::Settle(track);
        EXPECT_EQ(c.calls, g_workCalls);
        if (c.calls > 0)
        {
            EXPECT_NE(0u, variation->flags & PCF_TRACK_CALL);
        }
        EXPECT_EQ(c.pitch, phrase->renderedNotes.EventAt(0).renderedNote);
        EXPECT_EQ(c.lowest, track->LowestRenderedNote());
        EXPECT_EQ(c.highest, track->HighestRenderedNote());
    }
}

TEST_F(TrackRender, RhythmTrackRepeatsEachPhraseUntilTheNext)
{
    Track* rhythm = s.AddTrack(kTrackRhythm);
    // One bar with onsets at 0 (a quarter) and 768 (three quarters long),
    // then from 3072 a phrase with one onset.
    RenderSong::AddPlainPhrase(rhythm, 0, 1024, {0, 256, 60, 768, 768, 62});
    RenderSong::AddPlainPhrase(rhythm, 3072, 1024, {0, 128, 64});
    PhraseNoteList out;
    rhythm->RenderRhythm(0, 4096, out);
    const int expected[][2] = {{0, 256},    {768, 768},  {1024, 256}, {1792, 768},
                               {2048, 256}, {2816, 256}, {3072, 128}};
    ASSERT_EQ(7, out.CountEvents());
    for (int i = 0; i < 7; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(expected[i][0], out.EventAt(i).start);
        EXPECT_EQ(expected[i][1], out.EventAt(i).length);
        EXPECT_EQ(60, out.EventAt(i).renderedNote);
        EXPECT_EQ(127, out.EventAt(i).velocityLevel);
    }
    EXPECT_EQ(4096, out.phraseLength);

    // Rendering the rhythm track fills its rhythm phrase over the song.
    RenderSong::Settle(rhythm);
    EXPECT_EQ(7, rhythm->rhythmPhrase.renderedNotes.CountEvents());
    EXPECT_EQ(4096, rhythm->rhythmPhrase.length);

    // An ordinary track gives each onset once; a range clips them.
    RenderSong::AddPlainPhrase(track, 0, 1024, {0, 256, 60, 768, 768, 62});
    track->RenderRhythm(512, 1024, out);
    ASSERT_EQ(1, out.CountEvents());
    EXPECT_EQ(256, out.EventAt(0).start);
    // Audio and folder tracks have no rhythm.
    Track* audio = s.AddTrack(kTrackAudio);
    RenderSong::AddPlainPhrase(audio, 0, 1024, {0, 256, 60});
    audio->RenderRhythm(0, 1024, out);
    EXPECT_EQ(0, out.CountEvents());
}

TEST_F(TrackRender, EndMarkersNameWhatThePhraseEnds)
{
    // Line 0 is [0, 2048), line 1 [2048, 4096), the part and song end at 4096.
    struct Case
    {
        int position, length;
        bool line, part, song;
    };
    const Case cases[] = {{0, 1024, false, false, false},
                          {1024, 1024, true, false, false},
                          {3072, 1024, true, true, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.position);
        PhraseInstance* phrase = RenderSong::AddPlainPhrase(track, c.position, c.length);
        track->PrepareGenerationParameters(s.song.LocateFragmentByTime(c.position, -1), nullptr,
                                           phrase);
        const controller_parameters& p = track->generationParameters;
        EXPECT_EQ(c.line, p.HasParameter(Key('L', 'E', 'n', 'd')));
        EXPECT_EQ(c.part, p.HasParameter(Key('V', 'E', 'n', 'd')));
        EXPECT_EQ(c.song, p.HasParameter(Key('C', 'E', 'n', 'd')));
        EXPECT_TRUE(p.HasParameter(Key('G', 'u', 'i', 't')));
    }
    // A second part: the first part's end is not the song's end.
    SongFragment* part2 = RenderSong::Add(s.song.TopFragment(), 0);
    RenderSong::Add(RenderSong::Add(part2, 0), 1024);
    s.song.MakeStructureDirty();
    s.song.Consolidate();
    PhraseInstance* phrase = RenderSong::AddPlainPhrase(track, 3072, 1024);
    track->PrepareGenerationParameters(s.song.LocateFragmentByTime(3072, -1), nullptr, phrase);
    EXPECT_TRUE(track->generationParameters.HasParameter(Key('V', 'E', 'n', 'd')));
    EXPECT_FALSE(track->generationParameters.HasParameter(Key('C', 'E', 'n', 'd')));
}

TEST_F(TrackRender, AutoAndFallbackScalesBelongToTheCall)
{
    PhraseInstance* phrase = RenderSong::AddPlainPhrase(track, 0, 1024);
    phrase->def.flags |= kPDefAutoScale;
    BasicChord chordC;
    BasicChord chordF;
    Scale storageC;
    Scale storageF;
    Scale* scaleC = nullptr;
    Scale* scaleF = nullptr;
    track->GetChordAndScaleForRendering(chordC, &scaleC, s.song.LocateFragmentByTime(0, -1), phrase,
                                        &storageC);
    const Scale before(*scaleC);
    track->GetChordAndScaleForRendering(chordF, &scaleF, s.song.LocateFragmentByTime(1024, -1),
                                        phrase, &storageF);
    EXPECT_EQ(&storageC, scaleC);
    EXPECT_EQ(&storageF, scaleF);
    // The F chord's scale did not overwrite the C chord's.
    ASSERT_NE(nullptr, scaleC->AutoChord());
    ASSERT_NE(nullptr, scaleF->AutoChord());
    EXPECT_EQ(0, scaleC->AutoChord()->notes[0] % 12);
    EXPECT_EQ(5, scaleF->AutoChord()->notes[0] % 12);
    EXPECT_EQ(before.BaseNote(), scaleC->BaseNote());

    // Without a fragment: a copy of the fallback scale, never the shared one.
    Scale storage;
    Scale* scale = nullptr;
    BasicChord chord;
    track->GetChordAndScaleForRendering(chord, &scale, nullptr, nullptr, &storage);
    EXPECT_EQ(&storage, scale);
    EXPECT_NE(SongFragment::FallbackScale(), scale);
}

TEST_F(TrackRender, PhrasesAcrossFragmentsRenderAgainstEachChord)
{
    // A chord-note phrase over two bars: its second bar renders against F.
    auto* phrase = new PhraseInstance(nullptr);
    phrase->SetLength(2048);
    for (int bar = 0; bar < 2; ++bar)
    {
        PhraseNoteEvent note;
        note.InitAsChordNote(bar * 1024, 256, 0, 0, 0, 0);
        note.velocityLevel = 100;
        phrase->def.noteList.AddEvent(note);
    }
    track->AddPhrase(phrase, 0);
    RenderSong::Settle(track);
    ASSERT_EQ(2, phrase->renderedNotes.CountEvents());
    const int first = phrase->renderedNotes.EventAt(0).renderedNote;
    const int second = phrase->renderedNotes.EventAt(1).renderedNote;
    EXPECT_EQ(0, first % 12);  // C
    EXPECT_EQ(5, second % 12); // F
    EXPECT_EQ(std::min(first, second), track->LowestRenderedNote());
    EXPECT_EQ(std::max(first, second), track->HighestRenderedNote());

    // Re-rendering the existing notes keeps them.
    phrase->renderedNotes.EventAt(1).renderedNote = 1;
    track->RenderAllPhraseNotes();
    EXPECT_EQ(second, phrase->renderedNotes.EventAt(1).renderedNote);

    // A phrase beyond the structure is not rendered.
    PhraseInstance* beyond = RenderSong::AddPlainPhrase(track, 3072, 1024, {0, 64, 60});
    beyond->position = 8192; // the structure shrank under it
    track->phraseListChanged = true;
    RenderSong::Settle(track);
    EXPECT_EQ(0, beyond->renderedNotes.CountEvents());
}

// The notes of a phrase over all four chord fragments: triads of chord
// notes (equal starts), scale notes, and notes held across a fragment's end.
PhraseInstance* AddFragmentWalkPhrase(Track* track, int lockToScaleMode)
{
    auto* phrase = new PhraseInstance(nullptr);
    phrase->SetLength(4096);
    phrase->def.noteList.phraseLength = 4096;
    for (int at = 0; at < 4096; at += 512)
    {
        for (int index = 0; index < 3; ++index)
        {
            PhraseNoteEvent note;
            note.InitAsChordNote(at, at % 1024 == 512 ? 1024 : 256, index, 0, 0, 0);
            note.velocityLevel = 100;
            phrase->def.noteList.AddEvent(note);
        }
        PhraseNoteEvent scaleNote;
        scaleNote.InitAsScaleNote(at + 256, 128, (at / 512) % 7, at % 1024 == 0 ? 1 : 0, 0);
        scaleNote.velocityLevel = 90;
        phrase->def.noteList.AddEvent(scaleNote);
    }
    phrase->lockToScaleMode = lockToScaleMode;
    track->AddPhrase(phrase, 0);
    return phrase;
}

TEST_F(TrackRender, FragmentWalkInPlaceGivesTheNotesOfTheFullWalk)
{
    // A note moved off its grid start (both in the last bar) changes no
    // other note, but makes the fragment walk put every fragment's notes
    // back and insert them again: the other notes must come out the same as
    // when the walk renders them in place. With a voicing that doubles a
    // chord note on the third fragment only, the walk in place must give
    // way to the full walk there.
    struct Case
    {
        int lockToScaleMode;
        bool doubling;
    };
    for (const Case c : {Case{0, false}, Case{1, false}, Case{0, true}})
    {
        const int lockToScaleMode = c.lockToScaleMode;
        SCOPED_TRACE(testing::Message() << lockToScaleMode << " doubling " << c.doubling);
        RenderSong song;
        Track* inPlace = song.AddTrack();
        Track* full = song.AddTrack();
        PhraseInstance* fast = AddFragmentWalkPhrase(inPlace, lockToScaleMode);
        PhraseInstance* slow = AddFragmentWalkPhrase(full, lockToScaleMode);
        if (c.doubling)
        {
            song.lines[1]->ChildAt(0)->chord.SetUniversalVoicing(PString("E@2,-1,0;0;0"));
            song.song.MakeStructureDirty();
            song.song.Consolidate();
            for (PhraseInstance* phrase : {fast, slow})
                phrase->voicingMode = 1; // the fragment's chord voicing, doubles listed apart
        }
        PhraseNoteEvent offGrid;
        offGrid.InitAsChordNote(4000, 64, 0, 0, 0, 0);
        offGrid.velocityLevel = 100;
        offGrid.startOffset = 8;
        slow->def.noteList.AddEvent(offGrid);
        RenderSong::Settle(inPlace);
        RenderSong::Settle(full);

        const PhraseNoteList& a = fast->renderedNotes;
        const PhraseNoteList& b = slow->renderedNotes;
        ASSERT_EQ(a.CountEvents() + 1, b.CountEvents());
        ASSERT_EQ(4000, b.EventAt(b.CountEvents() - 1).start);
        std::vector<int> pitches;
        for (int i = 0; i < a.CountEvents(); ++i)
        {
            SCOPED_TRACE(i);
            const PhraseNoteEvent& x = a.EventAt(i);
            const PhraseNoteEvent& y = b.EventAt(i);
            EXPECT_EQ(x.start, y.start);
            EXPECT_EQ(x.length, y.length);
            EXPECT_EQ(x.flags, y.flags);
            EXPECT_EQ(x.noteValue, y.noteValue);
            EXPECT_EQ(x.renderedNote, y.renderedNote);
            EXPECT_EQ(x.noteClassDegree, y.noteClassDegree);
            EXPECT_EQ(x.degreeAccidental, y.degreeAccidental);
            pitches.push_back(x.renderedNote % 12);
        }
        int doubled = 0;
        for (int i = 0; i < a.CountEvents(); ++i)
            doubled += (a.EventAt(i).flags & kNoteDuplicatedVoicing) != 0 &&
                       a.EventAt(i).start >= 2048 && a.EventAt(i).start < 3072;
        EXPECT_EQ(c.doubling ? 4 : 0, doubled); // two copies of each of two roots
        // Unlocked, each bar's triad starts on its chord's root (C, F, G, C).
        ASSERT_GE(pitches.size(), 28u);
        if (lockToScaleMode == 0 && !c.doubling)
        {
            EXPECT_EQ((std::vector<int>{0, 5, 7, 0}),
                      (std::vector<int>{pitches[0], pitches[8], pitches[16], pitches[24]}));
        }
        EXPECT_EQ(inPlace->LowestRenderedNote(), full->LowestRenderedNote());
        EXPECT_EQ(inPlace->HighestRenderedNote(), full->HighestRenderedNote());
    }
}

namespace
{
int g_applications = 0;
void CountApplication(PhraseController*, PhraseInstance*, controller_parameters*)
{
    ++g_applications;
}
} // namespace

// A variation before rendering applies to the whole phrase once and again to
// each fragment's notes (a variation that draws at random draws each time),
// so such a phrase never takes the walk in place: over one fragment or four.
TEST_F(TrackRender, VariationsBeforeRenderingApplyOncePerFragmentToo)
{
    for (const int length : {1024, 4096})
    {
        SCOPED_TRACE(length);
        track->RemoveAllPhrases(0, Track::kWholeTrackEnd, true);
        PhraseInstance* phrase =
            RenderSong::AddPlainPhrase(track, 0, length, {0, 64, 60, 512, 64, 62});
        ASSERT_NE(nullptr, phrase);
        auto* count = new PhraseController();
        count->work = CountApplication;
        phrase->variations.AddItem(count); // the instance deletes it
        g_applications = 0;
        RenderSong::Settle(track);
        EXPECT_EQ(1 + length / 1024, g_applications);
    }
}

TEST_F(TrackRender, MIDIWindowsWithACursorRenderAsWithout)
{
    // Stretches of 512 ticks every 256, as the event lists' sizing renders
    // them: notes held over many stretches, short ones, a silent one, one
    // ending on a stretch's end; a render pass and an edit on the way.
    PhraseInstance* phrase = RenderSong::AddPlainPhrase(
        track, 0, 4096, {0,  3000, 48,   0,  100,  60,  256, 256,  62,  700, 10,   64, 1024, 1,
                         65, 1500, 1300, 67, 2048, 256, 69,  3583, 513, 71,  4000, 96, 72});
    ASSERT_NE(nullptr, phrase);
    phrase->def.noteList.EventAt(3).velocityLevel = 0;
    RenderSong::Settle(track);
    TrackMIDICursor cursor;
    TAMIDIEventList withCursor;
    TAMIDIEventList without;
    int events = 0;
    for (int from = 0; from <= 4096; from += 256)
    {
        SCOPED_TRACE(from);
        if (from == 1024)
            RenderSong::Settle(track);
        if (from == 2048)
            phrase->renderedNotes.RemoveEvent(0); // an edit in place: the indexes move
        track->RenderMIDI(from, from + 512, &withCursor, true, &cursor);
        track->RenderMIDI(from, from + 512, &without, true);
        EXPECT_EQ(Events(without), Events(withCursor));
        events += without.CountEvents();
    }
    EXPECT_GT(events, 20);
}

// Edits between two stretches that keep every phrase's note count: each
// moves a note the cursor had passed into a later stretch.
TEST_F(TrackRender, MIDIWindowsWithACursorFollowEditsThatKeepTheNoteCount)
{
    struct Case
    {
        const char* name;
        void (*edit)(Track*, PhraseInstance*);
        int laterNotes; // note-ons from tick 2048 on
    };
    const Case cases[] = {
        {"note moved in place",
         [](Track*, PhraseInstance* p) { p->renderedNotes.EventAt(1).start = 2300; }, 3},
        {"list replaced by one of as many notes",
         [](Track*, PhraseInstance* p)
         {
             PhraseNoteList moved = p->renderedNotes;
             moved.EventAt(1).start = 2300;
             p->renderedNotes = moved;
         },
         3},
        {"one note gone, one added at the end",
         [](Track*, PhraseInstance* p)
         {
             PhraseNoteEvent last = p->renderedNotes.EventAt(3);
             last.start = 3500;
             p->renderedNotes.RemoveEvent(0);
             p->renderedNotes.AddEvent(last);
         },
         3},
        {"re-rendered with a note moved",
         [](Track* t, PhraseInstance* p)
         {
             p->def.noteList.EventAt(1).start = 2300;
             RenderSong::Settle(t);
         },
         3},
        {"phrase moved without a render", [](Track*, PhraseInstance* p) { p->position += 2048; },
         2},
        {"phrase freed and another made at its address",
         [](Track*, PhraseInstance* p)
         {
             PhraseInstance other(p, false);
             other.renderedNotes.EventAt(1).start = 2300;
             p->~PhraseInstance();
             new (p) PhraseInstance(&other, false);
         },
         3},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        track->RemoveAllPhrases(0, Track::kWholeTrackEnd, true);
        PhraseInstance* phrase = RenderSong::AddPlainPhrase(
            track, 0, 4096, {0, 64, 60, 100, 64, 62, 2600, 64, 64, 3000, 64, 65});
        ASSERT_NE(nullptr, phrase);
        RenderSong::Settle(track);
        TrackMIDICursor cursor;
        TAMIDIEventList withCursor;
        TAMIDIEventList without;
        int notesOn = 0;
        for (int from = 0; from <= 4096; from += 256)
        {
            SCOPED_TRACE(from);
            if (from == 2048)
            {
                c.edit(track, phrase);
                ASSERT_EQ(4, phrase->renderedNotes.CountEvents());
            }
            track->RenderMIDI(from, from + 512, &withCursor, true, &cursor);
            track->RenderMIDI(from, from + 512, &without, true);
            EXPECT_EQ(Events(without), Events(withCursor));
            for (const Event& e : Events(without))
                notesOn +=
                    from >= 2048 && e.status == 0x90 && e.time >= from && e.time < from + 256;
        }
        // The moved notes sound after the edit.
        EXPECT_EQ(c.laterNotes, notesOn);
    }
}

TEST_F(TrackRender, DeferredPhrasesAndMirroredTracks)
{
    // A phrase asking to be rendered last is kept apart and still rendered.
    PhraseInstance* deferred = RenderSong::AddPlainPhrase(track, 0, 1024, {0, 64, 60});
    PhraseInstance* plain = RenderSong::AddPlainPhrase(track, 1024, 1024, {0, 64, 62});
    deferred->def.flags |= kPDefRenderLast;
    RenderSong::Settle(track);
    ASSERT_EQ(1, track->deferredPhrases.CountItems());
    EXPECT_EQ(deferred, track->deferredPhrases.ItemAt(0));
    EXPECT_EQ(1, deferred->renderedNotes.CountEvents());
    EXPECT_EQ(1, plain->renderedNotes.CountEvents());
    EXPECT_EQ(0, plain->ghostCopy2.CountEvents());

    // With a ghost track mirroring it, the track leaves both copies of each
    // rendering for the ghost.
    Track* ghost = s.AddTrack();
    ghost->ghostSource = track;
    RenderSong::Settle(track);
    for (PhraseInstance* phrase : {deferred, plain})
    {
        ASSERT_EQ(1, phrase->ghostCopy2.CountEvents());
        EXPECT_EQ(phrase->renderedNotes.EventAt(0).renderedNote,
                  phrase->ghostCopy2.EventAt(0).renderedNote);
        EXPECT_EQ(1, phrase->ghostCopy1.CountEvents());
    }
}

namespace
{
PhraseInstance* g_watched = nullptr;
int g_watchedNotes = -1;
// Phrase variation that notes how far the watched phrase is rendered.
void WatchOtherPhrase(PhraseController*, PhraseInstance*, controller_parameters*)
{
    g_watchedNotes = g_watched->renderedNotes.CountEvents();
}
} // namespace

TEST_F(TrackRender, DeferredPhrasesRenderAfterTheOthers)
{
    PhraseInstance* first = RenderSong::AddPlainPhrase(track, 0, 1024, {0, 64, 60});
    PhraseInstance* later = RenderSong::AddPlainPhrase(track, 1024, 1024, {0, 64, 62});
    auto* watch = new PhraseController();
    watch->work = WatchOtherPhrase;
    first->variations.AddItem(watch); // the instance deletes it
    g_watched = later;
    for (bool deferred : {false, true})
    {
        SCOPED_TRACE(deferred);
        if (deferred)
            first->def.flags |= kPDefRenderLast;
        later->renderedNotes.MakeEmpty();
        g_watchedNotes = -1;
        RenderSong::Settle(track);
        // The first phrase's variations saw the later phrase rendered only
        // when it was deferred.
        EXPECT_EQ(deferred ? 1 : 0, g_watchedNotes);
    }
    g_watched = nullptr;
}

// A magnet following a phrase rendered last follows that phrase's notes of
// the same render: the first render after a load gives what every later one
// gives, and what the magnet gives when its reference is not deferred. The
// second magnet follows the first.
TEST(TrackRenderOrder, MagnetsFollowADeferredReferenceFromTheFirstRender)
{
    const auto pitches = [](Track* t)
    {
        std::vector<int> out;
        for (int i = 0; i < t->CountPhrases(); ++i)
            for (int n = 0; n < t->PhraseAt(i)->renderedNotes.CountEvents(); ++n)
                out.push_back(t->PhraseAt(i)->renderedNotes.EventAt(n).renderedNote);
        return out;
    };
    std::vector<int> plain;
    for (const bool deferred : {false, true})
    {
        SCOPED_TRACE(deferred);
        RenderSong s;
        Track* t = s.AddTrack();
        PhraseInstance* reference =
            RenderSong::AddPlainPhrase(t, 0, 1024, {0, 512, 48, 512, 512, 50});
        PhraseInstance* magnet =
            RenderSong::AddPlainPhrase(t, 1024, 1024, {0, 512, 77, 512, 512, 79});
        PhraseInstance* follower = RenderSong::AddPlainPhrase(t, 2048, 1024, {0, 512, 96});
        ASSERT_NE(nullptr, follower);
        magnet->magnetMode = 2;
        follower->magnetMode = 2;
        if (deferred)
            reference->def.flags |= kPDefRenderLast;
        RenderSong::Settle(t);
        const std::vector<int> first = pitches(t);
        RenderSong::Settle(t);
        EXPECT_EQ(first, pitches(t));
        if (!deferred)
        {
            plain = first;
            // Both magnets moved toward the low reference.
            ASSERT_EQ(5u, plain.size());
            EXPECT_LT(plain[2], 77);
            EXPECT_LT(plain[4], 96);
        }
        else
            EXPECT_EQ(plain, first);
    }
}

// Two phrases at one tick, placed in the same order whichever lies lower in
// memory: the list keeps that order through a sort, so the events at that
// tick and the magnet's choice between the two (equally near by their top
// notes, so the later one in the list wins) come out the same.
TEST(TrackRenderOrder, PhrasesAtOneTickKeepTheTrackOrderNotTheirAddresses)
{
    const auto make = [](int length, std::initializer_list<int> notes)
    {
        auto* phrase = new PhraseInstance(nullptr);
        phrase->SetLength(length);
        phrase->def.noteList.phraseLength = length;
        const int* n = notes.begin();
        for (size_t i = 0; i + 2 < notes.size(); i += 3)
            phrase->def.noteList.AddEvent(
                PhraseNoteEvent(n[i], n[i + 1], static_cast<short>(n[i + 2]), 100));
        return phrase;
    };
    std::vector<std::vector<Event>> runs;
    for (const bool lowerFirst : {true, false})
    {
        SCOPED_TRACE(lowerFirst);
        RenderSong s;
        Track* t = s.AddTrack();
        PhraseInstance* a = make(1024, {0, 512, 72, 512, 512, 48});
        PhraseInstance* b = make(1024, {0, 512, 72, 512, 512, 60});
        if ((a < b) != lowerFirst)
        {
            std::swap(a->def.noteList, b->def.noteList);
            std::swap(a, b);
        }
        ASSERT_TRUE(t->AddPhrase(a, 1024));
        ASSERT_TRUE(t->AddPhrase(b, 1024));
        PhraseInstance* magnet = make(1024, {0, 512, 84});
        magnet->magnetMode = 2;
        ASSERT_TRUE(t->AddPhrase(magnet, 2048));
        ASSERT_NE(nullptr, RenderSong::AddPlainPhrase(t, 0, 1024, {0, 64, 55}));
        RenderSong::Settle(t);
        ASSERT_EQ(4, t->CountPhrases());
        EXPECT_EQ(a, t->PhraseAt(1));
        EXPECT_EQ(b, t->PhraseAt(2));
        TAMIDIEventList list;
        t->RenderMIDI(0, 4096, &list, false);
        runs.push_back(Events(list));
    }
    EXPECT_EQ(runs[0], runs[1]);
}

TEST_F(TrackRender, CounterpointMagnetFollowsTheTrackOrSongEnvelope)
{
    // Mode 130 gives every onset the envelope's pitch: the song's global
    // envelope (72 from a new song) unless the track uses its own.
    PhraseInstance* phrase = RenderSong::AddPlainPhrase(track, 0, 1024, {0, 64, 60, 512, 64, 62});
    RenderSong::Settle(track);
    phrase->magnetMode = 130;
    track->phraseEnvelope.AddControlPoint(0, 0, 65.0f);
    for (bool local : {false, true})
    {
        SCOPED_TRACE(local);
        track->localEnvelope = local;
        track->AutoTransposePhraseForRendering(phrase, 0, nullptr, nullptr);
        ASSERT_EQ(2, phrase->renderedNotes.CountEvents());
        EXPECT_EQ(local ? 65 : 72, phrase->renderedNotes.EventAt(1).renderedNote);
    }
    // Modes without a magnet leave the notes alone.
    for (int mode : {0, -1, 3, 127, 131})
    {
        SCOPED_TRACE(mode);
        phrase->magnetMode = mode;
        phrase->renderedNotes.EventAt(1).renderedNote = 50;
        track->AutoTransposePhraseForRendering(phrase, 0, nullptr, nullptr);
        EXPECT_EQ(50, phrase->renderedNotes.EventAt(1).renderedNote);
    }
}

TEST(DenseSongRender, EditsRenderTheNotesAndEventsTheyRenderedBefore)
{
    // Phrases of notes out of start order, repeated over several fragments:
    // the fragment walk puts every fragment's notes back and the MIDI render
    // adds out of time order. Each render after an edit must give the notes
    // and events, order at equal times included, that the note-by-note
    // insertion gave (digests taken from it). CANTIVO_UPDATE_GOLDEN=1 writes
    // the fixture anew.
    const std::string path = cantivo_test::DataPath(dense_song::kFixture);
    if (const char* update = std::getenv("CANTIVO_UPDATE_GOLDEN"); update && update[0] == '1')
    {
        ASSERT_EQ(0, dense_song::WriteFixture(path));
    }
    PhraseNoteList notes;
    ASSERT_EQ(0, dense_song::ReadFixture(path, notes));
    ASSERT_EQ(dense_song::kDenseNotes, notes.CountEvents());
    Song song;
    dense_song::Build(song, notes);
    ASSERT_EQ(1, song.CountTracks());
    ASSERT_EQ(3, song.TrackAt(0)->CountPhrases());
    const PhraseNoteList& dense = song.TrackAt(0)->PhraseAt(0)->def.noteList;
    ASSERT_EQ(dense_song::kDenseNotes * 32, dense.CountEvents());
    int descents = 0;
    for (int i = 1; i < dense.CountEvents(); ++i)
        descents += dense.EventAt(i - 1).start > dense.EventAt(i).start ? 1 : 0;
    EXPECT_GT(descents, dense_song::kDenseNotes / 4); // far from start order

    const uint64_t kDigests[1 + dense_song::kEdits] = {
        0xb6f42e0f0e8cdb94ull, 0xb7926934df38096bull, 0xf379e58243bae25full,
        0x5138a9998e9485cbull, 0xb40a392b1de336f9ull, 0x0a6e346abdd95036ull,
        0x513dbd6f13b1b409ull, 0xbcd480664afea29bull, 0x305a19c1b06328e8ull,
    };
    dense_song::Render(song);
    EXPECT_EQ(kDigests[0], dense_song::NotesAndEvents(song));
    for (int k = 0; k < dense_song::kEdits; ++k)
    {
        SCOPED_TRACE(k);
        dense_song::Edit(song, k);
        dense_song::Render(song);
        EXPECT_EQ(kDigests[k + 1], dense_song::NotesAndEvents(song));
    }
    EXPECT_EQ(24596, song.TrackAt(0)->CurrentEventList()->CountEvents());
}
