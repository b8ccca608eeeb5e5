#pragma once
// UIInstrumentController: chooses the instrument of one slot. A group menu
// (General MIDI, a SoundFont, a plug-in), a preset menu, "Edit" and "Save"
// for hosted plug-ins; instruments dropped as 'DRin' messages replace the
// slot. Every change reaches the owner by the callback or, without one, by
// the message code given at construction, posted to the window.
//
// Threads: the window's thread; the database's subscriber call comes on the
// thread that changes the database (the interface thread).
#include "UIBackground.h"

#include "PString.h"

#include <cstdint>
#include <functional>

class Database2;
class Instrument;
class PMessage;
class UIButton;
class UIMenuField;
class UIMenuItem;
class UIString;
class UIWindowBase;

using instrument_id = uint32_t;

inline constexpr uint32_t kInstrumentDrop = 0x4452696E; // 'DRin', pointer "instrument"
inline constexpr uint32_t kInstrumentEdit = 0x56535469; // 'VSTi'
inline constexpr uint32_t kInstrumentVstC = 0x56737443; // 'VstC'
inline constexpr uint32_t kInstrumentVstP = 0x56737450; // 'VstP'
inline constexpr uint32_t kInstrumentMenuDrop = 0x5452496E; // 'TRIn' as the owner's code

class UIInstrumentController : public UIBackground
{
public:
    // options: 0x4 offers the preset item, 0x8 no "Save", 0x10 one row
    // (with 0x8); 0x1 is always added. message: its code is posted after
    // changes (null: none).
    UIInstrumentController(PRect frame, const char* name, const char* label, int options, uint64_t ownerId,
                           PMessage* message);
    ~UIInstrumentController() override;
    UIInstrumentController(const UIInstrumentController&) = delete;
    UIInstrumentController& operator=(const UIInstrumentController&) = delete;

    void MouseMoved(PPoint point, UITransitMode transit, PMessage* message) override;
    void CalculatePreferredSize() override;
    void AttachedToWindow() override;
    void DetachedFromWindow() override;
    virtual void SetEnabled(bool enabled);
    // Registers the window handler for 'VSTi', 'VstC' and 'VstP' (option
    // 0x1) on the control's window, else its parent's; once per window.
    virtual void AttachedToParent();
    // The window the handler is registered on, or null.
    UIWindowBase* HandlerWindow() const { return handlerWindow; }
    // Handles nothing: the codes reach the window's other handlers.
    static bool instrument_controller_generic_message_handler(void* cookie, PMessage* message);

    void SetLabel(const char* label) { labelText = label; }
    const char* LabelText() const { return labelText.String(); }
    Instrument* GetInstrument() const { return instrument; }
    bool IsExternal() const { return external; }
    int Options() const { return options; }
    void SetDivider(float divider);
    void RebuildMenus();
    void RecalculateElements(PRect) {}
    void AssignExternalInstrument(Instrument* slot, uint64_t owner);
    void SetInternalInstrument(Instrument* source);
    void ReplaceInstrumentWith(Instrument* source);
    void ReplaceInstrumentWithNewOrExistingInstanceV5(bool newInstance, const char* file, instrument_id id);
    void UpdateUI();

    UIMenuField* GroupMenu() const { return groupMenu; }
    UIMenuField* PresetMenu() const { return presetMenu; }
    UIButton* EditButton() const { return editButton; }
    UIButton* SaveButton() const { return saveButton; }
    UIString* LabelElement() const { return labelElement; }
    UIString* PresetCaption() const { return presetCaption; }
    float CaptionWidth() const { return captionWidth; }
    uint32_t HatchColour() const { return hatchColour; }

    std::function<void(UIInstrumentController*)> changed;

    friend void group_selected_hook_function(UIMenuField* field, UIMenuItem* item);
    friend void preset_selected_hook_function(UIMenuField* field, UIMenuItem* item);
    friend void instrument_changed_callback(Database2* db, void* user, int kind);

private:
    void Changed(int oldKind, bool withOldKind);
    void Alert(const char* headline, const PString& error);
    void EnableMenus(bool enabled, bool buttons);
    void RemoveHandler();

    PString labelText;
    int options;
    Instrument* instrument = nullptr;
    uint64_t ownerId;
    bool external = false;
    UIString* labelElement = nullptr;
    UIString* presetCaption = nullptr;
    UIMenuField* groupMenu = nullptr;
    UIMenuField* presetMenu = nullptr;
    UIButton* editButton = nullptr;
    UIButton* saveButton = nullptr;
    bool editHidden = false;
    bool saveHidden = false;
    uint32_t messageCode = 0;
    float captionWidth = 0;
    UIWindowBase* handlerWindow = nullptr;
};

void group_selected_hook_function(UIMenuField* field, UIMenuItem* item);
void preset_selected_hook_function(UIMenuField* field, UIMenuItem* item);
void instrument_changed_callback(Database2* db, void* user, int kind);
// Makes message a 'DRin' drag of instrument, with the token that the
// controllers' drop handler asks for.
void AddInstrumentToDrag(PMessage* message, Instrument* instrument);
