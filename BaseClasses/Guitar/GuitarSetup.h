#pragma once
// guitar_setup: a tuning plus the limits under which chords are fingered;
// the guitar settings of a track, a song, or the process-wide default, stored
// as the record 'GUIT'. Plain value, no lock.
#include "GuitarTuning.h"

#include <cstdint>

class PBuffer;

// How found fingerings are ordered (modes 1 to 4).
enum guitar_fingering_sorting : int32_t
{
    sort_by_lowest_fret = 1,
    sort_by_fingers = 2,
    sort_by_played_strings = 3,
    sort_by_score = 4, // the pitch-class search only
};

struct guitar_setup : guitar_tuning
{
    static constexpr int32_t kTag = 0x47554954; // 'GUIT'
    static constexpr uint8_t kVersion = 1;
    static constexpr int kReservedBytes = 6;

    signed char from_fret = 0;                              // lowest fret the chord search may use
    signed char to_fret = 24;                               // highest fret the chord search may use
    signed char max_frets_strech = 3;                       // fret distance within one chord
    signed char max_fingers_needed = 4;                     // most fingers a chord may need
    guitar_fingering_sorting sorting = sort_by_lowest_fret; // not stored
    signed char minimum_note_count = 3;                     // fewest notes a chord must sound
    signed char minimum_interval = 2;                       // semitones between neighbouring notes
    signed char ui_update_master_track = 1;                 // "Update fingerings in all chords"

    // Standard tuning (40 45 50 55 59 64), no capo, empty name.
    guitar_setup();

    PString Dump() const;

    // Appends the 'GUIT' record (20 + string_count bytes) at the cursor.
    void Flatten(PBuffer& buffer) const;
    // Reads a 'GUIT' record at the cursor: 0, or -1 for a wrong tag or
    // version or a string count the bytes left cannot hold (the set-up is
    // then unchanged). Missing trailing bytes read as 0; name and sorting
    // are not stored and keep their values.
    int Unflatten(PBuffer& buffer);

    // Settings controls of the fields, each named after its field.
    static UIspec from_fret_ui;
    static UIspec to_fret_ui;
    static UIspec max_frets_strech_ui;
    static UIspec max_fingers_needed_ui;
    static UIspec minimum_note_count_ui;
    static UIspec minimum_interval_ui;
    static UIspec ui_update_master_track_ui;
};

// The set-up a chord uses when it looks up its own fingering.
extern guitar_setup global_guitar_setup;
