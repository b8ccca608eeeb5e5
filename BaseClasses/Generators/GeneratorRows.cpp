#include "GeneratorRows.h"

#include "PhraseController.h"
#include "PhraseDef.h"

int AddGeneratorRow(PhraseController* c, const generator_row_spec& spec)
{
    phrase_control row;
    row.key = spec.key != nullptr ? spec.key : "";
    row.label = spec.label != nullptr ? spec.label : "";
    row.tooltip = spec.tooltip != nullptr ? spec.tooltip : "";
    row.format = spec.format != nullptr ? spec.format : "";
    row.kind = spec.kind;
    row.min = spec.min;
    row.max = spec.max;
    row.value = spec.value;
    row.value2 = spec.value2;
    row.value3 = spec.value3;
    row.flags = spec.flags;
    // The envelope's own disabled mark follows the constant bit.
    if ((spec.flags & ROW_CONSTANT) != 0)
        row.envelope.SetFlags(MIDICCCurve::kConstant);
    row.low_text = spec.low_text != nullptr ? spec.low_text : "";
    row.high_text = spec.high_text != nullptr ? spec.high_text : "";
    c->rows.Add(std::move(row));
    return c->rows.CountItems() - 1;
}

PhraseController* DefinitionController(PhraseDef* def)
{
    if (def->controller == nullptr)
        def->controller = new PhraseController();
    // An initialiser states every row; rows of an earlier set-up would shift
    // the indexes the work function reads.
    def->controller->rows.MakeEmpty();
    return def->controller;
}

rnd_context RowRandomCopy(PhraseController* c, int n)
{
    if (c == nullptr || c->rows.IsEmpty())
    {
        rnd_context fresh{0, 0};
        fresh.SetRandomSeed();
        return fresh;
    }
    const int index = n < 0 ? 0 : (n >= c->rows.CountItems() ? c->rows.CountItems() - 1 : n);
    SetControllerSeedValue(c, index);
    return c->rows.ItemAt(index).rnd;
}

int RowInt(PhraseController* c, int n, int tick)
{
    return rnd_context::TruncateToInt32(c->FindValue(n, tick, nullptr));
}
