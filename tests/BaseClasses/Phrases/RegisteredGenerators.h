#pragma once
// The built-in generators, registered for one test as the start-up registers
// them: a phrase database is created when none exists (its constructor runs
// the generator registry, which also fills the process-wide rhythm generator
// list the first time) and deleted again with the object. Tests may add
// stand-ins of their own: phrase generators replace the database's record of
// that name, rhythm generators are found before the registered one of
// their name and leave the list with the object.
#include "PhraseController.h"
#include "PhraseDB.h"
#include "PhraseDef.h"
#include "RhythmGeneratorList.h"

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
    }

    ~RegisteredGenerators()
    {
        for (const auto& def : m_rhythm)
            rhythm_generator_list->RemoveItem(def.get());
        if (m_db)
            phrase_database = nullptr;
    }

    RegisteredGenerators(const RegisteredGenerators&) = delete;
    RegisteredGenerators& operator=(const RegisteredGenerators&) = delete;

    // A stand-in rhythm generator named after its controller, kept until the
    // object goes.
    void AddRhythmGenerator(std::unique_ptr<PhraseDef> def)
    {
        def->name = def->controller->name;
        def->flags = kPDefGenerated | kPDefRhythmGenerator;
        rhythm_generator_list->AddItem(def.get(), 0);
        m_rhythm.push_back(std::move(def));
    }

private:
    std::unique_ptr<PhraseDB> m_db;
    std::vector<std::unique_ptr<PhraseDef>> m_rhythm;
};

} // namespace cantivo_test
