// Editing renders, the editing life cycle, rhythm-track conversions and the
// conversion of phrase and envelope positions to line-relative ones and back.
#include "DisplayMetrics.h"
#include "ExpressionControllers.h"
#include "MIDICCCurveList.h"
#include "PhraseController.h"
#include "TrackRenderSupport.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using track_render_test::RenderSong;

namespace
{
class TrackEditRender : public ::testing::Test
{
protected:
    // A phrase whose editing list holds one chord note with no pitch yet.
    PhraseInstance* AddEditingPhrase(int position, int length)
    {
        PhraseInstance* phrase = RenderSong::AddPlainPhrase(track, position, length);
        PhraseNoteEvent note;
        note.InitAsChordNote(0, 64, 0, 0, 0, 0);
        note.velocityLevel = 100;
        phrase->def.noteList.AddEvent(note);
        note.renderedNote = -1;
        phrase->editingNotes.AddEvent(note);
        return phrase;
    }

    // -2 when the editing notes went missing.
    static int EditedPitch(PhraseInstance* phrase)
    {
        if (phrase->editingNotes.CountEvents() != 1)
            return -2;
        return phrase->editingNotes.EventAt(0).renderedNote;
    }

    RenderSong s;
    Track* track = s.AddTrack();
};

PhraseController* Named(const char* name)
{
    auto* controller = new PhraseController();
    controller->name = name;
    return controller;
}

std::vector<PString> Names(const Track* track)
{
    std::vector<PString> out;
    for (int i = 0; i < track->variations.CountItems(); ++i)
        out.push_back(track->variations.ItemAt(i)->Name());
    return out;
}
} // namespace

TEST_F(TrackEditRender, EditingRenderRedoesPhrasesTheDirtyRangeTouches)
{
    struct Case
    {
        int position, length;
        bool rendered;
    };
    // Dirty [1024, 2048): its start lies in the first, the second lies
    // inside it, its end lies in the third; the fourth is left alone.
    const Case cases[] = {{512, 1024, true}, {1280, 256, true}, {1792, 512, true}, {0, 512, false}};
    std::vector<PhraseInstance*> list;
    for (const Case& c : cases)
        list.push_back(AddEditingPhrase(c.position, c.length));
    RenderSong::Settle(track); // clean, list sorted
    track->dirty = true;
    track->dirtyStart = 1024;
    track->dirtyEnd = 2048;
    track->RenderEditingDefsOnly(0, Track::kWholeTrackEnd);
    for (size_t i = 0; i < list.size(); ++i)
    {
        SCOPED_TRACE(cases[i].position);
        if (cases[i].rendered)
            EXPECT_GE(EditedPitch(list[i]), 0);
        else
            EXPECT_EQ(-1, EditedPitch(list[i]));
    }
    // The chord under each phrase's start: C at 512, F at 1280, F at 1792.
    EXPECT_EQ(0, EditedPitch(list[0]) % 12);
    EXPECT_EQ(5, EditedPitch(list[1]) % 12);
    EXPECT_EQ(5, EditedPitch(list[2]) % 12);

    // A range that ends before a phrase leaves it alone.
    PhraseInstance* late = AddEditingPhrase(3072, 512);
    RenderSong::Settle(track);
    track->dirtyStart = 0;
    track->dirtyEnd = Track::kWholeTrackEnd;
    track->RenderForEditing(0, 3072, true);
    EXPECT_EQ(-1, EditedPitch(late));
    track->RenderForEditing(0, 3073, false);
    EXPECT_GE(EditedPitch(late), 0);
}

TEST_F(TrackEditRender, EditingRendersWaitWhileTheSongIsReserved)
{
    PhraseInstance* phrase = AddEditingPhrase(0, 1024);
    pthread_t otherThread{};
    std::thread other([&] { otherThread = PThread::FindCurrent(); });
    other.join();
    s.song.Locker()->AllowLockingForOneThread(otherThread);
    track->RenderEditingDefsOnly(0, 4096);
    EXPECT_EQ(-1, EditedPitch(phrase));
    track->variations.AddItem(Named("A"));
    track->RenderWithVariations(false);
    EXPECT_EQ(2, track->variations.CountItems()); // nothing removed
    s.song.Locker()->AllowLockingForOneThread(0);
    track->RenderEditingDefsOnly(0, 4096);
    EXPECT_GE(EditedPitch(phrase), 0);
}

TEST_F(TrackEditRender, VariationRemovals)
{
    track->RemoveAllVariations();
    for (const char* name : {"A", "B", "Expression", "C"})
        track->variations.AddItem(Named(name));
    track->variationsChanged = false;
    track->RemoveAllVariationsExceptExpression();
    EXPECT_EQ(std::vector<PString>{PString("Expression")}, Names(track));
    EXPECT_TRUE(track->variationsChanged);

    track->variationsChanged = false;
    track->RemoveAllVariations();
    EXPECT_EQ(0, track->variations.CountItems());
    EXPECT_TRUE(track->variationsChanged);

    track->curves = new MIDICCCurveList();
    track->curves->AddCC(7, 255, false, -1);
    track->RemoveAllMIDIControllers();
    EXPECT_EQ(0, track->curves->CountCurves());
}

TEST_F(TrackEditRender, RhythmTrackConversions)
{
    // Not a rhythm track: nothing changes.
    const int height = track->Height();
    track->ConvertFromRhythmTrack();
    EXPECT_EQ(kTrackInstrument, track->GetTrackType());
    EXPECT_EQ(height, track->Height());

    PhraseInstance* phrase = RenderSong::AddPlainPhrase(track, 0, 1024, {0, 512, 60, 256, 128, 67});
    phrase->def.flags = kPDefEnvelopeTranspose;
    track->variations.AddItem(Named("A"));
    track->curves = new MIDICCCurveList();
    track->curves->AddCC(7, 255, false, -1);
    track->ConvertToRhythmTrack();
    EXPECT_EQ(kTrackRhythm, track->GetTrackType());
    EXPECT_EQ(0, track->variations.CountItems());
    EXPECT_EQ(0, track->curves->CountCurves());
    EXPECT_EQ(Track::GetRhythmTrackHeight(), track->Height());
    EXPECT_EQ(static_cast<int>(DisplayMetrics::Unit(1.3f)), Track::GetRhythmTrackHeight());
    EXPECT_EQ(0u, phrase->def.flags);
    EXPECT_TRUE(track->dirty);
    // The definition holds the rhythm of the two onsets.
    ASSERT_EQ(2, phrase->def.noteList.CountEvents());
    EXPECT_EQ(0, phrase->def.noteList.EventAt(0).start);
    EXPECT_EQ(256, phrase->def.noteList.EventAt(1).start);

    // Back: an "Expression" variation is added once.
    track->ConvertFromRhythmTrack();
    EXPECT_EQ(kTrackInstrument, track->GetTrackType());
    EXPECT_EQ(200, track->Height());
    EXPECT_EQ(std::vector<PString>{PString("Expression")}, Names(track));
    track->SetTrackType(kTrackRhythm);
    track->ConvertFromRhythmTrack();
    EXPECT_EQ(1, track->variations.CountItems());
}

TEST_F(TrackEditRender, EditingLifeCycleByTrackType)
{
    PhraseInstance* phrase = RenderSong::AddPlainPhrase(track, 0, 1024, {0, 256, 60});
    RenderSong::Settle(track);
    track->StartEditing();
    EXPECT_EQ(1, phrase->editingNotes.CountEvents());
    EXPECT_TRUE(track->dirty);
    EXPECT_EQ(0, track->dirtyStart);
    EXPECT_EQ(Track::kWholeTrackEnd, track->dirtyEnd);

    phrase->editingNotes.EventAt(0).length = 128;
    RenderSong::Settle(track);
    track->ApplyEditing(true);
    EXPECT_EQ(128, phrase->def.noteList.EventAt(0).length);
    EXPECT_TRUE(track->dirty);

    // A guitar track outside tablature editing commits nothing; audio and
    // folder tracks take no part.
    for (TrackType type : {kTrackGuitar, kTrackAudio, kTrackFolder})
    {
        SCOPED_TRACE(type);
        Track* other = s.AddTrack(type);
        PhraseInstance* p = RenderSong::AddPlainPhrase(other, 0, 1024, {0, 256, 60});
        if (type != kTrackGuitar)
        {
            other->StartEditing();
            EXPECT_EQ(0, p->editingNotes.CountEvents());
        }
        p->editingNotes = p->def.noteList;
        p->editingNotes.EventAt(0).length = 64;
        other->ApplyEditing(true);
        EXPECT_EQ(256, p->def.noteList.EventAt(0).length);
    }
}

TEST_F(TrackEditRender, EnvelopePointsKeepToTheirLines)
{
    // Lines [0, 2048) and [2048, 4096).
    track->localEnvelope = true;
    MIDICCCurve& curve = track->phraseEnvelope.rows.ItemAt(0).envelope;
    curve.Clear();
    curve.AddPoint(-100, 0.1f, 1.0f, 0, false);
    curve.AddPoint(2100, 0.2f, 1.0f, 0, false);
    curve.AddPoint(4096, 0.3f, 1.0f, 0, false);
    track->ConvertEnvelopeToRelativePositions();
    ASSERT_EQ(3, curve.CountPoints());
    EXPECT_EQ(s.lines[0], curve.PointAt(0).fragmentReference);
    EXPECT_EQ(-100, curve.PointAt(0).relativeTime);
    EXPECT_EQ(s.lines[1], curve.PointAt(1).fragmentReference);
    EXPECT_EQ(52, curve.PointAt(1).relativeTime);
    EXPECT_EQ(s.lines[1], curve.PointAt(2).fragmentReference);
    EXPECT_EQ(2048, curve.PointAt(2).relativeTime);

    // The first line grows by a bar: the second line's points move with it;
    // the point at the old song end now lies at its line's end and goes.
    RenderSong::Add(s.lines[0], 1024);
    s.song.MakeStructureDirty();
    s.song.Consolidate();
    track->ConvertEnvelopeToAbsolutePositions();
    ASSERT_EQ(2, curve.CountPoints());
    EXPECT_EQ(-100, curve.PointAt(0).time);
    EXPECT_EQ(3072 + 52, curve.PointAt(1).time);

    // The song's global envelope is converted with every track's.
    MIDICCCurve& global = s.song.globalEnvelope.rows.ItemAt(0).envelope;
    global.Clear();
    global.AddPoint(2100, 0.5f, 1.0f, 0, false);
    track->ConvertEnvelopeToRelativePositions();
    EXPECT_EQ(s.lines[0], global.PointAt(0).fragmentReference); // line 0 is 3072 long now
}

TEST_F(TrackEditRender, PhrasesFollowTheirLinesAndGoWithThem)
{
    PhraseInstance* inFirst = RenderSong::AddPlainPhrase(track, 1024, 1024, {0, 64, 60});
    PhraseInstance* inSecond = RenderSong::AddPlainPhrase(track, 3072, 1024, {0, 64, 62});
    RenderSong::AddPlainPhrase(track, 2048, 1024, {0, 64, 64});
    // A linked copy of the phrase that goes keeps its content.
    PhraseInstance* copy = RenderSong::AddPlainPhrase(track, 0, 1024);
    copy->ghostSource = inSecond;

    s.song.ConvertPhrasesToRelativePositions();
    EXPECT_EQ(s.lines[0], inFirst->fragmentReference);
    EXPECT_EQ(1024, inSecond->relativePosition);

    // The first line shrinks to one bar: its second bar's phrase now lies at
    // the line's end and goes; the second line's phrases move up a bar.
    SongFragment* secondBar = s.lines[0]->ChildAt(1);
    ASSERT_NE(nullptr, secondBar);
    s.lines[0]->DetachChild(secondBar);
    delete secondBar;
    s.song.MakeStructureDirty();
    s.song.ConvertPhrasesToAbsolutePositions();
    ASSERT_EQ(3, track->CountPhrases());
    EXPECT_EQ(1024 + 1024, inSecond->position);
    EXPECT_TRUE(track->phraseListChanged);

    // The second line leaves the structure: its phrases are deleted, the
    // copy takes over the content it mirrored, the structure is dirty.
    s.song.ConvertPhrasesToRelativePositions();
    s.part->DetachChild(s.lines[1]);
    delete s.lines[1];
    s.song.Consolidate();
    s.song.structureDirty = false;
    track->ConvertPhrasesToAbsolutePositions();
    ASSERT_EQ(1, track->CountPhrases());
    EXPECT_EQ(copy, track->PhraseAt(0));
    EXPECT_EQ(nullptr, copy->ghostSource);
    EXPECT_EQ(1, copy->def.noteList.CountEvents());
    EXPECT_TRUE(s.song.structureDirty);
}
