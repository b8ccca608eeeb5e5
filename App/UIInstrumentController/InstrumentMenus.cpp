#include "InstrumentMenus.h"

#include "Instrument.h"
#include "InstrumentDB.h"
#include "PMessage.h"
#include "PString.h"
#include "Record2.h"
#include "UIPopUp.h"

#include <cstdio>
#include <cstring>

namespace
{
constexpr uint32_t kItemExtraValue = 4;

const char* KindLabel(InstrumentKind kind)
{
    return kind == kInstrumentMIDI ? "MIDI" : kind == kInstrumentVSTi ? "VSTi" : "SF2";
}

int FillPresets(UIPopUp* popup, const char* group, const char* selected, const char* presetItem,
                bool subMenus)
{
    if (popup == nullptr)
        return 0;
    PMessage message(kInstrumentAddPreset);
    if (presetItem != nullptr)
    {
        popup->AddItem(new UIMenuItem(presetItem, &message, 0, kItemExtraValue));
        popup->AddSeparatorItem();
    }
    InstrumentDB* db = instrument_database;
    bool marked = false;
    int added = 0;
    UIPopUp* open = nullptr;
    PString openGroup;
    message.what = kInstrumentPresetChosen;
    for (int n = 0; db != nullptr && group != nullptr; ++n)
    {
        Record2* record = nullptr;
        Instrument* instrument = db->FindInstrumentInGroup(group, n, &record);
        if (instrument == nullptr)
            break;
        message.SetString("preset", instrument->name.String());
        auto* item = new UIMenuItem(instrument->name.String(), &message, 0, kItemExtraValue);
        if (!marked && selected != nullptr && instrument->name == selected)
        {
            item->SetMarked(true);
            marked = true;
        }
        const char* recordGroup = record != nullptr ? db->RecordPhysicalOrVirtualGroup(record) : nullptr;
        if (!subMenus || recordGroup == nullptr || recordGroup[0] == 0)
        {
            popup->AddItem(item);
        }
        else
        {
            // A group that differs from the previous grouped preset's opens a
            // new submenu, even when that title came before.
            if (open == nullptr || openGroup != recordGroup)
            {
                open = new UIPopUp();
                popup->AddSubMenu(recordGroup, open);
                openGroup = recordGroup;
            }
            open->AddItem(item);
        }
        ++added;
    }
    if (added == 0)
        popup->AddItem(new UIMenuItem("<no instruments found>", static_cast<const PMessage*>(nullptr), 0,
                                      kItemExtraValue));
    return 0;
}
} // namespace

int BuildInstrumentGroupMenu(UIPopUp* popup, bool)
{
    InstrumentDB* db = instrument_database;
    if (db == nullptr)
        return 0;
    const int groups = db->CountTopLevelGroups();
    PMessage message(kInstrumentGroupChosen);
    for (int i = 0; i < groups && popup != nullptr; ++i)
    {
        const PString group = db->TopLevelGroupName(i);
        Instrument* first = db->FindInstrumentInGroup(group.String(), static_cast<const char*>(nullptr));
        if (first == nullptr)
            continue;
        const PString label = PString(KindLabel(first->kind)) + ": " + group.String();
        message.SetString("group", group.String());
        popup->AddItem(new UIMenuItem(label.String(), &message, 0, kItemExtraValue));
    }
    return groups;
}

int BuildInstrumentGroupMenuSmart(MenuUsage*, UIPopUp* popup, bool unused)
{
    return BuildInstrumentGroupMenu(popup, unused);
}

int BuildInstrumentMenu(UIPopUp* popup, const char* group, const char* selected, bool addPresetItem,
                        bool subMenus)
{
    return FillPresets(popup, group, selected,
                       addPresetItem ? "Add Current VSTi State As New Preset" : nullptr, subMenus);
}

int BuildInstrumentMenuSmart(MenuUsage*, UIPopUp* popup, const char* group, const char* selected,
                             bool addPresetItem, bool subMenus)
{
    return FillPresets(popup, group, selected,
                       addPresetItem ? "Add current plug-in state as new preset" : nullptr, subMenus);
}
