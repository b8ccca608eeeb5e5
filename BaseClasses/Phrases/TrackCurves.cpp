// Track: controller curves across the track, its phrases and their notes;
// the note-on velocity curve; audio meters and the audio export record.
//
// A controller may be automated on the track, on a phrase definition and on
// single notes at once; the track-wide operations here take the track's curve
// and repeat the operation on every curve of the same controller below it.
// They run on the editing side under the song's lock.
#include "AudioExportFileState.h"
#include "PSystemTime.h"
#include "SF2Roster.h"
#include "Track.h"
#include "quantize_note_info.h"

#include <algorithm>
#include <cmath>

namespace
{

// A note flag the track's velocity curve reads as the point's selection; it
// is not the editor's selection bit (0x400).
constexpr NoteFlag kNoteVelocityPointSelected = 0x4000000;

// Quantize moves closer than this to the last kept one are dropped before the
// curves follow them.
constexpr int64_t kQuantizeMoveSpacing = 128;

// The curve of the controller in a curve list, for any editing tool.
MIDICCCurve* MatchingCurve(MIDICCCurveList* list, midicc controller)
{
    return list != nullptr ? list->FindCC(controller, 255, false) : nullptr;
}

// Calls visit(curve, offset) for the controller's curve of every phrase
// definition and of every definition note, in phrase order and note order;
// offset is the curve's absolute start.
template <class Visit>
void ForEachPhraseCurve(TObjectList<PhraseInstance*>& phrases, midicc controller, Visit visit)
{
    for (int i = 0; i < phrases.CountItems(); i++)
    {
        PhraseInstance* phrase = phrases.ItemAt(i);
        if (phrase == nullptr)
            continue;
        if (MIDICCCurve* curve = MatchingCurve(phrase->def.ccCurves, controller))
            visit(curve, phrase->Position());
        for (PhraseNoteEvent& note : phrase->def.noteList.events)
        {
            if (MIDICCCurve* curve = MatchingCurve(note.Curves(), controller))
                visit(curve, phrase->Position() + note.start);
        }
    }
}

// A definition that a generator fills: its notes are not the user's.
bool IsGeneratorPhrase(const PhraseInstance* phrase)
{
    return phrase->def.controller != nullptr || phrase->def.rhythmGenerator != nullptr ||
           (phrase->def.flags & kPDefGenerated) != 0;
}

} // namespace

MIDICCCurve* Track::GenerateNoteOnVelocityCurve(bool merge, bool editing, CCEditingTool tool,
                                                MIDICCCurve* curve)
{
    if (curve != nullptr)
    {
        curve->SetDensity(kDensityEventsFixed);
        curve->Clear();
    }
    else if (noteOnVelocityCurve != nullptr)
    {
        curve = noteOnVelocityCurve;
        curve->Clear();
    }
    else
    {
        curve = new MIDICCCurve(kCCNoteOnVelocity);
        curve->SetDensity(kDensityEventsFixed);
        noteOnVelocityCurve = curve;
    }

    for (int i = 0; i < phrases.CountItems(); i++)
    {
        PhraseInstance* phrase = phrases.ItemAt(i);
        if (phrase == nullptr || (!editing && IsGeneratorPhrase(phrase)))
            continue;
        PhraseNoteList* list = editing ? &phrase->editingNotes : &phrase->def.noteList;
        const int position = phrase->Position();
        for (PhraseNoteEvent& note : list->events)
        {
            const float value =
                static_cast<float>(phrase->FindVelocityFromLevel(note.velocityLevel)) / 127.0f;
            const int time = position + note.start;
            const bool selected = (note.flags & kNoteVelocityPointSelected) != 0;
            if (!merge)
            {
                curve->AddPoint(time, value, selected, list, &note, position);
                continue;
            }
            CurvePoint* same = nullptr;
            for (CurvePoint& point : curve->Points())
            {
                if (point.time == time)
                {
                    same = &point;
                    break;
                }
            }
            if (same == nullptr)
            {
                curve->AddPoint(time, value, selected, list, nullptr, position);
                continue;
            }
            same->value = std::max(same->value, value);
            if (selected)
                same->flags |= CurvePoint::kSelected;
        }
    }
    // Raised values change the points in place.
    curve->InvalidateCachedMIDI();
    curve->SetEditingTool(tool);
    return curve;
}

void Track::CollectOverridingCurves(midicc controller, TList<MIDICCCurve*>& out)
{
    out.MakeEmpty();
    ForEachPhraseCurve(phrases, controller,
                       [&out](MIDICCCurve* curve, int offset)
                       {
                           curve->SetEditingOffset(offset);
                           out.AddItem(curve);
                       });
}

void Track::SetPhraseCCsMuted(midicc controller, bool muted)
{
    for (int i = 0; i < phrases.CountItems(); i++)
    {
        PhraseInstance* phrase = phrases.ItemAt(i);
        MIDICCCurve* curve =
            phrase != nullptr ? MatchingCurve(phrase->def.ccCurves, controller) : nullptr;
        if (curve == nullptr)
            continue;
        if (muted)
            curve->SetFlags(MIDICCCurve::kMuteRequested);
        else
            curve->ClearFlags(MIDICCCurve::kMuteRequested | MIDICCCurve::kMuted);
    }
}

void Track::ResetReverseFlagForTrackAndPhraseCCs(int index)
{
    MIDICCCurve* trackCurve = curves != nullptr ? curves->CurveAt(index) : nullptr;
    if (trackCurve == nullptr)
        return;
    trackCurve->ClearFlags(MIDICCCurve::kReverse);
    const uint8_t flags = trackCurve->StateFlags() & ~MIDICCCurve::kReverse;
    ForEachPhraseCurve(phrases, trackCurve->Controller(),
                       [flags](MIDICCCurve* curve, int) { curve->SetStateFlags(flags); });
}

void Track::StoreTrackAndPhraseCCs(int index)
{
    MIDICCCurve* trackCurve = curves != nullptr ? curves->CurveAt(index) : nullptr;
    if (trackCurve == nullptr)
        return;
    trackCurve->StoreValues(false);
    trackCurve->ClearFlags(MIDICCCurve::kReverse);
    const uint8_t flags = trackCurve->StateFlags() & ~MIDICCCurve::kReverse;
    ForEachPhraseCurve(phrases, trackCurve->Controller(),
                       [flags](MIDICCCurve* curve, int)
                       {
                           curve->StoreValues(false);
                           curve->SetStateFlags(flags);
                       });
}

void Track::RestoreTrackAndPhraseCCs(int index)
{
    MIDICCCurve* trackCurve = curves != nullptr ? curves->CurveAt(index) : nullptr;
    if (trackCurve == nullptr)
        return;
    trackCurve->RestoreStoredValues();
    ForEachPhraseCurve(phrases, trackCurve->Controller(),
                       [](MIDICCCurve* curve, int) { curve->RestoreStoredValues(); });
}

void Track::GetTrackAndPhraseCCMinMax(int index, float& min, float& max)
{
    MIDICCCurve* trackCurve = curves != nullptr ? curves->CurveAt(index) : nullptr;
    if (trackCurve == nullptr)
        return;
    trackCurve->GetMinMaxValues(min, max);
    ForEachPhraseCurve(phrases, trackCurve->Controller(),
                       [&min, &max](MIDICCCurve* curve, int)
                       {
                           float low = 0.0f;
                           float high = 0.0f;
                           curve->GetMinMaxValues(low, high);
                           min = std::min(min, low);
                           max = std::max(max, high);
                       });
}

void Track::MapTrackAndPhraseCCs(int index, float newMin, float newMax)
{
    MIDICCCurve* trackCurve = curves != nullptr ? curves->CurveAt(index) : nullptr;
    if (trackCurve == nullptr)
        return;
    float oldMin = 0.0f;
    float oldMax = 0.0f;
    GetTrackAndPhraseCCMinMax(index, oldMin, oldMax);
    // A range that collapses would map every value onto one and lose the
    // shape for good.
    if (std::abs(newMax - newMin) < 0.01f)
    {
        newMax = newMin + 0.01f;
        if (newMax > 1.0f)
        {
            newMin = 0.99f;
            newMax = 1.0f;
        }
    }
    trackCurve->MapRangeInPlace(oldMin, oldMax, newMin, newMax);
    ForEachPhraseCurve(phrases, trackCurve->Controller(),
                       [=](MIDICCCurve* curve, int)
                       { curve->MapRangeInPlace(oldMin, oldMax, newMin, newMax); });
}

void Track::RemapCCsAfterQuantize(TArray<quantize_note_info>& moves)
{
    if (curves == nullptr || curves->IsEmpty())
        return;
    // The remapping needs moves in time order whose neighbours lie more than
    // the spacing apart in both positions: a later move is kept only when it
    // lies beyond the last kept one.
    int kept = 0;
    for (int i = 0; i < moves.CountItems(); i++)
    {
        const quantize_note_info move = moves.ItemAt(i);
        if (kept > 0)
        {
            const quantize_note_info& reference = moves.ItemAt(kept - 1);
            const int64_t before = static_cast<int64_t>(move.startBefore) - reference.startBefore;
            const int64_t after = static_cast<int64_t>(move.startAfter) - reference.startAfter;
            if (before <= kQuantizeMoveSpacing || after <= kQuantizeMoveSpacing)
                continue;
        }
        moves.ItemAt(kept) = move;
        kept++;
    }
    while (moves.CountItems() > kept)
        moves.RemoveLast();

    for (int i = 0; i < curves->CountCurves(); i++)
    {
        MIDICCCurve* curve = curves->CurveAt(i);
        if (curve != nullptr && curve->Controller() != kCCNoteOnVelocity)
            curve->RemapAfterQuantize(moves);
    }
}

void Track::RestoreOriginalCCsWhenQuantize()
{
    if (curves == nullptr)
        return;
    for (int i = 0; i < curves->CountCurves(); i++)
    {
        MIDICCCurve* curve = curves->CurveAt(i);
        if (curve != nullptr && curve->Controller() != kCCNoteOnVelocity)
            curve->RestoreOriginalWhenQuantize();
    }
}

void Track::GetVUMeterValues(float* left, float* right)
{
    float l = 0.0f;
    float r = 0.0f;
    if (trackType == kTrackAudio)
    {
        l = meterLevels[0];
        r = meterLevels[1];
    }
    else if ((trackType == kTrackInstrument || trackType == kTrackDrum ||
              trackType == kTrackGuitar) &&
             instrument.kind == kInstrumentSF2 && midiChannel >= 0 &&
             midiChannel < SF2Roster::kChannels)
    {
        // No roster yet: nothing has sounded.
        SF2Roster* roster = SF2Roster::Existing();
        l = roster != nullptr ? roster->OutputLevelLeft(midiChannel) : 0.0f;
        r = roster != nullptr ? roster->OutputLevelRight(midiChannel) : 0.0f;
    }
    if (left != nullptr)
        *left = l;
    if (right != nullptr)
        *right = r;
}

void AudioExportFileState::SetAudioFileRendered(const char* newPath, AudioExportFormat newFormat)
{
    path = newPath != nullptr ? newPath : "";
    format = newFormat;
    time = newPath != nullptr ? p_system_time() : 0;
}

bool AudioExportFileState::IsAudioFileRendered(const char* wanted, AudioExportFormat wantedFormat)
{
    if (path.Length() == 0 || time == 0 || format != wantedFormat)
        return false;
    // Another file was asked for: the recorded export is not it.
    if (wanted == nullptr || path != wanted)
        return false;
    if (p_system_time() - time <= kReuseMicroseconds)
        return true;
    path = "";
    time = 0;
    return false;
}
