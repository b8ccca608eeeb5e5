// The song's track list: adding, placing, finding, counting, folders,
// ghosts, the track clipboard, the DAW view heights and the dump.
#include "Song.h"

#include "InstrumentDB.h"
#include "InstrumentManager.h"
#include "Track.h"

#include <cstdio>
#include <memory>
#include <new>
#include <string>

// ---- Adding and replacing ----

void Song::AddTrack(Track* track)
{
    // ID 0 means that no ID was given yet; any other ID is kept. If the lock is refused, the track
    // is not added and stays with the caller.
    if (track == nullptr || !Lock())
        return;
    if (track->ID() == 0)
        track->SetID(TakeTrackID());
    track->SetSong(this);
    tracks.AddItem(track);
    Unlock();
}

int32_t Song::TakeTrackID()
{
    // Tracks read from files keep their IDs: never hand out one in use.
    while (FindTrack(nextTrackID) != nullptr)
        ++nextTrackID;
    // With nextTrackID at 3 and tracks 3 and 4 in the list, this returns 5 and leaves 6 for the
    // next call.
    return nextTrackID++;
}

Track* Song::NewInstrumentTrack(Instrument* instrument, bool flag)
{
    // Builds a track without listing it; the callers do that, and hold the lock meanwhile because
    // the ID search reads the track list. Without an instrument the default one is used, and flag
    // is then ignored.
    Instrument* source = instrument;
    if (source == nullptr)
    {
        source =
            instrument_database != nullptr ? instrument_database->GetDefaultInstrument() : nullptr;
        flag = false;
    }
    // Built on this song, so that a fresh channel avoids the channels of the
    // tracks already there.
    Track* track = new (std::nothrow) Track(kTrackInstrument, TakeTrackID(), source, this, flag);
    // Tests the argument, not source, which by now may hold the default instrument.
    if (track != nullptr && instrument == nullptr)
        track->SetName("{preset}");
    return track;
}

Track* Song::AddTrack(Instrument* instrument, bool flag)
{
    // Null means that the lock was refused or that there was no memory for the track.
    if (!Lock())
        return nullptr;
    Track* track = NewInstrumentTrack(instrument, flag);
    if (track != nullptr)
        tracks.AddItem(track);
    Unlock();
    return track;
}

Track* Song::AddTrackBelow(Instrument* instrument, bool flag, Track* below)
{
    if (!Lock())
        return nullptr;
    Track* track = NewInstrumentTrack(instrument, flag);
    // The called overload takes the lock a second time on the same thread, so the lock has to
    // allow nesting. The track already has its ID, which is kept.
    if (track != nullptr)
        AddTrackBelow(track, below);
    Unlock();
    return track;
}

void Song::AddTrackBelow(Track* track, Track* below)
{
    if (track == nullptr || !Lock())
        return;
    if (track->ID() == 0)
        track->SetID(TakeTrackID());
    track->SetSong(this);
    // Null appends. A track at index 2 puts the new one at 3, and one that is not in the list puts
    // it at the top.
    if (below == nullptr)
        tracks.AddItem(track);
    else
    {
        const int index = tracks.IndexOf(below);
        tracks.AddItem(track, index < 0 ? 0 : index + 1);
    }
    Unlock();
}

void Song::ReplaceTrack(Track* old, Track* track)
{
    if (track == nullptr || !Lock())
        return;
    if (track->ID() == 0)
        track->SetID(TakeTrackID());
    track->SetSong(this);
    // The new track takes the old one's index, or goes to the end when old is null or not listed.
    // The old track is not deleted: the caller has to deal with it.
    const int index = old != nullptr ? tracks.IndexOf(old) : -1;
    if (index >= 0)
    {
        tracks.RemoveItem(index);
        tracks.AddItem(track, index);
    }
    else
        tracks.AddItem(track);
    Unlock();
}

Track* Song::AddAudioTrack()
{
    if (!Lock())
        return nullptr;
    // The kind is set before the constructor sees the instrument. The track is built as an
    // instrument track and becomes an audio track through SetTrackType before it is listed.
    Instrument audio;
    audio.kind = kInstrumentAudio;
    Track* track = new (std::nothrow) Track(kTrackInstrument, TakeTrackID(), &audio, this, false);
    if (track != nullptr)
    {
        track->SetName("Audio");
        track->SetTrackType(kTrackAudio);
        tracks.AddItem(track);
    }
    Unlock();
    return track;
}

Track* Song::AddRhythmTrack()
{
    if (!Lock())
        return nullptr;
    Instrument rhythm;
    rhythm.kind = kInstrumentRhythm;
    Track* track = new (std::nothrow) Track(kTrackRhythm, TakeTrackID(), &rhythm, this, false);
    if (track != nullptr)
    {
        track->SetName("Rhythm");
        track->SetHeight(Track::GetRhythmTrackHeight());
        tracks.AddItem(track);
    }
    Unlock();
    return track;
}

Track* Song::AddFolderTrack()
{
    if (!Lock())
        return nullptr;
    std::string name = "Folder 1";
    // Compares with folder tracks alone, so an ordinary track called "Folder 1" does not block the
    // name.
    auto taken = [this](const std::string& text)
    {
        for (int i = 0; i < tracks.CountItems(); ++i)
        {
            Track* track = tracks.ItemAt(i);
            if (track->GetTrackType() == kTrackFolder && text == track->Name())
                return true;
        }
        return false;
    };
    // Tries numbers until one is free: with "Folder 1" and "Folder 2" present, the result is
    // "Folder 3". A gap left by a deleted folder is filled again.
    for (int n = 2; taken(name); ++n)
        name = "Folder " + std::to_string(n);
    Track* track = new (std::nothrow) Track(kTrackFolder, TakeTrackID(), nullptr, this, false);
    if (track != nullptr)
    {
        track->SetName(name.c_str());
        tracks.AddItem(track);
    }
    Unlock();
    return track;
}

// ---- Removing ----

Track* Song::RemoveTrack(int id)
{
    // Takes out the first track with this ID and hands it to the caller, who then owns it. Null
    // when there is none or the lock is refused. RemoveAndDeleteTrack is the variant that deletes,
    // and it treats every track with the ID.
    if (!Lock())
        return nullptr;
    Track* found = nullptr;
    for (int i = 0; i < tracks.CountItems(); ++i)
    {
        if (tracks.ItemAt(i)->ID() == id)
        {
            found = tracks.RemoveItem(i);
            found->DeleteRoutingPhrasesInOtherTracks();
            break;
        }
    }
    Unlock();
    return found;
}

void Song::RemoveAndDeleteTrack(int id)
{
    if (!Lock())
        return;
    // The index stays put after a removal, so the track moving up into the
    // freed place is examined too.
    for (int i = 0; i < tracks.CountItems();)
    {
        Track* track = tracks.ItemAt(i);
        if (track->ID() != id)
        {
            ++i;
            continue;
        }
        // Out of the list before it is deleted, so the list holds no dead pointer while the
        // routing phrases are cleaned up.
        tracks.RemoveItem(i);
        track->DeleteRoutingPhrasesInOtherTracks();
        delete track;
    }
    Unlock();
}

// ---- Access and counting ----

Track* Song::ActiveTrackAt(int n) const
{
    // The short circuit makes n count down at selected tracks only: with the first and third of
    // three tracks selected, n = 1 gives the third.
    for (int i = 0; i < tracks.CountItems(); ++i)
        if (tracks.ItemAt(i)->IsSelected() && n-- == 0)
            return tracks.ItemAt(i);
    return nullptr;
}

Track* Song::MCUTrackAt(int n) const
{
    for (int i = 0; i < tracks.CountItems(); ++i)
    {
        Track* track = tracks.ItemAt(i);
        // Folders, audio tracks, rhythm tracks and the metronome do not use up an index, so n here
        // differs from the position in the track list.
        const TrackType type = track->GetTrackType();
        if (type == kTrackFolder || type == kTrackAudio || type == kTrackRhythm ||
            track->ID() == Track::kMetronomeID)
            continue;
        if (n-- == 0)
            return track;
    }
    return nullptr;
}

int Song::CountTracksWithoutMetronome() const
{
    int count = 0;
    for (int i = 0; i < tracks.CountItems(); ++i)
        count += tracks.ItemAt(i)->ID() != Track::kMetronomeID ? 1 : 0;
    return count;
}

int Song::CountTracksInComposite() const
{
    int count = 0;
    for (int i = 0; i < tracks.CountItems(); ++i)
        count += tracks.ItemAt(i)->IsInComposite() ? 1 : 0;
    return count;
}

int Song::CountFolderTracks() const
{
    int count = 0;
    for (int i = 0; i < tracks.CountItems(); ++i)
        count += tracks.ItemAt(i)->GetTrackType() == kTrackFolder ? 1 : 0;
    return count;
}

int Song::CountTracksInFolder(int folderId) const
{
    int count = 0;
    // Counts folder tracks carrying this folder ID as well, whereas GetTracksInFolder leaves them
    // out; the two results may differ.
    for (int i = 0; i < tracks.CountItems(); ++i)
        count += tracks.ItemAt(i)->folderID == folderId ? 1 : 0;
    return count;
}

TList<Track*> Song::FolderTracks() const
{
    TList<Track*> list;
    for (int i = 0; i < tracks.CountItems(); ++i)
        if (tracks.ItemAt(i)->GetTrackType() == kTrackFolder)
            list.AddItem(tracks.ItemAt(i));
    return list;
}

TList<Track*> Song::GetTracksInFolder(Track* folder) const
{
    // The result is a list of pointers to tracks that still belong to the song. It is empty for
    // null or a track that is not a folder.
    TList<Track*> list;
    if (folder == nullptr || folder->GetTrackType() != kTrackFolder)
        return list;
    for (int i = 0; i < tracks.CountItems(); ++i)
    {
        Track* track = tracks.ItemAt(i);
        if (track->folderID == folder->ID() && track->GetTrackType() != kTrackFolder)
            list.AddItem(track);
    }
    return list;
}

bool Song::ContainsOnlyMIDITracks() const
{
    // Folders and the metronome do not influence the answer, so a song without other tracks gives
    // true. One audio track is enough for false.
    for (int i = 0; i < tracks.CountItems(); ++i)
    {
        const Track* track = tracks.ItemAt(i);
        if (track->GetTrackType() == kTrackAudio)
            return false;
        if (track->GetTrackType() == kTrackFolder)
            continue;
        if (track->ID() != Track::kMetronomeID && track->GetInstrument()->kind != kInstrumentMIDI)
            return false;
    }
    return true;
}

bool Song::HasSoloTrack() const
{
    for (int i = 0; i < tracks.CountItems(); ++i)
        if (tracks.ItemAt(i)->IsSolo())
            return true;
    return false;
}

void Song::GetAllMIDIPorts(TArray<int>& ports) const
{
    // Collects each port once, in the order of first use: tracks on ports 1, 0 and 1 give 1, 0.
    ports.MakeEmpty();
    for (int i = 0; i < tracks.CountItems(); ++i)
    {
        const Track* track = tracks.ItemAt(i);
        if (track->GetInstrument()->kind != kInstrumentMIDI)
            continue;
        bool seen = false;
        for (int p = 0; p < ports.CountItems() && !seen; ++p)
            seen = ports.ItemAt(p) == track->midiPort;
        if (!seen)
            ports.AddItem(track->midiPort);
    }
}

int Song::CalculateTrackDeltaIndex(Track* track, Track* other) const
{
    const int to = tracks.IndexOf(track);
    const int from = tracks.IndexOf(other);
    if (to < 0 || from < 0 || to == from)
        return 0;
    // Counts the tracks of the same type as track on the way from other to track, leaving out the
    // start and including the goal; the sign gives the direction. In the order A, folder, B, C,
    // going from A to C gives 2, and from C to A gives -2. The result is 0 when either is not
    // listed.
    const TrackType type = track->GetTrackType();
    const int step = from < to ? 1 : -1;
    int count = 0;
    for (int i = from + step; i != to + step; i += step)
        if (tracks.ItemAt(i)->GetTrackType() == type)
            count += step;
    return count;
}

Track* Song::GetTrackByIndexOffset(Track* track, int offset) const
{
    int index = tracks.IndexOf(track);
    if (index < 0)
        return nullptr;
    const TrackType type = track->GetTrackType();
    // The counterpart of CalculateTrackDeltaIndex: takes offset steps over tracks of the same
    // type. When the list ends early, the last track reached is returned, so in the order A,
    // folder, B, C an offset of 5 from A gives C. Offset 0 gives the track itself, and an unlisted
    // track gives null.
    const int step = offset > 0 ? 1 : -1;
    Track* reached = track;
    for (int left = offset > 0 ? offset : -offset; left > 0; --left)
    {
        int next = index + step;
        while (next >= 0 && next < tracks.CountItems() &&
               tracks.ItemAt(next)->GetTrackType() != type)
            next += step;
        if (next < 0 || next >= tracks.CountItems())
            break;
        index = next;
        reached = tracks.ItemAt(index);
    }
    return reached;
}

// ---- Folders ----

void Song::MoveTrackIntoFolder(Track* track, Track* folder)
{
    if (track == nullptr || tracks.IndexOf(folder) < 0 || track == folder)
        return;
    // Removed first, because that may shift the folder's index, which is then looked up afresh.
    tracks.RemoveItem(track);
    int at = tracks.IndexOf(folder) + 1;
    // Passes the members directly below the folder, so the track becomes the last of them. With
    // the folder at 0 and members at 1 and 2, it goes to 3.
    while (at < tracks.CountItems() && tracks.ItemAt(at)->folderID == folder->ID())
        ++at;
    tracks.AddItem(track, at);
    track->folderID = folder->ID();
}

void Song::MoveTrackOutOfFolder(Track* track)
{
    // A negative folder ID means that the track is in no folder, so there is nothing to do.
    if (track == nullptr || track->folderID < 0 || !Lock())
        return;
    const int folderID = track->folderID;
    tracks.RemoveItem(track);
    int folder = -1;
    for (int i = 0; i < tracks.CountItems() && folder < 0; ++i)
        if (tracks.ItemAt(i)->ID() == folderID)
            folder = i;
    // Finds the first track after the folder that is not one of its members. For F, A, B, C with A
    // and B in F, taking out A leaves F, B, C, and A goes before C: F, B, A, C.
    int below = -1;
    for (int i = folder + 1; i < tracks.CountItems() && below < 0; ++i)
        if (tracks.ItemAt(i)->folderID != folderID)
            below = i;
    track->folderID = -1;
    // With no such track, the folder's block ends the list and the track is appended. If the
    // folder itself is not found either, the track goes to the top.
    if (below >= 0)
        tracks.AddItem(track, below);
    else if (folder >= 0)
        tracks.AddItem(track);
    else
        tracks.AddItem(track, 0);
    Unlock();
}

// ---- Ghosts ----

Track* Song::CopyOfTrack(Track* track, bool setSong, bool newInstance)
{
    // Copies a track by writing it to a buffer and reading it back into a blank track. The result
    // is not in the track list and belongs to the caller until InsertCopy lists it. A failed step
    // gives null, and the partly built copy is deleted.
    PBuffer buffer;
    if (track == nullptr || track->FlattenBinary(&buffer) != 0)
        return nullptr;
    std::unique_ptr<Track> copy(
        new (std::nothrow) Track(kTrackInstrument, 0, nullptr, setSong ? this : nullptr, false));
    if (copy == nullptr)
        return nullptr;
    buffer.SetCursor(0);
    if (copy->UnflattenBinary(&buffer) != 0)
        return nullptr;
    // Reading back may have brought the original's ID along. 0 makes AddTrackBelow hand out a new
    // one.
    copy->SetID(0);
    Instrument* slot = copy->GetInstrument();
    if (slot->kind != kInstrumentMIDI && slot->kind != kInstrumentSF2)
    {
        InstrumentManager* manager = InstrumentManager::Default();
        // With newInstance the slot takes the ID that the manager returns; otherwise the manager
        // is asked to load the ID copied from the original, which the slot keeps.
        if (newInstance)
            slot->instrumentId =
                manager->LoadInstrument(slot->file.String(), uniqueID, slot->instrumentId);
        else
            manager->LoadInstrument(slot->instrumentId);
    }
    return copy.release();
}

void Song::InsertCopy(Track* copy, Track* below)
{
    // Deselects the others so that the copy is the only selected track after the insertion.
    for (int i = 0; i < tracks.CountItems(); ++i)
        tracks.ItemAt(i)->Select(false);
    copy->Select(true);
    // Gives the copy its ID and its song, so both are in place when the instrument is set below.
    AddTrackBelow(copy, below);
    const InstrumentKind kind = copy->GetInstrument()->kind;
    if (kind == kInstrumentMIDI || kind == kInstrumentSF2)
    {
        copy->newTrack = true;
        Instrument own;
        own.CopyAllSettings(*copy->GetInstrument());
        copy->SetInstrument(&own, -1);
    }
}

Track* Song::DuplicateTrackAsGhost(Track* track, bool newInstance)
{
    Track* ghost = CopyOfTrack(track, true, newInstance);
    if (ghost == nullptr)
        return nullptr;
    // A ghost keeps no phrases of its own: those read from the buffer are removed, and ghostSource
    // points at the original instead. That pointer has to be cleared, as UnghostTrack does, before
    // the original goes away.
    ghost->RemoveAllPhrases(0, Track::kWholeTrackEnd, true);
    ghost->MuteAllVariationsExceptExpression();
    ghost->ghostSource = track;
    ghost->MakePhraseListDirty(true, true);
    track->InvalidatePhrases(0, Track::kWholeTrackEnd, true);
    ghost->InvalidatePhrases(0, Track::kWholeTrackEnd, true);
    InsertCopy(ghost, track);
    return ghost;
}

void Song::UnghostTrack(Track* track)
{
    if (track == nullptr || track->ghostSource == nullptr)
        return;
    // Makes the ghost independent: its phrases are replaced by clones of the source's. The link is
    // cleared last because the cloning still needs it.
    track->RemoveAllPhrases(0, Track::kWholeTrackEnd, false);
    track->ClonePhrases(track->ghostSource);
    track->ghostSource = nullptr;
}

void Song::SetPhraseListDirtyInGhosts(Track* track)
{
    // Each track is visited once, so ghosts in a ring end the walk.
    TList<Track*> pending;
    TList<Track*> visited;
    pending.AddItem(track);
    // Also reaches ghosts of ghosts: if B follows A and C follows B, a call for A marks B and then
    // C. The track passed in is not marked unless it is itself a ghost in such a ring.
    while (pending.CountItems() > 0)
    {
        Track* original = pending.RemoveItem(pending.CountItems() - 1);
        for (int i = 0; i < tracks.CountItems(); ++i)
        {
            Track* ghost = tracks.ItemAt(i);
            if (ghost->ghostSource != original || visited.HasItem(ghost))
                continue;
            visited.AddItem(ghost);
            ghost->MakePhraseListDirty(true, true);
            pending.AddItem(ghost);
        }
    }
}

bool Song::IsAGhostOriginal(Track* track) const
{
    for (int i = 0; i < tracks.CountItems(); ++i)
        if (tracks.ItemAt(i)->ghostSource == track)
            return true;
    return false;
}

// ---- Clipboard and duplication ----

void Song::CopyTrack(Track* track)
{
    // The old content is dropped first, so copying null empties the clipboard and PasteTrack then
    // returns null.
    trackClipboard = PBuffer();
    if (track != nullptr)
        track->FlattenBinary(&trackClipboard);
}

void Song::CutTrack(Track* track)
{
    if (track == nullptr)
        return;
    // Must come before the removal, which deletes the track. The caller's pointer is invalid after
    // this method if the removal went through.
    CopyTrack(track);
    RemoveAndDeleteTrack(track->ID());
}

Track* Song::PasteTrack(Track* below)
{
    if (trackClipboard.WrittenSize() <= 0)
        return nullptr;
    std::unique_ptr<Track> track(new (std::nothrow)
                                     Track(kTrackInstrument, 0, nullptr, nullptr, false));
    if (track == nullptr)
        return nullptr;
    // Reading starts at the front on every paste, so the same clipboard can be pasted repeatedly.
    trackClipboard.SetCursor(0);
    if (track->UnflattenBinary(&trackClipboard) != 0)
        return nullptr;
    // Cleared for the same reason as in CopyOfTrack: the pasted track needs an ID of its own.
    track->SetID(0);
    Instrument* slot = track->GetInstrument();
    if (slot->kind != kInstrumentMIDI && slot->kind != kInstrumentSF2)
        InstrumentManager::Default()->LoadInstrument(slot->instrumentId);
    Track* pasted = track.release();
    InsertCopy(pasted, below);
    // Called once the pasted track is in the list and has its new ID.
    SetupGhostTracksAfterUnflatten();
    return pasted;
}

Track* Song::DuplicateTrack(Track* track, bool newInstance)
{
    // Unlike for a ghost, the copy is built without a song; InsertCopy sets it through
    // AddTrackBelow.
    Track* copy = CopyOfTrack(track, false, newInstance);
    if (copy != nullptr)
        InsertCopy(copy, track);
    return copy;
}

// ---- Selection and editing helpers ----

void Song::DeselectAllTracksInComposite()
{
    for (int i = 0; i < tracks.CountItems(); ++i)
        tracks.ItemAt(i)->Select(false);
}

int Song::DeselectAllPhrases(Track* except)
{
    // The result is the sum of what the tracks report. With except null, all tracks are included.
    int count = 0;
    for (int i = 0; i < tracks.CountItems(); ++i)
        if (tracks.ItemAt(i) != except)
            count += tracks.ItemAt(i)->DeselectAllPhrases();
    return count;
}

void Song::GetAllSelectedPhrases(TList<PhraseInstance*>* list, bool flag)
{
    if (list == nullptr)
        return;
    // Emptied once here, before the loop hands the same list to one track after another.
    list->MakeEmpty();
    for (int i = 0; i < tracks.CountItems(); ++i)
        tracks.ItemAt(i)->GetAllSelectedPhrases(list, flag);
}

void Song::ConvertEnvelopeToRelativePositions()
{
    for (int i = 0; i < tracks.CountItems(); ++i)
        tracks.ItemAt(i)->ConvertEnvelopeToRelativePositions();
}

void Song::ConvertEnvelopeToAbsolutePositions()
{
    // Brings the structure up to date before positions are turned into absolute ones.
    Consolidate();
    for (int i = 0; i < tracks.CountItems(); ++i)
        tracks.ItemAt(i)->ConvertEnvelopeToAbsolutePositions();
}

void Song::AdjustVUMeterLevelsForAudioTracks()
{
    if (!Lock())
        return;
    for (int i = 0; i < tracks.CountItems(); ++i)
    {
        Track* track = tracks.ItemAt(i);
        if (track->GetTrackType() != kTrackAudio)
            continue;
        // Each call keeps the old level of both channels and lowers the current one by a fifth:
        // 1.0 becomes 0.8, then 0.64.
        for (int c = 0; c < 2; ++c)
        {
            track->previousMeterLevels[c] = track->meterLevels[c];
            track->meterLevels[c] *= 0.8f;
        }
    }
    Unlock();
}

void Song::CheckPhraseConsistency()
{
    for (int i = 0; i < tracks.CountItems(); ++i)
        tracks.ItemAt(i)->CheckPhraseConsistency();
}

// ---- DAW view ----

void Song::EnableDAWView(bool enable, bool setNoteColouring, bool collapseLanes)
{
    // Needed for more than speed: a second enable in a row would save the DAW heights and
    // colouring over the normal ones, and these would be lost.
    if (enable == dawView)
        return;
    dawView = enable;
    for (int i = 0; i < tracks.CountItems(); ++i)
    {
        Track* track = tracks.ItemAt(i);
        if (enable)
        {
            // Each view has its own height. The one in use lives in height, and the other waits in
            // savedHeight or dawHeight until the view changes.
            track->savedHeight = track->height;
            track->height = track->dawHeight;
            track->savedNoteColoring = track->noteColoring;
            if (setNoteColouring)
                track->noteColoring = 139;
        }
        else
        {
            track->dawHeight = track->height;
            track->height = track->savedHeight;
            // The colouring was saved regardless of setNoteColouring, so it can be restored
            // without knowing how the view was switched on.
            track->noteColoring = track->savedNoteColoring;
        }
        // Lane visibility: bit 1 is the shown state, saved in bit 2 of a row
        // and bit 4 of a curve while the DAW view is on.
        for (int v = 0; v < track->variations.CountItems(); ++v)
        {
            PhraseController* variation = track->variations.ItemAt(v);
            if (variation == nullptr)
                continue;
            for (int r = 0; r < variation->rows.CountItems(); ++r)
            {
                uint64_t& flags = variation->rows.ItemAt(r).flags;
                if (enable)
                {
                    // Clears the old saved bit, then copies value 2 into value 4. Flags of 2
                    // become 6, or 4 when collapsed; switching back turns both into 6, so the lane
                    // is shown again. Visibility changes made in the DAW view do not survive
                    // leaving it.
                    flags = (flags & ~uint64_t{4}) | ((flags & 2) << 1);
                    if (collapseLanes)
                        flags &= ~uint64_t{2};
                }
                else
                    flags = (flags & ~uint64_t{2}) | ((flags & 4) >> 1);
            }
        }
        if (track->curves == nullptr)
            continue;
        for (int c = 0; c < track->curves->CountCurves(); ++c)
        {
            MIDICCCurve* curve = track->curves->CurveAt(c);
            if (curve == nullptr)
                continue;
            uint8_t flags = curve->StateFlags();
            if (enable)
            {
                // The same with value 0x10 as the saved bit: 2 becomes 0x12, or 0x10 when
                // collapsed, and 0x12 again on the way back.
                flags = static_cast<uint8_t>((flags & ~0x10) | ((flags & 2) << 3));
                if (collapseLanes)
                    flags = static_cast<uint8_t>(flags & ~2);
            }
            else
                flags = static_cast<uint8_t>((flags & ~2) | ((flags & 0x10) >> 3));
            // The flags are a local copy here, unlike the reference used for rows, so they must be
            // written back.
            curve->SetStateFlags(flags);
        }
    }
}

void Song::DAWResetTrackSizes(float size)
{
    dawTrackSizesReset = true;
    for (int i = 0; i < tracks.CountItems(); ++i)
    {
        Track* track = tracks.ItemAt(i);
        // A positive size is cut to whole units, 72.9 to 72; otherwise the current height is
        // taken. height itself does not change here: EnableDAWView puts dawHeight into it when the
        // view is next switched on.
        track->dawHeight = size > 0.0f ? static_cast<int32_t>(size) : track->height;
    }
}

void Song::DAWResetTracksToAutomaticLayout()
{
    for (int i = 0; i < tracks.CountItems(); ++i)
        tracks.ItemAt(i)->dawLayout = -1.0f;
}

// ---- Title, composer, dump ----

void Song::SetTitle(const char* text)
{
    // Null counts as an empty title. The root fragment gets the same text as its name, so the two
    // stay equal.
    title = text != nullptr ? text : "";
    if (m_root != nullptr)
        m_root->SetName(title.String());
}

void Song::SetComposer(const char* text)
{
    composer = text != nullptr ? text : "";
}

PString Song::DumpTracks(const char* heading)
{
    return tracks.Dump(
        [](Track* track)
        {
            char line[256];
            // Bounded by the buffer: a long track name is cut off and the line still ends
            // properly. A track taken out of its folder shows folder -1.
            std::snprintf(line, sizeof(line), "ID=%d in folder %d \"%s\" %s ", track->ID(),
                          track->folderID, track->Name(),
                          track->GetTrackType() == kTrackFolder ? "Folder" : "");
            return PString(line);
        },
        heading);
}
