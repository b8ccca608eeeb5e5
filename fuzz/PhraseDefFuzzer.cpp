// Phrase definition records ('PDef' versions 1 and 2) as phrase instances,
// controllers and the phrase database carry them. The generators built so
// far are registered once, as the start-up registers them, so generated
// definitions read too. An accepted record is written anew; that must read
// back and write the same bytes again.
#include "FuzzSupport.h"
#include "ModernRandomRhythm.h"
#include "PhraseController.h"
#include "PhraseDB.h"
#include "PhraseDef.h"
#include "ProbabilisticRhythm.h"
#include "RhythmGeneratorList.h"
#include "SmallGenerators.h"
#include "SubdivisionRhythm.h"

#include <memory>

namespace
{

void RegisterGenerators()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    if (phrase_database == nullptr)
        phrase_database = new PhraseDB("", "Phrases.taPHRS");
    for (auto init : {InitializeRest, InitializeRandomNoteGenerator})
    {
        auto* def = new PhraseDef();
        init(def);
        def->name = def->controller->name;
        def->flags = kPDefGenerated;
        phrase_database->AddPhrase(true, def, PhraseDef::kGeneratorGroup, false);
    }
    CreateRhythmGeneratorList();
    for (auto init : {InitializeSubdivisionGenerator, InitializeProbabilisticRhythmGenerator,
                      InitializeModernRandomRhythmGenerator})
    {
        auto* def = new PhraseDef();
        init(def);
        def->name = def->controller->name;
        def->flags = kPDefGenerated | kPDefRhythmGenerator;
        rhythm_generator_list->AddItem(def, -1);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    RegisterGenerators();
    PBuffer input(data, static_cast<int>(size));
    PhraseDef def;
    if (def.UnflattenBinary(&input) != 0)
        return 0;
    PBuffer written;
    if (def.FlattenBinary(&written) != 0)
        return 0; // a controller holding parts that have no record yet
    const fuzz::Bytes bytes = fuzz::WrittenBytes(written);
    PBuffer reread(bytes.data(), static_cast<int>(bytes.size()));
    PhraseDef again;
    fuzz::Require(again.UnflattenBinary(&reread) == 0,
                  "a phrase definition written anew does not read");
    fuzz::Require(reread.Cursor() == static_cast<int>(bytes.size()),
                  "the reader stops elsewhere than the writer");
    PBuffer rewritten;
    fuzz::Require(again.FlattenBinary(&rewritten) == 0,
                  "a phrase definition read back cannot be written");
    fuzz::Require(fuzz::WrittenBytes(rewritten) == bytes, "a phrase definition reads back changed");
    return 0;
}
