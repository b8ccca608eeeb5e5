// Track curves across the track, its phrases and their notes: the note-on
// velocity curve, overriding curves, muting, the track-wide store, restore,
// reverse and range operations, quantize remapping; meters and the audio
// export record.
#include "AudioExportFileState.h"
#include "PSystemTime.h"
#include "SF2Roster.h"
#include "Track.h"
#include "quantize_note_info.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

// Points generated from a note with this flag come out selected; kNoteSelected does not have that
// effect.
constexpr NoteFlag kVelocityPointSelected = 0x4000000;

// Appends straight to the track's list and sets the back pointer by hand, so the list order is
// simply the order of the calls.
PhraseInstance* AddPhrase(Track& track, int position)
{
    auto* phrase = new PhraseInstance(nullptr);
    phrase->position = position;
    phrase->track = &track;
    track.phrases.AddItem(phrase);
    return phrase;
}

PhraseNoteEvent& Note(PhraseNoteList& list, int start, int level, NoteFlag flags = 0)
{
    PhraseNoteEvent note(start, 128, 60, static_cast<signed char>(level));
    note.flags |= flags;
    list.events.AddItem(note);
    return list.events.ItemAt(list.CountEvents() - 1);
}

// Points 100 ticks apart.
MIDICCCurve* AddCurve(MIDICCCurveList*& list, midicc controller, std::vector<float> values)
{
    // The list is created on first use and handed back through the reference, so an owner without
    // curves can be passed in as it is.
    if (list == nullptr)
        list = new MIDICCCurveList();
    MIDICCCurve* curve = list->AddCC(controller, 1, false, -1);
    int time = 0;
    for (float value : values)
    {
        curve->AddPoint(time, value, 1.0f, kCurveExponential, false);
        time += 100;
    }
    return curve;
}

// A note gives its curve list through a getter, so AddCurve works on a local pointer. Storing it
// back matters when the list was null and AddCurve has just created one.
MIDICCCurve* AddNoteCurve(PhraseNoteEvent& note, midicc controller, std::vector<float> values)
{
    MIDICCCurveList* list = note.Curves();
    MIDICCCurve* curve = AddCurve(list, controller, values);
    note.SetCurves(list);
    return curve;
}

std::vector<float> Values(const MIDICCCurve* curve)
{
    std::vector<float> out;
    for (int i = 0; i < curve->CountPoints(); i++)
        out.push_back(curve->PointAt(i).value);
    return out;
}

class TrackCurvesTest : public ::testing::Test
{
public:
    PhraseInstance* Phrase(int position) { return AddPhrase(track, position); }

    Track track{kTrackInstrument, 1, nullptr, nullptr, false};
};

// Controller 7 on the track (index 0), on a phrase definition at 1024 and on
// one of its notes at 256; controller 10 on the track and the phrase as a
// bystander.
struct ThreeLevels
{
    // The overall minimum 0.1 sits on the phrase and the maximum 0.9 on the note, so a track-wide
    // operation that skipped either level would give a visibly different range.
    ThreeLevels()
    {
        AddCurve(track.curves, 10, {0.3f});
        trackCurve = AddCurve(track.curves, 7, {0.2f, 0.6f});
        // The track-wide range, map and store calls take an index into the track's curves, not a
        // controller number. Controller 7 was added second, so it is swapped to index 0 for them.
        track.curves->SwapCurves(0, 1);
        PhraseInstance* phrase = AddPhrase(track, 1024);
        phraseCurve = AddCurve(phrase->def.ccCurves, 7, {0.1f, 0.4f});
        other = AddCurve(phrase->def.ccCurves, 10, {0.0f, 1.0f});
        noteCurve = AddNoteCurve(Note(phrase->def.noteList, 256, 100), 7, {0.9f});
    }

    std::vector<MIDICCCurve*> All() const { return {trackCurve, phraseCurve, noteCurve}; }

    Track track{kTrackInstrument, 1, nullptr, nullptr, false};
    MIDICCCurve* trackCurve = nullptr;
    MIDICCCurve* phraseCurve = nullptr;
    MIDICCCurve* noteCurve = nullptr;
    MIDICCCurve* other = nullptr;
};

class TrackWideCurvesTest : public ::testing::Test, public ThreeLevels
{
};

} // namespace

TEST_F(TrackCurvesTest, MergedVelocityCurveKeepsTheLouderNoteOfATick)
{
    PhraseInstance* phrase = Phrase(512);
    Note(phrase->def.noteList, 0, 80);
    Note(phrase->def.noteList, 0, 100, kVelocityPointSelected);
    Note(phrase->def.noteList, 256, -3, kNoteSelected); // no "Expression": 76

    // Merging leaves one point per tick. At 512 + 0 the velocities 80 and 100 meet and 100 wins,
    // together with its selected flag; the note at 512 + 256 = 768 gives the second point.
    MIDICCCurve* curve = track.GenerateNoteOnVelocityCurve(true, false, 3, nullptr);
    ASSERT_NE(nullptr, curve);
    EXPECT_EQ(track.noteOnVelocityCurve, curve);
    EXPECT_EQ(kCCNoteOnVelocity, curve->Controller());
    EXPECT_EQ(kDensityEventsFixed, curve->Density());
    EXPECT_EQ(3, curve->EditingTool());
    ASSERT_EQ(2, curve->CountPoints());
    EXPECT_EQ(512, curve->PointAt(0).time);
    EXPECT_FLOAT_EQ(100.0f / 127.0f, curve->PointAt(0).value);
    EXPECT_TRUE(curve->PointAt(0).IsSelected());
    EXPECT_EQ(nullptr, curve->PointAt(0).note);
    EXPECT_EQ(768, curve->PointAt(1).time);
    EXPECT_FLOAT_EQ(76.0f / 127.0f, curve->PointAt(1).value);
    // The editor's selection bit is not the one the track curve reads.
    EXPECT_FALSE(curve->PointAt(1).IsSelected());

    // Unmerged, into the same curve: one point per note, bound to it.
    EXPECT_EQ(curve, track.GenerateNoteOnVelocityCurve(false, false, 1, nullptr));
    ASSERT_EQ(3, curve->CountPoints());
    // Unmerged points hold the address of the note itself, with the phrase's position 512 as
    // offset, so they can be used only while the phrase's list keeps those notes in place.
    for (int i = 0; i < 3; i++)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(&phrase->def.noteList, curve->PointAt(i).noteList);
        EXPECT_EQ(512, curve->PointAt(i).noteOffset);
        EXPECT_NE(nullptr, curve->PointAt(i).note);
    }
    EXPECT_EQ(&phrase->def.noteList.EventAt(0), curve->PointAt(0).note);
    EXPECT_FLOAT_EQ(80.0f / 127.0f, curve->PointAt(0).value);
}

TEST_F(TrackCurvesTest, VelocityCurveSourcesAndGivenCurve)
{
    PhraseInstance* plain = Phrase(0);
    Note(plain->def.noteList, 0, 10);
    Note(plain->editingNotes, 64, 20);
    PhraseInstance* generated = Phrase(1024);
    generated->def.flags |= kPDefGenerated;
    Note(generated->def.noteList, 0, 30);
    Note(generated->editingNotes, 0, 40);

    // Without editing, notes come from the definition and the generated phrase is skipped. With
    // editing, they come from editingNotes and the generated phrase counts, so its 40 appears at
    // 1024. The four different velocities show which list was read.
    struct Case
    {
        bool editing;
        std::vector<std::pair<int, int>> points; // time, velocity
    } cases[] = {
        {false, {{0, 10}}},
        {true, {{64, 20}, {1024, 40}}},
    };
    MIDICCCurve given(7);
    // This leftover point has to disappear: a given curve is emptied before it is filled, so the
    // counts below hold in both rounds.
    given.AddPoint(5000, 0.5f, 1.0f, kCurveExponential, false);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.editing);
        EXPECT_EQ(&given, track.GenerateNoteOnVelocityCurve(true, c.editing, 2, &given));
        EXPECT_EQ(kDensityEventsFixed, given.Density());
        ASSERT_EQ(static_cast<int>(c.points.size()), given.CountPoints());
        for (size_t i = 0; i < c.points.size(); i++)
        {
            EXPECT_EQ(c.points[i].first, given.PointAt(static_cast<int>(i)).time);
            EXPECT_FLOAT_EQ(c.points[i].second / 127.0f, given.PointAt(static_cast<int>(i)).value);
        }
    }
    // A given curve leaves the track without one of its own.
    EXPECT_EQ(nullptr, track.noteOnVelocityCurve);
}

TEST_F(TrackWideCurvesTest, OverridingCurvesWithTheirAbsoluteOffsets)
{
    PhraseInstance* second = AddPhrase(track, 4096);
    Note(second->def.noteList, 0, 100); // no curves
    TList<MIDICCCurve*> out;
    // The output list starts with an unrelated curve to show that collecting replaces the contents
    // instead of adding to them.
    out.AddItem(other);
    track.CollectOverridingCurves(7, out);
    ASSERT_EQ(2, out.CountItems());
    EXPECT_EQ(phraseCurve, out.ItemAt(0));
    EXPECT_EQ(noteCurve, out.ItemAt(1));
    // Collecting also sets each curve's editing offset to the absolute start of its owner: the
    // phrase begins at 1024, and the note 256 ticks later at 1280.
    EXPECT_EQ(1024, phraseCurve->EditingOffset());
    EXPECT_EQ(1024 + 256, noteCurve->EditingOffset());
}

TEST_F(TrackWideCurvesTest, UnmutingPhraseCurvesClearsMutedToo)
{
    phraseCurve->SetStateFlags(MIDICCCurve::kMuted | MIDICCCurve::kDirty);
    noteCurve->SetStateFlags(MIDICCCurve::kMuted);
    other->SetStateFlags(MIDICCCurve::kMuted);
    // The argument here is a controller number. Unmuting clears kMuted but keeps kDirty, and it
    // reaches just the phrase definition's curve for controller 7.
    track.SetPhraseCCsMuted(7, false);
    EXPECT_EQ(MIDICCCurve::kDirty, phraseCurve->StateFlags());
    EXPECT_EQ(MIDICCCurve::kMuted, noteCurve->StateFlags()); // note curves stay
    EXPECT_EQ(MIDICCCurve::kMuted, other->StateFlags());

    // Muting sets kMuteRequested and leaves kMuted unset, so the two directions do not simply
    // toggle one bit.
    track.SetPhraseCCsMuted(7, true);
    EXPECT_EQ(MIDICCCurve::kDirty | MIDICCCurve::kMuteRequested, phraseCurve->StateFlags());
    EXPECT_EQ(MIDICCCurve::kMuted, noteCurve->StateFlags());
}

TEST_F(TrackWideCurvesTest, RangeIsTheUnionOfAllLevels)
{
    float min = -5.0f;
    float max = -5.0f;
    track.GetTrackAndPhraseCCMinMax(0, min, max);
    EXPECT_FLOAT_EQ(0.1f, min);
    EXPECT_FLOAT_EQ(0.9f, max);

    // Outside the list, or without one: nothing changes.
    min = max = -5.0f;
    track.GetTrackAndPhraseCCMinMax(2, min, max);
    track.GetTrackAndPhraseCCMinMax(-1, min, max);
    Track bare(kTrackInstrument, 2, nullptr, nullptr, false);
    bare.GetTrackAndPhraseCCMinMax(0, min, max);
    bare.MapTrackAndPhraseCCs(0, 0.0f, 1.0f);
    bare.StoreTrackAndPhraseCCs(0);
    EXPECT_EQ(-5.0f, min);
    EXPECT_EQ(-5.0f, max);
    // 7 is the controller's number but not a valid index, as the track has just two curves, so
    // nothing is mapped.
    track.MapTrackAndPhraseCCs(7, 0.0f, 1.0f);
    EXPECT_EQ((std::vector<float>{0.2f, 0.6f}), Values(trackCurve));
}

TEST_F(TrackWideCurvesTest, MappingNarrowRangesKeepsAHundredth)
{
    // When both ends are equal the range is widened to 0.01, upwards if there is room. 0.995 would
    // end at 1.005, past the limit, so it becomes 0.99 to 1. A reversed range is accepted and
    // flips the values.
    struct Case
    {
        float newMin, newMax, low, high;
    } cases[] = {
        {0.5f, 0.5f, 0.5f, 0.51f},
        {0.995f, 0.995f, 0.99f, 1.0f},
        {0.0f, 1.0f, 0.0f, 1.0f},
        {1.0f, 0.0f, 0.0f, 1.0f}, // reversed: the lowest value becomes 1
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.newMin);
        // Mapping overwrites the point values, so each case starts from new levels instead of an
        // already squeezed range.
        ThreeLevels fresh;
        fresh.track.MapTrackAndPhraseCCs(0, c.newMin, c.newMax);
        float min = 0.0f;
        float max = 0.0f;
        fresh.track.GetTrackAndPhraseCCMinMax(0, min, max);
        EXPECT_NEAR(c.low, min, 1e-6f);
        EXPECT_NEAR(c.high, max, 1e-6f);
        // The other controller is not touched.
        EXPECT_EQ((std::vector<float>{0.0f, 1.0f}), Values(fresh.other));
    }
    // Every level follows the same map: 0.1..0.9 onto 0.5..0.51.
    track.MapTrackAndPhraseCCs(0, 0.5f, 0.5f);
    // The map is linear over the union of the levels: (0.2 - 0.1) / 0.8 = 0.125 of the new width,
    // (0.4 - 0.1) / 0.8 = 0.375, and the top value 0.9 lands on 0.51.
    EXPECT_NEAR(0.5f + 0.01f * 0.125f, trackCurve->PointAt(0).value, 1e-6f);
    EXPECT_NEAR(0.5f + 0.01f * 0.375f, phraseCurve->PointAt(1).value, 1e-6f);
    EXPECT_NEAR(0.51f, noteCurve->PointAt(0).value, 1e-6f);
}

TEST_F(TrackWideCurvesTest, StoreRestoreAndReverseFlagReachEveryLevel)
{
    trackCurve->SetStateFlags(MIDICCCurve::kReverse | MIDICCCurve::kMuteRequested);
    phraseCurve->SetStateFlags(MIDICCCurve::kReverse | MIDICCCurve::kDirty);
    // Storing takes the track curve's flags, drops kReverse and gives the result to each level.
    // The phrase loses its own kDirty, and the note, which was given no flags, gains
    // kMuteRequested.
    track.StoreTrackAndPhraseCCs(0);
    for (MIDICCCurve* curve : All())
        EXPECT_EQ(MIDICCCurve::kMuteRequested, curve->StateFlags());
    EXPECT_EQ(0, other->StateFlags());

    track.MapTrackAndPhraseCCs(0, 0.0f, 0.01f);
    track.RestoreTrackAndPhraseCCs(0);
    EXPECT_EQ((std::vector<float>{0.2f, 0.6f}), Values(trackCurve));
    EXPECT_EQ((std::vector<float>{0.1f, 0.4f}), Values(phraseCurve));
    EXPECT_EQ((std::vector<float>{0.9f}), Values(noteCurve));

    trackCurve->SetStateFlags(MIDICCCurve::kReverse | MIDICCCurve::kMuted);
    noteCurve->SetStateFlags(MIDICCCurve::kReverse);
    // The track curve leads here too: its remaining kMuted spreads to the phrase and the note.
    track.ResetReverseFlagForTrackAndPhraseCCs(0);
    for (MIDICCCurve* curve : All())
        EXPECT_EQ(MIDICCCurve::kMuted, curve->StateFlags());
}

TEST_F(TrackCurvesTest, QuantizeRemapThinsMovesAndSparesVelocity)
{
    AddCurve(track.curves, 7, {0.5f});
    AddCurve(track.curves, kCCNoteOnVelocity, {0.5f});
    for (int i = 0; i < 2; i++)
    {
        MIDICCCurve* curve = track.curves->CurveAt(i);
        curve->Points().ItemAt(0).time = 300;
        // The time was changed directly on the point, so MIDI data cached for the old time has to
        // be dropped by hand.
        curve->InvalidateCachedMIDI();
    }
    TArray<quantize_note_info> moves;
    const int pairs[][2] = {{0, 0}, {100, 90}, {300, 256}, {400, 500}, {600, 512}};
    for (const auto& p : pairs)
        moves.AddItem(quantize_note_info{p[0], p[1], 0});
    // The array is thinned in place. A move is dropped when its old start lies within 128 ticks of
    // the last one kept: 100 after 0, and 400 after 300. Measured on the new starts, 256 and 500
    // are 244 apart, and 400 would have stayed.
    track.RemapCCsAfterQuantize(moves);
    // 100 lies within 128 ticks of 0, and 400 within 128 of 300 before quantizing.
    ASSERT_EQ(3, moves.CountItems());
    EXPECT_EQ(0, moves.ItemAt(0).startBefore);
    EXPECT_EQ(300, moves.ItemAt(1).startBefore);
    EXPECT_EQ(600, moves.ItemAt(2).startBefore);
    EXPECT_EQ(256, track.curves->CurveAt(0)->PointAt(0).time);
    EXPECT_EQ(300, track.curves->CurveAt(1)->PointAt(0).time);

    track.RestoreOriginalCCsWhenQuantize();
    EXPECT_EQ(300, track.curves->CurveAt(0)->PointAt(0).time);

    // Without curves the moves are left as they are.
    Track bare(kTrackInstrument, 2, nullptr, nullptr, false);
    // 610 is within 128 ticks of 600 and would be thinned out, so a count of 4 shows that the
    // array was not touched.
    moves.AddItem(quantize_note_info{610, 610, 0});
    bare.RemapCCsAfterQuantize(moves);
    bare.RestoreOriginalCCsWhenQuantize();
    EXPECT_EQ(4, moves.CountItems());
}

TEST(TrackMeters, OnlyAudioAndSoundFontTracksReadLevels)
{
    // An audio track reports its own meterLevels even with a MIDI instrument kind, and a folder
    // reports 0 even with a SoundFont. A SoundFont track on channel 64 also reads 0.
    struct Case
    {
        TrackType type;
        InstrumentKind kind;
        int channel;
        float left, right;
    } cases[] = {
        {kTrackAudio, kInstrumentMIDI, 0, 0.5f, 0.25f},
        {kTrackInstrument, kInstrumentMIDI, 0, 0.0f, 0.0f},
        {kTrackGuitar, kInstrumentVST3, 0, 0.0f, 0.0f},
        {kTrackFolder, kInstrumentSF2, 0, 0.0f, 0.0f},
        // The SoundFont player's levels (silent until the synthesizer plays).
        {kTrackDrum, kInstrumentSF2, 9, SF2Roster::Default()->OutputLevelLeft(9),
         SF2Roster::Default()->OutputLevelRight(9)},
        {kTrackInstrument, kInstrumentSF2, 64, 0.0f, 0.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(static_cast<int>(c.type));
        Track track(kTrackInstrument, 1, nullptr, nullptr, false);
        track.SetTrackType(c.type);
        track.instrument.kind = c.kind;
        track.midiChannel = c.channel;
        track.meterLevels[0] = 0.5f;
        track.meterLevels[1] = 0.25f;
        // Starting from -1 shows that both outputs are written even when the result is silence.
        float left = -1.0f;
        float right = -1.0f;
        track.GetVUMeterValues(&left, &right);
        EXPECT_EQ(c.left, left);
        EXPECT_EQ(c.right, right);
    }
}

TEST(AudioExportFileState, ReusedForAMinuteForTheSameFileAndFormat)
{
    const auto wav = static_cast<AudioExportFormat>(1);
    const auto aiff = static_cast<AudioExportFormat>(2);
    AudioExportFileState state;
    EXPECT_FALSE(state.IsAudioFileRendered("", wav));

    // The misses below leave the record as it is, which is why the same path can be found again
    // later without being set anew.
    state.SetAudioFileRendered("/tmp/song.wav", wav);
    EXPECT_TRUE(state.IsAudioFileRendered("/tmp/song.wav", wav));
    EXPECT_FALSE(state.IsAudioFileRendered("/tmp/song.wav", aiff));
    EXPECT_FALSE(state.IsAudioFileRendered("/tmp/other.wav", wav));
    EXPECT_FALSE(state.IsAudioFileRendered(nullptr, wav));

    // Times are in microseconds, so 59000000 is 59 seconds and still inside the minute, while the
    // 61 seconds below are past it.
    state.time = p_system_time() - 59000000;
    EXPECT_TRUE(state.IsAudioFileRendered("/tmp/song.wav", wav));
    state.time = p_system_time() - 61000000;
    // A query after the limit does more than answer false: it also clears the stored path and
    // time, so the two checks below depend on this call.
    EXPECT_FALSE(state.IsAudioFileRendered("/tmp/song.wav", wav));
    EXPECT_STREQ("", state.path.String());
    EXPECT_EQ(0, state.time);

    // A null path leaves the time at 0, and the query that follows finds no rendered file.
    state.SetAudioFileRendered(nullptr, wav);
    EXPECT_EQ(0, state.time);
    EXPECT_FALSE(state.IsAudioFileRendered("", wav));
}
