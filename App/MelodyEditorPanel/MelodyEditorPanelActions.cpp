// Wires the Melody Editor panel's controls to the context's operations
// (MelodyEditorPanelActionsSteps.cpp). Every control pointer may be null: the
// panel builds what its layout holds.
#include "MelodyEditorContext.h"
#include "MelodyEditorPanel.h"

#include "CantivoEditor.h"
#include "DataItem.h"
#include "Instrument.h"
#include "PMessage.h"
#include "PhraseEditorElement2.h"
#include "BitmapsSVG.h"
#include "UIButton.h"
#include "UIChordsHeader.h"
#include "UIColorManager.h"
#include "UIPopUp.h"
#include "UIScaleController2.h"
#include "UISignatureController.h"
#include "UIStandardPanels.h"
#include "UITempoController2.h"
#include "UITimeline.h"
#include "UITimelineView.h"
#include "UIUniversalController2T.h"
#include "UIValueSelector.h"
#include "UIWindowBase.h"

namespace
{

// Gives the panel's controls lambdas that turn a press, a changed value or a drop into a call on
// the context. A button with an options layer first tests for a right press, and only another kind
// of press reaches its action. Value controls hand over their current value, while the phrase
// editor and the timeline ruler report edits, region changes and the loop range. The lambdas keep
// plain pointers to the context, and two of them to the panel, so both objects must outlive any
// callback that can still run.
constexpr int kRightButton = 2;
constexpr uint32_t kDropMessage = 0x5F445250; // '_DRP'
constexpr uint32_t kDragIcon = 0x666C6D75;    // 'flmu'
constexpr uint32_t kSelectionActiveToken = 0xF10000;
constexpr int kDragIconSize = 32;

// A layer without title or buttons anchored at a rectangle of the window.
layer_id OpenLayer(UIWindowBase* window, PRect anchor, int side, UIElement* content,
                   const char* title)
{
    // Without a window nothing can take the content over, so it is deleted here instead of
    // leaking. The 0 tells the caller that no layer opened, which the presets button relies on to
    // reset itself.
    if (window == nullptr)
    {
        delete content;
        return 0;
    }
    return window->OpenStandardModalLayer(anchor, static_cast<UISide>(side), content, title,
                                          UIWindowBase::MODAL_BUTTON_NONE, 0, nullptr, true, false,
                                          false, false);
}

// A right press opens the button's options layer below it and is all the
// press does; true when it was one.
bool OpenedOptions(UIButton* button, const char* title, const std::function<UIElement*()>& build)
{
    // The test is for equality, so only the value 2 counts as a right press. The builder runs
    // after it, which means an ordinary press never creates an options element.
    if (button->LastButtons() != kRightButton)
        return false;
    // The layer id is dropped on purpose of the result: even if no layer opened, the press counts
    // as used and the caller must not go on to its normal action.
    OpenLayer(button->Window(), button->Frame(), 1, build(), title);
    return true;
}

// The value of a selector: its bound data item, else its variable, else its own.
float SelectorValue(UIValueSelector<float>* selector)
{
    // With no data item, a bound variable holding 0.8 and an own value of 0.5, the result is 0.8.
    // The own value counts only when neither source is bound.
    if (selector->data_item != nullptr)
        return selector->StartValue();
    if (selector->variable != nullptr)
        return *selector->variable;
    return selector->value;
}

// The drag image, made at the first drag and kept for the process.
PBufferWindow* DragImage()
{
    // One image serves every panel in the process. Its colour is read when it is made, so a later
    // change of colours does not reach it. A null result is not kept as final: the next drag tries
    // again.
    static PBufferWindow* image = nullptr;
    if (image == nullptr)
    {
        UIColorManager* colours = ui_color_manager.load();
        const unsigned colour = colours != nullptr ? colours->GetRGBColor(kSelectionActiveToken)
                                                   : 0xFFFFFFFFu;
        image = GetCachedSVGImage(kDragIcon, colour, kDragIconSize, kDragIconSize);
    }
    return image;
}

} // namespace

void MelodyEditorContext::InstallPanelActions(MelodyEditorPanel& panel)
{
    MelodyEditorContext* context = this;
    // The callbacks that need another control look it up through the panel when they run, so a
    // pointer cleared by ForgetControls() is seen as null instead of being used after its element
    // is gone.
    MelodyEditorPanel* owner = &panel;

    if (UIButton* button = panel.previewButton)
        button->SetPressCallback(
            [context](UIButton* pressed)
            {
                if (!OpenedOptions(pressed, "Playback Options",
                                   [context] { return context->PreparePlaybackOptionsMenu(); }))
                    context->StartPlayback();
            });
    if (UIButton* button = panel.loopButton)
        button->SetPressCallback([context](UIButton* pressed)
                                 { context->loopFlag = pressed->State(); });
    if (UIButton* button = panel.generateButton)
        button->SetPressCallback(
            [context](UIButton* pressed)
            {
                // A right press must end here, or opening the options would also replace the
                // melody.
                if (OpenedOptions(pressed, "Generation Options",
                                  [context] { return context->PrepareGenerationOptionsMenu(); }))
                    return;
                context->GenerateNewMelody();
                // The button acts once per press, so its state goes back to 0 as soon as the call
                // returns.
                pressed->SetState(0);
            });
    if (UIButton* button = panel.mutateButton)
        button->SetPressCallback(
            [context](UIButton* pressed)
            {
                if (OpenedOptions(pressed, "Mutation Options",
                                  [context] { return context->PrepareMutationOptionsMenu(); }))
                    return;
                context->MutateExistingMelody();
                pressed->SetState(0);
            });

    if (UIScaleController2* selector = panel.scaleSelector)
        selector->on_scale_changed = [context](UIScaleController2* changed)
        { context->ScaleSelected(*changed->GetScale()); };
    if (UIButton* button = panel.moreScalesButton)
        button->SetPressCallback(
            [context](UIButton* pressed)
            {
                UIWindowBase* window = pressed->Window();
                // The builder returns a plain pointer that this handler has to own. The shared
                // pointer is also captured by the callback below, because the handler returns
                // while the menu is still open and would otherwise destroy it.
                std::shared_ptr<UIPopUp> menu(context->BuildAlternativeScalesMenu());
                const PRect frame = pressed->Frame();
                menu->Go2Async(PPoint(frame.left, frame.bottom), window, pressed,
                               [context, menu](UIMenuItem* item)
                               {
                                   // A null item means nothing was picked. The enabled test also
                                   // keeps out the placeholder entry for an empty list, which
                                   // carries no index. For other entries the data is the index
                                   // into possibleScales.
                                   if (item != nullptr && item->IsEnabled())
                                       context->ChooseAlternativeScale(item->Data().GetInt32());
                               });
            });

    if (UITempoController2* control = panel.tempoControl)
        control->on_change = [context](UITempoController2* changed)
        { context->SetTempoFromControl(changed->Tempo()); };
    if (UISignatureController* control = panel.signatureControl)
        control->on_change = [context](UISignatureController* changed)
        {
            const Signature* signature = changed->GetSignature();
            context->SetSignatureFromControl(signature->numerator, signature->denominator);
        };
    if (auto* control = panel.octaveSelector)
        control->on_change = [context](UIUniversalController2T<int>* changed)
        { context->SetOctaveOffsetFromControl(changed->GetValue()); };
    if (auto* control = panel.noteLengthSelector)
        control->on_change = [context](UIUniversalController2T<int>* changed)
        { context->SetNoteLengthFromControl(changed->GetValue()); };
    // Both velocity selectors go through SelectorValue(), since the number may live in a bound
    // data item or variable and not in the control itself.
    if (auto* control = panel.velocitySelector)
        control->on_change = [context](UIValueSelector<float>* changed)
        { context->SetVelocityFromControl(SelectorValue(changed)); };
    if (auto* control = panel.velocityRandomnessSelector)
        control->on_change = [context](UIValueSelector<float>* changed)
        { context->SetVelocityRandomnessFromControl(SelectorValue(changed)); };

    if (UIButton* button = panel.dragButton)
        button->SetPressCallback(
            [context](UIButton* pressed)
            {
                // The file is written before the drag starts, because the message carries only its
                // path and the receiver opens the file itself.
                const PString path = context->MelodyDragPath();
                const int result = context->WriteMelodyDragFile(path);
                // Reset ahead of the early return, so the button is released whether or not the
                // file could be written.
                pressed->SetState(0);
                UIWindowBase* window = pressed->Window();
                // A failed write has already been reported by WriteMelodyDragFile(), so there is
                // nothing more to show here.
                if (result != 0 || window == nullptr)
                    return;
                // The chord track's drop handler below accepts this same message code, and
                // ImportDroppedChords() reads the path from the same "file" field. Changing either
                // one here must be matched there.
                PMessage message(kDropMessage);
                message.AddString("file", path);
                // The point 16, 16 is the middle of the 32 by 32 drag image.
                window->Drag(&message, DragImage(), PPoint(16, 16), nullptr, nullptr);
            });
    if (UIButton* button = panel.presetsButton)
        button->SetPressCallback(
            [context](UIButton* pressed)
            {
                UIWindowBase* window = pressed->Window();
                // The content is built only when there is a window to show it. It is also null
                // when the context has no preset store, and both cases just release the button.
                UIElement* content =
                    window != nullptr ? context->BuildMelodyPresetPanel() : nullptr;
                if (content == nullptr)
                {
                    pressed->SetState(0);
                    return;
                }
                const layer_id id = OpenLayer(window, pressed->Frame(), 1, content, nullptr);
                // While the layer is open the button keeps its state, and the window gets the
                // layer id and the button to reset it on closing. With id 0 there is no layer to
                // wait for, so the reset happens at once.
                if (id != 0)
                    window->ResetButtonOnLayerClose(id, pressed);
                else
                    pressed->SetState(0);
            });
    if (UIButton* button = panel.undoButton)
        button->SetPressCallback([context](UIButton*) { context->UndoFromButton(); });
    if (UIButton* button = panel.redoButton)
        button->SetPressCallback([context](UIButton*) { context->RedoFromButton(); });
    if (UIButton* button = panel.displayOptionsButton)
        button->SetPressCallback(
            [context](UIButton* pressed)
            {
                // The anchor is a rectangle without size, halfway down the button's right edge. A
                // frame with top 10, bottom 30 and right 300 gives the point 300, 20.
                const PRect frame = pressed->Frame();
                const float y = (frame.top + frame.bottom) / 2.0f;
                OpenLayer(pressed->Window(), PRect(frame.right, y, frame.right, y), 0,
                          context->PrepareMelodyEditorOptionsMenu(), nullptr);
            });
    if (UIButton* button = panel.chordTrackButton)
        button->SetPressCallback([context](UIButton* pressed)
                                 { context->SwitchChordTrack(pressed->State() != 0); });

    if (PhraseEditorElement2* editor = panel.phraseEditor)
    {
        editor->notes_changed_callback = [context] { context->PhraseNotesEdited(); };
        // The callback's argument is not needed: PhraseSelectionChanged() asks the port for the
        // current region itself.
        editor->selection_changed_callback = [context](int) { context->PhraseSelectionChanged(); };
        editor->OnRegionChange([context](int index) { context->PhraseRegionChanged(index); });
        editor->context_menu_callback = [context, owner, editor](bool, PPoint point)
        {
            // The model, root and window are fetched at the time of the click, not when the
            // callback is installed, as each of them may be missing by then.
            MelodyEditorSettings* model = context->Model();
            UIElement* root = owner->root;
            UIWindowBase* window = root != nullptr ? root->Window() : nullptr;
            if (model == nullptr || window == nullptr)
                return;
            // Only the horizontal position selects the section, so a click at any height opens the
            // menu of the section at that time. Where no section lies, no menu opens.
            Section* section = model->SegmentByTime(editor->GetPositionForX(point.x, 1, true, nullptr));
            if (section == nullptr)
                return;
            std::shared_ptr<UIPopUp> menu(context->BuildContextMenuForSegment(section));
            // The menu lives until it closed; its entries act themselves.
            if (menu != nullptr)
                menu->Go2Async(point, window, root, [menu](UIMenuItem*) {});
        };
        editor->preview_instrument_callback = [context](Instrument*& instrument, int& channel,
                                                        float& tempo)
        {
            // The arguments are references that this callback fills in. The instrument comes first
            // because the channel is read from it; without an instrument or a channel of its own,
            // channel 1 is used. The instrument itself may stay null.
            instrument = GetSelectedLoadedInstrument(context->melodyInstrumentChoice);
            channel = instrument != nullptr && instrument->channel != nullptr ? *instrument->channel
                                                                              : 1;
            tempo = context->tempo.load();
        };
        editor->midi_file_dropped_callback = [context](const char* path)
        { context->ImportDroppedMIDIFile(path); };
        editor->time_pointer_callback = [owner](PhraseEditorElement2* moved)
        {
            if (owner->timelineView != nullptr)
                owner->timelineView->SetTimePosition(moved->TimePointer(), true);
        };
    }

    if (UITimelineView* view = panel.timelineView)
        if (UITimeline* ruler = view->Timeline())
            ruler->range_callback = [context, ruler]
            {
                // The callback brings no values, so they are read from the ruler. Each of the
                // three falls back on its own: if only the start is bound, the flag and the end
                // still come from the context's stored loop range.
                const bool on = ruler->range_active != nullptr ? *ruler->range_active
                                                               : context->loopRangeOn;
                const int start = ruler->range_start != nullptr ? *ruler->range_start
                                                                : context->loopRangeStart;
                const int end =
                    ruler->range_end != nullptr ? *ruler->range_end : context->loopRangeEnd;
                context->LoopRangeChanged(on, start, end);
            };

    if (UIChordsHeader* track = panel.chordTrack)
        track->OnDrop(
            [context](UIElement*, PMessage* message)
            {
                // Messages with another code are ignored. The file itself is checked later, in
                // ImportDroppedChords().
                if (message != nullptr && message->what == kDropMessage)
                    context->ImportDroppedChords(message);
            });
}
