/*
 * Copies, swaps and converts the content of one phrase, and edits its notes and controller curves.
 * The generators, curve lists and audio buffers are raw pointers owned by the object, so copying
 * goes through SetTo, which releases what the target held and builds fresh objects, while
 * SwapContent merely exchanges the pointers. ConvertToNonGenerator2 strips the generator side,
 * which also lets GenerateNoteOnVelocityCurve read the notes. The curve functions work on two
 * kinds of curves, those of the whole phrase in ccCurves and those attached to single notes.
 */
#include "PhraseDef.h"

#include "MIDICCCurve.h"
#include "MIDICCCurveList.h"
#include "MelodyEditorSettings.h"
#include "PhraseController.h"
#include "quantize_note_info.h"

#include <cstring>
#include <new>
#include <utility>

namespace
{
// The generator whose regeneration also draws a new melody.
constexpr const char* kMotiveGeneratorName = "Motive Generator";
// Note flags a generator sets for its own bookkeeping.
constexpr NoteFlag kIgnoreNoteFlags = kNoteExtendedChord | kNoteGenerated;
// Quantize moves closer than this to the last kept move add nothing to the
// curve remapping but jitter.
constexpr int64_t kQuantizeMoveSpacing = 128;
} // namespace

PhraseDef::PhraseDef() = default;

PhraseDef::PhraseDef(const PhraseDef& other)
{
    // The in-class initialisers have already made the owned pointers null, so the deletes inside
    // SetTo have nothing to free here.
    SetTo(&other, true);
}

PhraseDef::~PhraseDef()
{
    DeleteControllers();
    delete ccCurves;
    delete velocityCurve;
    DeleteAudioCaches();
}

PhraseDef& PhraseDef::operator=(const PhraseDef& other)
{
    SetTo(&other, true);
    return *this;
}

// The pointers are reset as well as deleted because the object usually lives on: IsEmpty,
// ForceRegeneration2 and the next SetTo all test or delete them again.
void PhraseDef::DeleteControllers()
{
    delete controller;
    controller = nullptr;
    delete rhythmGenerator;
    rhythmGenerator = nullptr;
}

// Leaves the frame, channel and peak counts alone, so a caller that keeps the object must set them
// to match; SetTo does so directly afterwards.
void PhraseDef::DeleteAudioCaches()
{
    delete[] audioPeaks;
    audioPeaks = nullptr;
    delete[] audioSamples;
    audioSamples = nullptr;
}

void PhraseDef::SetTo(const PhraseDef* source, bool withControllers)
{
    // Copying onto itself has to stop here, since the steps below delete the target's controllers,
    // curves and buffers before reading the source's.
    if (source == nullptr || source == this)
        return;
    length = source->length;
    name = source->name;
    group = source->group;
    flags = source->flags;
    rhythmList = source->rhythmList;
    noteList = source->noteList;

    // Runs even without withControllers, so a copy made that way ends with no generator rather
    // than keeping its old one.
    DeleteControllers();
    if (withControllers)
    {
        if (source->controller != nullptr)
        {
            controller = new PhraseController();
            *controller = *source->controller;
        }
        if (source->rhythmGenerator != nullptr)
        {
            rhythmGenerator = new PhraseController();
            *rhythmGenerator = *source->rhythmGenerator;
        }
    }

    // A fresh list, never the previous one, and only for a non-empty source.
    delete ccCurves;
    // Reset before the allocation below, so that if it throws, the destructor does not delete the
    // old list a second time.
    ccCurves = nullptr;
    if (source->ccCurves != nullptr && !source->ccCurves->IsEmpty())
        ccCurves = new MIDICCCurveList(*source->ccCurves);

    rhythmProcessing = source->rhythmProcessing;
    audioFilePath = source->audioFilePath;

    // Fresh audio buffers sized by the source's counts; a size that cannot
    // be allocated leaves that cache empty (no frames, no peaks) rather than
    // failing the copy.
    DeleteAudioCaches();
    audioChannels = source->audioChannels;
    audioFrames = source->audioFrames;
    audioPeakCount = source->audioPeakCount;
    if (source->audioSamples != nullptr && audioFrames > 0 && audioChannels > 0)
    {
        // Both factors are widened before multiplying; as 32-bit ints, 1,200,000,000 frames of 2
        // channels would overflow.
        const size_t count = static_cast<size_t>(audioFrames) * static_cast<size_t>(audioChannels);
        audioSamples = new (std::nothrow) float[count];
        if (audioSamples != nullptr)
            std::memcpy(audioSamples, source->audioSamples, count * sizeof(float));
        else
            audioFrames = 0;
    }
    // A count of 0 is accepted, unlike for the samples: such a table still has its two extra
    // entries to copy.
    if (source->audioPeaks != nullptr && audioPeakCount >= 0)
    {
        // The table holds two entries past the counted ones.
        const size_t count = static_cast<size_t>(audioPeakCount) + 2;
        audioPeaks = new (std::nothrow) float[count];
        if (audioPeaks != nullptr)
            std::memcpy(audioPeaks, source->audioPeaks, count * sizeof(float));
        else
            audioPeakCount = 0;
    }
}

void PhraseDef::ForceRegeneration2(bool newRhythmSeed, bool newSeed, bool randomize)
{
    flags |= kPDefRegenerate;
    if (newSeed && controller != nullptr)
        controller->ResetRandomSeed();
    if (newRhythmSeed && rhythmGenerator != nullptr && (flags & kPDefWithRhythmGenerator) != 0)
        rhythmGenerator->ResetRandomSeed();
    if (randomize && controller != nullptr)
        controller->RandomizeParameters();
    // Does not depend on the three arguments: even with all of them false, a generator of this
    // name gets new segments, spread over the current phrase length.
    if (controller != nullptr && controller->melody != nullptr &&
        controller->name == kMotiveGeneratorName)
        controller->melody->GenerateRandomSegments(length, -1, -1, nullptr);
}

void PhraseDef::ApplyRhythmPostProcessing()
{
    rhythmProcessing.Apply(rhythmList);
}

// Ownership moves with the pointers, so nothing is copied or freed. A new content member has to be
// added here too, or it would stay behind with the old object.
void PhraseDef::SwapContent(PhraseDef& other)
{
    std::swap(length, other.length);
    std::swap(name, other.name);
    std::swap(group, other.group);
    std::swap(tagsText, other.tagsText);
    std::swap(flags, other.flags);
    std::swap(rhythmGenerator, other.rhythmGenerator);
    std::swap(rhythmList, other.rhythmList);
    std::swap(controller, other.controller);
    std::swap(noteList, other.noteList);
    std::swap(ccCurves, other.ccCurves);
    std::swap(audioFilePath, other.audioFilePath);
    std::swap(audioSamples, other.audioSamples);
    std::swap(audioPeaks, other.audioPeaks);
    std::swap(audioChannels, other.audioChannels);
    std::swap(audioFrames, other.audioFrames);
    std::swap(audioPeakCount, other.audioPeakCount);
    std::swap(audioTempo, other.audioTempo);
    std::swap(rhythmProcessing, other.rhythmProcessing);
}

void PhraseDef::SetTo(const PhraseNoteList* list, bool convert)
{
    if (list == nullptr)
        return;
    // The list may be the definition's own noteList; then the copy is skipped, but the length is
    // still taken over and the conversion still runs.
    if (list != &noteList)
        noteList = *list;
    length = list->phraseLength;
    if (convert)
        ConvertToNonGenerator2();
}

void PhraseDef::ConvertToNonGenerator2()
{
    flags &=
        ~(kPDefWithRhythmGenerator | kPDefGenerated | kPDefRenderLast | kPDefRenderLastCompanion);
    DeleteControllers();
    rhythmList.MakeEmpty();
    for (PhraseNoteEvent& note : noteList.events)
        note.flags &= ~kNoteGenerated;
}

bool PhraseDef::IsEmpty() const
{
    // Names, rhythm notes, curves and audio data do not count, so a definition holding just those
    // still reports empty.
    return length == 0 && flags == 0 && noteList.CountEvents() == 0 && controller == nullptr &&
           rhythmGenerator == nullptr;
}

void PhraseDef::RemoveIgnoreNoteFlagFromAllNotes()
{
    for (PhraseNoteEvent& note : noteList.events)
        note.flags &= ~kIgnoreNoteFlags;
}

void PhraseDef::ApplyRhythmRepetition(int newLength)
{
    const int oldLength = rhythmList.phraseLength;
    if (oldLength == newLength)
        return;
    // RepeatBeginning is handed only the old length, so the new one must already be in the list.
    // Going from 1920 to 3840, it is called with 1920 while phraseLength reads 3840.
    rhythmList.phraseLength = newLength;
    rhythmList.RepeatBeginning(oldLength);
}

void PhraseDef::GenerateNoteOnVelocityCurve(bool merge, PhraseNoteList* notes, CCEditingTool tool)
{
    // An existing curve object is emptied and reused, so its address stays the same across calls.
    if (velocityCurve == nullptr)
        velocityCurve = new MIDICCCurve(kCCNoteOnVelocity);
    else
        velocityCurve->Clear();
    velocityCurve->SetDensity(kDensityEventsFixed);

    // A generated definition skips the notes and ends up with an empty curve that still receives
    // the editing tool.
    if (controller == nullptr && (flags & kPDefGenerated) == 0)
    {
        PhraseNoteList* list = notes != nullptr ? notes : &noteList;
        for (PhraseNoteEvent& note : list->events)
        {
            const float value =
                static_cast<float>(GuessVelocityFromLevel(note.velocityLevel)) / 127.0f;
            const bool selected = note.IsSelected();
            if (!merge)
            {
                // Without merging, each note gets its own point, linked to its list and note, even
                // when several notes start together.
                velocityCurve->AddPoint(note.start, value, selected, list, &note, 0);
                continue;
            }
            bool found = false;
            for (CurvePoint& point : velocityCurve->Points())
            {
                if (point.time != note.start)
                    continue;
                found = true;
                // The loudest note wins: velocities 64 and 100 at the same start leave one point
                // at 100/127, about 0.79, selected if either note is.
                if (value > point.value)
                    point.value = value;
                if (selected)
                    point.flags |= CurvePoint::kSelected;
                break;
            }
            // A merged point may stand for several notes, so it carries no link to a list or note.
            if (!found)
                velocityCurve->AddPoint(note.start, value, selected, nullptr, nullptr, 0);
        }
        // Merging changes point values and flags directly through references, so the cached MIDI
        // has to be dropped explicitly.
        velocityCurve->InvalidateCachedMIDI();
    }
    velocityCurve->SetEditingTool(tool);
}

void PhraseDef::CollectOverridingCurves(PhraseNoteList* notes, midicc cc, TList<MIDICCCurve*>& out,
                                        PhraseNoteEvent* leaveOut)
{
    out.MakeEmpty();
    PhraseNoteList* list = notes != nullptr ? notes : &noteList;
    for (PhraseNoteEvent& note : list->events)
    {
        // leaveOut is compared by address, so it must point into the list being walked; a copy of
        // the note would not match.
        if (&note == leaveOut || note.Curves() == nullptr)
            continue;
        MIDICCCurve* curve = note.Curves()->FindCC(cc, 255, false);
        if (curve == nullptr)
            continue;
        // The offset is stored in the note's own curve, not in a copy, and remains there after the
        // call.
        curve->SetEditingOffset(note.start);
        out.AddItem(curve);
    }
}

NoteList PhraseDef::AsNoteList() const
{
    NoteList list = noteList.AsNoteList();
    // The definition's length replaces the list's own, as the two are separate fields and may
    // differ.
    list.length = length;
    return list;
}

void PhraseDef::CopyMIDICCsFrom(const PhraseDef* other)
{
    if (other == this)
        return;
    MIDICCCurveList* copy = nullptr;
    // The copy is made before the old list is deleted, so a failed allocation leaves the current
    // curves in place.
    if (other != nullptr && other->ccCurves != nullptr)
        copy = new MIDICCCurveList(*other->ccCurves);
    delete ccCurves;
    ccCurves = copy;
}

void PhraseDef::ClearMIDICCs()
{
    delete ccCurves;
    ccCurves = nullptr;
}

void PhraseDef::RemapCCsAfterQuantize(TArray<quantize_note_info>& moves)
{
    if (ccCurves == nullptr || ccCurves->IsEmpty())
        return;
    // Keep a move only when it lies more than the spacing beyond the last
    // kept one in both positions.
    int kept = 0;
    for (int i = 0; i < moves.CountItems(); i++)
    {
        const quantize_note_info& move = moves.ItemAt(i);
        if (kept > 0)
        {
            // Measured from the last kept move, not the previous entry, so small steps add up:
            // with equal shifts, starts 0, 100 and 200 keep 0 and 200. A move that goes backwards
            // gives a negative distance and is dropped.
            const quantize_note_info& reference = moves.ItemAt(kept - 1);
            const int64_t before = static_cast<int64_t>(move.startBefore) - reference.startBefore;
            const int64_t after = static_cast<int64_t>(move.startAfter) - reference.startAfter;
            if (before <= kQuantizeMoveSpacing || after <= kQuantizeMoveSpacing)
                continue;
        }
        // kept never exceeds i, so this overwrites only entries that have already been examined.
        if (kept != i)
            moves.ItemAt(kept) = move;
        kept++;
    }
    while (moves.CountItems() > kept)
        moves.RemoveItem(moves.CountItems() - 1);

    for (int i = 0; i < ccCurves->CountCurves(); i++)
    {
        MIDICCCurve* curve = ccCurves->CurveAt(i);
        if (curve != nullptr && curve->Controller() != kCCNoteOnVelocity)
            curve->RemapAfterQuantize(moves);
    }
}

void PhraseDef::RestoreOriginalCCsWhenQuantize()
{
    if (ccCurves == nullptr || ccCurves->IsEmpty())
        return;
    for (int i = 0; i < ccCurves->CountCurves(); i++)
    {
        MIDICCCurve* curve = ccCurves->CurveAt(i);
        // The same filter as in RemapCCsAfterQuantize, so the curves restored are of the same kind
        // as those remapped.
        if (curve != nullptr && curve->Controller() != kCCNoteOnVelocity)
            curve->RestoreOriginalWhenQuantize();
    }
}

void PhraseDef::LockNotesInRange(short low, short high)
{
    for (PhraseNoteEvent& note : noteList.events)
    {
        // An absolute note already names its pitch in noteValue, so it just gains the flag and
        // keeps its articulation and curves.
        if ((note.flags & kNoteAbsolute) != 0)
        {
            if (note.noteValue >= low && note.noteValue <= high)
                note.flags |= kNoteFixedPitch;
            continue;
        }
        // A relative note can be fixed only if it kept its original pitch; without one it stays
        // relative, whatever it currently sounds like.
        if ((note.flags & kNoteOriginalKept) == 0 || note.originalNote < low ||
            note.originalNote > high)
            continue;
        const int16_t pitch = note.originalNote;
        note.startOffset = 0;
        note.expression = 1.0f;
        // Assigned rather than combined, so the flags of the former relative form and all others
        // go.
        note.flags = kNoteAbsolute | kNoteOriginalKept | kNoteFixedPitch;
        note.noteValue = static_cast<signed char>(pitch);
        note.renderedNote = pitch;
        note.originalNote = pitch;
        // The original pitch already is the final one. For a note kept at 64, a leftover octave or
        // offset would be applied on top of 64 when rendering.
        note.scaleSteps = 0;
        note.semitoneOffset = 0;
        note.octave = 0;
        note.noteClass = 0;
        note.articulation = -1;
        note.articulationId = 0;
        note.articulation2 = -1;
        note.articulation2Id = 0;
        note.controllerSet = 0;
        note.articulationSet = 0;
        note.SetCurves(nullptr);
    }
}
