/*
 * Holds the table of set-up functions for the built-in variations and turns it into database
 * entries and menu items. Registration runs each function on a new controller and hands the result
 * to the database. The menu builder reads back from the global variation_database, so it has
 * nothing to offer until that exists. The variation's name ties the steps together: it labels the
 * menu entry, travels in its message and decides which entry is marked.
 */
#include "VariationCatalogue.h"

#include "ChordNoteFilters.h"
#include "DynamicsVariations.h"
#include "ExpressionControllers.h"
#include "LengthVariations.h"
#include "MIDIEcho.h"
#include "MenuModel.h"
#include "NoteSelection.h"
#include "NoteTimingVariations.h"
#include "PMessage.h"
#include "PhraseController.h"
#include "PhraseForm.h"
#include "PitchVariations.h"
#include "QuantizeHumanize.h"
#include "TransferVariations.h"
#include "VariationDB.h"
#include "VelocityGenerator.h"

#include <cstring>
#include <new>

namespace
{

// Registration order. Stored songs and presets refer to variations by name
// only, so the order matters just for the database before it sorts.
constexpr variation_setup_function kCatalogue[] = {
    InitializeRemoveNote,
    InitializeNoteDoubler,
    InitializeNoteJoiner,
    InitializeNoteSwapper,
    InitializeNotePermuter,
    InitializeDouble,
    InitializeTriple,
    InitializeHMirror,
    InitializeVMirror,
    InitializeQuantize,
    InitializeHumanize,
    InitStrummingController,
    InitSwingController,
    InitStaccatoLegatoPortamentoController,
    InitTransposeController,
    InitExpressionController,
    InitLimitNoteRangeController,
    InitRestsController,
    InitAdjustNoteLengthsController,
    InitAdjustNoteLengthsControllerV2,
    InitSimplifyPhrase,
    InitAddIntervalChordController,
    InitExtractRhythmController,
    InitApplyRhythmController,
    InitRhythmMapperController,
    InitRhythmMapperFromTrackController,
    InitApplyMelodyController,
    InitApplyShapeController,
    InitAddIntervalController,
    InitSpreadOutChordNotesController,
    InitializeDelay,
    InitializeRotate,
    InitializeSlicer,
    InitializeRerhythmizer,
    InitVelocityGenerator,
    InitVelocitySetter,
    InitMIDIEcho,
    InitAudioVolumeController,
    InitializeRemoveShortNotes,
    InitMakeMonophonicController,
    InitVelocityRangeController,
    InitDrumAccentsController,
    InitIgnoreChordNotesVariation,
    InitExtractNotesVariation,
    InitializeInsertConnectingNotes,
    InitializeInsertLeadInNotes,
};
// Adding or removing an entry without changing the count stops the build. VariationSetupAt relies
// on this, as it checks its index against the count and not against the table.
static_assert(sizeof(kCatalogue) / sizeof(kCatalogue[0]) == kBuiltInVariationCount);

} // namespace

variation_setup_function VariationSetupAt(int index)
{
    if (index < 0 || index >= kBuiltInVariationCount)
        return nullptr;
    return kCatalogue[index];
}

void AddPhraseModificatorsToDB(VariationDB* db)
{
    if (db == nullptr)
        return;
    // Every entry is filled by its set-up function, the six simple ones
    // (Swap Chord Notes to Mirror Vertically) too, so a registered controller
    // and a freshly set-up one never drift apart.
    for (variation_setup_function setup : kCatalogue)
    {
        // The nothrow form gives null when memory runs out, so one failed allocation skips that
        // variation and the rest are still registered.
        auto* controller = new (std::nothrow) PhraseController();
        if (controller == nullptr)
            continue;
        setup(controller);
        db->AddVariation(controller);
    }
}

void BuildModificatorMenu(MenuModel* menu, const char* current, unsigned int code,
                          modificator_menu_hook hook)
{
    if (menu == nullptr)
        return;
    // Emptied before the database check, so a missing database leaves an empty menu and not the
    // old entries.
    menu->RemoveAllItems();
    if (variation_database == nullptr)
        return;
    TList<PhraseController*> variations;
    variation_database->FindVariations(&variations);

    PMessage message(code != 0 ? code : kModificatorMenuMessage);
    if (hook != nullptr)
        message.SetCallback(hook);
    for (int i = 0; i < variations.CountItems(); i++)
    {
        const PhraseController* c = variations.ItemAtFast(i);
        // User records carry no controller; they have nothing to offer.
        if (c == nullptr || (c->flags & PCF_NOT_IN_MENU) != 0)
            continue;
        const char* name = c->name.String();
        // One message serves the whole loop, so the name from the previous pass has to be replaced
        // before the next entry is made.
        message.ReplaceString("name", name);
        MenuEntry* entry =
            menu->AddItem(new MenuEntry(name, &message, 0, kModificatorMenuItemValue));
        // The comparison is exact, including case. The loop does not stop at a match, so entries
        // with equal names would all be marked.
        if (entry != nullptr && current != nullptr && std::strcmp(current, name) == 0)
            entry->SetMarked(true);
    }
}
