/*
 * Builds the bar and beat fields that edit the two global default lengths, and registers that
 * builder with the database list panel. Each field is loaded from its global once, when built, and
 * afterwards writes every reported change straight back to it.
 */
#include "GeneratorLengthControls.h"

#include "DatabaseUI.h"
#include "UIGenericValueController.h"

void BuildGeneratorLengthControls(UIElement* group)
{
    if (group == nullptr)
        return;
    auto* bars = new UIGenericValueController(0, 32, 1, "%d Bar", kGenericValuePlural);
    bars->SetHelpText("Default length of the inserted phrase generator.");
    // Loaded before the handler is attached, so loading cannot write back.
    bars->SetValue(default_generator_length_bar);
    bars->on_change = [](UIGenericValueController* c) { default_generator_length_bar = c->GetValue(); };
    auto* beats = new UIGenericValueController(0, 64, 1, "%d Beat", kGenericValuePlural);
    beats->SetHelpText("Default length of the inserted phrase generator.\n'Beat' is the time "
                       "signature denominator.");
    beats->SetValue(default_generator_length_beat);
    beats->on_change = [](UIGenericValueController* c)
    { default_generator_length_beat = c->GetValue(); };
    group->AddElement(bars);
    group->AddElement(beats);
}

void InstallGeneratorLengthControls()
{
    SetDatabaseUIGeneratorControlsBuilder(BuildGeneratorLengthControls);
}
