// guitar_setup: defaults, the dump text and the 'GUIT' record.
#include "GuitarSetup.h"
#include "GuitarRecordHeader.h"

#include "PBuffer.h"

guitar_setup global_guitar_setup;

guitar_setup::guitar_setup()
{
    static const signed char kStandard[] = {40, 45, 50, 55, 59, 64};
    string_count = 6;
    for (int i = 0; i < 6; i++)
        notes[i] = kStandard[i];
    capo = 0;
}

PString guitar_setup::Dump() const
{
    PString text = PStringF("Guitar setup: %s\n", guitar_tuning::Dump().String());
    text += PStringF("From fret: %d\n", from_fret);
    text += PStringF("To fret: %d\n", to_fret);
    text += PStringF("Max frets strech: %d\n", max_frets_strech);
    text += PStringF("Max fingers needed: %d\n", max_fingers_needed);
    text += PStringF("Minimum note count: %d\n", minimum_note_count);
    text += PStringF("Minimum interval: %d\n", minimum_interval);
    return text;
}

void guitar_setup::Flatten(PBuffer& buffer) const
{
    // A negative count is written as it is and carries no notes; more than
    // twelve strings do not exist.
    const signed char n = string_count > kMaxStrings ? kMaxStrings : string_count;
    buffer += kTag;
    buffer += kVersion;
    buffer += n;
    for (int i = 0; i < n; i++)
        buffer += notes[i];
    buffer += capo;
    buffer += from_fret;
    buffer += to_fret;
    buffer += max_frets_strech;
    buffer += max_fingers_needed;
    buffer += minimum_note_count;
    buffer += minimum_interval;
    buffer += ui_update_master_track;
    buffer += static_cast<int32_t>(0);
    buffer += static_cast<int16_t>(0);
}

int guitar_setup::Unflatten(PBuffer& buffer)
{
    if (!guitar_records::ReadHeader(buffer, kTag, kVersion))
        return -1;

    // Parse into a copy. Bytes past the end read as 0 (an old, shorter
    // record), but a string count beyond twelve or beyond the bytes left is
    // not trusted. A negative count is kept: it carries no notes.
    guitar_setup s = *this;
    signed char n = 0;
    buffer -= n;
    if (n > kMaxStrings || n > buffer.Capacity() - buffer.Cursor())
        return -1;
    s.string_count = n;
    for (int i = 0; i < n; i++)
        buffer -= s.notes[i];
    signed char* const fields[] = {&s.capo,
                                   &s.from_fret,
                                   &s.to_fret,
                                   &s.max_frets_strech,
                                   &s.max_fingers_needed,
                                   &s.minimum_note_count,
                                   &s.minimum_interval,
                                   &s.ui_update_master_track};
    for (signed char* field : fields)
    {
        *field = 0;
        buffer -= *field;
    }
    const int left = buffer.Capacity() - buffer.Cursor();
    if (left > 0)
        buffer.SetCursor(buffer.Cursor() + (left < kReservedBytes ? left : kReservedBytes));
    *this = s;
    return 0;
}
