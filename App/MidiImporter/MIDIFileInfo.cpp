/*
 * Gathers the events of a MIDI file while it is being read and then sums them up for the import.
 * HeaderRead and TrackStarted set the division and the per-chunk state; the event methods then put
 * notes, controllers and programs into groups by channel and chunk name. Event times come from the
 * reader's global Mf_currtime, so these methods only make sense during a read. PreAnalyze belongs
 * after the last event, because it measures finished note lengths and sets the end time that the
 * signature choice uses.
 */
#include "MIDIController.h"
#include "MidiImportContext.h"
#include "PMIDIFileInfo.h"
#include "Signature.h"
#include "TickSnapping.h"
#include "midifile.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

namespace
{

constexpr int kNameCapacity = 128; // track and instrument names: 127 bytes and the zero

// Limits instead of wrapping: a longer time becomes INT32_MAX, not a negative number.
int32_t ClampToInt32(int64_t value)
{
    return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// The target must hold kNameCapacity bytes. The text needs no closing zero, as the length decides;
// null text or a negative length gives an empty name, and longer text is cut to 127 bytes.
void CopyName(char* target, const char* text, int length)
{
    const int n = text != nullptr ? std::clamp(length, 0, kNameCapacity - 1) : 0;
    if (n > 0)
        std::memcpy(target, text, static_cast<size_t>(n));
    target[n] = '\0';
}

// The length of the chunk being read, for the growth estimate below. Set
// and read only under the reader lock, as Mf_toberead itself.
long g_chunkLength = 0;

// A new last event for the caller to fill, or null when no room could be
// had. Every place of an array's storage is initialised, so slack costs
// memory first touched for nothing. While a chunk is read, room is made for
// the events its bytes left would hold at the rate so far, and never more
// than they can hold (a channel event takes at least three bytes, a delta and
// two data bytes under running status; one event may run past the chunk).
// Growth is otherwise by doubling from `first`, and never below an eighth, so
// copies stay linear.
midi_event* Append(TArray<midi_event>& events, int first)
{
    const int count = events.CountItems();
    if (count >= events.Capacity())
    {
        int64_t room = std::max(count, first);
        const int64_t left = Mf_toberead;
        if (left > 0)
        {
            // The hard limit for the bytes left: 300 bytes allow room for at most 102 more events.
            room = std::min<int64_t>(room, left / 3 + 2);
            const int64_t consumed = g_chunkLength - left;
            // The rate is used only after 64 events; before that it would rest on too few.
            if (consumed > 0 && count >= 64)
            {
                // With 1000 events from 4000 bytes and 2000 bytes left, 500 more are expected. An
                // eighth and 16 on top make room for 578, where doubling would take 1000.
                const int64_t projected = count * left / consumed;
                room = std::min<int64_t>(room, projected + projected / 8 + 16);
            }
        }
        // Keeps the room at one or more even when the estimate is 0, so a full array does grow.
        room = std::max<int64_t>(room, count / 8 + 1);
        events.resize(static_cast<int>(std::min<int64_t>(count + room, INT_MAX)), false);
        // An unchanged capacity means the array could not grow; the event is then dropped by the
        // caller.
        if (count >= events.Capacity())
            return nullptr;
    }
    events.SetSize(count + 1);
    // Valid only until the next Append, which may move the storage.
    return events.Items() + count;
}

} // namespace

// ---------------------------------------------------------------------------
// MIDITrackInfo

MIDITrackInfo::MIDITrackInfo() : name("Track") {}

MIDITrackInfo::~MIDITrackInfo() = default;

// Stores the note at once with length 0, so notes stay in the order they started; CloseNote fills
// in the length later.
void MIDITrackInfo::OpenNote(int64_t time, int note, int velocity)
{
    // The note is an index into the per-pitch queues, so it has to be within 0 to 127.
    note = std::clamp(note, 0, 127);
    midi_event* added = Append(notes, 128);
    if (added == nullptr)
        return;
    *added = {time, 0, 0x90, static_cast<uint8_t>(note), static_cast<uint8_t>(velocity)};
    TArray<int32_t>& open = m_openNotes[note];
    // Few notes of one pitch wait at once: a small first block per pitch
    // rather than the array's usual 128 places.
    if (open.Capacity() == 0)
        open.resize(4, false);
    // An index rather than a pointer, because the notes array may move as it grows.
    open.AddItem(notes.CountItems() - 1);
}

// Closes the oldest open note of the pitch. With notes started at 0 and 100, a note-off at 150
// ends the first with length 150 and leaves the second open. Returns the time held, which can be
// shorter than the length stored, or 0 when nothing was open.
int64_t MIDITrackInfo::CloseNote(int64_t time, int note, int32_t minimumLength)
{
    note = std::clamp(note, 0, 127);
    TArray<int32_t>& open = m_openNotes[note];
    int32_t& head = m_openHead[note];
    if (head >= open.CountItems())
        return 0;
    const int32_t index = open.ItemAt(head);
    ++head;
    // Closed entries stay in front of head until the queue runs empty; clearing both together lets
    // the storage be used again from the start.
    if (head == open.CountItems())
    {
        open.MakeEmpty();
        head = 0;
    }
    midi_event& event = notes.ItemAt(index);
    const int64_t held = time - event.time;
    event.length = std::max(ClampToInt32(held), minimumLength);
    return held;
}

int MIDITrackInfo::CountOpenNotes(int note) const
{
    note = std::clamp(note, 0, 127);
    // Entries before the head are already closed and must not be counted.
    return m_openNotes[note].CountItems() - m_openHead[note];
}

// Works out the group's summary from its notes alone. A group holding only controller events
// therefore counts as "Empty" and is left out of selection, chord analysis and conversion.
void MIDITrackInfo::PreAnalyze(int division)
{
    if (division < 1)
        division = 96;
    start_position = 0;
    end_position = 0;
    kind = 0;
    distinct_notes = 0;
    lowest_note = 0;
    highest_note = 0;
    onset_density = 0;
    average_length = 0;
    const int count = notes.CountItems();
    if (count == 0)
    {
        selected = 0;
        analysed_for_chords = 0;
        conversion = 0;
        std::snprintf(kind_text, sizeof kind_text, "%s", "Empty");
        return;
    }

    MIDINoteStatistics stats(division);
    for (const midi_event& n : notes)
        stats.Add(n.time, n.length, n.data1);
    // Has to follow the last Add; the results are read only after it.
    stats.Finish();
    kind = static_cast<uint32_t>(stats.kind);
    distinct_notes = stats.distinct_notes;
    lowest_note = stats.lowest_note;
    highest_note = stats.highest_note;
    onset_density = stats.onset_density;
    average_length = stats.average_length;
    start_position = stats.start_position;
    end_position = stats.end_position;

    // Channels count from 0, so 9 is the tenth, the General MIDI drum channel. It counts as
    // percussion whatever its notes look like.
    const bool percussion = (kind & 4) != 0 || channel == 9;
    analysed_for_chords = percussion ? 0 : 1;
    conversion = percussion ? 0 : 1;
    std::snprintf(kind_text, sizeof kind_text, "%s",
                  MIDINoteStatistics::KindText(static_cast<int>(kind), channel));
}

// ---------------------------------------------------------------------------
// MIDIFileInfo

MIDIFileInfo::MIDIFileInfo(MidiImportContext* owner) : owner(owner) {}

MIDIFileInfo::~MIDIFileInfo() = default;

// Returns null outside the list, including for -1, the value current_track has before a chunk's
// first group.
MIDITrackInfo* MIDIFileInfo::TrackAt(int index) const
{
    if (index < 0 || index >= tracks.CountItems())
        return nullptr;
    return tracks.ItemAt(index);
}

// Finds or makes the group for an event. In a chunk named "Piano", the first event on channel 0
// makes one group and the first on channel 1 another, which becomes current; a later event on
// channel 0 finds its group again by name in the loop.
MIDITrackInfo* MIDIFileInfo::GetCurrentTrackToWrite(int channel)
{
    if (current_track >= 0)
    {
        // The chunk's own group first; then a group of this channel and the
        // chunk's name from any chunk, so chunks of one name share groups.
        if (MIDITrackInfo* group = TrackAt(current_track))
        {
            // A group without a channel yet takes that of the first event to reach it.
            if (group->channel < 0)
                group->channel = channel;
            if (group->channel == channel)
                return group;
        }
        for (MIDITrackInfo* group : tracks)
        {
            if (group->channel == channel &&
                (group->name == track_name || group->name == instrument_name))
                return group;
        }
    }
    auto* group = new MIDITrackInfo;
    group->channel = channel;
    // Both names may be empty; TextRead can still fill the name in when an instrument name
    // follows.
    group->name = track_name[0] != '\0' ? track_name : instrument_name;
    tracks.AddItem(group);
    current_track = tracks.CountItems() - 1;
    return group;
}

void MIDIFileInfo::AddNoteOn(int channel, int note, int velocity)
{
    // In MIDI, a note-on with velocity 0 ends the note.
    if (velocity <= 0)
    {
        AddNoteOff(channel, note, velocity);
        return;
    }
    GetCurrentTrackToWrite(channel)->OpenNote(Mf_currtime, note, velocity);
}

int MIDIFileInfo::AddNoteOff(int channel, int note, int /*velocity*/)
{
    MIDITrackInfo* group = GetCurrentTrackToWrite(channel);
    // A 256th of a quarter note, rounded up so it never reaches 0: a division of 480 gives 2, and
    // 96 gives 1.
    const int32_t minimum = (SafeDivision() + 255) / 256;
    return ClampToInt32(group->CloseNote(Mf_currtime, note, minimum));
}

void MIDIFileInfo::AddControlChange(int channel, int controller, int value)
{
    // Skips bank select (0 and 32) and the channel mode messages from 120 up. Returning before the
    // group is looked up means a skipped controller never creates an empty group.
    if (controller < 0 || controller >= 120 || controller == 0 || controller == 32 ||
        GetControllerKind(static_cast<midicc>(controller)) == 2)
        return;
    MIDITrackInfo* group = GetCurrentTrackToWrite(channel);
    TArray<midi_event>& events = group->controller_events;
    // Controller-heavy files: a large first step.
    if (midi_event* added = Append(events, 1024))
        *added = {Mf_currtime, 0, 0xB0, static_cast<uint8_t>(controller),
                  static_cast<uint8_t>(value & 0x7F)};
}

void MIDIFileInfo::AddPitchBend(int channel, int low, int high)
{
    MIDITrackInfo* group = GetCurrentTrackToWrite(channel);
    // Bends share the array with the controllers, in file order; the status byte 0xE0 or 0xB0
    // tells them apart.
    TArray<midi_event>& events = group->controller_events;
    if (midi_event* added = Append(events, 1024))
        *added = {Mf_currtime, 0, 0xE0, static_cast<uint8_t>(low & 0x7F),
                  static_cast<uint8_t>(high & 0x7F)};
}

void MIDIFileInfo::SetProgram(int channel, int program)
{
    MIDITrackInfo* group = GetCurrentTrackToWrite(channel);
    // Below 0 means no program yet. The first one is kept; a different one later only causes a
    // warning, once per group.
    if (group->program < 0)
    {
        group->program = program;
        return;
    }
    if (group->program == program || group->program_warned)
        return;
    group->program_warned = 1;
    if (owner != nullptr)
    {
        char text[64];
        std::snprintf(text, sizeof text, "Multiple program changes in channel #%d!\n", channel);
        owner->AddMIDIWarning(text);
    }
}

void MIDIFileInfo::HeaderRead(int fileFormat, int trackCount, int fileDivision)
{
    format = fileFormat;
    header_tracks = trackCount;
    division = fileDivision;
}

void MIDIFileInfo::TrackStarted()
{
    // Must be read before any of the chunk's bytes are used up, since Append takes it as the full
    // length.
    g_chunkLength = Mf_toberead;
    track_name[0] = '\0';
    instrument_name[0] = '\0';
    // Makes the next event open a group of its own, even if an earlier chunk had the same channel.
    current_track = -1;
}

void MIDIFileInfo::TextRead(int type, const char* text, int length)
{
    switch (type)
    {
    case 3:
        CopyName(track_name, text, length);
        break;
    case 4:
        CopyName(instrument_name, text, length);
        if (tracks.CountItems() > 0)
        {
            // Only an empty or default name is replaced, so a real track name wins over the
            // instrument name.
            MIDITrackInfo* last = tracks.ItemAt(tracks.CountItems() - 1);
            if (last->name.Length() == 0 || last->name == "Track")
                last->name = instrument_name;
        }
        break;
    case 6:
        if (marker_event* added = markers.AddItemDirect())
        {
            added->time = Mf_currtime;
            added->reserved = 0;
            added->text = text != nullptr && length > 0 ? PString(text, length) : PString();
        }
        break;
    default:
        break;
    }
}

void MIDIFileInfo::TimeSignatureRead(int numerator, int denominatorPower)
{
    // Stored in the member, not just used here, so the later track analysis works with 960 too.
    if (division == 0)
        division = 960;
    signature_event* added = signatures.AddItemDirect();
    if (added == nullptr)
        return;
    added->time = Mf_currtime;
    // Converts ticks to 256 units per quarter: tick 960 at a division of 480 gives 512. The upper
    // limit stays 512 below INT32_MAX, which leaves the snapping room to round up.
    const double position = static_cast<double>(Mf_currtime) / SafeDivision() * 256.0;
    added->position = Snap(static_cast<int>(std::clamp(position, 0.0, INT32_MAX - 512.0)), 64);
    added->numerator = numerator;
    // 2^power; a power the int cannot hold leaves 0, which every user
    // validates.
    added->denominator = denominatorPower >= 0 && denominatorPower < 31 ? 1 << denominatorPower : 0;
}

void MIDIFileInfo::TempoRead(long microsecondsPerQuarter)
{
    // A tempo of 0 would divide by zero.
    if (microsecondsPerQuarter <= 0)
        return;
    // 500000 microseconds per quarter give 120 beats per minute.
    tempo = static_cast<float>(60000000.0 / static_cast<double>(microsecondsPerQuarter));
}

void MIDIFileInfo::KeySignatureRead(int sharpsOrFlats, int minor)
{
    if (sharpsOrFlats < -7 || sharpsOrFlats > 7)
        return;
    key_minor = minor;
    // Each sharp moves the root up a fifth, 7 semitones, and the minor root lies 9 above the major
    // one. Two flats give -14, which becomes 10 (B flat); in minor, -5 becomes 7 (G). The extra 12
    // is needed because % keeps the minus sign.
    const int fifths = 7 * sharpsOrFlats + (minor != 0 ? 9 : 0);
    key_root = ((fifths % 12) + 12) % 12;
}

void MIDIFileInfo::PreAnalyze()
{
    // Starts from the end time already known, so the notes can only move it later.
    int64_t latest = end_time;
    for (MIDITrackInfo* group : tracks)
    {
        group->PreAnalyze(division);
        for (const midi_event& n : group->notes)
            latest = std::max<int64_t>(latest, n.End());
    }
    end_time = ClampToInt32(latest);
    start_position = 0;
    end_position = 0;
    // Without this flag the minimum would stay at the initial 0.
    bool first = true;
    for (MIDITrackInfo* group : tracks)
    {
        start_position =
            first ? group->start_position : std::min(start_position, group->start_position);
        end_position = std::max(end_position, group->end_position);
        first = false;
    }
    if (end_position == 0)
        start_position = 0;
}

bool ValidSignatureDenominator(int denominator)
{
    return denominator == 1 || denominator == 2 || denominator == 4 || denominator == 8 ||
           denominator == 16;
}

// Uses a single signature as it is, the longest-lasting one of several, and 4/4 when there is
// none. Bad parts are replaced one at a time, so 6/32 becomes 6/4, but a numerator above 16 drops
// the whole signature: 17/8 becomes 4/4.
Signature MIDIFileInfo::SongSignature() const
{
    int numerator = 4;
    int denominator = 4;
    if (signatures.CountItems() == 1)
    {
        numerator = signatures.ItemAt(0).numerator;
        denominator = signatures.ItemAt(0).denominator;
    }
    else if (signatures.CountItems() > 1)
    {
        GetMajoritySignature(numerator, denominator);
    }
    if (numerator <= 0)
        numerator = 4;
    if (!ValidSignatureDenominator(denominator))
        denominator = 4;
    if (numerator > 16)
        return Signature(4, 4);
    return Signature(static_cast<uint8_t>(numerator), static_cast<uint8_t>(denominator));
}

// Picks the longest single stretch without adding up repeats: 4/4 for 1000 ticks, 3/4 for 1500 and
// 4/4 for 1000 again gives 3/4. The last stretch runs to end_time, so that must be known first.
void MIDIFileInfo::GetMajoritySignature(int& numerator, int& denominator) const
{
    const int count = signatures.CountItems();
    if (count == 0)
    {
        numerator = 4;
        denominator = 4;
        return;
    }
    int best = 0;
    // Below any real length, so even a stretch of 0 ticks can win; on a tie the earlier one stays.
    int64_t bestLength = -1;
    for (int i = 0; i < count; ++i)
    {
        const int64_t from = signatures.ItemAt(i).time;
        const int64_t to = i + 1 < count ? signatures.ItemAt(i + 1).time : end_time;
        if (to - from > bestLength)
        {
            bestLength = to - from;
            best = i;
        }
    }
    numerator = signatures.ItemAt(best).numerator;
    denominator = signatures.ItemAt(best).denominator;
}

void MIDIFileInfo::Reset()
{
    tracks.MakeEmpty();
    markers.MakeEmpty();
    signatures.MakeEmpty();
    tempo = 120;
    format = 0;
    header_tracks = 0;
    division = 96;
    end_time = 0;
    track_name[0] = '\0';
    instrument_name[0] = '\0';
    // With no tracks left, TrackAt(0) gives null and the next event still makes a new group.
    current_track = 0;
    start_position = 0;
    end_position = 0;
}

// Counts set bits from the highest down, starting at 0: n = 1 turns binary 1011 into 1001. If n is
// negative or there are too few set bits, the value comes back unchanged.
unsigned ClearNthSetBit(int n, unsigned bits)
{
    int seen = 0;
    for (int bit = 31; bit >= 0; --bit)
    {
        const unsigned mask = 1u << bit;
        if ((bits & mask) == 0)
            continue;
        if (seen == n)
            return bits & ~mask;
        ++seen;
    }
    return bits;
}
