/*
 * Holds one global list and searches it in order, ignoring case. The other two lookups go through
 * the first one, so a null name, a missing list and duplicate names are treated alike: of two
 * equal names the earlier entry wins.
 */
#include "RhythmGeneratorList.h"

#include "PhraseController.h"
#include "PhraseDef.h"

#include <strings.h>

TList<PhraseDef*>* rhythm_generator_list = nullptr;

TList<PhraseDef*>* CreateRhythmGeneratorList()
{
    if (rhythm_generator_list == nullptr)
        rhythm_generator_list = new TList<PhraseDef*>();
    return rhythm_generator_list;
}

PhraseDef* FindRhythmGeneratorDef(const char* name)
{
    if (rhythm_generator_list == nullptr || name == nullptr)
        return nullptr;
    for (int i = 0; i < rhythm_generator_list->CountItems(); i++)
    {
        PhraseDef* def = rhythm_generator_list->ItemAt(i);
        // Null entries are stepped over, not taken as the end.
        if (def != nullptr && strcasecmp(def->name.String(), name) == 0)
            return def;
    }
    return nullptr;
}

bool FindRhythmGeneratorDef(const char* name, PhraseDef* out)
{
    PhraseDef* def = FindRhythmGeneratorDef(name);
    if (def == nullptr)
        return false;
    if (out != nullptr)
        *out = *def;
    return true;
}

PhraseController* FindRhythmGenerator(const char* name)
{
    PhraseDef* def = FindRhythmGeneratorDef(name);
    return def != nullptr ? def->controller : nullptr;
}
