// Rendering a song: phrases to notes in dependency order, then a tick range of
// every track to MIDI events in one of two alternating event-list sets, so
// that the song player keeps reading the set it holds while the next slice
// is prepared.
#include "Song.h"

#include "Track.h"

#include <algorithm>

// Zero switches the timing clock off: AddMIDITempoSignatureClock then returns without adding an
// event.
int32_t global_song_class_send_midi_clock = 0;

// k x 256 / 24 rounded, for k = 0 .. 23.
const int16_t Song::kClockPulses[24] = {0,   11,  21,  32,  43,  53,  64,  75,  85,  96,  107, 117,
                                        128, 139, 149, 160, 171, 181, 192, 203, 213, 224, 235, 245};

namespace
{
// Accepts null, so callers can pass a phrase's optional controllers without a check of their own.
bool FollowsRhythm(const PhraseController* controller)
{
    return controller != nullptr && (controller->flags & PCF_FOLLOWS_TRACK) != 0;
}

// Value 0 of a controller that follows a track is the ID of that track, stored as a number. The
// controller must not be null; callers test it with FollowsRhythm first.
int RhythmSourceID(PhraseController* controller)
{
    return static_cast<int>(controller->GetValue(0));
}

// A null source, from an ID that matches no track, is ignored. The duplicate check matters because
// one track can name the same source in several variations and phrases.
void AddDependent(Track* source, Track* dependent)
{
    if (source != nullptr && !source->passTracks.HasItem(dependent))
        source->passTracks.AddItem(dependent);
}

// Calls visit for every follower of track: its routing targets, its ghosts,
// then the tracks that take their rhythm from it.
template <class Visit> void ForEachFollower(const TList<Track*>& tracks, Track* track, Visit visit)
{
    TList<Track*> routed;
    track->GetRoutedTargetTracks(routed);
    for (int i = 0; i < routed.CountItems(); ++i)
        visit(routed.ItemAt(i));
    for (int i = 0; i < tracks.CountItems(); ++i)
        if (tracks.ItemAt(i)->ghostSource == track)
            visit(tracks.ItemAt(i));
    for (int i = 0; i < track->passTracks.CountItems(); ++i)
        visit(track->passTracks.ItemAt(i));
}

// Setting renderedInPass releases the ghosts that wait for this track. ownPhrases is false for a
// ghost, whose phrases were just cloned, and has an effect only when rendering for editing.
void RenderOne(Track* track, bool forEditing, bool ownPhrases)
{
    if (forEditing)
        track->RenderForEditing(0, Track::kWholeTrackEnd, ownPhrases);
    else
        track->RenderPhrases();
    track->renderedInPass = true;
}
} // namespace

// Returns true only if a pass ran; false means either that the song could not be locked or that no
// track was dirty. The order is fixed: collect dependencies, derive a render order, invalidate
// what depends on dirty tracks, render, then finish late ghosts and routing phrases.
bool Song::RenderPhrases2(bool forEditing)
{
    if (IsReservedToOtherThread() || !Lock())
        return false;
    Consolidate();

    bool needed = false;
    // Runs through all tracks without stopping at the first dirty one, because each needs its
    // state from the previous pass cleared before dependencies are collected.
    for (int i = 0; i < tracks.CountItems(); ++i)
    {
        Track* track = tracks.ItemAt(i);
        track->renderedInPass = false;
        track->passTracks.MakeEmpty();
        track->passRoutingPhrases.MakeEmpty();
        needed = needed || track->dirty;
    }
    if (!needed)
    {
        Unlock();
        return false;
    }

    // Rhythm dependencies.
    for (int i = 0; i < tracks.CountItems(); ++i)
    {
        Track* track = tracks.ItemAt(i);
        if (track->GetTrackType() == kTrackAudio || track->GetTrackType() == kTrackFolder)
            continue;
        for (int v = 0; v < track->variations.CountItems(); ++v)
        {
            PhraseController* variation = track->variations.ItemAt(v);
            if (FollowsRhythm(variation))
                AddDependent(FindTrack(RhythmSourceID(variation)), track);
        }
        for (int p = 0; p < track->CountPhrases(); ++p)
        {
            PhraseInstance* instance = track->PhraseAt(p);
            auto follow = [&](PhraseController* controller)
            {
                if (!FollowsRhythm(controller))
                    return;
                Track* source = FindTrack(RhythmSourceID(controller));
                if (source == nullptr)
                    return;
                AddDependent(source, track);
                // A changed source rhythm makes the follower's own rhythm stale even if nothing in
                // the follower was edited.
                if (source->rhythmChanged)
                    instance->MakeRhythmGeneratorDirty();
            };
            follow(instance->def.controller);
            follow(instance->def.rhythmGenerator);
            for (int v = 0; v < instance->CountVariations(); ++v)
                follow(instance->VariationAt(v));
        }
    }
    // Cleared only after all followers have been scanned; clearing inside the loop above would
    // hide the change from tracks later in the list.
    for (int i = 0; i < tracks.CountItems(); ++i)
        tracks.ItemAt(i)->rhythmChanged = false;

    // Ghosts copy their originals whole, so they render over the whole song.
    for (int i = 0; i < tracks.CountItems(); ++i)
    {
        Track* track = tracks.ItemAt(i);
        track->renderOrderKey = 0.0f;
        if (track->ghostSource != nullptr)
            track->InvalidatePhrasesInternal(0, Track::kWholeTrackEnd);
    }
    // Raises each follower at least one level above the track it depends on, and max keeps the
    // deepest level. With A feeding B and B feeding C, listed in that order, the keys become 0, 1
    // and 2. A single sweep also ends when tracks depend on each other in a ring.
    for (int i = 0; i < tracks.CountItems(); ++i)
    {
        Track* track = tracks.ItemAt(i);
        ForEachFollower(tracks, track,
                        [track](Track* follower) {
                            follower->renderOrderKey =
                                std::max(follower->renderOrderKey, track->renderOrderKey + 1.0f);
                        });
    }

    // Stable: equal levels keep track order.
    TList<Track*> order;
    // Insertion sort by key. Keys 0, 2, 1, 0 for tracks 0 to 3 give the order 0, 3, 2, 1; the
    // strict comparison is what keeps tracks 0 and 3 in place.
    for (int i = 0; i < tracks.CountItems(); ++i)
    {
        Track* track = tracks.ItemAt(i);
        int at = order.CountItems();
        while (at > 0 && order.ItemAt(at - 1)->renderOrderKey > track->renderOrderKey)
            --at;
        order.AddItem(track, at);
    }

    // Passes the changes of dirty tracks on before anything renders: routing targets are
    // invalidated over the whole song, rhythm followers are marked with the ID of their source.
    for (int i = 0; i < tracks.CountItems(); ++i)
    {
        Track* track = tracks.ItemAt(i);
        if (!track->dirty)
            continue;
        TList<Track*> routed;
        track->GetRoutedTargetTracks(routed);
        for (int r = 0; r < routed.CountItems(); ++r)
        {
            routed.ItemAt(r)->InvalidateAllRoutingPhrasesForOriginalTrack(track);
            routed.ItemAt(r)->InvalidatePhrasesInternal(0, Track::kWholeTrackEnd);
        }
        for (int d = 0; d < track->passTracks.CountItems(); ++d)
            track->passTracks.ItemAt(d)->MarkAllPhrasesForRhythmRendering(track->ID());
    }

    for (int i = 0; i < order.CountItems(); ++i)
    {
        Track* track = order.ItemAt(i);
        Track* original = track->ghostSource;
        // Cloning now would copy phrases not yet rendered in this pass, so the ghost is left to
        // the sweep below.
        if (original != nullptr && !original->renderedInPass)
            continue;
        if (original != nullptr)
            track->ClonePhrasesFast(original);
        RenderOne(track, forEditing, original == nullptr);
    }

    // Ghosts whose original came later. A sweep that renders nothing ends
    // them: ghosts in a ring (or of themselves) never get a rendered
    // original and stay as they are.
    bool again = true;
    // Example: C is a ghost of B, B of A, and the tracks are listed C, B, A. C and B both get key
    // 1, so C comes up before B and is skipped above; here B is rendered and C can be cloned.
    // Another round needs both a waiting ghost and some progress in this one.
    while (again)
    {
        again = false;
        bool progress = false;
        for (int i = 0; i < tracks.CountItems(); ++i)
        {
            Track* track = tracks.ItemAt(i);
            Track* original = track->ghostSource;
            if (original == nullptr || track->renderedInPass)
                continue;
            if (original->renderedInPass)
            {
                track->ClonePhrasesFast(original);
                RenderOne(track, forEditing, false);
                progress = true;
            }
            else
                again = true;
        }
        again = again && progress;
    }

    // Routing phrases fed after their track had its turn.
    for (int i = 0; i < tracks.CountItems(); ++i)
    {
        Track* track = tracks.ItemAt(i);
        for (int r = 0; r < track->passRoutingPhrases.CountItems(); ++r)
        {
            PhraseInstance* phrase = track->passRoutingPhrases.ItemAt(r);
            // The list holds plain pointers, so the phrase is looked up in the track before
            // anything is read through it; one that is no longer there is skipped.
            const int index = track->phrases.IndexOf(phrase);
            if (index < 0)
                continue;
            int rangeStart = phrase->position;
            int rangeEnd = phrase->position + phrase->Length();
            track->RenderOnePhrase(phrase, index, false, false, false, false, false, rangeStart,
                                   rangeEnd);
        }
        track->passRoutingPhrases.MakeEmpty();
    }

    // Comes after the late routing phrases are rendered, so that they are judged with their final
    // notes.
    for (int i = 0; i < tracks.CountItems(); ++i)
        tracks.ItemAt(i)->HideEmptyRoutingPhrases();
    // The event-list sets hold the old notes: no range is answered from them.
    for (auto& range : renderedRanges)
        range[0] = range[1] = -1;
    Unlock();
    return true;
}

// Renders the tracks in list order from their phrases as they stand, without the dependency order,
// ghost cloning or range reset of RenderPhrases2.
void Song::RenderForEditing()
{
    for (int i = 0; i < tracks.CountItems(); ++i)
    {
        Track* track = tracks.ItemAt(i);
        track->DeselectAllPhrases();
        track->RenderForEditing(0, Track::kWholeTrackEnd, false);
    }
}

int Song::RenderMIDI(int start, int end, int kinds, bool flag)
{
    return RenderMIDIRange(start, end, kinds, flag, true);
}

// Never renders phrases: if any are out of date it returns -1 and leaves the event lists alone.
int Song::RenderPreparedMIDI(int start, int end, int kinds, bool flag)
{
    return RenderMIDIRange(start, end, kinds, flag, false);
}

bool Song::NeedsRendering() const
{
    if (structureDirty || lengthsDirty || tempoDirty)
        return true;
    for (int i = 0; i < tracks.CountItems(); ++i)
    {
        if (tracks.ItemAt(i)->dirty)
            return true;
    }
    return false;
}

// Returns -1 if phrases need rendering but may not be, 0 if the song is locked elsewhere or has no
// tracks, 1 if a set already holds the range, and otherwise the number of events rendered, which
// can also be 0.
int Song::RenderMIDIRange(int start, int end, int kinds, bool flag, bool renderPhrases)
{
    const int songLength = m_root != nullptr ? m_root->length : 0;
    start = std::min(start, songLength);
    // The end may lie one tick past the song, so events exactly at its length are included: with
    // length 1024, a request for 900 to 2000 becomes 900 to 1025. The 64-bit sum keeps the added
    // tick from overflowing.
    end = static_cast<int>(std::min<int64_t>(end, static_cast<int64_t>(songLength) + 1));
    if (IsReservedToOtherThread() || !Lock())
        return 0;
    if (tracks.CountItems() == 0)
    {
        Unlock();
        return 0;
    }
    // Tested under the lock, which is held until the events are rendered, so the answer still
    // applies then.
    if (!renderPhrases && NeedsRendering())
    {
        Unlock();
        return -1;
    }
    // RenderPhrases2 takes the lock again while it is held here, so Lock has to nest within a
    // thread.
    const bool changed = renderPhrases && RenderPhrases2(false);
    const int current = currentEventList & 1;
    const int other = 1 - current;
    // Only an exact match counts; a range inside a rendered one is rendered anew.
    auto same = [start, end](const int32_t* range) { return range[0] == start && range[1] == end; };
    if (!changed && same(renderedRanges[current]))
    {
        Unlock();
        return 1;
    }
    if (!changed && same(renderedRanges[other]))
    {
        currentEventList = other;
        Unlock();
        return 1;
    }
    // Writes to the set not in use, so a player still reading the current one is undisturbed.
    const int total = RenderIntoSet(other, start, end, kinds, flag);
    Unlock();
    return total;
}

int Song::RenderIntoSet(int set, int start, int end, int kinds, bool flag)
{
    currentEventList = set;
    renderedRanges[set][0] = start;
    renderedRanges[set][1] = end;
    int total = 0;
    TAMIDIEventList* clockList = nullptr;
    for (int i = 0; i < tracks.CountItems(); ++i)
    {
        Track* track = tracks.ItemAt(i);
        const InstrumentKind kind = track->GetInstrument()->kind;
        // Zero takes every track; otherwise the bits add up, so 5 selects MIDI and SF2
        // instruments.
        if (kinds != 0)
        {
            const bool selected = ((kinds & 1) != 0 && kind == kInstrumentMIDI) ||
                                  ((kinds & 2) != 0 && kind == kInstrumentVSTi) ||
                                  ((kinds & 4) != 0 && kind == kInstrumentSF2) ||
                                  ((kinds & 8) != 0 && kind == kInstrumentAudio);
            if (!selected)
                continue;
        }
        TAMIDIEventList* list = track->CurrentEventList();
        track->RenderMIDI(start, end, list, flag);
        total += list->CountEvents();
        if (clockList == nullptr && kind == kInstrumentMIDI)
            clockList = list;
    }
    // One list is enough for the clock: the first rendered MIDI track carries it. Its events are
    // added after counting and are not part of the total.
    if (clockList != nullptr)
        AddMIDITempoSignatureClock(clockList, start, end);
    return total;
}

void Song::AddMIDITempoSignatureClock(TAMIDIEventList* list, int start, int end)
{
    if (global_song_class_send_midi_clock == 0 || list == nullptr)
        return;
    // The pulse of the 32-tick block that holds start: a range beginning
    // between two pulses begins with the earlier one.
    const int offset = ((start % 256) + 256) % 256;
    // The start of the quarter note, 256 ticks long, that holds start. The double remainder above
    // keeps offset at 0 to 255 for a negative start too.
    int64_t quarter = static_cast<int64_t>(start) - offset;
    const int inBlock = offset % 32;
    // Each 32-tick block has three pulses, about 0, 11 and 21 ticks in. For start 300, offset is
    // 44, block 1, 12 ticks in, so k is 4 and the first pulse falls at 256 + 43 = 299.
    int k = 3 * (offset / 32) + (inBlock <= 10 ? 0 : (inBlock <= 20 ? 1 : 2));
    const NoteExtraInfo extra(NoteOnOffEvent::kNoExtraInfo);
    while (quarter < end)
    {
        const int64_t tick = quarter + kClockPulses[k];
        if (tick >= end)
            break;
        // 0xF8 is the MIDI timing clock, a single-byte message without channel or data, hence the
        // zeros.
        list->AddEvent(static_cast<int>(tick), 0, 0xF8, 0, 0, extra, 0);
        if (++k > 23)
        {
            k = 0;
            quarter += 256;
        }
    }
}
