// Velocity, accent and length operations of PhraseNoteList, the beat-timing
// maps and the re-spacing of note groups by the rests of a rhythm.
#include "PhraseNoteList.h"

#include "BeatTiming.h"
#include "IntegerMath.h"
#include "NoteList.h"
#include "TList.h"
#include "rnd_context.h"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace
{

int VelocityOf(const PhraseNoteEvent& note)
{
    return GuessVelocityFromLevel(note.velocityLevel);
}

// Unlocked, and selected when only the selection counts.
bool IsEligible(const PhraseNoteEvent& note, bool onlySelected)
{
    return !note.IsLocked() && (!onlySelected || note.IsSelected());
}

// The accent operations write the low 8 bits of the value as the level and
// the value over 127 as the expression.
void SetAccent(PhraseNoteEvent& note, int16_t value)
{
    note.velocityLevel = static_cast<signed char>(value & 0xFF);
    note.expression = static_cast<float>(value) / 127.0f;
}

template <class Map> void MapTiming(TArray<PhraseNoteEvent>& events, Map map)
{
    for (PhraseNoteEvent& note : events)
    {
        const int start = map(note.start);
        const int end = map(ClampToInt(note.End()));
        note.start = start;
        note.length = ClampToInt(static_cast<int64_t>(end) - start);
        note.startOffset = 0;
    }
}

// A length that ends at the phrase end. A note starting beyond the phrase
// gets a negative length, which marks it for removal.
int LengthToPhraseEnd(int phraseLength, int start)
{
    return ClampToInt(static_cast<int64_t>(phraseLength) - start);
}

} // namespace

void PhraseNoteList::ApplyTiming(BeatTiming timing)
{
    MapTiming(events, [&timing](int position) { return timing.MapNormalToTransformed(position); });
}

void PhraseNoteList::UndoApplyTiming(BeatTiming timing)
{
    MapTiming(events, [&timing](int position) { return timing.MapTransformedToNormal(position); });
}

void PhraseNoteList::SetEventVelocities(bool onlySelected, int16_t period, int16_t firstVelocity,
                                        int16_t otherVelocity, int tolerance)
{
    if (period == 0)
        return;
    NoteList plain = AsNoteList();
    TObjectList<NoteList::event_info*> groups;
    plain.ParseEvents(groups, tolerance, 0, true);
    // Group k counts the skipped locked groups too, so the accent pattern
    // stays on its beat around them.
    for (int k = 0; k < groups.CountItems(); k++)
    {
        const NoteList::event_info* group = groups.ItemAt(k);
        if (group == nullptr || group->has_locked_note)
            continue;
        const int16_t velocity = (k % period == 0) ? firstVelocity : otherVelocity;
        for (int index : group->note_indexes)
        {
            // The parse sorted the plain list; its ids lead back to our notes.
            const int id = plain.notes.ItemAt(index).id;
            if (id < 0 || id >= events.CountItems())
                continue;
            PhraseNoteEvent& note = events.ItemAt(id);
            if (onlySelected && !note.IsSelected())
                continue;
            SetAccent(note, velocity);
        }
    }
}

void PhraseNoteList::SetVelocities(bool onlySelected, int period, int16_t boundaryVelocity,
                                   int16_t innerVelocity, int tolerance)
{
    // Without a period there are no boundaries to measure from.
    if (period == 0)
        return;
    for (PhraseNoteEvent& note : events)
    {
        if (!IsEligible(note, onlySelected))
            continue;
        const int64_t g = note.NominalStart() % period;
        const bool inner = tolerance < g && g < static_cast<int64_t>(period) - tolerance;
        SetAccent(note, inner ? innerVelocity : boundaryVelocity);
    }
}

int PhraseNoteList::RemoveShortNotes(bool onlySelected, int minimum)
{
    return RemoveWhere([onlySelected, minimum](const PhraseNoteEvent& note)
                       { return IsEligible(note, onlySelected) && note.length < minimum; });
}

void PhraseNoteList::MultiplyNoteVelocities(float factor)
{
    for (PhraseNoteEvent& note : events)
    {
        const int64_t v =
            rnd_context::TruncateToInt32(static_cast<float>(VelocityOf(note)) * factor);
        note.velocityLevel = static_cast<signed char>(std::clamp<int64_t>(v, 0, 127));
    }
}

void PhraseNoteList::ApplyVelocityMultiplier(float factor)
{
    for (PhraseNoteEvent& note : events)
    {
        if (note.IsLocked())
            continue;
        const int b = rnd_context::TruncateToInt32(static_cast<float>(VelocityOf(note)) * factor);
        // Never silent: a multiplied note keeps at least velocity 1.
        note.velocityLevel = static_cast<signed char>(b <= 0 ? 1 : (b >= 128 ? 127 : b));
        note.expression = 1.0f;
    }
}

void PhraseNoteList::AdjustNoteAccentsBy(int16_t delta, int16_t limit, bool onlySelected)
{
    for (PhraseNoteEvent& note : events)
    {
        if (!IsEligible(note, onlySelected))
            continue;
        const int s = VelocityOf(note) + delta;
        int v = 127;
        if (limit < 127)
            v = s < limit ? limit : (s >= 128 ? 127 : s);
        // The level holds only 0..127: a negative value would read as a level
        // code, and limits above 127 would not fit, so both are held there.
        v = std::clamp(v, 0, 127);
        note.velocityLevel = static_cast<signed char>(v);
        note.expression = 1.0f;
    }
}

void PhraseNoteList::SetNoteAccentsTo(int16_t velocity, bool onlySelected)
{
    const int v = std::clamp<int>(velocity, 0, 127);
    for (PhraseNoteEvent& note : events)
    {
        if (!IsEligible(note, onlySelected))
            continue;
        note.velocityLevel = static_cast<signed char>(v);
        note.expression = 1.0f;
    }
}

void PhraseNoteList::StoreLevels()
{
    for (PhraseNoteEvent& note : events)
        note.storedLevel = note.velocityLevel;
}

void PhraseNoteList::RestoreLevels()
{
    for (PhraseNoteEvent& note : events)
        note.velocityLevel = note.storedLevel;
}

void PhraseNoteList::StaccatoLegato(float percent, bool onlySelected)
{
    const int count = events.CountItems();
    const float c = percent / 100.0f;
    for (int i = 0; i < count; i++)
    {
        PhraseNoteEvent& note = events.ItemAt(i);
        if (onlySelected && !note.IsSelected())
            continue;
        const float length = static_cast<float>(note.length);
        if (percent < 0.0f)
        {
            // Shortens only what lies beyond 64 ticks: -100 % gives 64.
            note.length = rnd_context::TruncateToInt32(c * (length - 64.0f) + length);
        }
        else if (percent > 0.0f && percent <= 100.0f)
        {
            const int64_t end = note.End();
            int64_t next = phraseLength;
            for (int j = i + 1; j < count; j++)
            {
                if (events.ItemAt(j).start >= end)
                {
                    next = events.ItemAt(j).start;
                    break;
                }
            }
            const float gap = static_cast<float>(next - note.start - note.length);
            note.length = rnd_context::TruncateToInt32(c * gap + length);
        }
        else if (percent > 100.0f)
        {
            // Every further 10 % adds a sixteenth, whatever follows.
            note.length = rnd_context::TruncateToInt32(length + (percent - 100.0f) / 10.0f * 64.0f);
        }
    }
}

void PhraseNoteList::SetDefaultNoteLengths()
{
    const int count = events.CountItems();
    for (int i = 0; i < count; i++)
    {
        PhraseNoteEvent& note = events.ItemAt(i);
        if (i + 1 < count)
            note.length = ClampToInt(static_cast<int64_t>(events.ItemAt(i + 1).start) - note.start);
        else
            note.length = LengthToPhraseEnd(phraseLength, note.start);
    }
}

void PhraseNoteList::SetNoteLengthsTo(int length, bool noOverlap)
{
    const int count = events.CountItems();
    for (int i = 0; i < count; i++)
    {
        PhraseNoteEvent& note = events.ItemAt(i);
        note.length = length;
        if (noOverlap && i + 1 < count && events.ItemAt(i + 1).start < note.End())
            note.length = ClampToInt(static_cast<int64_t>(events.ItemAt(i + 1).start) - note.start);
        if (note.End() > phraseLength)
            note.length = LengthToPhraseEnd(phraseLength, note.start);
    }
}

void PhraseNoteList::SetMaximumLengthForNotesAbove(int threshold)
{
    for (PhraseNoteEvent& note : events)
    {
        if (note.length >= threshold || note.End() > phraseLength)
            note.length = LengthToPhraseEnd(phraseLength, note.start);
    }
}

void PhraseNoteList::SetNoteLengthsToRemoveOverlap(int length, bool onlySelected)
{
    for (PhraseNoteEvent& note : events)
    {
        if (IsEligible(note, onlySelected))
            note.length = length;
    }
    // The pass also drops the notes it left without a playable pitch.
    CheckOverlappingNotesAndSetLengths2();
}

void PhraseNoteList::AdjustNoteLengthsBy(int delta, bool removeOverlap, int minimum,
                                         bool onlySelected)
{
    for (PhraseNoteEvent& note : events)
    {
        if (IsEligible(note, onlySelected))
            note.length =
                ClampToInt(std::max<int64_t>(static_cast<int64_t>(note.length) + delta, minimum));
    }
    if (removeOverlap)
        CheckOverlappingNotesAndSetLengths2();
}

PhraseNoteList PhraseNoteList::UseRestsFromRhythm(const PhraseNoteList& rhythm,
                                                  rnd_context* ctx) const
{
    PhraseNoteList result(*this);
    const int rhythmCount = rhythm.events.CountItems();
    // Fewer than two rhythm notes give no rest to space the groups with.
    if (rhythmCount < 2)
        return result;

    TArray<notes_and_rests_event_info> groups;
    TArray<int> ownRests;
    result.ParseNotesAndRests(groups, ownRests, 0, 16);

    TArray<int> rests;
    for (int j = 0; j + 1 < rhythmCount; j++)
    {
        const PhraseNoteEvent& note = rhythm.events.ItemAt(j);
        const int64_t rest = rhythm.events.ItemAt(j + 1).start - note.End();
        rests.AddItem(ClampToInt(rest));
    }
    const int n = rests.CountItems();

    if (ctx != nullptr)
    {
        // A private copy: the caller's generator does not advance. The
        // array's own shuffle is the one every random order uses (two
        // entries swap without a draw; the pick compares against 0.999 in
        // double precision).
        rnd_context shuffle = *ctx;
        rests.Permute(&shuffle);
    }

    int64_t position = rhythm.events.ItemAt(0).start;
    for (int i = 0; i < groups.CountItems(); i++)
    {
        const notes_and_rests_event_info& group = groups.ItemAt(i);
        const int64_t shift = position - group.start;
        for (int index : group.notes)
        {
            if (index < 0 || index >= result.events.CountItems())
                continue;
            PhraseNoteEvent& note = result.events.ItemAt(index);
            note.start = ClampToInt(note.start + shift);
        }
        position += static_cast<int64_t>(group.end) - group.start + rests.ItemAt(i % n);
    }
    return result;
}
