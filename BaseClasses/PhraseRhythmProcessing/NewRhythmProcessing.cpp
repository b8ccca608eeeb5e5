/*
 * Reworks the rhythm and dynamics of a phrase's notes according to a block of settings. Reset sets
 * the defaults, Flatten and Unflatten carry the settings to and from a buffer in one fixed field
 * order, and Apply runs the steps on a note list. The steps edit the list in place, one after the
 * other, so each works on what the previous ones left. Apply does not change the settings.
 */
#include "NewRhythmProcessing.h"

#include "PBuffer.h"

#include <algorithm>
#include <cmath>

NewRhythmProcessing::NewRhythmProcessing()
{
    Reset();
}

void NewRhythmProcessing::Reset()
{
    // The note percentages start at 0. The swing factor of 1 and the humanize amounts of 0 make
    // those two steps return at once; the accent step still runs with its factors of 1.
    note_start_options = kKeepLength;
    note_start_keep_gap_before_note = false;
    note_start_apply_to_first_note = false;
    reserved_a = 1;
    note_start_offset_to_random_direction_number_of_notes_percent = 0.0f;
    note_start_offset_to_random_direction_number_of_notes_rnd = kRhythmProcessingDefaultRnd;
    note_start_offset_to_random_direction = 64;
    note_start_set_direction = kDirectionLeft;
    note_start_snap_option = 32;
    note_start_apply_random_offset_number_of_notes_percent = 0.0f;
    note_start_apply_random_offset_number_of_notes_rnd = kRhythmProcessingDefaultRnd;
    note_start_selection_bits_left = 0x22;
    note_start_selection_bits_right = 0x22;
    note_end_keep_rests = true;
    reserved_b = 1;
    note_end_offset_number_of_notes_percent = 0.0f;
    note_end_offset_number_of_notes_rnd = kRhythmProcessingDefaultRnd;
    note_end_offset = 64;
    note_end_offset_snap_option = 32;
    note_end_set_mode = kEndSet;
    note_gap_adjust_mode = true;
    reserved_c = 1;
    note_gap_offset_number_of_notes_percent = 0.0f;
    note_gap_offset_number_of_notes_rnd = kRhythmProcessingDefaultRnd;
    note_gap_offset = 64;
    note_gap_offset_snap_option = 32;
    note_gap_set_mode = kGapSet;
    note_gap_set_gaps_number_of_notes_percent = 0.0f;
    note_gap_set_gaps_number_of_notes_rnd = kRhythmProcessingDefaultRnd;
    note_gap_set_gaps_bits = 0x22;
    note_split_number_of_notes_percent = 0.0f;
    note_split_number_of_notes_rnd = kRhythmProcessingDefaultRnd;
    note_split_division_option = 64;
    note_split_mode = kSplitLongest;
    note_join_number_of_notes_percent = 0.0f;
    note_join_number_of_notes_rnd = kRhythmProcessingDefaultRnd;
    note_join_mode = kJoinShortest;
    swing_dotted_notes = 1.0f;
    swing_division = 256;
    rg_accent_4th_value = 1.0f;
    rg_accent_8th_value = 1.0f;
    rg_accent_16th_value = 1.0f;
    rg_accent_other_value = 1.0f;
    rg_humanize_pos_value = 0.0f;
    rg_humanize_len_value = 0.0f;
    rg_humanize_velo_value = 0.0f;
    rg_humanize_rnd = kRhythmProcessingDefaultRnd;
    ApplyLeftRightDivider();
}

void NewRhythmProcessing::ResetNoteCounts()
{
    // Clears the seven note percentages only; modes, offsets, random states, accents, swing and
    // humanize keep their values.
    note_start_offset_to_random_direction_number_of_notes_percent = 0.0f;
    note_start_apply_random_offset_number_of_notes_percent = 0.0f;
    note_end_offset_number_of_notes_percent = 0.0f;
    note_gap_offset_number_of_notes_percent = 0.0f;
    note_gap_set_gaps_number_of_notes_percent = 0.0f;
    note_split_number_of_notes_percent = 0.0f;
    note_join_number_of_notes_percent = 0.0f;
}

namespace
{

// The block's byte, 32-bit and float fields, in block order. One table for
// writing and reading keeps the two from drifting apart.
template <class Self, class Visit> void VisitBlockFields(Self& s, Visit&& v)
{
    // The order of these calls is the stored layout. A field added, removed or moved shifts
    // everything after it, so kBlockSize and kBlockVersion have to follow. Self is const when
    // writing and plain when reading, which lets one list serve both visitors.
    v.Byte(s.note_start_options);
    v.Bool(s.note_start_keep_gap_before_note);
    v.Bool(s.note_start_apply_to_first_note);
    v.Byte(s.reserved_a);
    v.Float(s.note_start_offset_to_random_direction_number_of_notes_percent);
    v.Rnd(s.note_start_offset_to_random_direction_number_of_notes_rnd);
    v.Int(s.note_start_offset_to_random_direction);
    v.Byte(s.note_start_set_direction);
    v.Int(s.note_start_snap_option);
    v.Float(s.note_start_apply_random_offset_number_of_notes_percent);
    v.Rnd(s.note_start_apply_random_offset_number_of_notes_rnd);
    v.Word(s.note_start_selection_bits_left);
    v.Word(s.note_start_selection_bits_right);
    v.Bool(s.note_end_keep_rests);
    v.Byte(s.reserved_b);
    v.Float(s.note_end_offset_number_of_notes_percent);
    v.Rnd(s.note_end_offset_number_of_notes_rnd);
    v.Int(s.note_end_offset);
    v.Int(s.note_end_offset_snap_option);
    v.Byte(s.note_end_set_mode);
    v.Bool(s.note_gap_adjust_mode);
    v.Byte(s.reserved_c);
    v.Float(s.note_gap_offset_number_of_notes_percent);
    v.Rnd(s.note_gap_offset_number_of_notes_rnd);
    v.Int(s.note_gap_offset);
    v.Int(s.note_gap_offset_snap_option);
    v.Byte(s.note_gap_set_mode);
    v.Float(s.note_gap_set_gaps_number_of_notes_percent);
    v.Rnd(s.note_gap_set_gaps_number_of_notes_rnd);
    v.Word(s.note_gap_set_gaps_bits);
    v.Float(s.note_split_number_of_notes_percent);
    v.Rnd(s.note_split_number_of_notes_rnd);
    v.Int(s.note_split_division_option);
    v.Byte(s.note_split_mode);
    v.Float(s.note_join_number_of_notes_percent);
    v.Rnd(s.note_join_number_of_notes_rnd);
    v.Byte(s.note_join_mode);
    v.Float(s.swing_dotted_notes);
    v.Int(s.swing_division);
    v.Float(s.rg_accent_4th_value);
    v.Float(s.rg_accent_8th_value);
    v.Float(s.rg_accent_16th_value);
    v.Float(s.rg_humanize_pos_value);
    v.Float(s.rg_humanize_len_value);
    v.Float(s.rg_humanize_velo_value);
    v.Rnd(s.rg_humanize_rnd);
}

struct BlockWriter
{
    PBuffer& out;
    // The casts in these methods choose the buffer's += overload, and with it the type that goes
    // into the block. BlockReader reads into variables of the same types, so the two have to
    // change together.
    void Byte(uint8_t value) { out += static_cast<unsigned char>(value); }
    void Bool(bool value) { out += static_cast<unsigned char>(value ? 1 : 0); }
    void Int(int32_t value) { out += static_cast<int>(value); }
    void Word(uint32_t value) { out += static_cast<unsigned int>(value); }
    void Float(float value) { out += value; }
    void Rnd(const rnd_context& value) { value.Flatten(out); }
};

// The caller has checked that the whole block lies before the end, so no
// read here falls back to zeros.
struct BlockReader
{
    PBuffer& in;
    // Once false it stays false. Reading still goes on to the end of the block, and Unflatten
    // looks at the flag once afterwards.
    bool finite = true;
    void Byte(uint8_t& value)
    {
        unsigned char v = 0;
        in -= v;
        value = v;
    }
    // Any non-zero byte is true, as the settings panel never writes others.
    void Bool(bool& value)
    {
        unsigned char v = 0;
        in -= v;
        value = v != 0;
    }
    void Int(int32_t& value)
    {
        int v = 0;
        in -= v;
        value = v;
    }
    void Word(uint32_t& value)
    {
        unsigned int v = 0;
        in -= v;
        value = v;
    }
    void Float(float& value)
    {
        // The values are read into a local of the buffer's own type and then assigned, so the -=
        // overload matches the one that wrote them.
        float v = 0.0f;
        in -= v;
        finite = finite && std::isfinite(v);
        value = v;
    }
    void Rnd(rnd_context& value) { value.Unflatten(in); }
};

} // namespace

void NewRhythmProcessing::Flatten(PBuffer& buffer) const
{
    // Tag and version come first, so that a reader can turn down a foreign block before it touches
    // a field.
    buffer += static_cast<int>(kBlockTag);
    buffer += static_cast<int>(kBlockVersion);
    BlockWriter writer{buffer};
    VisitBlockFields(*this, writer);
    // A 16-bit zero closes the block; Unflatten reads it back to end up behind the block.
    buffer += static_cast<short>(0);
}

// Returns 0 with the cursor behind the block, or -1 with the cursor where it was and the settings
// unchanged.
int NewRhythmProcessing::Unflatten(PBuffer& buffer)
{
    const int begin = buffer.Cursor();
    // Computed in 64 bits so that the subtraction cannot overflow. Too short a rest is refused
    // before anything is read.
    const int64_t remaining = static_cast<int64_t>(buffer.capacity) - begin;
    if (begin < 0 || remaining < kBlockSize)
        return -1;
    int tag = 0;
    int version = 0;
    buffer -= tag;
    buffer -= version;
    if (tag != kBlockTag || version != kBlockVersion)
    {
        // The two numbers have already moved the cursor, so it is put back for the caller.
        buffer.SetCursor(begin);
        return -1;
    }
    // The fields go into a copy that replaces the settings only at the end, so a refused block
    // leaves no half-read state. Starting from the present settings also keeps what the block does
    // not carry, such as rg_accent_other_value.
    NewRhythmProcessing read = *this;
    BlockReader reader{buffer};
    VisitBlockFields(read, reader);
    short closing = 0;
    // Read only to move past it; its value plays no part in the result.
    buffer -= closing;
    // A number that is no number cannot come from the panel's sliders: the
    // block is damaged, and the whole of it is refused.
    if (!reader.finite)
    {
        buffer.SetCursor(begin);
        return -1;
    }
    *this = read;
    return 0;
}

void NewRhythmProcessing::Apply(PhraseNoteList& list) const
{
    NoteStartDoOffsetToRandomDirection(list);
    NoteStartDoRandomizeBySelection(list);
    NoteEndDoRandomizeBySelection(list);
    NoteGapDoSetGaps(list);
    NoteGapDoSetGapsBySelection(list);
    NoteSplit(list);
    NoteJoin(list);
    // Accents come after splitting and joining, so they work on the final set of notes, and before
    // swing and humanize, which shift notes off the grid. A note at 128 counts as an eighth here;
    // moved to 110 first, it would get the factor for other positions.
    NoteAccents(list);
    NoteSwing(list);
    Humanize(list);
}

void NewRhythmProcessing::NoteAccents(PhraseNoteList& list) const
{
    // The factor for other positions is not asked: with these three at 0 no note changes, whatever
    // it holds. If just one of them is non-zero, the step runs and a factor of 0 gives its notes
    // velocity 0.
    if (rg_accent_4th_value == 0.0f && rg_accent_8th_value == 0.0f && rg_accent_16th_value == 0.0f)
        return;
    for (PhraseNoteEvent& note : list.events)
    {
        // Position inside the quarter note; a few ticks either side of a
        // grid line still count as on it.
        const int p = note.start & 0xFF;
        // A quarter is 256 ticks and a sixteenth 64, so q is the place inside the sixteenth. The
        // mask also suits a negative start: -4 gives p = 252, just before a quarter.
        const int q = p % 64;
        float factor;
        // The narrow cases come first, because p = 4 also has q = 4 and would pass the sixteenth
        // test. A start of 636 gives p = 124, an eighth; 576 gives p = 64 and q = 0, a sixteenth;
        // 542 gives p = 30, which fits none.
        if (p >= 248 || p <= 8)
            factor = rg_accent_4th_value;
        else if (p >= 120 && p <= 135)
            factor = rg_accent_8th_value;
        else if (q <= 8 || q >= 56)
            factor = rg_accent_16th_value;
        else
            factor = rg_accent_other_value;
        int v = GuessVelocityFromLevel(note.velocityLevel);
        // A factor of exactly 1 skips the scaling, but the velocity and expression below are still
        // rewritten.
        if (factor != 1.0f)
        {
            // The limits are tested before the cast, since converting a float outside the int
            // range is undefined. Velocity 100 gives 50 with factor 0.5, and with 1.5 the 150
            // becomes 127.
            const float scaled = static_cast<float>(v) * factor;
            // Also catches a factor that is no number.
            if (!(scaled > 0.0f))
                v = 0;
            else if (scaled >= 127.0f)
                v = 127;
            else
                v = static_cast<int>(scaled);
        }
        // Needed for the path with factor 1, where nothing has bounded v yet; it also makes sure
        // the value fits a signed char.
        v = std::clamp(v, 0, 127);
        note.velocityLevel = static_cast<signed char>(v);
        // Replaces whatever expression the note had.
        note.expression = 1.0f;
    }
}

void NewRhythmProcessing::NoteSwing(PhraseNoteList& list) const
{
    // Exactly 1 means no swing, and the list is then not touched.
    if (swing_dotted_notes != 1.0f)
        list.ConvertToDottedNotes(0, swing_dotted_notes, swing_division);
}

void NewRhythmProcessing::Humanize(PhraseNoteList& list) const
{
    // One non-zero amount is enough to run the step, and the overlap check with it.
    if (rg_humanize_pos_value == 0.0f && rg_humanize_len_value == 0.0f &&
        rg_humanize_velo_value == 0.0f)
        return;
    // The random numbers are drawn from a copy, so the stored state does not advance and each
    // Apply starts from the same one.
    rnd_context local = rg_humanize_rnd;
    // The settings are fractions and the call gets them times 100: 0.25 is passed as 25.
    list.Humanize(rg_humanize_pos_value * 100.0f, rg_humanize_len_value * 100.0f,
                  rg_humanize_velo_value * 100.0f, 0.0f, &local);
    // Has to follow the call above: shifted starts and changed lengths can make notes run into
    // each other.
    list.CheckOverlappingNotesAndSetLengths();
}
