#pragma once
// The generators built so far, registered for one test as the start-up
// registers them: phrase generators as built-in records of the phrase
// database's "Generators" group (the 'PDef' reader finds them there), rhythm
// generators in the process-wide rhythm generator list. A phrase database is
// created when none exists and deleted again with the object; the rhythm
// generators it added leave the list.
#include "ModernRandomRhythm.h"
#include "PhraseController.h"
#include "PhraseDB.h"
#include "PhraseDef.h"
#include "ProbabilisticRhythm.h"
#include "RhythmGeneratorList.h"
#include "SmallGenerators.h"
#include "SubdivisionRhythm.h"

#include <memory>
#include <vector>

namespace cantivo_test
{

class RegisteredGenerators
{
public:
    RegisteredGenerators()
    {
        if (phrase_database == nullptr)
        {
            m_db = std::make_unique<PhraseDB>("", "Phrases.taPHRS");
            phrase_database = m_db.get();
        }
        AddGenerator(InitializeRest);
        AddGenerator(InitializeRandomNoteGenerator);
        m_hadList = rhythm_generator_list != nullptr;
        CreateRhythmGeneratorList();
        m_firstRhythm = rhythm_generator_list->CountItems();
        AddRhythmGenerator(InitializeSubdivisionGenerator);
        AddRhythmGenerator(InitializeProbabilisticRhythmGenerator);
        AddRhythmGenerator(InitializeModernRandomRhythmGenerator);
    }

    ~RegisteredGenerators()
    {
        while (rhythm_generator_list->CountItems() > m_firstRhythm)
            rhythm_generator_list->RemoveItem(rhythm_generator_list->CountItems() - 1);
        if (!m_hadList)
        {
            delete rhythm_generator_list;
            rhythm_generator_list = nullptr;
        }
        if (m_db)
            phrase_database = nullptr;
    }

    RegisteredGenerators(const RegisteredGenerators&) = delete;
    RegisteredGenerators& operator=(const RegisteredGenerators&) = delete;

    // A generator definition of the given controller, owned by the database.
    static void AddGenerator(void (*init)(PhraseDef*), uint32_t extraFlags = 0)
    {
        auto* def = new PhraseDef();
        init(def);
        def->name = def->controller->name;
        def->flags = kPDefGenerated | extraFlags;
        phrase_database->AddPhrase(true, def, PhraseDef::kGeneratorGroup, false);
    }

    // A rhythm generator of the list, kept until the object goes.
    void AddRhythmGenerator(void (*init)(PhraseDef*))
    {
        auto def = std::make_unique<PhraseDef>();
        init(def.get());
        AddRhythmGenerator(std::move(def));
    }
    void AddRhythmGenerator(std::unique_ptr<PhraseDef> def)
    {
        def->name = def->controller->name;
        def->flags = kPDefGenerated | kPDefRhythmGenerator;
        rhythm_generator_list->AddItem(def.get(), -1);
        m_rhythm.push_back(std::move(def));
    }

private:
    std::unique_ptr<PhraseDB> m_db;
    bool m_hadList = false;
    int m_firstRhythm = 0;
    std::vector<std::unique_ptr<PhraseDef>> m_rhythm;
};

} // namespace cantivo_test
