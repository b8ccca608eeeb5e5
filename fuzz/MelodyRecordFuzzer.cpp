// Melody models ('Melo' with each letter's 'NLst', 'RhyO' and 'MelO'), as the
// Melody Editor's state, its presets and the Motive Generator's 'ctrl'
// records carry them. What our writer makes of an accepted record must read
// again and write the same bytes; the model is then rendered and edited as
// after a load (note range from a scale, rendering with and without an edited
// section, the section commands and the mapping of edited notes back).
#include "FuzzSupport.h"
#include "MelodyEditorSettings.h"
#include "PhraseNoteEvent.h"
#include "PhraseNoteList.h"
#include "Scale.h"

#include <memory>

namespace
{
void RenderAndEdit(MelodyEditorSettings& model)
{
    Scale major;
    major.SetToCMajor();
    model.RecalculateNoteRange(&major);
    TArray<PhraseNoteEvent> events;
    const int length = model.GenerateMelody(events, -1);
    fuzz::Require(length == model.GetLength(), "the rendered length is not the model's");
    model.GenerateMelody(events, model.CountSections() / 2);

    PhraseNoteList phrase(length);
    for (const PhraseNoteEvent& event : events)
        phrase.AddEvent(event);
    model.active_section = model.sections.ItemAt(0);
    model.DeselectNotesInInactiveSegments(phrase, -1);
    model.RecalculateAllNotesInSections(phrase, major);

    if (MelodyEditorSettings::MelodySegment* first = model.sections.ItemAt(0))
    {
        model.SplitSegment(first, first->length / 2);
        model.GlueSegment(first);
        model.AddNewSegment(first, false);
        model.AddNewSegmentCopyCurrent(first);
        model.MutateVariations(first, false);
        model.MutateVariations(model.sections.ItemAt(model.CountSections() - 1), true);
    }
    model.GenerateMelody(events, -1);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto model = fuzz::RoundTrip(
        data, size, [] { return std::make_unique<MelodyEditorSettings>(); },
        [](MelodyEditorSettings& value, PBuffer& buffer) { return value.Unflatten(buffer) == 0; },
        [](const MelodyEditorSettings& value, PBuffer& buffer) { value.Flatten(buffer); });
    if (model)
        RenderAndEdit(*model);
    return 0;
}
