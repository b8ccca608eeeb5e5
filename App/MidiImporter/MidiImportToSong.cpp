// The quick import: one part, one line and one track per selected group,
// each group's notes as one phrase of absolute notes with its controllers
// as curves of that phrase.
#include "MidiImportContext.h"

#include "BasicChord.h"
#include "ChildNames.h"
#include "ChordDetection.h"
#include "DatabaseSetup.h"
#include "InstrumentDB.h"
#include "MIDICCCurve.h"
#include "MIDICCCurveList.h"
#include "MIDIController.h"
#include "NoteRendering.h"
#include "PMessage.h"
#include "PhraseInstance.h"
#include "PhraseNoteEvent.h"
#include "PhraseNoteList.h"
#include "Scale.h"
#include "Signature.h"
#include "Song.h"
#include "SongFragment.h"
#include "TickSnapping.h"
#include "Track.h"
#include "UIMenuField.h"
#include "UIPopUp.h"

#include <algorithm>
#include <climits>
#include <new>

namespace
{

// Chord fragments written into one song's structure at most: over a
// thousand bars with a chord on every beat. The detection may report up to
// 65,536 bars of chords for a file whose times run far out; each fragment
// costs a walk of the line, so a crafted file must not hold the import.
constexpr int kMaxChordFragments = 4096;

// File ticks to 256 per quarter, held inside the int range.
int Convert(int64_t ticks, int division)
{
    // Half the int range leaves room to subtract a trim from the result without overflow. The
    // quotient is tested before the multiplication by 256, so far-out times are capped at plus or
    // minus kLimit. With a division of 480, 720 ticks become 384. A division of 0 is not allowed
    // for; callers take it from SafeDivision().
    constexpr int64_t kLimit = INT32_MAX / 2;
    if (ticks / division >= kLimit / 256)
        return static_cast<int>(kLimit);
    if (ticks / division <= -kLimit / 256)
        return static_cast<int>(-kLimit);
    return static_cast<int>(ticks * 256 / division);
}

// The text after the last '/', or fallback when there is none.
PString FileName(const PString& path, const char* fallback)
{
    const int slash = path.LocateLastChar('/');
    if (slash < 0)
        return fallback;
    return PString(path.String() + slash + 1);
}

} // namespace

Instrument* MidiImportContext::ChooseInstrument(const MIDITrackInfo* group, bool percussion) const
{
    InstrumentDB* db = instrument_database;
    if (db == nullptr)
        return nullptr;
    const int program = group != nullptr ? group->program : -1;
    // In vst_mode the group is not searched; there, as when the name is not found, the default
    // instrument is used.
    auto presetOrDefault = [db](const char* groupName, const char* name)
    {
        Instrument* found = vst_mode ? nullptr : db->FindInstrumentInGroup(groupName, name);
        return found != nullptr ? found : db->GetDefaultInstrument();
    };
    if (use_instrument == 0)
        return presetOrDefault("RODeror.uv2", "Piano");
    if (use_instrument == 1)
        return presetOrDefault("GeneralMIDI", "No Patch Change");
    // Without a menu, or with an empty one, choice 3 falls through to the General MIDI lookup
    // below, as does a value other than 0, 1 and 3. When no item is marked, the first one stands
    // in.
    if (use_instrument == 3 && instrument_menu != nullptr && instrument_menu->Menu() != nullptr)
    {
        UIPopUp* menu = instrument_menu->Menu();
        UIMenuItem* item = menu->FindMarked();
        if (item == nullptr && menu->CountItems() > 0)
            item = menu->ItemAt(0);
        if (item != nullptr)
        {
            const char* soundFont =
                item->Message() != nullptr ? item->Message()->FindString("group") : nullptr;
            if (soundFont == nullptr)
                soundFont = "";
            return percussion ? db->GetSF2PercussionInstrumentByProgram(soundFont)
                              : db->GetSF2InstrumentByProgram(program, soundFont);
        }
    }
    if (percussion)
        return db->FindInstrumentInGroup("GeneralMIDI", "No Patch Change");
    return db->GetGMInstrumentByProgram(program);
}

void MidiImportContext::AddControllerCurves(const MIDITrackInfo* group,
                                            PhraseInstance* instance) const
{
    if (group == nullptr || instance == nullptr)
        return;
    const int division = file_info.SafeDivision();
    for (const midi_event& record : group->controller_events)
    {
        midicc controller;
        if (record.status == 0xB0)
            controller = record.data1;
        else if (record.status == 0xE0)
            controller = kCCPitchBend;
        else
            continue;
        // Each controller has one curve: its first record makes it and later records find it
        // again. ccCurves can still be null at that point.
        MIDICCCurve* curve = instance->def.ccCurves != nullptr
                                 ? instance->def.ccCurves->FindCC(controller, 255, false)
                                 : nullptr;
        bool created = false;
        if (curve == nullptr)
        {
            curve = instance->AddMIDIController(controller, false);
            if (curve == nullptr)
                continue;
            curve->SetDensity(kDensityEvents);
            created = true;
        }
        int t = Convert(record.time, division);
        if (t != 0)
        {
            curve->SetEditingTool(2);
            // Times after 0 are the only ones shifted, so a setting at tick 0 stays at the start
            // of the phrase. With a start_position of 1536, a record at 2048 moves to 512 and one
            // at 1024 is dropped, though a curve just made for it remains.
            if (trim_silence && t > 0)
            {
                t -= file_info.start_position;
                if (t < 0)
                    continue;
            }
        }
        else if (created)
        {
            curve->SetEditingTool(1);
        }
        float value;
        if (record.status == 0xB0)
        {
            value = record.data2 / 127.0f;
            // Repeated values add nothing to a curve.
            if (curve->CountPoints() > 0 && curve->PointAt(curve->CountPoints() - 1).value == value)
                continue;
        }
        else
        {
            // Two 7-bit halves make a 14-bit value with the high half in data2: 64 and 0 give 8192
            // of 16383, about 0.5, the wheel at rest. Repeats are kept here, unlike for
            // controllers.
            value = (record.data2 * 128 + record.data1) / 16383.0f;
        }
        curve->AddPoint(t, value, false, nullptr, nullptr, 0);
    }
}

// Fills the root first, then writes the detected chords into the line, adds the tracks and
// converts the notes last. Mode 0 skips detection and conversion, mode 1 converts to chord scale
// steps and higher modes convert to the scale. The new song is handed to the caller as a raw
// pointer.
Song* MidiImportContext::ImportMIDIToSong(int mode)
{
    MIDIFileInfo& info = file_info;
    const int division = info.SafeDivision();
    info.PreAnalyze();

    // The start of the music on a bar line, where the bar is known.
    if (info.start_position > 0)
    {
        // A whole note is 1024 ticks here, so 3/4 gives a bar of 768 and a start of 2000 goes down
        // to 1536. No signature counts as 4/4. With several, or with one out of range, bar stays 0
        // and the start is not moved.
        int bar = 0;
        if (info.signatures.CountItems() == 0)
        {
            bar = 1024;
        }
        else if (info.signatures.CountItems() == 1)
        {
            const signature_event& s = info.signatures.ItemAt(0);
            if (s.numerator >= 1 && s.numerator <= 16 && ValidSignatureDenominator(s.denominator))
                bar = s.numerator * (1024 / s.denominator);
        }
        if (bar > 0)
            info.start_position = info.start_position / bar * bar;
    }

    if (mode != 0)
        RunScaleAndChordDetection();

    // This one length, taken from the first track alone, serves the chord line, the cut-off for
    // chords and each phrase.
    const int length = info.CountTracks() > 0 ? info.TrackAt(0)->end_position : 0;

    auto* song = new Song();
    song->SetTitle(FileName(path, path.String()).String());
    song->SetComposer("");

    SongFragment* root = song->TopFragment();
    auto* part = new SongFragment();
    root->AddChild(part);
    auto* line = new SongFragment();
    part->AddChild(line);
    // One chord spans the whole line at first; detected chords are written over it, and with mode
    // 0 it stays.
    auto* chordFragment = new SongFragment();
    chordFragment->chord.SetTo("Major", 0, 4, 7);
    chordFragment->length = length;
    line->AddChild(chordFragment);

    root->tempo = info.tempo >= 10.0f && info.tempo <= 600.0f ? info.tempo : 120.0f;
    root->signature = info.SongSignature();
    if (scales.CountItems() > 0 && scales.ItemAt(0) != nullptr)
        root->scale = *scales.ItemAt(0);
    else
        root->scale.SetToCMajor();
    root->scale.GetBaseChord(&root->chord);
    song->MakeStructureDirty();
    song->Consolidate();

    if (mode != 0)
    {
        // One fragment per chord, a run giving one per chord it stands for.
        ChildNames names;
        int written = 0;
        for (int i = 0; i < chords.CountItems() && written < kMaxChordFragments; ++i)
        {
            const BasicChord* chord = chords.ItemAt(i);
            if (chord == nullptr)
                continue;
            // A run with a repeat of 4 and a part of 256 that starts at 1024 gives fragments at
            // 1024, 1280, 1536 and 1792. This int hides the SongFragment also named part above.
            const int32_t repeat = ChordRunRepeat(chord_repeats, i);
            const int32_t part = ChordRunPartLength(*chord, repeat);
            for (int32_t k = 0; k < repeat && written < kMaxChordFragments; ++k)
            {
                const int64_t position = int64_t(chord->position) + int64_t(k) * part;
                // A chord at or after the end has no line to go to.
                if (position >= length)
                    break;
                ++written;
                auto* fragment = new SongFragment();
                fragment->level = 3;
                fragment->chord = *chord;
                fragment->chord.position = static_cast<int32_t>(position);
                fragment->chord.length = part;
                fragment->length = part;
                fragment->tempo = -1;
                fragment->song = song;
                // A refused fragment is not in the song, so it has to be freed here.
                if (!song->OverwriteFragmentAt(static_cast<int32_t>(position), fragment, &names))
                    delete fragment;
            }
        }
        song->MakeStructureDirty();
        song->Consolidate();
    }

    const int trim = trim_silence ? info.start_position : 0;
    auto addNotes = [&](const MIDITrackInfo* group, PhraseNoteList& notes, bool percussion)
    {
        for (const midi_event& n : group->notes)
        {
            // A status of 0 marks a drum hit to leave out; the loop after the drum tracks sets it
            // back.
            if (percussion && n.status == 0)
                continue;
            // The time is converted before the trim is taken off, as the trim already counts 256
            // to a quarter. At a division of 480, a note at 3840 becomes 2048, and 512 after a
            // trim of 1536.
            const int start = Convert(n.time, division) - trim;
            if (start < 0)
                continue;
            // A melodic note whose length comes out as 0 gets 16 ticks, while drum hits may keep
            // 0.
            int noteLength = Convert(n.length, division);
            if (noteLength == 0 && !percussion)
                noteLength = 16;
            PhraseNoteEvent event;
            event.InitAsAbsoluteNote(start, noteLength, static_cast<short>(n.data1),
                                     static_cast<signed char>(n.data2 & 0x7F));
            notes.AddEvent(event);
        }
    };
    auto newInstance = [&](const char* name)
    {
        auto* instance = new PhraseInstance(nullptr);
        instance->def.name = name;
        return instance;
    };
    // Has to run after the notes are sorted and trimmed, since the rendered and editing lists are
    // set from the definition's list as it stands at this point.
    auto finishInstance = [&](PhraseInstance* instance)
    {
        instance->def.noteList.phraseLength = length;
        instance->renderedNotes = instance->def.noteList;
        instance->editingNotes = instance->def.noteList;
        instance->SetLength(length);
    };
    auto nameTrack = [](Track* track, MIDITrackInfo* group)
    {
        track->SetName(group->name.Length() > 0 ? group->name.String() : "{preset}");
        track->SetMIDIChannel(group->channel);
        group->track = track;
    };

    const PString phraseName = FileName(path, "midi");
    for (MIDITrackInfo* group : info.tracks)
    {
        // Cleared for skipped groups too, so the conversion at the end cannot follow a track
        // pointer left by an earlier import.
        group->track = nullptr;
        // Channels count from 0, so 9 is MIDI channel 10, the General MIDI drums. They have a loop
        // of their own, which puts their tracks after the melodic ones.
        if (!group->selected || group->channel == 9)
            continue;
        Track* track = song->AddTrack(ChooseInstrument(group, false), false);
        if (track == nullptr)
            continue;
        nameTrack(track, group);
        PhraseInstance* instance = newInstance(phraseName.String());
        addNotes(group, instance->def.noteList, false);
        instance->def.noteList.SortEvents();
        finishInstance(instance);
        // The curves must not be added to a refused phrase, which is deleted; its track stays in
        // the song without a phrase.
        if (!track->AddPhrase(instance, 0))
        {
            delete instance;
            continue;
        }
        AddControllerCurves(group, instance);
    }

    for (MIDITrackInfo* group : info.tracks)
    {
        if (!group->selected || group->channel != 9)
            continue;
        Track* track = song->AddTrack(ChooseInstrument(group, true), false);
        if (track == nullptr)
            continue;
        nameTrack(track, group);
        track->SetTrackType(kTrackDrum);
        if (drummap_database != nullptr)
        {
            if (drummap* map = drummap_database->GetDrumMap("GeneralMIDI"))
            {
                track->SetDrumMap(map);
                track->drumMap.BuildCache();
            }
        }
        PhraseInstance* instance = newInstance("perc");
        addNotes(group, instance->def.noteList, true);
        // Chunks on channel 10 are merged in chunk order: unsorted, a later
        // chunk's earlier hit would land before the phrase start.
        instance->def.noteList.SortEvents();
        // The result is the tick where the phrase has to be placed so that its hits keep their
        // times once the leading silence is gone.
        const int at = instance->def.noteList.RemoveEmptySpaceFromBeginningAndEnd();
        finishInstance(instance);
        if (!track->AddPhrase(instance, at))
            delete instance;
    }

    // Undo the marks a structured import leaves on drum notes.
    for (MIDITrackInfo* group : info.tracks)
    {
        if (!group->selected || group->channel != 9)
            continue;
        // Must come after the drum loop, where addNotes still reads the status to skip marked
        // hits.
        for (midi_event& n : group->notes)
            n.status = 0x90;
    }

    // Runs last, when scale, chords and phrases are all in the song. A negative mode gets the
    // chords but keeps absolute notes, and drum tracks are not converted in any mode.
    if (mode > 0 && info.CountTracks() > 0)
    {
        const RelativeMode relative = mode == 1 ? kRelativeChordScaleSteps : kRelativeScale;
        for (MIDITrackInfo* group : info.tracks)
        {
            if (group->channel == 9 || group->track == nullptr)
                continue;
            Track* track = group->track;
            for (int i = 0; i < track->CountPhrases(); ++i)
                track->ConvertPhraseToRelative(relative, track->PhraseAt(i));
        }
    }
    return song;
}
