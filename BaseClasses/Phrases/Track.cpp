/*
 * Keeps a track's instrument slot, MIDI channel, mute and solo flags, and the tick range waiting
 * to be rendered again. The slot points at the track's own channel and port fields, and it either
 * owns what it loaded or borrows from another slot, which sharedInstrument records. Instrument,
 * channel and gain changes are passed on to the SoundFont roster when the slot holds a SoundFont.
 * Whether a track sounds is worked out on demand from its own flags and the solos in the song,
 * while folder flags are stored and refreshed from their members after each change. Edits merge
 * into one pending range.
 */
#include "Track.h"

#include "DisplayMetrics.h"
#include "ExpressionControllers.h"
#include "InstrumentDB.h"
#include "PSimpleAlert.h"
#include "RTMidiEngine.h"
#include "SF2Roster.h"
#include "Song.h"
#include "TokenHandler.h"

#include <cmath>
#include <cstdio>
#include <cstring>

// The constructor copies these values, so changing one later does not alter the copies existing
// tracks hold.
int32_t default_track_note_coloring = 139;
int32_t default_track_is_phrase_name_displayed = 1;
bool default_track_are_chord_notes_shown = true;
bool default_track_are_chord_notes_editable = false;
int32_t default_track_note_shading_option = 2;
int32_t default_track_phrase_shading_option = 2;
int8_t default_track_are_note_parameters_shown = 0;
bool default_track_is_cpe_shown = false;
bool default_track_is_keyboard_shown = true;
bool default_track_are_all_notes_names_shown = false;

track_render_callback track_render_mute_phrases_callback = nullptr;
void* track_render_mute_phrases_callback_cookie = nullptr;

namespace
{
// tokenDB is process-wide and the editors of several plug-in instances name
// tracks from their own threads: registering the tokens and expanding them
// must be one step, or one track shows another's channel.
std::mutex& TokenTableLock()
{
    static std::mutex lock;
    return lock;
}

// The metronome keeps playing and folders carry no sound of their own, so a
// solo elsewhere silences neither.
bool SoloSilences(const Track* track)
{
    return track->GetTrackType() != kTrackFolder && track->ID() != Track::kMetronomeID;
}

// Folders count too, so a folder that was soloed through its members is enough to make this true.
bool SongHasSolo(const Song* song)
{
    if (song == nullptr)
        return false;
    for (int i = 0; i < song->CountTracks(); ++i)
    {
        const Track* track = song->TrackAt(i);
        if (track != nullptr && track->IsSolo())
            return true;
    }
    return false;
}
} // namespace

// The slot is filled in one of three ways: loaded as the track's own with a channel picked for it,
// loaded as its own because the SoundFont source has nothing to lend, or copied from the source
// and marked as shared.
Track::Track(TrackType type, int trackID, Instrument* source, Song* owner, bool shareInstrument)
    : id(trackID), song(owner), trackType(type), sharedInstrument(shareInstrument)
{
    {
        std::lock_guard<std::mutex> guard(realtimeNoteLock);
        std::memset(realtimeNotes, 0, sizeof(realtimeNotes));
    }
    AttachSlot();

    if (source == nullptr || !shareInstrument)
    {
        sharedInstrument = false;
        // Must be set before the call: given channel -1, SetInstrument picks a channel only while
        // this flag is up, and then lowers it.
        newTrack = true;
        SetInstrument(source, -1);
    }
    else if (source->kind == kInstrumentSF2 && source->soundFontId < 0)
    {
        // Nothing loaded to share: load our own, on channel 0.
        sharedInstrument = false;
        SetInstrument(source, -1);
    }
    else
    {
        instrument.CopyAllSettings(*source);
        // A source without a channel or port of its own gives channel 0 and port -1.
        midiChannel = source->channel != nullptr ? *source->channel : 0;
        midiPort = source->port != nullptr ? *source->port : -1;
        // The values are ours now; pointing at the other owner's would
        // dangle once that owner goes.
        AttachSlot();
    }

    if (trackType == kTrackFolder)
        height = static_cast<int32_t>(2.0f * DisplayMetrics::StandardTextHeight());
    else
        height = static_cast<int32_t>(DisplayMetrics::Unit(10.0f));

    // Track 1 takes the start hue and each following ID lies one delta further round the colour
    // circle; fmod brings the sum back below 360.
    color.hue = std::fmod(
        static_cast<float>(id - 1) * TRACK_COLOR_DELTA_HUE + TRACK_COLOR_START_HUE, 360.0f);
    color.chroma = TRACK_COLOR_CHROMA;
    color.luminance = TRACK_COLOR_LUMINOSITY;
    color.alpha = 1.0f;

    noteColoring = default_track_note_coloring;
    phraseNameDisplayed = default_track_is_phrase_name_displayed;
    chordNotesShown = default_track_are_chord_notes_shown;
    chordNotesEditable = default_track_are_chord_notes_editable;
    noteShadingOption = default_track_note_shading_option;
    phraseShadingOption = default_track_phrase_shading_option;
    noteParametersShown = default_track_are_note_parameters_shown;
    cpeShown = default_track_is_cpe_shown;
    keyboardShown = default_track_is_keyboard_shown;
    allNoteNamesShown = default_track_are_all_notes_names_shown;

    // The track owns these controllers and deletes them in its destructor. Rhythm tracks get none;
    // the other non-audio types get the volume controller only when the source is an audio
    // instrument, so a null source means expression.
    if (trackType == kTrackAudio)
        variations.AddItem(CreateAudioVolumeController());
    else if (trackType != kTrackRhythm)
    {
        const bool audio = source != nullptr && source->kind == kInstrumentAudio;
        variations.AddItem(audio ? CreateAudioVolumeController() : CreateExpressionController());
    }

    phraseEnvelope.name = "Track Phrase Envelope";
    // Audio and folder tracks keep an envelope without rows, and so does a track whose row could
    // not be added. Readers must not assume that row 0 exists.
    if (trackType != kTrackAudio && trackType != kTrackFolder)
    {
        phrase_control* row = phraseEnvelope.rows.AddItemDirect();
        if (row != nullptr)
        {
            row->label = "Envelope Segments";
            row->flags = 0;
            row->ResetEnvelope();
        }
    }
    localEnvelope = false;
    duplicateNotes = global_default_voicing_apply_on_chord;
}

Track::~Track()
{
    for (int i = 0; i < variations.CountItems(); ++i)
        delete variations.ItemAt(i);
    variations.MakeEmpty();
    // The curve is reference counted and may have other holders, so it is released rather than
    // deleted.
    if (noteOnVelocityCurve != nullptr)
        noteOnVelocityCurve->Release();
    noteOnVelocityCurve = nullptr;
    delete curves;
    curves = nullptr;
    // Has to happen in this body, because the slot member is destroyed right after it and must no
    // longer name borrowed resources by then.
    if (sharedInstrument)
    {
        // The resources belong to the slot this one was copied from.
        instrument.kind = -1;
        instrument.instrumentId = 0;
        instrument.soundFontId = -1;
    }
    // Instances held without owning them outlive the track: they must not
    // keep pointing at it.
    if (!phrases.IsOwning())
    {
        for (int i = 0; i < phrases.CountItems(); ++i)
        {
            PhraseInstance* phrase = phrases.ItemAt(i);
            // An instance that has meanwhile been given to another track keeps that track's
            // pointer.
            if (phrase != nullptr && phrase->track == this)
                phrase->track = nullptr;
        }
    }
    // The phrase list, the clipboard and the slot go with the members.
}

// The slot reads channel and port through these pointers, so a change to midiChannel or midiPort
// reaches it without a further call. Call this again after settings are copied into the slot, as
// the copy can bring along the other owner's pointers.
void Track::AttachSlot()
{
    instrument.channel = &midiChannel;
    instrument.port = &midiPort;
}

// Null is stored as an empty name, and an empty name is filled from the instrument the next time
// one is set.
void Track::SetName(const char* text)
{
    name = text != nullptr ? text : "";
    displayName = "";
}

// The result points into the track's own strings, so a later Name or SetName call can invalidate
// it; copy it to keep it. Only names containing a brace go through the token table and its lock.
const char* Track::Name()
{
    const char* stored = name.String();
    if (std::strchr(stored, '{') != nullptr)
    {
        char channelText[16];
        char presetText[48];
        std::snprintf(channelText, sizeof(channelText), "%d", midiChannel + 1);
        // Channels are stored from 0 and shown from 1. Above 15 the bus is shown as well: 17
        // becomes "Ch 18 (Bus 2 Ch 2)".
        if (midiChannel <= 15)
            std::snprintf(presetText, sizeof(presetText), "Channel %d", midiChannel + 1);
        else
            std::snprintf(presetText, sizeof(presetText), "Ch %d (Bus %d Ch %d)", midiChannel + 1,
                          midiChannel / 16 + 1, midiChannel % 16 + 1);
        PString converted;
        {
            std::lock_guard<std::mutex> guard(TokenTableLock());
            tokenDB.ReplaceToken("ch", channelText);
            tokenDB.ReplaceToken("preset", presetText);
            // When the expansion fails the name is shown with its tokens unexpanded.
            if (tokenDB.ConvertString(stored, converted) != 0)
                converted = stored;
        }
        if (ghostSource != nullptr)
            displayName = PStringF("['ghst'] %s", converted.String());
        else
            displayName = converted;
        return displayName.String();
    }
    if (ghostSource != nullptr)
    {
        displayName = PStringF("['ghst'] %s", stored);
        return displayName.String();
    }
    return stored;
}

// Each of these three setters resets the choices that depend on it, so restore them in the order
// controller set, articulation set, default articulation. Any other order wipes a value just set.
// An articulationWord of -1 means none is chosen.
void Track::SetControllerSet(unsigned set)
{
    controllerSet = set;
    articulationSet = 0;
    defaultArticulation = 0;
    articulationWord = -1;
}

void Track::SetArticulationSet(unsigned set)
{
    articulationSet = set;
    defaultArticulation = 0;
    articulationWord = -1;
}

void Track::SetDefaultArticulation(unsigned articulation, unsigned word)
{
    defaultArticulation = articulation;
    articulationWord = static_cast<int32_t>(word);
}

// A channel of 0 or more is taken as given. A negative one keeps the current channel, except on a
// new track, where one is picked from the source and the song.
void Track::SetInstrument(Instrument* source, int channel)
{
    displayName = "";
    // When the slot itself is passed as the source, clearing its IDs would change the very
    // settings about to be loaded, so they stay.
    if (sharedInstrument && source != &instrument)
    {
        // What the shared slot holds is not ours to give back: from here on
        // the slot loads and owns its own.
        instrument.soundFontId = -1;
        instrument.instrumentId = 0;
        sharedInstrument = false;
    }

    if (channel >= 0)
        midiChannel = channel;
    else if (newTrack)
    {
        // Lowered even when the source is null, so a later call with -1 keeps the channel instead
        // of picking one.
        newTrack = false;
        if (source != nullptr)
        {
            // Only an unnamed MIDI percussion source is sent to the drum channel; a named one gets
            // its channel from the song like other sources.
            if (source->kind == kInstrumentMIDI && source->name.Length() == 0 &&
                (source->function & kFunctionPercussion) != 0)
                midiChannel = 9; // the General MIDI drum channel
            else if (song != nullptr)
                midiChannel =
                    song->GetNextMidiChannelForNewTrack(source->kind, source->instrumentId, this);
            else
                midiChannel = 0;
        }
    }
    AttachSlot();

    PString error;
    instrument.ReplaceWithV5(source, song != nullptr ? song->uniqueID : 0, error);
    // The error text is the failure signal here; an empty text counts as success.
    if (error.Length() > 0)
    {
        PSimpleAlert("Plug-in could not be loaded", error.String());
        // Keep the track usable with the database's first instrument; its
        // settings only, nothing is loaded or referenced.
        Instrument* first = instrument_database != nullptr
                                ? instrument_database->FindInstrumentInGroup(nullptr, nullptr)
                                : nullptr;
        if (first != nullptr)
        {
            instrument.Unload();
            instrument.CopyAllSettings(*first);
            instrument.soundFontId = -1;
            AttachSlot();
        }
    }

    // A name already set survives instrument changes; only an empty one is filled in.
    if (name.Length() == 0)
        name = instrument.name.String();
    // The roster is told the gain by channel, so it has to be sent again after the channel or the
    // instrument may have changed.
    if (trackType != kTrackFolder && instrument.kind == kInstrumentSF2)
        SF2Roster::Default()->SetChannelGain(midiChannel, gain);
}

// Works like SetInstrument but picks no channel: midiChannel and newTrack stay as they are, and no
// error is reported back.
void Track::SetInstrumentButDontInstantiate(Instrument* source)
{
    displayName = "";
    if (sharedInstrument && source != &instrument)
    {
        instrument.soundFontId = -1;
        instrument.instrumentId = 0;
        sharedInstrument = false;
    }
    AttachSlot();
    instrument.ReplaceWithDontInstantiateV5(source, 0);
    if (name.Length() == 0)
        name = instrument.name.String();
    if (trackType == kTrackFolder)
        return;
    if (instrument.kind == kInstrumentSF2)
    {
        SF2Roster::Default()->SetChannelGain(midiChannel, gain);
        if (trackType != kTrackAudio)
            SF2Roster::Default()->SetPitchBendRange(instrument.soundFontId, midiChannel,
                                                    pitchBendRange);
    }
    else if (instrument.kind == kInstrumentMIDI && !instrument.IsPlugin())
        RTMidiEngine::Default();
}

// Borrows the source's settings and resources without owning them. The shared mark makes a later
// SetInstrument and the destructor drop the borrowed IDs instead of giving them back. Passing the
// track's own slot does nothing, since it would be unloaded before being copied onto itself.
void Track::SetInstrumentReadOnly(Instrument* source)
{
    if (source == nullptr || source == &instrument)
        return;
    // A SoundFont this slot loaded itself would never be given back once the
    // slot is marked shared.
    if (!sharedInstrument)
        instrument.Unload();
    instrument.CopyAllSettings(*source);
    // Copied once by value; a later channel change at the source does not follow here.
    midiChannel = source->channel != nullptr ? *source->channel : 0;
    midiPort = source->port != nullptr ? *source->port : -1;
    AttachSlot();
    sharedInstrument = true;
    displayName = "";
    if (name.Length() == 0)
        name = instrument.name.String();
}

// The slot sees the new channel through its pointer, but the roster has to be given the gain for
// it. The cached display name goes as well, because it may contain the channel number.
void Track::SetMIDIChannel(int channel)
{
    midiChannel = channel;
    if (trackType != kTrackFolder && instrument.kind == kInstrumentSF2)
        SF2Roster::Default()->SetChannelGain(midiChannel, gain);
    displayName = "";
}

// The value is kept for every kind of instrument, so a SoundFont set later starts with it.
void Track::SetGain(float value)
{
    gain = value;
    if (trackType != kTrackFolder && instrument.kind == kInstrumentSF2)
        SF2Roster::Default()->SetChannelGain(midiChannel, gain);
}

void Track::SetPitchBendRangeForInstrument(short range)
{
    // Leaves before storing, so audio and folder tracks keep their previous range.
    if (trackType == kTrackAudio || trackType == kTrackFolder)
        return;
    pitchBendRange = range;
    if (instrument.kind == kInstrumentSF2)
        SF2Roster::Default()->SetPitchBendRange(instrument.soundFontId, midiChannel, range);
    else if (instrument.kind == kInstrumentMIDI && !instrument.IsPlugin())
        RTMidiEngine::Default();
}

bool Track::IsMuted() const
{
    // The order decides: a track's own solo beats its own mute, then a solo elsewhere silences it,
    // and only without one does the mute flag count.
    if (solo)
        return false;
    if (SoloSilences(this) && SongHasSolo(song))
        return true;
    return mute;
}

// Ignores the mute flag, so this is also true for a track that was muted by hand as well.
bool Track::IsMutedBecauseOfSolo() const
{
    return !solo && SongHasSolo(song);
}

bool Track::IsSilent() const
{
    return IsMuted();
}

// Walks from this track up through its folders and sets each folder's flag to whether all its
// direct members have theirs. With two of three members soloed the folder is not soloed; the third
// solo turns it on. Inner folders come first because the outer one reads the flag just written.
void Track::UpdateFolderFlags(bool forSolo)
{
    if (song == nullptr)
        return;
    // Folder IDs come from stored records: a chain that loops back or runs
    // deeper than any real nesting is cut off.
    const Track* current = this;
    for (int depth = 0; depth < kMaxFolderDepth && current->folderID >= 0; ++depth)
    {
        Track* folder = song->FindTrack(current->folderID);
        if (folder == nullptr || folder == current)
            return;
        bool all = true;
        for (int i = 0; i < song->CountTracks(); ++i)
        {
            const Track* member = song->TrackAt(i);
            if (member == nullptr || member == folder || member->folderID != folder->id)
                continue;
            // Muting is judged by effective silence, so a member silenced by a solo elsewhere
            // counts like one muted by hand.
            if (!(forSolo ? member->solo : member->IsSilent()))
            {
                all = false;
                break;
            }
        }
        if (forSolo)
            folder->solo = all;
        else
            folder->mute = all;
        current = folder;
    }
}

void Track::Mute(bool flag)
{
    // Stored before the folders are refreshed, because they read it back through IsSilent.
    mute = flag;
    UpdateFolderFlags(false);
}

// Tracks that are silent now, including those muted by hand, are appended to the list; it is not
// emptied first, it may be null, and it receives plain pointers without ownership.
void Track::Solo(bool flag, TList<Track*>* silencedTracks)
{
    solo = flag;
    if (silencedTracks != nullptr && song != nullptr)
    {
        for (int i = 0; i < song->CountTracks(); ++i)
        {
            Track* track = song->TrackAt(i);
            if (track == nullptr || track->id == kMetronomeID || track->solo ||
                track->trackType == kTrackFolder)
                continue;
            if (track->IsSilent())
                silencedTracks->AddItem(track);
        }
    }
    UpdateFolderFlags(true);
}

// Deselecting passes nulls without checking whether this track was the current one. When the
// selection moves, deselect the old track before selecting the new one.
void Track::Select(bool flag)
{
    selected = flag;
    if (flag)
        SetCurrentInstrument(this, &instrument, nullptr);
    else
        SetCurrentInstrument(nullptr, nullptr, nullptr);
}

// Uses the song's lock, so locking one track locks its whole song. A track without a song reports
// success with nothing locked, and Unlock then does nothing.
bool Track::Lock()
{
    if (song == nullptr)
        return true;
    return song->Lock();
}

void Track::Unlock()
{
    if (song != nullptr)
        song->Unlock();
}

// Widens the single pending range to cover the new one, gap included: 0 to 100 followed by 300 to
// 400 leaves 0 to 400. The first call stores the notify flag as given; later ones can only turn it
// on.
void Track::InvalidatePhrases(int start, int end, bool notifyFlag)
{
    if (!dirty)
    {
        dirty = true;
        notify = notifyFlag;
        dirtyStart = start;
        dirtyEnd = end;
    }
    else
    {
        // When the new start lies earlier, the end still has to be compared below, as the new
        // range may reach past both sides.
        if (start < dirtyStart)
            dirtyStart = start;
        else if (dirtyEnd >= end)
            return;
        if (end > dirtyEnd)
            dirtyEnd = end;
        if (notifyFlag)
            notify = true;
    }
    ClearRenderedState();
}

// The same merge, but without touching the notify flag or the rendered state.
void Track::InvalidatePhrasesInternal(int start, int end)
{
    if (!dirty)
    {
        dirty = true;
        dirtyStart = start;
        dirtyEnd = end;
        return;
    }
    if (start < dirtyStart)
        dirtyStart = start;
    else if (dirtyEnd >= end)
        return;
    if (end > dirtyEnd)
        dirtyEnd = end;
}

void Track::MakePhraseListDirty(bool changed, bool checkConsistency)
{
    // Stored, not combined: passing false withdraws an earlier true.
    phraseListChanged = changed;
    if (checkConsistency)
        CheckPhraseConsistency();
    ClearRenderedState();
}

// Passed up to the song as well, so a change in one track also drops what the song has kept.
void Track::ClearRenderedState()
{
    renderedStateText = "";
    renderedStateFlag = false;
    renderedStateValue = 0;
    if (song != nullptr)
        song->ClearRenderedState();
}

PString Track::Dump()
{
    PString text = PStringF("Track[%p]  ID=%d  FolderID=%d  name=%s  %d phrases:\n",
                            static_cast<void*>(this), id, folderID, Name(), phrases.CountItems());
    // Null entries are included in the count printed above but add no text.
    for (int i = 0; i < phrases.CountItems(); ++i)
    {
        PhraseInstance* phrase = phrases.ItemAt(i);
        if (phrase != nullptr)
            text += phrase->Dump();
    }
    return text;
}

// There is one callback for the whole process, and a new one replaces the last. The cookie is kept
// as a bare pointer, so it must stay valid for as long as it is set.
void Track::SetTrackRenderCallback(track_render_callback callback, void* cookie)
{
    track_render_mute_phrases_callback = callback;
    track_render_mute_phrases_callback_cookie = cookie;
}
