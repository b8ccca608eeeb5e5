// The Melody Editor's state record 'MelX': what the host keeps in its project
// and a preset keeps in its file, so that the same melody shows again.
#include "MelodyEditorContext.h"

#include "PBuffer.h"
#include "PhraseDef.h"
#include "PhraseInstance.h"
#include "PhraseNoteEvent.h"
#include "PhraseNoteList.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>

namespace
{

constexpr int32_t kRecordTag = 0x4D656C58; // 'MelX'
constexpr int32_t kRecordVersion = 4;
constexpr int kTicksPerBeat = 256;
// The longest melody: its tick length still fits a song.
constexpr int64_t kMaxMelodyTicks = 0x7fff0000;
constexpr int32_t kMaxMelodyBeats = static_cast<int32_t>(kMaxMelodyTicks / kTicksPerBeat);
constexpr int32_t kMaxVelocity = 127;

int32_t ReadInt32(PBuffer& buffer)
{
    int32_t value = 0;
    buffer -= value;
    return value;
}

// The note list is the record's last field, and its reader reads what the
// data lacks as zeros (a cut note) or as absent (the end mark). So the bytes
// the list takes are counted here from the notes as read: a record whose
// list would reach past the data's end was cut short.
bool NoteListCut(const PhraseNoteList& notes, const PBuffer& buffer, int listStart)
{
    constexpr int kHeaderSize = 4 + 1 + 4 + 4; // tag, version, length, count
    const unsigned char* data = buffer.Data();
    const int64_t end = buffer.Capacity();
    int64_t position = int64_t{listStart} + kHeaderSize;
    bool allTagged = true;
    PBuffer note;
    for (int i = 0; i < notes.CountEvents() && position <= end; ++i)
    {
        int32_t first = 0;
        if (data != nullptr && position + 4 <= end)
            std::memcpy(&first, data + position, sizeof first);
        if (first == PhraseNoteEvent::kRecordTag)
        {
            note.SetCursor(0);
            notes.events.ItemAt(i).Flatten(note);
            position += note.WrittenSize();
        }
        else
        {
            allTagged = false;
            position += PhraseNoteList::kMinStoredNoteSize;
        }
    }
    if (allTagged)
        position += static_cast<int64_t>(sizeof(int16_t));
    return position > end;
}

// Section lengths come from outside: none negative, and the melody they make
// no longer than a song can hold (the refresh sums them in an int).
bool SectionsFit(const MelodyEditorSettings& model)
{
    int64_t total = 0;
    for (int i = 0; i < model.CountSections(); ++i)
    {
        const MelodyEditorSettings::MelodySegment* section = model.sections.ItemAt(i);
        if (section == nullptr)
            continue;
        if (section->length < 0)
            return false;
        total += section->length;
    }
    return total <= kMaxMelodyTicks;
}

} // namespace

void MelodyEditorContext::FlattenMelody(PBuffer& buffer)
{
    MelodyEditorSettings* model = Model();
    if (model == nullptr || m_melodyInstance == nullptr)
        return;

    buffer += kRecordTag;
    buffer += kRecordVersion;
    buffer += melodyLength;
    buffer += melodyVariety;
    buffer += rhythmVariety;
    buffer += rhythmStyle;
    buffer += tempo.load();
    model->Flatten(buffer);
    CurrentScale().FlattenBinary(&buffer);
    buffer += chordsTrackOn;
    if (chordsTrackOn != 0)
    {
        // The atom starts on a multiple of 4; the bytes skipped to get there
        // are zeros, so that equal states give equal records even in a
        // reused buffer.
        while ((buffer.Cursor() & 3) != 0)
            buffer += static_cast<uint8_t>(0);
        chordTrack.FlattenBinary(&buffer);
    }
    buffer += playChords;
    buffer += chordsInRootPosition;
    buffer += chordVelocity;
    buffer += reserved;
    buffer += chordInstrumentChoice;
    m_melodyInstance->editingNotes.FlattenBinary(buffer);
}

int MelodyEditorContext::UnflattenMelody(PBuffer& buffer)
{
    MelodyEditorSettings* model = Model();
    if (model == nullptr || m_melodyPhrase == nullptr || m_melodyInstance == nullptr)
        return -1;

    // Everything is read into temporaries first; the context takes the
    // record only when all of it was read, so a damaged record from a host
    // project or a preset file changes nothing.
    const int start = buffer.Cursor();
    auto fail = [&buffer, start](int result)
    {
        buffer.SetCursor(start);
        return result;
    };

    if (ReadInt32(buffer) != kRecordTag)
        return fail(-1);
    const int32_t version = ReadInt32(buffer);
    if (version < 1 || version > kRecordVersion)
        return fail(-1);

    const int32_t readLength = ReadInt32(buffer);
    const int32_t readMelodyVariety = ReadInt32(buffer);
    const int32_t readRhythmVariety = ReadInt32(buffer);
    const int32_t readRhythmStyle = ReadInt32(buffer);
    float readTempo = 0.0f;
    buffer -= readTempo;
    // A length whose ticks leave the song's range, or a tempo no player can
    // run at, is not a record we wrote.
    if (readLength < 0 || readLength > kMaxMelodyBeats)
        return fail(-1);
    if (!std::isfinite(readTempo) || !(readTempo > 0.0f))
        return fail(-1);

    const int modelStart = buffer.Cursor();
    {
        MelodyEditorSettings probe(*model);
        const int result = probe.Unflatten(buffer);
        if (result != 0)
            return fail(result);
        if (!SectionsFit(probe))
            return fail(-1);
    }

    std::optional<Scale> readScale;
    int32_t readChordsOn = 0;
    std::optional<ChordProgression> readChords;
    if (version >= 2)
    {
        Scale scale;
        if (scale.UnflattenBinary(&buffer) != 0)
            return fail(-1);
        readScale = scale;
    }
    if (version >= 3)
    {
        readChordsOn = ReadInt32(buffer);
        if (readChordsOn != 0)
        {
            // Nothing after a chord track its reader rejects can be found.
            ChordProgression chords;
            if (chords.UnflattenBinary(&buffer) != 0)
                return fail(-1);
            readChords = chords;
        }
    }
    int32_t playback[5] = {playChords, chordsInRootPosition, chordVelocity, reserved,
                           chordInstrumentChoice};
    if (version >= 4)
    {
        for (int32_t& value : playback)
            value = ReadInt32(buffer);
        if (playback[2] < 0 || playback[2] > kMaxVelocity)
            return fail(-1);
    }

    PhraseNoteList notes;
    const int notesStart = buffer.Cursor();
    const int notesResult = notes.UnflattenBinary(buffer);
    if (notesResult != 0)
        return fail(notesResult);
    if (NoteListCut(notes, buffer, notesStart))
        return fail(-1);

    // The whole record was read: apply it. The model reads the same bytes a
    // second time, into itself, keeping what the record does not hold.
    const int end = buffer.Cursor();
    buffer.SetCursor(modelStart);
    if (model->Unflatten(buffer) != 0)
        return fail(-1);
    buffer.SetCursor(end);

    melodyLength = readLength;
    melodyVariety = readMelodyVariety;
    rhythmVariety = readRhythmVariety;
    rhythmStyle = readRhythmStyle;
    tempo.store(readTempo);
    if (readScale)
        scaleToRestore = *readScale;
    chordsTrackOn = readChordsOn;
    if (readChords)
        chordTrack = *readChords;
    playChords = playback[0];
    chordsInRootPosition = playback[1];
    chordVelocity = playback[2];
    reserved = playback[3];
    chordInstrumentChoice = playback[4];

    m_melodyPhrase->length = melodyLength * kTicksPerBeat;
    m_melodyInstance->SetPhrase(m_melodyPhrase);
    m_melodyInstance->editingNotes = notes;
    m_melodyInstance->renderedNotes = m_melodyInstance->editingNotes;
    return notesResult;
}
