/*
 * Builds and reads the parameter rows of a generator's controller. An initialiser gets the
 * controller without rows from DefinitionController and appends them with AddGeneratorRow. A row's
 * place in that sequence is the index RowInt and RowRandomCopy take later, so reordering the calls
 * changes what a work function reads.
 */
#include "GeneratorRows.h"

#include "PhraseController.h"
#include "PhraseDef.h"

int AddGeneratorRow(PhraseController* c, const generator_row_desc& desc)
{
    phrase_control row;
    row.key = desc.key != nullptr ? desc.key : "";
    row.label = desc.label != nullptr ? desc.label : "";
    row.tooltip = desc.tooltip != nullptr ? desc.tooltip : "";
    row.format = desc.format != nullptr ? desc.format : "";
    row.kind = desc.kind;
    row.min = desc.min;
    row.max = desc.max;
    row.value = desc.value;
    row.value2 = desc.value2;
    row.value3 = desc.value3;
    row.flags = desc.flags;
    // The envelope's own disabled mark follows the constant bit.
    if ((desc.flags & ROW_CONSTANT) != 0)
        row.envelope.SetFlags(MIDICCCurve::kConstant);
    row.low_text = desc.low_text != nullptr ? desc.low_text : "";
    row.high_text = desc.high_text != nullptr ? desc.high_text : "";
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
    // With 6 rows, n = -1 gives row 0 and n = 9 gives row 5.
    const int index = n < 0 ? 0 : (n >= c->rows.CountItems() ? c->rows.CountItems() - 1 : n);
    // Must precede the copy, or the copy would lack the seed the row keeps.
    SetControllerSeedValue(c, index);
    return c->rows.ItemAt(index).rnd;
}

int RowInt(PhraseController* c, int n, int tick)
{
    return rnd_context::TruncateToInt32(c->FindValue(n, tick, nullptr));
}
