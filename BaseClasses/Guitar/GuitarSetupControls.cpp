// Settings descriptors of the guitar tuning's and set-up's fields.
#include "GuitarSetup.h"

#include "UIspec.h"

namespace
{

// Holds the arguments shared by the numeric controls below, so a call gives only its label, range
// and tooltip and they all show whole numbers.
UIspec Selector(const char* label, int minimum, int maximum, const char* tooltip)
{
    return AsValueSelector(label, -2.0f, "%d", minimum, maximum, 1, 1, "", tooltip);
}

} // namespace

// A macro, not a variable, because adjacent string literals join at compile time. The leading
// newline puts the hint on a line of its own.
#define GUITAR_FRET_RANGE_HINT                                                                     \
    "\nMake sure that there are at least 4-5 frets between 'from' and 'to' frets."

UIspec guitar_tuning::capo_ui = Selector("Capo:", 0, 20, "Capo position. Select 0 if unused.");

UIspec guitar_setup::from_fret_ui =
    Selector("From fret:", 0, 20, "Chords are looked up from this fret." GUITAR_FRET_RANGE_HINT);
// Both ends of this range lie four frets above those of from_fret: 0 pairs with 4, and 20 with 24.
UIspec guitar_setup::to_fret_ui =
    Selector("To fret:", 4, 24, "Chords are looked up to this fret." GUITAR_FRET_RANGE_HINT);
UIspec guitar_setup::max_frets_strech_ui =
    Selector("Max. spread:", 0, 5,
             "Maximum frets spread/extent between the notes of a chord (default: 3 frets).");
UIspec guitar_setup::max_fingers_needed_ui =
    Selector("Max. fingers:", 0, 5,
             "Maximum number of fingers needed to play a chord. (default: 4 fingers)");
UIspec guitar_setup::minimum_note_count_ui =
    Selector("Min. notes:", 3, 6,
             "Minimum chord notes count; find chords on top 3-4-5 strings (default: 3 notes).");
UIspec guitar_setup::minimum_interval_ui = Selector(
    "Min. interval:", 0, 4,
    "Minimum interval between neighboring chord notes in semitones (default: 2 semitones).");
// A yes/no field, so it gets a checkbox instead of a range.
UIspec guitar_setup::ui_update_master_track_ui = AsCheckboxOld(
    "Update fingerings in all chords", "Update fingerings in all master track chords");
