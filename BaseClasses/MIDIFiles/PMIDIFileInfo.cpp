/*
 * Reads a Standard MIDI File into note groups, one per channel and chunk or name, then summarises
 * and serialises them. SetTo loads the bytes, points the midifile library's global callbacks at a
 * scratch PMIDIFileInfo and runs mfread; each event goes from a MIDI_ function to a method of that
 * scratch object, whose results are taken over only after a usable header. Note-ons append a note
 * and queue its index by pitch; note-offs take the oldest index and fill in the length. PreAnalyze
 * works on the finished notes. Flatten and Unflatten must agree on the record layout byte for
 * byte.
 */
#include "PMIDIFileInfo.h"

#include "BasicChord.h"
#include "PBuffer.h"
#include "Scale.h"
#include "TickSnapping.h"
#include "midifile.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <vector>

namespace
{

// Reading state of the file being read. The bytes live only for the read.
const unsigned char* p_global_midibuf = nullptr;
long p_global_fsize = 0;
long p_global_current_ptr = 0;
// Set only while mfread runs. Outside a read it is null, and the callbacks below then drop their
// event.
PMIDIFileInfo* p_global_context = nullptr;
bool g_headerRead = false; // Mf_header was called during this read

// Messages past this size are dropped: a file of garbage can produce an error
// for every few bytes, and the texts are only shown to the user.
constexpr int kMaxMessagesLength = 64 * 1024;

// Larger files cannot be handed to the reader's int lengths.
constexpr long kMaxFileSize = INT_MAX - 1;

// Note and marker times are held below 2^62 ticks, so that a time plus a
// length or a grid step can never overflow (a file's deltas may add up to
// any 64-bit value).
constexpr int64_t kMaxTime = INT64_C(1) << 62;

int64_t ClampTime(int64_t time)
{
    return std::clamp<int64_t>(time, 0, kMaxTime);
}

// Saturates instead of wrapping: 3000000000 becomes 2147483647, where a plain cast would give a
// negative number.
int32_t ClampToInt32(int64_t value)
{
    if (value > INT32_MAX)
        return INT32_MAX;
    if (value < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(value);
}

// -1 marks the end of the input. Bytes are read as unsigned char, so a 0xFF byte comes back as 255
// and cannot be mistaken for the end.
int MIDI_getc()
{
    if (p_global_midibuf == nullptr || p_global_current_ptr >= p_global_fsize)
        return -1;
    return p_global_midibuf[p_global_current_ptr++];
}

long MIDI_getfilesize()
{
    return p_global_fsize;
}

int MIDI_error(const char* text)
{
    if (p_global_context)
        p_global_context->AddMIDIError(text);
    return 0;
}

int MIDI_header(int format, int tracks, int division)
{
    g_headerRead = true;
    if (p_global_context)
        p_global_context->HeaderRead(format, tracks, division);
    return 0;
}

int MIDI_trackstart()
{
    if (p_global_context)
        p_global_context->TrackStarted();
    return 0;
}

// A note-on with velocity 0 is a note-off in MIDI, so it must close a note here rather than open a
// silent one.
int MIDI_noteon(int channel, int note, int velocity)
{
    if (!p_global_context)
        return 0;
    if (velocity > 0)
        p_global_context->AddNoteOn(channel, note, velocity);
    else
        p_global_context->AddNoteOff(channel, note, velocity);
    return 0;
}

int MIDI_noteoff(int channel, int note, int velocity)
{
    if (p_global_context)
        p_global_context->AddNoteOff(channel, note, velocity);
    return 0;
}

int MIDI_program(int channel, int program)
{
    if (p_global_context)
        p_global_context->SetProgram(channel, program);
    return 0;
}

int MIDI_text(int type, int length, char* text)
{
    if (p_global_context)
        p_global_context->TextRead(type, text, length);
    return 0;
}

// The denominator arrives as a power of two. The numerator goes through unsigned char because
// plain char may be signed, and a value above 127 would turn negative.
int MIDI_timesig(char numerator, char denominatorPower, char, char)
{
    if (p_global_context)
        p_global_context->TimeSignatureRead(static_cast<unsigned char>(numerator),
                                            denominatorPower);
    return 0;
}

int MIDI_tempo(long microsecondsPerQuarter)
{
    if (p_global_context)
        p_global_context->TempoRead(microsecondsPerQuarter);
    return 0;
}

// Events the import does not use end in these stubs. They still fill their slots, so a callback
// installed elsewhere cannot run during this read.
int MIDI_nothing0()
{
    return 0;
}
int MIDI_nothing1(int)
{
    return 0;
}
int MIDI_nothing2(int, int)
{
    return 0;
}
int MIDI_nothing3(int, int, int)
{
    return 0;
}
int MIDI_data(int, char*)
{
    return 0;
}
int MIDI_metamisc(int, int, char*)
{
    return 0;
}
int MIDI_smpte(char, char, char, char, char)
{
    return 0;
}
int MIDI_keysig(char, char)
{
    return 0;
}

// Every reader slot; the writer slots stay as they are.
void InstallCallbacks()
{
    // The slots are global to the process, so both callers hold MfReaderLock around this function.
    Mf_getc = MIDI_getc;
    Mf_getfilesize = MIDI_getfilesize;
    Mf_error = MIDI_error;
    Mf_header = MIDI_header;
    Mf_trackstart = MIDI_trackstart;
    Mf_trackend = MIDI_nothing0;
    Mf_noteon = MIDI_noteon;
    Mf_noteoff = MIDI_noteoff;
    Mf_pressure = MIDI_nothing3;
    Mf_parameter = MIDI_nothing3;
    Mf_pitchbend = MIDI_nothing3;
    Mf_program = MIDI_program;
    Mf_chanpressure = MIDI_nothing2;
    Mf_sysex = MIDI_data;
    Mf_arbitrary = MIDI_data;
    Mf_seqnum = MIDI_nothing1;
    Mf_text = MIDI_text;
    Mf_eot = MIDI_nothing0;
    Mf_tempo = MIDI_tempo;
    Mf_smpte = MIDI_smpte;
    Mf_timesig = MIDI_timesig;
    Mf_keysig = MIDI_keysig;
    Mf_seqspecific = MIDI_data;
    Mf_metamisc = MIDI_metamisc;
}

// The whole file, or false when it cannot be opened, read or is too large.
bool LoadFile(const char* path, std::vector<unsigned char>& data)
{
    FILE* file = fopen(path, "rb");
    if (file == nullptr)
        return false;
    bool ok = true;
    unsigned char block[65536];
    for (;;)
    {
        // A short count means either the end of the file or an error, and ferror tells them apart.
        // A file of exactly 65536 bytes takes a second read that returns 0. The size is checked
        // before the insert, so data never grows past kMaxFileSize; on failure it may hold part of
        // the file.
        size_t n = fread(block, 1, sizeof block, file);
        if (n > 0)
        {
            if (data.size() + n > static_cast<size_t>(kMaxFileSize))
            {
                ok = false;
                break;
            }
            data.insert(data.end(), block, block + n);
        }
        if (n < sizeof block)
        {
            ok = !ferror(file);
            break;
        }
    }
    fclose(file);
    return ok;
}

} // namespace

// ---------------------------------------------------------------------------
// PMIDITrackInfo

PMIDITrackInfo::PMIDITrackInfo() : name("Track") {}

PMIDITrackInfo::PMIDITrackInfo(const PMIDITrackInfo& other) = default;

PMIDITrackInfo::~PMIDITrackInfo() = default;

// Appends the note with length 0 and remembers it as open. A note that never gets its note-off
// keeps that 0, which MIDINoteStatistics later uses to recognise tracks without lengths.
void PMIDITrackInfo::OpenNote(int64_t time, int note, int velocity)
{
    if (note < 0 || note > 127)
        return;
    PMIDINote* added = notes.AddItemDirect();
    if (added == nullptr)
        return;
    added->time = ClampTime(time);
    added->length = 0;
    added->status = 0x90;
    added->note = static_cast<uint8_t>(note);
    added->velocity = static_cast<uint8_t>(velocity);
    // The queue holds an index, not the pointer, because the array may move its items as it grows.
    m_openNotes[note].AddItem(notes.CountItems() - 1);
}

// Closes the oldest open note of this pitch, first in, first out. With note-ons at 0 and 480 and
// note-offs at 960 and 1440, the first note-off gives note one length 960 and the second gives
// note two length 960. Returns the raw difference, which can be below the stored length; 0 also
// stands for nothing closed.
int64_t PMIDITrackInfo::CloseNote(int64_t time, int note, int32_t minimumLength)
{
    if (note < 0 || note > 127)
        return 0;
    TArray<int32_t>& queue = m_openNotes[note];
    int32_t& head = m_openHead[note];
    if (head >= queue.CountItems())
        return 0;
    const int32_t index = queue.ItemAt(head++);
    // The head moves forward instead of removing the front item, which keeps each close cheap.
    // Once all entries are used, the queue is emptied and the head goes back to 0; the two must be
    // reset together.
    if (head >= queue.CountItems())
    {
        queue.MakeEmpty();
        head = 0;
    }
    if (index < 0 || index >= notes.CountItems())
        return 0;
    PMIDINote& closed = notes.ItemAt(index);
    // Both times lie in 0..2^62, so the difference cannot overflow; chunks
    // sharing a group restart at 0, so it may be negative.
    const int64_t difference = ClampTime(time) - closed.time;
    // Only the stored length is raised to minimumLength. A note-off at the same tick as its
    // note-on still leaves a note of that length.
    closed.length = ClampToInt32(std::max<int64_t>(difference, minimumLength));
    return difference;
}

// Entries before the head are already closed, so they are taken off the queue's size.
int PMIDITrackInfo::CountOpenNotes(int note) const
{
    if (note < 0 || note > 127)
        return 0;
    return m_openNotes[note].CountItems() - m_openHead[note];
}

// The form is chosen once per track: a single note at time 65536, or with a length of 16777216,
// puts every note of the track in the wide form. The length limit is what fits in the three bytes
// Flatten writes.
bool PMIDITrackInfo::GetPossibleDataCompression() const
{
    for (const PMIDINote& n : notes)
    {
        if (n.time < 0 || n.time > 0xFFFF || n.length >= (1 << 24))
            return false;
    }
    return true;
}

// ---- The 'MIDf' and 'MIDt' records ----

namespace
{
constexpr uint32_t kFileTag = 0x4D494466;  // 'MIDf'
constexpr uint32_t kTrackTag = 0x4D494474; // 'MIDt'
constexpr uint32_t kRecordVersion = 1;
// The fewest bytes of a 'MIDt' record (empty name, no notes) and of a note
// in each form; counts read from a record are held against them.
constexpr int kMinTrackRecord = 4 + 4 + 3 + 1 + 1 + 4;
// The last 3 in both sizes is status, note and velocity, giving 10 and 15 bytes. Both must follow
// what Flatten writes, since Unflatten checks counts with them.
constexpr int kCompactNoteSize = 4 + 3 + 3;
constexpr int kFullNoteSize = 8 + 4 + 3;
// tempo, signature, format, tracks, division, end time, start, end
constexpr int kFileFields = 4 + 4 + 4 * 4;

// Each call moves the buffer's cursor on, so the order of calls is the record layout. Calls joined
// by || run left to right; as operands of + or | their order would be unspecified.
template <class T> T Take(PBuffer& buffer)
{
    T value{};
    buffer -= value;
    return value;
}
} // namespace

// Writes the channel data and notes only. Open-note queues and the statistics are not stored;
// PreAnalyze can work the statistics out again after loading.
int PMIDITrackInfo::Flatten(PBuffer& buffer) const
{
    buffer += kTrackTag;
    buffer += kRecordVersion;
    buffer += channel;
    buffer += program;
    buffer += multiple_programs;
    buffer.AddString(name);
    const bool compact = GetPossibleDataCompression();
    buffer += static_cast<uint8_t>(compact ? 1 : 0);
    buffer += static_cast<uint32_t>(notes.CountItems());
    for (const PMIDINote& n : notes)
    {
        if (compact)
        {
            buffer += static_cast<uint32_t>(n.time);
            const auto length = static_cast<uint32_t>(n.length);
            // Low byte first: a length of 0x012345 is written as 45, 23, 01. Unflatten puts the
            // bytes together in the same order.
            buffer += static_cast<uint8_t>(length & 0xFF);
            buffer += static_cast<uint8_t>((length >> 8) & 0xFF);
            buffer += static_cast<uint8_t>((length >> 16) & 0xFF);
        }
        else
        {
            buffer += static_cast<uint64_t>(n.time);
            buffer += static_cast<uint32_t>(n.length);
        }
        buffer += n.status;
        buffer += n.note;
        buffer += n.velocity;
    }
    return 0;
}

// All or nothing: the record is read into a local object and taken over at the end. On failure it
// returns -1 with the cursor back at the start and this object unchanged.
int PMIDITrackInfo::Unflatten(PBuffer& buffer)
{
    const int start = buffer.Cursor();
    auto fail = [&]
    {
        buffer.SetCursor(start);
        return -1;
    };
    if (buffer.BytesLeft() < kMinTrackRecord)
        return fail();
    if (Take<uint32_t>(buffer) != kTrackTag || Take<uint32_t>(buffer) != kRecordVersion)
        return fail();
    PMIDITrackInfo read;
    read.channel = Take<uint8_t>(buffer);
    read.program = Take<uint8_t>(buffer);
    read.multiple_programs = Take<uint8_t>(buffer);
    // The opening check counted an empty name. A longer one uses up bytes that were counted for
    // later fields, so what is left is checked again before and after the name.
    if (buffer.BytesLeft() < 1)
        return fail();
    buffer -= read.name;
    // One byte for the form flag and four for the note count.
    if (buffer.BytesLeft() < 5)
        return fail();
    const bool compact = Take<uint8_t>(buffer) != 0;
    const uint32_t count = Take<uint32_t>(buffer);
    const int noteSize = compact ? kCompactNoteSize : kFullNoteSize;
    // Dividing the bytes left avoids the overflow that count times noteSize could have. With 100
    // bytes left, a compact track may claim at most 10 notes. The check also bounds the allocation
    // below and means the loop cannot run out of bytes.
    if (count > static_cast<uint32_t>(buffer.BytesLeft() / noteSize))
        return fail();
    read.notes.check_if_resizing_is_needed_and_resize(static_cast<int>(count));
    for (uint32_t i = 0; i < count; ++i)
    {
        PMIDINote n;
        if (compact)
        {
            n.time = static_cast<int32_t>(Take<uint32_t>(buffer));
            // A time before the start cannot come from a file, and no form
            // would write it back.
            if (n.time < 0)
                return fail();
            uint32_t length = Take<uint8_t>(buffer);
            length |= static_cast<uint32_t>(Take<uint8_t>(buffer)) << 8;
            length |= static_cast<uint32_t>(Take<uint8_t>(buffer)) << 16;
            n.length = static_cast<int32_t>(length);
        }
        else
        {
            const uint64_t time = Take<uint64_t>(buffer);
            // Later times cannot come from a file and would overflow the
            // analysis.
            if (time > static_cast<uint64_t>(kMaxTime))
                return fail();
            n.time = static_cast<int64_t>(time);
            const uint32_t length = Take<uint32_t>(buffer);
            if (length > static_cast<uint32_t>(INT32_MAX))
                return fail();
            n.length = static_cast<int32_t>(length);
        }
        n.status = Take<uint8_t>(buffer);
        n.note = Take<uint8_t>(buffer);
        n.velocity = Take<uint8_t>(buffer);
        read.notes.AddItem(n);
    }
    channel = read.channel;
    program = read.program;
    multiple_programs = read.multiple_programs;
    name = read.name;
    notes = std::move(read.notes);
    // The queues hold indexes into the notes just replaced. Kept, they would let a later note-off
    // change the length of an unrelated loaded note.
    for (int i = 0; i < 128; ++i)
    {
        m_openNotes[i].MakeEmpty();
        m_openHead[i] = 0;
    }
    return 0;
}

// The fixed fields must add up to kFileFields, which Unflatten checks before reading. Each track
// follows as a complete record with its own tag. Markers, messages, names and chords are not part
// of the record.
int PMIDIFileInfo::Flatten(PBuffer& buffer) const
{
    buffer += kFileTag;
    buffer += kRecordVersion;
    buffer += tempo;
    buffer += numerator;
    buffer += denominator;
    buffer += format;
    buffer += header_tracks;
    buffer += static_cast<uint32_t>(division);
    buffer += static_cast<uint32_t>(end_time);
    buffer += static_cast<uint32_t>(start_position);
    buffer += static_cast<uint32_t>(end_position);
    buffer += static_cast<uint32_t>(tracks.CountItems());
    for (const PMIDITrackInfo* group : tracks)
        group->Flatten(buffer);
    return 0;
}

// Reads into locals first, so a bad header or a bad track leaves this object as it was and the
// cursor at the start. Members outside the record, such as markers and messages, keep their values
// even on success.
int PMIDIFileInfo::Unflatten(PBuffer& buffer)
{
    const int start = buffer.Cursor();
    auto fail = [&]
    {
        buffer.SetCursor(start);
        return -1;
    };
    if (buffer.BytesLeft() < 8 + kFileFields)
        return fail();
    if (Take<uint32_t>(buffer) != kFileTag || Take<uint32_t>(buffer) != kRecordVersion)
        return fail();
    const float readTempo = Take<float>(buffer);
    const auto readNumerator = Take<uint8_t>(buffer);
    const auto readDenominator = Take<uint8_t>(buffer);
    const auto readFormat = Take<uint8_t>(buffer);
    const auto readHeaderTracks = Take<uint8_t>(buffer);
    const auto readDivision = static_cast<int32_t>(Take<uint32_t>(buffer));
    const auto readEnd = static_cast<int32_t>(Take<uint32_t>(buffer));
    const auto readStartPosition = static_cast<int32_t>(Take<uint32_t>(buffer));
    const auto readEndPosition = static_cast<int32_t>(Take<uint32_t>(buffer));
    TObjectList<PMIDITrackInfo*> readTracks;
    // A record that ends after the fixed fields is accepted and gives a file without tracks.
    if (buffer.BytesLeft() >= 4)
    {
        const uint32_t count = Take<uint32_t>(buffer);
        // Every track takes at least kMinTrackRecord bytes, so an impossible count is turned down
        // before any track is allocated.
        if (count > static_cast<uint32_t>(buffer.BytesLeft() / kMinTrackRecord))
            return fail();
        for (uint32_t i = 0; i < count; ++i)
        {
            auto* group = new PMIDITrackInfo;
            // Added before it is read, so the list already holds the track if the read fails and
            // the function returns early.
            readTracks.AddItem(group);
            if (group->Unflatten(buffer) != 0)
                return fail();
        }
    }
    tempo = readTempo;
    numerator = readNumerator;
    denominator = readDenominator;
    format = readFormat;
    header_tracks = readHeaderTracks;
    division = readDivision;
    end_time = readEnd;
    start_position = readStartPosition;
    end_position = readEndPosition;
    tracks = std::move(readTracks);
    // The same state as at the start of a chunk: no current group, and the loaded groups count as
    // belonging to earlier chunks.
    current_track = -1;
    m_chunkFirstGroup = tracks.CountItems();
    return 0;
}

// Clears all results first, so an empty track or a missing division leaves zeros rather than
// values of an earlier run. Both early returns also protect Finish, which divides by the note
// count and the division.
void PMIDITrackInfo::PreAnalyze(int division)
{
    kind = 0;
    distinct_notes = 0;
    lowest_note = 0;
    highest_note = 0;
    onset_density = 0;
    average_length = 0;
    start_position = 0;
    end_position = 0;
    kind_text = "";
    const int count = notes.CountItems();
    if (count == 0)
    {
        kind_text = "Empty";
        return;
    }
    if (division <= 0)
        return;

    MIDINoteStatistics stats(division);
    for (const PMIDINote& n : notes)
        stats.Add(n.time, n.length, n.note);
    stats.Finish();
    kind = stats.kind;
    distinct_notes = stats.distinct_notes;
    lowest_note = stats.lowest_note;
    highest_note = stats.highest_note;
    onset_density = stats.onset_density;
    average_length = stats.average_length;
    start_position = stats.start_position;
    end_position = stats.end_position;
    kind_text = MIDINoteStatistics::KindText(kind, channel);
}

// ---------------------------------------------------------------------------
// MIDINoteStatistics

MIDINoteStatistics::MIDINoteStatistics(int division) : m_division(division) {}

namespace
{
// Times reach the largest value the reader keeps, and stored records may
// bring any value: sums and differences are held at the ends instead.
int64_t HeldSum(int64_t a, int64_t b)
{
    // A sum overflows only when both operands have the same sign, so the sign of b tells which end
    // was passed.
    int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? INT64_MAX : INT64_MIN;
    return sum;
}
int64_t HeldDifference(int64_t a, int64_t b)
{
    // Subtracting a negative b can only pass the upper end, and a positive b only the lower one.
    int64_t difference = 0;
    if (__builtin_sub_overflow(a, b, &difference))
        return b < 0 ? INT64_MAX : INT64_MIN;
    return difference;
}
} // namespace

// Takes notes one by one and compares each with the one added before it, so the order of calls
// matters. At division 480 the overlap limit is 360 ticks and the onset gap 60: a note starting
// 360 ticks before the previous end is still taken as legato, one starting 361 before it counts as
// an overlap.
void MIDINoteStatistics::Add(int64_t time, int32_t length, int note)
{
    const int64_t overlapLimit = m_division / 2 + m_division / 4;
    const int64_t onsetGap = m_division / 8;
    if (m_count == 0)
    {
        m_firstTime = time;
        m_lastOnset = time;
        m_onsets = 1;
    }
    else
    {
        if (HeldDifference(m_lastEnd, time) > overlapLimit)
            ++m_overlaps;
        // The gap is measured from the last counted onset, not the last note. At division 480,
        // notes at 0, 40 and 80 make two onsets: 40 joins the first, while 80 is at least 60 ticks
        // past it.
        if (HeldDifference(time, m_lastOnset) >= onsetGap)
        {
            ++m_onsets;
            m_lastOnset = time;
        }
    }
    ++m_count;
    m_lastEnd = HeldSum(time, length);
    m_anyLength = m_anyLength || length > 0;
    m_lowest = std::min(m_lowest, note);
    m_highest = std::max(m_highest, note);
    // The mask keeps the index inside the 128 entries, as a stored record may bring any byte as
    // its note.
    m_used[note & 0x7F] = true;
    m_sum += length;
}

// Needs at least one Add and a division above 0. kind holds 1 for monophonic or 2 for polyphonic,
// plus 4 when no note had a length above 0. A single overlap is tolerated; the second makes the
// track polyphonic.
void MIDINoteStatistics::Finish()
{
    kind = m_overlaps >= 2 ? 2 : 1;
    if (!m_anyLength)
        kind |= 4;
    lowest_note = m_lowest;
    highest_note = m_highest;
    distinct_notes = static_cast<int32_t>(std::count(m_used, m_used + 128, true));
    // The mean length in units of the division: lengths 240 and 480 at division 480 give 720 / 2 /
    // 480 = 0.75.
    average_length =
        static_cast<float>(static_cast<double>(m_sum) / m_count / m_division);
    onset_density = 0;
    // Onsets per division of time: 8 onsets up to tick 3840 at division 480 give 1.0. The test
    // avoids dividing by an end of 0.
    if (m_lastEnd > 0)
        onset_density =
            static_cast<float>(static_cast<double>(m_division) * m_onsets / m_lastEnd);

    // Held inside the int range the grid functions work in.
    const int division = m_division;
    // Rescales ticks so that one division becomes 256: tick 720 at division 480 gives 384. The
    // quotient is tested before the multiplication, so ticks * 256 cannot overflow, and the limit
    // leaves 512 of room below INT32_MAX for rounding up.
    auto toGrid = [division](int64_t ticks)
    {
        constexpr int64_t kLimit = INT32_MAX - 512;
        if (ticks <= 0)
            return 0;
        if (ticks / division >= kLimit / 256)
            return static_cast<int>(kLimit);
        return static_cast<int>(std::min<int64_t>(ticks * 256 / division, kLimit));
    };
    start_position = SnapFloor(toGrid(m_firstTime), 256);
    end_position = SnapCeil(toGrid(m_lastEnd), 256);
}

// The order of the tests decides. Channel 9, counted from 0, is the General MIDI drum channel and
// wins over the notes. Bit 4 comes next because it is always set together with 1 or 2: kind 5 is
// "Probably percussion", not "Monophonic".
const char* MIDINoteStatistics::KindText(int kind, int channel)
{
    if (channel == 9)
        return "Percussion";
    if (kind & 4)
        return "Probably percussion";
    if (kind & 1)
        return "Monophonic";
    return "Polyphonic";
}

// ---------------------------------------------------------------------------
// PMIDIFileInfo

PMIDIFileInfo::PMIDIFileInfo(const char* path)
{
    {
        // The lock's scope ends before SetTo, which takes the same lock itself.
        MfReaderLock lock;
        InstallCallbacks();
    }
    Reset();
    SetTo(path);
}

// Lists the members by hand, and SetTo reads into such a copy. A new member must be added here, or
// the copy starts with its default value.
PMIDIFileInfo::PMIDIFileInfo(const PMIDIFileInfo& other)
    : tempo(other.tempo), numerator(other.numerator), denominator(other.denominator),
      format(other.format), header_tracks(other.header_tracks), division(other.division),
      end_time(other.end_time), track_name(other.track_name),
      instrument_name(other.instrument_name), current_track(other.current_track),
      start_position(other.start_position), end_position(other.end_position),
      markers(other.markers), messages(other.messages), tracks(other.tracks),
      detection_option(other.detection_option), detection_scale_kind(other.detection_scale_kind),
      scales(other.scales), chords(other.chords), chord_repeats(other.chord_repeats),
      analysis_message(other.analysis_message), m_chunkFirstGroup(other.m_chunkFirstGroup)
{
}

PMIDIFileInfo::~PMIDIFileInfo() = default;

// Clears what a read collects but leaves format, division and the names alone.
void PMIDIFileInfo::Reset()
{
    tracks.MakeEmpty();
    markers.MakeEmpty();
    tempo = 120;
    numerator = 4;
    denominator = 4;
    end_time = 0;
    messages = "";
}

// A null path resets the object; an unreadable or empty file changes nothing. The groups of a good
// file are added to those already present, because the scratch copy starts out with them. Call
// Reset first to replace them.
void PMIDIFileInfo::SetTo(const char* path)
{
    if (path == nullptr)
    {
        Reset();
        return;
    }
    std::vector<unsigned char> data;
    if (!LoadFile(path, data) || data.empty())
        return;

    // Read into a copy: a file without a usable header must not leave
    // groups or markers behind in this object.
    PMIDIFileInfo target(*this);
    // The copy starts with the old messages, so only the text past this length is new. A failed
    // read appends just that part and nothing appears twice.
    const int oldMessages = messages.Length();
    bool headerRead = false;
    {
        MfReaderLock lock;
        InstallCallbacks();
        p_global_midibuf = data.data();
        p_global_fsize = static_cast<long>(data.size());
        p_global_current_ptr = 0;
        p_global_context = &target;
        g_headerRead = false;
        mfread();
        // Copied while the lock is held, since the next read clears the flag.
        headerRead = g_headerRead;
        // The error route is shared with the writer: a later write reports
        // to the standard output rather than into a finished read.
        if (Mf_error == MIDI_error)
            Mf_error = nullptr;
        p_global_context = nullptr;
        p_global_midibuf = nullptr;
        p_global_fsize = 0;
        p_global_current_ptr = 0;
    }
    if (!headerRead || target.division <= 0)
    {
        messages += PString(target.messages, oldMessages);
        return;
    }
    // These are the members the callbacks can change. A callback that starts to fill another one
    // needs a line here, or its value is lost with the scratch object.
    tempo = target.tempo;
    numerator = target.numerator;
    denominator = target.denominator;
    format = target.format;
    header_tracks = target.header_tracks;
    division = target.division;
    track_name = target.track_name;
    instrument_name = target.instrument_name;
    current_track = target.current_track;
    m_chunkFirstGroup = target.m_chunkFirstGroup;
    markers = std::move(target.markers);
    messages = std::move(target.messages);
    tracks = std::move(target.tracks);
}

bool PMIDIFileInfo::IsValid() const
{
    return tempo > 0 && division > 0;
}

// end_time is in ticks and never shrinks here, as the search starts from its present value.
// start_position and end_position are in the 256-per-division units of the tracks. A group without
// notes reports 0 and so pulls the common start to 0.
void PMIDIFileInfo::PreAnalyze()
{
    if (!IsValid())
        return;
    int64_t latest = end_time;
    int32_t start = INT32_MAX;
    int32_t end = 0;
    for (PMIDITrackInfo* group : tracks)
    {
        group->PreAnalyze(division);
        for (const PMIDINote& n : group->notes)
            latest = std::max<int64_t>(latest, n.End());
        start = std::min(start, group->start_position);
        end = std::max(end, group->end_position);
    }
    end_time = ClampToInt32(latest);
    end_position = end;
    // Without this case a file with no tracks would keep the INT32_MAX the search started from.
    start_position = (tracks.IsEmpty() || end == 0) ? 0 : start;
}

PMIDITrackInfo* PMIDIFileInfo::TrackAt(int index) const
{
    if (index < 0 || index >= tracks.CountItems())
        return nullptr;
    return tracks.ItemAt(index);
}

PMIDITrackInfo* PMIDIFileInfo::GetCurrentTrackToWrite(int channel)
{
    return FindTrackToWrite(channel, true);
}

// Picks the group for a channel. Until the chunk has made a group, only one with the same channel
// and a matching name is joined. Afterwards the current group comes first, then any that fits the
// channel. An unnamed chunk gets its own group, since its empty name does not match the default
// "Track". When it plays channel 0, then 1, then 0 again, the third switch finds the first group
// through m_chunkFirstGroup.
PMIDITrackInfo* PMIDIFileInfo::FindTrackToWrite(int channel, bool create)
{
    auto named = [this](const PMIDITrackInfo* group)
    { return group->name == track_name || group->name == instrument_name; };
    const int count = tracks.CountItems();
    if (current_track == -1)
    {
        for (int i = 0; i < count; ++i)
        {
            PMIDITrackInfo* group = tracks.ItemAt(i);
            if (group->channel == channel && named(group))
                return group;
        }
    }
    else
    {
        PMIDITrackInfo* current = TrackAt(current_track);
        if (current != nullptr && current->channel == channel)
            return current;
        // A group made in this chunk is this chunk's group for its channel
        // even without a matching name: otherwise an unnamed chunk that
        // switches channels would split a channel into several groups and
        // lose the note-offs of notes opened before the switch.
        for (int i = 0; i < count; ++i)
        {
            PMIDITrackInfo* group = tracks.ItemAt(i);
            if (group->channel == channel &&
                (format == 0 || i >= m_chunkFirstGroup || named(group)))
                return group;
        }
    }
    if (!create)
        return nullptr;
    auto* group = new PMIDITrackInfo;
    group->channel = static_cast<uint8_t>(channel);
    if (track_name.Length() > 0)
        group->name = track_name;
    else if (instrument_name.Length() > 0)
        group->name = instrument_name;
    tracks.AddItem(group);
    current_track = tracks.CountItems() - 1;
    return group;
}

void PMIDIFileInfo::AddNoteOn(int channel, int note, int velocity)
{
    if (channel < 0 || channel > 15 || note < 0 || note > 127)
        return;
    GetCurrentTrackToWrite(channel)->OpenNote(Mf_currtime, note, velocity);
}

// The shortest stored length is 1/256 of the division, rounded up: (480 + 255) / 256 = 2 ticks,
// and 1 tick at division 96. A closed note thus has a length above 0 whenever the division is.
int PMIDIFileInfo::AddNoteOff(int channel, int note, int /*velocity*/)
{
    if (channel < 0 || channel > 15 || note < 0 || note > 127)
        return 0;
    // A note-off with no open note must not create a group.
    PMIDITrackInfo* group = FindTrackToWrite(channel, false);
    if (group == nullptr)
        return 0;
    const int32_t minimum = (std::max(division, 0) + 255) / 256;
    return ClampToInt32(group->CloseNote(Mf_currtime, note, minimum));
}

// The group keeps its first program; a different later one only sets multiple_programs and is
// reported once per group. 0xFF stands for no program yet, which works because MIDI programs end
// at 127. A chunk with a program change but no notes still gets a group.
void PMIDIFileInfo::SetProgram(int channel, int program)
{
    if (channel < 0 || channel > 15)
        return;
    PMIDITrackInfo* group = GetCurrentTrackToWrite(channel);
    const auto value = static_cast<uint8_t>(program);
    if (group->program == 0xFF)
    {
        group->program = value;
        return;
    }
    if (group->program == value)
        return;
    group->multiple_programs = 1;
    if (!group->program_warned)
    {
        group->program_warned = 1;
        char text[64];
        snprintf(text, sizeof text, "Multiple program changes in channel #%d!\n", channel);
        AddMIDIError(text);
    }
}

// The length is tested before the text is added, so the last message is kept whole and may pass
// the limit.
void PMIDIFileInfo::AddMIDIError(const char* text)
{
    if (text != nullptr && messages.Length() < kMaxMessagesLength)
        messages += text;
}

// Format and track count are cut to one byte: 300 tracks are stored as 44. The mask keeps the
// division in 0..65535, so a header with its top bit set does not give a negative one.
void PMIDIFileInfo::HeaderRead(int headerFormat, int headerTracks, int headerDivision)
{
    format = static_cast<uint8_t>(headerFormat);
    header_tracks = static_cast<uint8_t>(headerTracks);
    division = headerDivision & 0xFFFF;
}

// Names and the current group belong to one chunk. Moving m_chunkFirstGroup to the end of the list
// lets FindTrackToWrite tell this chunk's groups from earlier ones.
void PMIDIFileInfo::TrackStarted()
{
    track_name = "";
    instrument_name = "";
    current_track = -1;
    m_chunkFirstGroup = tracks.CountItems();
}

// Takes the length from the caller, so the text needs no terminator. Types 3, 4 and 6 are the
// standard's track name, instrument name and marker; other texts are ignored.
void PMIDIFileInfo::TextRead(int type, const char* text, int length)
{
    if (length < 0 || (length > 0 && text == nullptr))
        return;
    PString value = length > 0 ? PString(text, length) : PString();
    switch (type)
    {
    case 3:
        track_name = value;
        break;
    case 4:
        instrument_name = value;
        if (!tracks.IsEmpty())
        {
            PMIDITrackInfo* last = tracks.LastItem();
            // The instrument name may come after the first note has made the group. It replaces
            // only an empty or default name, never one the file gave.
            if (last->name.Length() == 0 || last->name == "Track")
                last->name = instrument_name;
        }
        break;
    case 6:
    {
        PMIDIMarker* marker = markers.AddItemDirect();
        if (marker != nullptr)
        {
            marker->time = ClampTime(Mf_currtime);
            marker->text = value;
        }
        break;
    }
    default:
        break;
    }
}

// Each event overwrites the one before, so the last signature in the file is kept. 6/8 arrives as
// 6 and 3, and 1 << 3 gives the 8.
void PMIDIFileInfo::TimeSignatureRead(int eventNumerator, int denominatorPower)
{
    // 2^8 and beyond does not fit the denominator's byte.
    if (denominatorPower < 0 || denominatorPower > 7)
        return;
    numerator = static_cast<uint8_t>(eventNumerator);
    denominator = static_cast<uint8_t>(1 << denominatorPower);
}

// Converts to beats per minute: 500000 microseconds per quarter give 120. As with the signature,
// the last valid event stays.
void PMIDIFileInfo::TempoRead(long microsecondsPerQuarter)
{
    // A tempo of 0 microseconds would make an infinite tempo.
    if (microsecondsPerQuarter <= 0)
        return;
    tempo = 60000000.0f / static_cast<float>(microsecondsPerQuarter);
}
