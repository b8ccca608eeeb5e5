#pragma once
// Chords a chord editor can suggest for a chord in a scale: substitutions,
// pivot chords, chromatic mediants, pedal and passing chords and chords
// borrowed from parallel modes. Every function appends new entries that the
// caller owns and never removes what the list holds. They move the roots of
// the chord database's own chords while collecting a scale's chords, so they
// must not run while another thread searches the same database.
#include "BasicChord.h"
#include "PString.h"
#include "TList.h"

class Scale;

// One suggestion: chord text (roman numerals relative to the scale, or an
// absolute name for pivot chords), weight, short label and description.
struct BorrowedChordInfo
{
    BorrowedChordInfo(const char* name, float weight, const char* label, const char* description);

    PString name;
    float weight = 1.0f;
    PString label;
    PString description;
};

// A suggestion that carries the chord itself (pedal chords).
struct FullChordInfo
{
    FullChordInfo(const BasicChord& chord, float weight, const char* label,
                  const char* description);

    BasicChord chord;
    float weight = 1.0f;
    PString label;
    PString description;
};

void GetChordSubstitutions(BasicChord* chord, Scale* scale, TList<BorrowedChordInfo*>& list);
void GetPivotChords(Scale* first, Scale* second, TList<BorrowedChordInfo*>& list);
void GetChromaticMediantChords(BasicChord* chord, Scale* scale, TList<BorrowedChordInfo*>& list);
void GetBassPedalChords(BasicChord* chord, Scale* scale, TList<FullChordInfo*>& list);
// skipRootPosition non-zero leaves out chords whose root position already
// has the pedal as its lowest note.
void GetPedalChords(short pedal, signed char skipRootPosition, Scale* scale,
                    TList<FullChordInfo*>& list);
// Chords leading to target; the first chord is not consulted.
void GetPassingChords(BasicChord* from, BasicChord* target, Scale* scale,
                      TList<BorrowedChordInfo*>& list);
void GetBorrowedChords(BasicChord* chord, Scale* scale, TList<BorrowedChordInfo*>& list);
