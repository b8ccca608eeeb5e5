// Phrase fingering: node records and the loading of a set-up into the
// fingering state.
#include "GuitarDecisionTree.h"

namespace
{

void ResetStringState(guitar_state& state)
{
    for (int i = 0; i < guitar_tuning::kMaxStrings; i++)
    {
        state.strings[i].string = static_cast<signed char>(i);
        state.strings[i].fret = -1;
        state.strings[i].note = -1;
    }
    state.last_fret = -1;
    state.last_string = -1;
}

} // namespace

PString guitar_decision_tree_node::Dump() const
{
    PString text = PStringF(is_release != 0 ? "Release %d " : "Note %d ", pitch);
    text += PStringF("cached_position=0x%X  pne=%p ", static_cast<unsigned>(cached_position),
                     static_cast<const void*>(pne));
    if (choice < 0)
    {
        text += PStringF("=> %s", chosen.Dump().String());
    }
    else
    {
        text += positions.ItemAt(choice).Dump();
        text += "\n";
        for (int i = 0; i < positions.CountItems(); i++)
            text += PStringF("     %s  Possible %d: %s\n", i == choice ? "*" : " ", i,
                             positions.ItemAt(i).Dump().String());
        // No line break after the last candidate.
        text = text.Remove(text.Length() - 1, 1);
    }
    return text;
}

void InitGuitarFingeringData(const guitar_tuning& tuning, signed char fromFret, signed char toFret,
                             signed char maxFretsStretch, signed char maxFingersNeeded)
{
    guitar_state& state = global_guitar_state;
    state.name = tuning.name;
    state.string_count = tuning.string_count;
    for (int i = 0; i < guitar_tuning::kMaxStrings; i++)
        state.notes[i] = tuning.notes[i];
    state.capo = tuning.capo;
    state.from_fret = fromFret;
    state.to_fret = toFret;
    state.max_frets_strech = maxFretsStretch;
    state.max_fingers_needed = maxFingersNeeded;
    ResetStringState(state);
}

void InitGuitarFingeringData(const guitar_setup& setup)
{
    InitGuitarFingeringData(setup, setup.from_fret, setup.to_fret, setup.max_frets_strech,
                            setup.max_fingers_needed);
}

guitar_error_t ProcessPhraseNotesV3(TArray<guitar_decision_tree_node>& nodes)
{
    guitar_state& state = global_guitar_state;
    state.max_fret_jump = 24;
    state.window_size = 8;
    state.look_back = 2;
    state.look_ahead = 2;
    ResetStringState(state);
    if (nodes.IsEmpty())
        return 0;
    // Without the chord-position search no start note has a candidate, which
    // the search reports as "no fingering".
    return -1;
}
