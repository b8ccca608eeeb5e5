/*
 * Builds the fixtures and the table of cases for a test that opens one menu after another.
 * Databases writes short text files, hands their folders to the engine's databases and redirects
 * three process-wide pointers until it is destroyed. Cases turns it into a list in which each
 * entry can fill a model, name the label path to choose and, where the choice changes something,
 * check the result. The entries refer to the Databases object instead of copying it, so it must
 * outlive them, and what one choice changes there is still changed when later entries run.
 */
#pragma once
// The engine's menus, each with what the test chooses in it: small real
// databases in a temporary folder (drum maps, articulations, voicings,
// chords, scales), the process-wide phrase, rhythm-generator and variation
// databases swapped in for the test's life.
#include "ArticulationDB.h"
#include "ChordDB.h"
#include "ChordProgressionRuleDB.h"
#include "ChordVoicingDB.h"
#include "DrumMap.h"
#include "GeneratorMenus.h"
#include "InstrumentManager.h"
#include "MenuModel.h"
#include "PMessage.h"
#include "PhraseController.h"
#include "PhraseDB.h"
#include "PhraseDef.h"
#include "RhythmGeneratorList.h"
#include "ScaleDB.h"
#include "SuperRhythm.h"
#include "TList.h"
#include "TestSupport.h"
#include "VariationCatalogue.h"
#include "VariationDB.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace enginemenus
{

// Codes handed to the menu builders and expected back as `what` of the chosen entry's message.
// They differ from each other, so a message from the wrong builder is noticed.
inline constexpr uint32_t kArticulationCode = 0x41727469; // 'Arti'
inline constexpr uint32_t kRuleCode = 0x52554C45;         // 'RULE'
inline constexpr uint32_t kChordCode = 0x63687264;        // 'chrd'
inline constexpr uint32_t kScaleCode = 0x7363616C;        // 'scal'

// Binary mode keeps the "\r\n" of the texts as written on every platform. The stream closes on
// return, so the file is complete before a database is given its folder.
inline void WriteText(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// The articulation menus are asked for by the hash of a set or group name, not by the name itself.
inline unsigned int Hash(const char* text)
{
    return static_cast<unsigned int>(hash_string(text));
}

// Everything the cases work on, in one owner. The constructor fills the folders first, then
// creates the databases, then swaps the process-wide pointers.
struct Databases
{
    Databases()
    {
        // Note 38 is the one the drum cases check: hidden by "Hide All", and picked through
        // "Snare".
        WriteText(dir / "Studio.taDRUM", "name=Kick; show=1; note=36; \r\n"
                                         "name=Snare; show=1; note=38; \r\n");
        // One set with two groups: Legato holds Long and Soft, Staccato holds Short. The three
        // rows select by note name, by number and by controller.
        WriteText(dir / "Strings.taCTRL", "controllerset=Strings; \r\n"
                                          "group=Legato; articulation=Long; keyswitch=C1; \r\n"
                                          "group=Legato; articulation=Soft; keyswitch=24; \r\n"
                                          "group=Staccato; articulation=Short; ctrl=32; \r\n");
        WriteText(dir / "Menu.taVOIC", "name=\"Open\"; inv=\"1;0;0\"; \r\n"
                                       "name=\"Drop\"; inv=\"0;1;0\"; \r\n");
        // Only Minor has a group2, so it is reached as "Jazz/Minor"; Dorian below is reached as
        // "Modes/Dorian" in the same way.
        WriteText(dir / "Menu.taCHRD",
                  "#Chord Database\r\n"
                  "name=\"Major\"; shortname=\"M\"; notes=0,4,7; \r\n"
                  "name=\"Minor\"; shortname=\"m\"; notes=0,3,7; group2=\"Jazz\"; \r\n");
        WriteText(dir / "Menu.taSCAL",
                  "#Scale Database\r\n"
                  "name=\"Ionian\"; notes=0,2,4,5,7,9,11; \r\n"
                  "name=\"Dorian\"; notes=0,2,3,5,7,9,10; group2=\"Modes\"; \r\n");
        drums = std::make_unique<DrumMapDB>(dir.Path().c_str());
        articulations = std::make_unique<ArticulationDB>(dir.Path().c_str());
        voicings = std::make_unique<ChordVoicingDB>(dir.Path().c_str());
        chords = std::make_unique<ChordDB>(dir.Path().c_str());
        scales = std::make_unique<ScaleDB>(dir.Path().c_str());
        // Rules and variations get folders of their own in which nothing is written, apart from
        // the files above.
        rules = std::make_unique<ChordProgressionRuleDB>(rulesDir.Path().c_str());
        variations = std::make_unique<VariationDB>(variationsDir.Path().c_str());
        phrases = std::make_unique<PhraseDB>("", "Phrases.taPHRS");
        for (const char* name : {"Euclidean Rhythm", "Smooth Rhythm", "Generic Rhythm"})
        {
            auto def = std::make_unique<PhraseDef>();
            def->name = name;
            // The list takes the plain pointer before the move below empties `def`. The move hands
            // over ownership but leaves the object at its address.
            rhythmList.AddItem(def.get(), -1);
            rhythmDefs.push_back(std::move(def));
        }
        effects.AddAvailableInstrument(kInstrumentVSTi, false, "/fx/Echo.vst", "Echo", "", "", "");
        effects.AddAvailableInstrument(kInstrumentVST3, false, "/fx/A.vst3", "A", "", "", "");
        // Swapped last: if an earlier step throws, the destructor does not run, and the
        // process-wide pointers must not be left on destroyed members.
        savedPhrases = phrase_database;
        savedRhythms = rhythm_generator_list;
        savedVariations = variation_database;
        phrase_database = phrases.get();
        rhythm_generator_list = &rhythmList;
        variation_database = variations.get();
    }
    // The body runs before the members are destroyed, so the process-wide pointers are back on
    // their old values while the databases still exist.
    ~Databases()
    {
        phrase_database = savedPhrases;
        rhythm_generator_list = savedRhythms;
        variation_database = savedVariations;
    }
    Databases(const Databases&) = delete;
    Databases& operator=(const Databases&) = delete;

    drummap* Studio() const { return drums->GetDrumMap(PString("Studio")); }

    // The folders are declared before the databases and therefore destroyed after them.
    cantivo_test::TempDir dir;
    cantivo_test::TempDir rulesDir;
    cantivo_test::TempDir variationsDir;
    std::unique_ptr<DrumMapDB> drums;
    std::unique_ptr<ArticulationDB> articulations;
    std::unique_ptr<ChordVoicingDB> voicings;
    std::unique_ptr<ChordDB> chords;
    std::unique_ptr<ScaleDB> scales;
    std::unique_ptr<ChordProgressionRuleDB> rules;
    std::unique_ptr<VariationDB> variations;
    std::unique_ptr<PhraseDB> phrases;
    TList<PhraseDef*> rhythmList;
    // Owns the definitions that rhythmList points to.
    std::vector<std::unique_ptr<PhraseDef>> rhythmDefs;
    InstrumentManager effects;
    // The percussion row whose note the generator drum menu changes.
    PercussionTrackInfo row;
    PhraseDB* savedPhrases = nullptr;
    TList<PhraseDef*>* savedRhythms = nullptr;
    VariationDB* savedVariations = nullptr;
};

// One menu and the choice made in it. The constructor's defaults let an entry stop after `path`
// when its item carries data and needs no check.
struct Case
{
    Case(const char* name_, std::function<void(MenuModel*)> fill_,
         std::function<std::string(const MenuModel&)> path_, uint32_t what_ = 0, bool acts_ = false,
         std::function<void()> check_ = {})
        : name(name_), fill(std::move(fill_)), path(std::move(path_)), what(what_), acts(acts_),
          check(std::move(check_))
    {
    }
    // Not copied, so it has to be a string literal or otherwise outlive the case.
    const char* name;
    std::function<void(MenuModel*)> fill;
    // The label path chosen ("Obsolete/Generic Rhythm"); a top-level label
    // may hold '/' when it is the whole path.
    std::function<std::string(const MenuModel&)> path;
    // The code of the chosen entry's message; 0: it carries data instead.
    uint32_t what = 0;
    // The entry acts itself (Go2 answers null, its action hands it on).
    bool acts = false;
    // What the choice changed, when it changes anything.
    std::function<void()> check;
};

// For paths known in advance; the model is ignored. The lambda keeps the pointer and not the text,
// so pass literals.
inline std::function<std::string(const MenuModel&)> Fixed(const char* path)
{
    return [path](const MenuModel&) { return std::string(path); };
}

// The first entry that can be chosen.
inline std::string FirstPlain(const MenuModel& menu)
{
    // Separators, submenus and disabled entries are passed over; if nothing else is there, the
    // path is empty.
    for (int i = 0; i < menu.CountItems(); i++)
    {
        const MenuEntry* entry = menu.ItemAt(i);
        const std::string label = entry->Label().String();
        if (!entry->IsSeparator() && entry->SubMenu() == nullptr && entry->IsEnabled())
            return label;
    }
    return std::string();
}

// Nothing is filled here: each lambda runs when the test reaches its case, in this order. Those
// that capture `d` use its state at that moment.
inline std::vector<Case> Cases(Databases& d)
{
    std::vector<Case> cases;
    cases.push_back({"generator menu",
                     [](MenuModel* m) { BuildGeneratorMenu(m, nullptr, nullptr, nullptr); },
                     FirstPlain, kGeneratorMenuMessage});
    cases.push_back({"rhythm generator menu",
                     [](MenuModel* m)
                     {
                         BuildRhythmGeneratorMenu(nullptr, m, "Smooth Rhythm", nullptr, nullptr,
                                                  nullptr, nullptr, nullptr);
                     },
                     Fixed("Obsolete/Generic Rhythm"), kRhythmGeneratorMenuMessage});
    // The label is read from the filled model, so the menu needs at least two entries. With `what`
    // left at 0 the entry must carry data instead of a message.
    cases.push_back(
        {"rhythm preset menu", [](MenuModel* m) { SuperRhythm::PrepareRhythmPresetMenu(m); },
         [](const MenuModel& m) { return std::string(m.ItemAt(1)->Label().String()); }});
    cases.push_back({"modificator menu",
                     [](MenuModel* m) { BuildModificatorMenu(m, "Quantize", 0, nullptr); },
                     FirstPlain, kModificatorMenuMessage});
    cases.push_back({"rule-set menu",
                     [&d](MenuModel* m)
                     {
                         PMessage message(kRuleCode);
                         d.rules->PrepareMenu(m, message, PString(""), true);
                     },
                     FirstPlain, kRuleCode});
    cases.push_back({"drum map menu",
                     [&d](MenuModel* m) { d.drums->PrepareDrumMapMenu(m, 0, nullptr); },
                     Fixed("Studio")});
    // After the choice, note 38 must have no shown index, given as -1. The map stays changed for
    // the next case, which uses it too.
    cases.push_back({"drum preset menu",
                     [&d](MenuModel* m) { DrumMapDB::PrepareDrumPresetMenu(m, d.Studio(), true); },
                     Fixed("Hide All"), 0, true,
                     [&d] { EXPECT_EQ(d.Studio()->NoteToShownIndex(38), -1); }});
    cases.push_back({"percussion generator drum menu",
                     [&d](MenuModel* m)
                     {
                         // Starts from a note that is neither 36 nor 38, so finding 38 afterwards
                         // proves that the choice wrote it.
                         d.row.note = 60;
                         DrumMapDB::PrepareDrumPresetMenuForPercussionGenerator(
                             m, d.Studio(), &d.row, false, false);
                     },
                     Fixed("Snare"), 0, true, [&d] { EXPECT_EQ(d.row.note, 38); }});
    cases.push_back({"controller set menu",
                     [&d](MenuModel* m)
                     { d.articulations->PrepareControllerSetMenu(m, kArticulationCode, 0); },
                     Fixed("Strings"), kArticulationCode});
    cases.push_back(
        {"articulation set menu",
         [&d](MenuModel* m)
         { d.articulations->PrepareArticulationSetMenu(Hash("Strings"), m, kArticulationCode, 0); },
         Fixed("Staccato"), kArticulationCode});
    // Both levels are given as hashes: the set Strings, then its group Legato, whose entries are
    // Long and Soft.
    cases.push_back({"articulation menu",
                     [&d](MenuModel* m)
                     {
                         d.articulations->PrepareArticulationMenu(Hash("Strings"), Hash("Legato"),
                                                                  m, kArticulationCode, 0);
                     },
                     Fixed("Soft"), kArticulationCode});
    cases.push_back(
        {"effects menu", [&d](MenuModel* m) { d.effects.BuildFXMenu(m, false); }, Fixed("Echo")});
    // "Open" is passed in and the other voicing is chosen, so the result cannot simply be the name
    // given.
    cases.push_back({"voicing menu",
                     [&d](MenuModel* m) { d.voicings->PrepareChordVoicingMenu(m, 3, "Open"); },
                     Fixed("Drop")});
    cases.push_back({"chord menu",
                     [&d](MenuModel* m)
                     { d.chords->PrepareMenuItems(m, kChordCode, "Major", 1, nullptr); },
                     Fixed("Jazz/Minor"), kChordCode});
    // Unlike the chord menu, which is given "Major", this one gets null in place of a name.
    cases.push_back({"scale menu",
                     [&d](MenuModel* m)
                     { d.scales->PrepareMenuItems(m, kScaleCode, nullptr, 1, nullptr); },
                     Fixed("Modes/Dorian"), kScaleCode});
    return cases;
}

} // namespace enginemenus
