// The song written as Standard MIDI Files: the whole song, one track, the
// selected phrases of a track, each phrase of a track on its own, or the
// chords; and a text listing of the rendered events for diagnostics.
//
// savemidi writes the header and the tempo track; every other track chunk
// comes from WriteMIDITrack, which reads the export state the calls below set
// on the song. The writer keeps its state process-wide: one export at a time.
#include "Song.h"

#include "InstrumentDB.h"
#include "MIDI.h"
#include "PFile.h"
#include "PhraseInstance.h"
#include "SongMasterTrack.h"
#include "TAMIDIEventList.h"
#include "Track.h"
#include "midifile.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

namespace
{

// Tracks render up to this tick; nothing lies beyond it to export.
constexpr int kRenderEnd = Track::kWholeTrackEnd;
constexpr int32_t kExportLimit = Track::kWholeTrackEnd + 1;
// The range of an export of selected phrases when none is selected.
constexpr int32_t kNoSelectionStart = 0x7FFFFF00;
// The largest delta a four-byte variable-length quantity holds.
constexpr int64_t kMaxDelta = 0x0FFFFFFF;
constexpr int kDrumChannel = 9;
// Leaves room for "(n)" and ".mid" within a file name's 255 bytes.
constexpr size_t kMaxPhraseFileName = 200;

const char* const kSongComment = "Composition created in Tonarc";
const char* const kTrackComment = "Exported track";
const char* const kPhraseComment = "MIDI exported in Tonarc";

// 256 ticks per quarter note become the file's 96.
int64_t FileTicks(int64_t ticks)
{
    return (ticks * 3) >> 3;
}

// A write of a delta the file cannot hold would corrupt it; deltas are
// never negative either.
long ClampDelta(int64_t delta)
{
    return static_cast<long>(std::clamp<int64_t>(delta, 0, kMaxDelta));
}

// Data bytes keep bit 7 clear: a set bit would read as a status byte.
void WriteChannelEvent(int64_t delta, int status, int channel, uint8_t data1, uint8_t data2)
{
    char data[2] = {static_cast<char>(data1 & 0x7F), static_cast<char>(data2 & 0x7F)};
    const int size = (status == 0xC0 || status == 0xD0) ? 1 : 2;
    mf_write_midi_event(ClampDelta(delta), status, channel, data, size);
}

// The file's tempo is whole beats per minute and at least 1, so that the
// tempo track never divides by zero (a host may report less than 1).
int WholeTempo(float tempo)
{
    if (!(tempo >= 1.0f))
        return 1;
    if (tempo >= static_cast<float>(INT_MAX))
        return INT_MAX;
    return static_cast<int>(tempo);
}

bool IsNoteOn(uint8_t status)
{
    return status == 0 || (status & 0xF0) == 0x90;
}

bool IsNoteOff(uint8_t status)
{
    return status == 1 || (status & 0xF0) == 0x80;
}

// A phrase name as a file name that stays in its folder: separators become
// their look-alikes; "." and ".." are refused (empty result).
std::string PhraseFileName(const char* name)
{
    std::string text = name != nullptr ? name : "";
    if (text == "." || text == "..")
        return std::string();
    std::string out;
    for (char c : text)
    {
        if (c == '/')
            out += "\xE2\x88\x95"; // U+2215 division slash
        else if (c == '\\')
            out += "\xE2\xA7\xB5"; // U+29F5 reverse solidus operator
        else
            out += c;
    }
    if (out.size() > kMaxPhraseFileName)
    {
        // Cut before a UTF-8 continuation byte, never inside a character.
        size_t cut = kMaxPhraseFileName;
        while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80)
            --cut;
        out.resize(cut);
    }
    return out;
}

} // namespace

int Song::SaveMIDIFile(const char* path, int count, const char* title, const char* comment,
                       int selected, unsigned char* selection)
{
    int tempo = 120;
    Signature signature(4, 4);
    if (m_root != nullptr)
    {
        tempo = WholeTempo(m_root->FindTempo(SongFragment::kMasterTrackDefault));
        signature = m_root->FindSignature(SongFragment::kMasterTrackDefault);
    }
    int numerator = signature.numerator;
    int denominator = signature.denominator;
    const bool denominatorValid = denominator == 1 || denominator == 2 || denominator == 4 ||
                                  denominator == 8 || denominator == 16;
    if (numerator < 1 || numerator > 16 || !denominatorValid)
    {
        numerator = 4;
        denominator = 4;
    }
    const int result =
        savemidi(path, 1, count, tempo, WriteMIDITrack, this, this, title != nullptr ? title : "",
                 comment, numerator, denominator, selected, selection);
    return result == 0 ? 0 : -1;
}

namespace
{

// start >= end stands for the whole song. Tracks hold no tick below 0 or
// past the render end, so the range is kept within those.
void NormalizeRange(int& start, int& end, const SongFragment* root)
{
    if (start >= end)
    {
        start = 0;
        end = root != nullptr ? root->length : 0;
    }
    start = std::max(start, 0);
    end = std::min(end, kExportLimit);
}

} // namespace

int Song::ExportMIDI(const char* path, int start, int end, bool programChanges, bool includeMuted)
{
    if (!Lock())
        return 0;
    Consolidate();
    exportTrackID = -1;
    exportSelectedPhrasesOnly = false;
    exportProgramChanges = programChanges;
    NormalizeRange(start, end, m_root);
    exportStart = start;
    exportEnd = end;

    const int count = tracks.CountItems();
    TArray<unsigned char> selection;
    selection.SetSize(count);
    int selected = 0;
    for (int i = 0; i < count; i++)
    {
        Track* track = tracks.ItemAt(i);
        const TrackType type = track->GetTrackType();
        const bool chosen =
            (type == kTrackInstrument || type == kTrackDrum || type == kTrackRhythm) &&
            track->ID() != Track::kMetronomeID && (includeMuted || !track->IsMuted());
        selection.Items()[i] = chosen ? 1 : 0;
        if (chosen)
            ++selected;
    }
    const int result = SaveMIDIFile(path, count, title.String(), kSongComment, selected,
                                    count > 0 ? selection.Items() : nullptr);
    Unlock();
    return result;
}

int Song::ExportMIDITrack(const char* path, int trackId, int start, int end, bool programChanges)
{
    if (!Lock())
        return 0;
    exportTrackID = trackId;
    exportSelectedPhrasesOnly = false;
    exportProgramChanges = programChanges;
    NormalizeRange(start, end, m_root);
    exportStart = start;
    exportEnd = end;
    Track* track = FindTrack(trackId);
    // The name is copied: Name() hands out the track's own buffer.
    PString trackTitle = track != nullptr ? PString(track->Name()) : title;
    const int result = SaveMIDIFile(path, 1, trackTitle.String(), kTrackComment, 0, nullptr);
    Unlock();
    return result;
}

int Song::ExportChordsAsMIDI(const char* path, int start, int end, bool locked, bool forEditing)
{
    if (!Lock())
        return -1;
    auto* track = new (std::nothrow) Track(kTrackInstrument, 0, nullptr, this, false);
    if (track == nullptr)
    {
        Unlock();
        return -1;
    }
    track->SetName("Chords");
    track->SetMIDIChannel(1);
    AddTrack(track);
    FillTrackWithHarmonyNew(this, track, true, locked);
    if (forEditing)
        track->RenderForEditing(0, kRenderEnd, false);
    else
        track->RenderPhrases();
    const int id = track->ID();
    const int result = ExportMIDITrack(path, id, start, end, false);
    RemoveAndDeleteTrack(id);
    Unlock();
    return result;
}

int Song::ExportMIDIPhrases(const char* path, Track* track, bool programChanges)
{
    if (track == nullptr)
        return -1;
    if (!Lock())
        return 0;
    exportTrackID = track->ID();
    exportSelectedPhrasesOnly = true;
    exportProgramChanges = programChanges;
    exportStart = kNoSelectionStart;
    exportEnd = 0;
    PString fileTitle = title;
    exportNameOverride = "";
    TList<PhraseInstance*>* chosen = track->ListOfSelectedPhrases();
    if (chosen != nullptr)
    {
        for (int i = 0; i < chosen->CountItems(); i++)
        {
            PhraseInstance* instance = chosen->ItemAt(i);
            const int64_t phraseEnd =
                static_cast<int64_t>(instance->Position()) + instance->Length();
            exportStart = std::min(exportStart, static_cast<int32_t>(instance->Position()));
            exportEnd = static_cast<int32_t>(
                std::clamp<int64_t>(std::max<int64_t>(exportEnd, phraseEnd), INT32_MIN, INT32_MAX));
        }
        if (PhraseInstance* first = chosen->FirstItem())
        {
            fileTitle = first->def.name;
            exportNameOverride = first->def.name;
        }
        delete chosen;
    }
    const int result = SaveMIDIFile(path, 1, fileTitle.String(), kSongComment, 0, nullptr);
    // A file that could not be created leaves the name unused; the next
    // export must not give it to its first track.
    exportNameOverride = "";
    Unlock();
    return result;
}

int Song::SaveTrackPhrasesAsMIDI(Track* track, const char* folder)
{
    if (track == nullptr)
        return 0;
    // An empty folder would put the files at the file system's root.
    if (folder == nullptr || *folder == 0)
        return -1;
    if (!Lock())
        return 0;
    exportTrackID = track->ID();
    exportSelectedPhrasesOnly = false;
    exportProgramChanges = false;
    int result = 0;
    for (int i = 0; i < track->CountPhrases(); i++)
    {
        PhraseInstance* instance = track->PhraseAt(i);
        const std::string fileName = PhraseFileName(instance->def.name.String());
        if (fileName.empty() && instance->def.name.Length() > 0)
        {
            // A refused name writes nothing; the other phrases still go out.
            result = -1;
            continue;
        }
        PString path = folder;
        path += PString::FileSlash();
        path += fileName.c_str();
        path += ".mid";
        if (PFile::MakeUniqueFilename(path) != 0)
        {
            result = -1;
            break;
        }
        exportStart = instance->Position();
        exportEnd = static_cast<int32_t>(std::min<int64_t>(
            static_cast<int64_t>(instance->Position()) + instance->Length(), INT32_MAX));
        exportNameOverride = instance->def.name;
        const PString name = instance->def.name;
        const int written =
            SaveMIDIFile(path.String(), 1, name.String(), kPhraseComment, 0, nullptr);
        exportNameOverride = "";
        if (written != 0)
        {
            result = written;
            break;
        }
    }
    Unlock();
    return result;
}

int Song::WriteMIDITrack(int index, void* cookie)
{
    auto* song = static_cast<Song*>(cookie);
    if (song == nullptr)
        return 0;
    Track* track = nullptr;
    if (song->exportTrackID == -1)
    {
        track = song->TrackAt(index);
        if (track == nullptr || track->ID() == Track::kMetronomeID || track->IsMuted())
            return 0;
    }
    else
    {
        track = song->FindTrack(song->exportTrackID);
        if (track == nullptr)
            return 0;
    }

    track->InvalidatePhrases(0, kRenderEnd, true);
    track->RenderPhrases();
    TAMIDIEventList* list = track->CurrentEventList();
    if (song->exportSelectedPhrasesOnly)
        track->RenderMIDISelectedPhrasesOnly(0, kRenderEnd, list);
    else
        track->RenderMIDI(0, kRenderEnd, list, false);

    if (song->exportNameOverride.Length() > 0)
    {
        const PString name = song->exportNameOverride;
        song->exportNameOverride = "";
        mf_write_meta_event(0, 0x03, name.String(), name.Length());
    }
    else
    {
        const char* name = track->Name();
        mf_write_meta_event(0, 0x03, name, static_cast<int>(std::strlen(name)));
    }

    int channel = static_cast<uint8_t>(track->MIDIChannel());
    if (!vst_mode.load() && song->exportProgramChanges)
    {
        const Instrument* instrument = track->GetInstrument();
        bool bankAndProgram = false;
        if (instrument->kind == kInstrumentSF2)
        {
            if (track->GetTrackType() == kTrackDrum)
                channel = kDrumChannel;
            bankAndProgram = instrument_database != nullptr &&
                             instrument_database->CountSoundFontPresets(instrument) >= 128;
        }
        else if (instrument->kind == kInstrumentMIDI)
            bankAndProgram = channel != kDrumChannel;
        if (bankAndProgram)
        {
            if (instrument->bank >= 0 && instrument->bank <= 127)
                WriteChannelEvent(0, 0xB0, channel, 0, static_cast<uint8_t>(instrument->bank));
            if (instrument->bankLSB >= 0 && instrument->bankLSB <= 127)
                WriteChannelEvent(0, 0xB0, channel, 32, static_cast<uint8_t>(instrument->bankLSB));
            if (instrument->program >= 0)
                WriteChannelEvent(0, 0xC0, channel, static_cast<uint8_t>(instrument->program), 0);
        }
    }

    // Each note sounds once at a time: a stray note-off is dropped, a second
    // note-on at the tick the note began is dropped, and a later one ends the
    // sounding note first, so every note-on in the file has its note-off.
    bool active[128] = {};
    int32_t startedAt[128] = {};
    const int64_t start = song->exportStart;
    const int64_t end = song->exportEnd;
    int64_t lastWritten = 0;
    if (list != nullptr && list->Lock())
    {
        for (int i = 0; i < list->CountEvents(); i++)
        {
            const NoteOnOffEvent& event = *list->EventAt(i);
            if (event.time < start || event.time >= end)
                continue;
            const int64_t time = FileTicks(event.time - start);
            const int64_t delta = time - lastWritten;
            const int note = event.data1 & 0x7F;
            if (IsNoteOff(event.status))
            {
                if (!active[note])
                    continue;
                active[note] = false;
                startedAt[note] = 0;
                WriteChannelEvent(delta, 0x80, channel, event.data1, event.data2);
            }
            else if (IsNoteOn(event.status))
            {
                if (!active[note])
                {
                    active[note] = true;
                    startedAt[note] = event.time;
                    WriteChannelEvent(delta, 0x90, channel, event.data1, event.data2);
                }
                else if (startedAt[note] == event.time)
                    continue;
                else
                {
                    WriteChannelEvent(delta, 0x80, channel, event.data1, event.data2);
                    WriteChannelEvent(0, 0x90, channel, event.data1, event.data2);
                }
            }
            else
            {
                // Only channel messages can take the track's channel.
                const int status = event.status & 0xF0;
                if (status < 0xA0 || status > 0xE0)
                    continue;
                WriteChannelEvent(delta, status, channel, event.data1, event.data2);
            }
            lastWritten = std::max(lastWritten, time);
        }
        list->Unlock();
    }

    // Notes still sounding end on the range's last tick.
    bool first = true;
    for (int note = 0; note < 128; note++)
    {
        if (!active[note])
            continue;
        const int64_t delta = first ? FileTicks(end - start - 1) - lastWritten : 0;
        WriteChannelEvent(delta, 0x80, channel, static_cast<uint8_t>(note), 0);
        first = false;
    }
    return 0;
}

int Song::ExportMIDIText(const char* path)
{
    if (path == nullptr || *path == 0)
        return -1;
    // Rendering a song that another thread is deleting would touch freed
    // tracks.
    if (!Lock())
        return -1;
    Consolidate();
    const int length = m_root != nullptr ? m_root->length : 0;
    std::string text;
    char line[160];
    for (int i = 0; i < tracks.CountItems(); i++)
    {
        Track* track = tracks.ItemAt(i);
        track->InvalidatePhrases(0, kRenderEnd, true);
        track->RenderPhrases();
        TAMIDIEventList* list = track->CurrentEventList();
        track->RenderMIDI(0, kRenderEnd, list, false);
        const int channel = static_cast<uint8_t>(track->MIDIChannel());
        std::snprintf(line, sizeof(line), "Track %d: midi_channel=%d  length=%d (%d beats)\n", i,
                      channel, length, length / 256);
        text += line;
        if (channel != kDrumChannel)
        {
            std::snprintf(
                line, sizeof(line), "%d: PRGCHG  ch%d  data[0]=%u\n", 0, channel,
                static_cast<unsigned>(static_cast<uint8_t>(track->GetInstrument()->program)));
            text += line;
        }
        if (list == nullptr || !list->Lock())
            continue;
        int64_t previous = 0;
        for (int e = 0; e < list->CountEvents(); e++)
        {
            const NoteOnOffEvent& event = *list->EventAt(e);
            const long delta = static_cast<long>((event.time - previous) * 96 / 256);
            previous = event.time;
            std::snprintf(line, sizeof(line), "%ld: %s  ch%d  data[0]=%u  data[1]=%u\n", delta,
                          IsNoteOn(event.status) ? "note on" : "note off", channel,
                          static_cast<unsigned>(event.data1), static_cast<unsigned>(event.data2));
            text += line;
        }
        list->Unlock();
    }
    Unlock();
    return PFile::SaveFile(path, text.data(), static_cast<long long>(text.size())) == 0 ? 0 : -1;
}
