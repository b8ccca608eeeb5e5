// The Markov model learning from a Standard MIDI File: the input becomes a
// file in the temporary folder and the model learns it. The input's size
// picks the settings, so that every seed stays a plain file. A learnt model
// must be bounded and consistent (every note's steps give back its pitch,
// no negative distance) and its 'MARK' record must read back.
#include "FuzzSupport.h"
#include "MarkovState.h"
#include "PhraseNoteList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool databases = (fuzz::UseFactoryDatabases(), true);
    (void)databases;
    static const std::string path = fuzz::FreshFolder("markov_learn") + "/input.mid";
    if (!fuzz::WriteFile(path, data, size))
        return 0;

    MarkovState model;
    model.scale_option = static_cast<uint8_t>(size % 3);
    model.drop_outside_notes = static_cast<uint8_t>((size / 3) % 2);
    model.SetTo(path.c_str(), (size / 6) % 2 != 0 ? 0x7FFFFFFF : 0);
    fuzz::Require(model.source_status == 0 || model.source_status == -1, "status out of range");
    if (model.source_status != 0)
        return 0;
    fuzz::Require(!model.notes.IsEmpty() && !model.scale.IsEmpty(),
                  "a learnt model without notes or scale");
    for (const MarkovState::MarkovNote& n : model.notes)
    {
        fuzz::Require(n.distance >= 0 && n.length >= 0, "a negative time in the model");
        fuzz::Require(model.GetAbsoluteNoteFromScaleNote(n.note, n.adjust) == n.learnt_pitch,
                      "a learnt note's step does not give back its pitch");
    }

    PhraseNoteList list;
    model.ConvertOriginalNotesToNoteList(list);

    PBuffer written;
    model.Flatten(written);
    const fuzz::Bytes bytes = fuzz::WrittenBytes(written);
    PBuffer input(bytes.data(), static_cast<int>(bytes.size()));
    MarkovState again;
    fuzz::Require(again.Unflatten(input) == 0, "a learnt model's record does not read back");
    fuzz::Require(again.notes.CountItems() == model.notes.CountItems(),
                  "a learnt model reads back with other notes");
    return 0;
}
