#pragma once
// The preset menu panel of a GenericPresetDB (GenericPresetDB::BuildPresetMenu):
// a title, one row per preset with a remove button and the name as a link,
// and a name field with a "Save as" button. Built on the window's thread.
#include "GenericPresetDB.h"

class UIElement;

// Makes GenericPresetDB::BuildPresetMenu build this panel.
void InstallPresetMenuPanel();
UIElement* BuildPresetMenuPanel(GenericPresetDB* db, const PString& category,
                                const PString& title, GenericPresetDB::SelectCallback onSelect,
                                GenericPresetDB::SaveCallback onSave);
// Presets listed straight in the panel; more go into a scrolling list.
inline constexpr int kPresetPanelMaxDirectRows = 10;
