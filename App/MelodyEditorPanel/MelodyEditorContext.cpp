// The Melody Editor's context: construction and destruction, its preference
// bindings, the command dispatch and the panel hooks.
#include "MelodyEditorContext.h"
#include "MelodyEditorWindowPort.h"

#include "GenericPresetDB.h"
#include "MelodyEditorPanelPort.h"
#include "PApplication.h"
#include "PMessage.h"
#include "PModifiers.h"
#include "PString.h"
#include "PhraseController.h"
#include "PhraseDef.h"
#include "PhraseInstance.h"
#include "RTSongRenderer.h"
#include "RTSongRendererHandler.h"
#include "Song.h"

namespace
{

constexpr uint32_t Code(const char (&c)[5])
{
    return (static_cast<uint32_t>(static_cast<unsigned char>(c[0])) << 24) |
           (static_cast<uint32_t>(static_cast<unsigned char>(c[1])) << 16) |
           (static_cast<uint32_t>(static_cast<unsigned char>(c[2])) << 8) |
           static_cast<uint32_t>(static_cast<unsigned char>(c[3]));
}

constexpr const char* kNeedSection = "Move the mouse over a section first";
constexpr const char* kShapeRhythmDiffer =
    "Shape and rhythm should be the same to use this shortcut";
constexpr const char* kSplitRefused = "Could not split. All 8 motives are used.";

// The zoom-out occasion of added sections in "me_zoom_out_auto".
constexpr int32_t kZoomOutAdding = 1;

// How long Generate and Mutate show their buttons pressed.
constexpr int64_t kGeneratePressedMicroseconds = 200000;
constexpr int64_t kMutatePressedMicroseconds = 100000;

// The player's start callback carries a position; the host player's does
// nothing with it.
void HostPlayerStarted(int tick, float tempo, void* user)
{
    (void)tick, (void)tempo;
    melody_editor_host_started(user);
}

} // namespace

MelodyEditorContext::PanelLock::PanelLock(const MelodyEditorContext* context)
{
    MelodyEditorPanelPort* port = context != nullptr ? context->PanelPort() : nullptr;
    if (port == nullptr || !port->InWindow())
        return;
    if (port->LockAndDisableUpdates())
    {
        m_port = port;
        m_locked = true;
    }
    else
    {
        // A port without a lock of its own runs the steps as before; a
        // window's port whose lock was refused has its window going.
        m_refused = dynamic_cast<MelodyEditorWindowPort*>(port) != nullptr;
    }
}

MelodyEditorContext::PanelLock::~PanelLock()
{
    if (m_locked)
        m_port->UnlockAndEnableUpdates();
}

MelodyEditorContext::MelodyEditorContext(Context* parent, RTSongRendererHandler* players)
    : Context(parent, "melodyeditor", false, 50), m_defaultScale("Major", 0, nullptr)
{
    // Registered in this order; the members keep their initial values until
    // the preferences are read.
    Preference(this, &restoreScale, 4, "me_restore_scale", 1);
    Preference(this, &showAllKeyboardNotes, 4, "me_show_all_keyboard_notes", 1);
    Preference(this, &showAllKeyboardScaleDegrees, 4, "me_show_all_keyboard_scale_degrees", 1);
    Preference(this, &shadeScaleNotes, 4, "me_shade_scale_notes", 4);
    Preference(this, &showParameters, 4, "me_show_parameters", 1);
    Preference(this, &shadeChordNotes, 4, "me_shade_chord_notes", 1);
    Preference(this, &shortChordNames, 4, "me_short_chord_names", 0);
    Preference(this, &snap, 4, "me_snap", 64);
    Preference(this, &grid, 4, "me_grid", 64);
    Preference(this, &zoomOutAuto, 4, "me_zoom_out_auto", 15);
    Preference(this, &persistName, 4, "me_persist_name", 0);
    Preference(this, &autoIncrement, 4, "me_auto_increment", 0);
    Preference(this, &firstExplanationDisplayed, 4, "first_explanation_displayed", 0);
    Preference(this, &chordsTrackExplanationDisplayed, 4, "chords_track_explanation_displayed", 0);

    RegisterColors();

    m_players = players;
    ReadPreferences(Preferences());

    CreateNewEmptyMelody();

    // The host-synchronised player owns its song, so that a song it lets go
    // is freed by it (retired while the host plays) rather than leaked.
    m_hostPlayer = new RTSongRenderer(new Song(), true, false, true);
    if (m_players != nullptr)
        m_players->AddSongRenderer(m_hostPlayer, this);
    m_hostPlayer->SetPlayStartStopCallbacks(HostPlayerStarted, melody_editor_host_stopped, this);
    UpdateMelodySong();

    // The presets lie directly in "MelodyPresets" of the data folder. Without
    // a data folder (no application at the root) there is nowhere to keep
    // them and the store stays null.
    Context* root = FindRoot();
    PApplication* application = root != nullptr ? root->Application() : nullptr;
    if (application != nullptr && application->DataFolder().Length() > 0)
    {
        PString folder(application->DataFolder());
        folder += "/";
        folder += "MelodyPresets";
        m_presetStore = new GenericPresetDB(folder, PString("taCNTV"), false);
    }
}

MelodyEditorContext::~MelodyEditorContext()
{
    // Rows groups deleted later must not reach this context.
    if (keptControls != nullptr)
        keptControls->context = nullptr;
    QuitLooper();
    // The preview players and their stop tasks let go of the context first.
    ReleasePlayback();

    delete m_presetStore;
    m_presetStore = nullptr;

    WritePreferences(Preferences());

    possibleScales.MakeEmpty();
    // The clipboard's instance was made for the context by the phrase editor.
    for (int i = 0; i < clipboard.CountItems(); ++i)
        delete clipboard.ItemAt(i);
    clipboard.MakeEmpty();
    m_history.MakeEmpty();
    m_historyPosition = -1;

    // The host player leaves the owner under the owner's lock, so no block
    // walks it afterwards; the owner deletes it (and its song) after its
    // delay. Should the owner refuse to let it go, it stays registered and
    // the owner deletes it with its other players.
    if (m_hostPlayer != nullptr)
    {
        if (m_players == nullptr)
        {
            delete m_hostPlayer;
        }
        else if (m_players->IsValidSongRenderer(m_hostPlayer))
        {
            m_hostPlayer->StopWithoutCallback();
            m_players->RemoveSongRenderer(m_hostPlayer);
            if (!m_players->IsValidSongRenderer(m_hostPlayer))
                m_players->DelayedDeleteSongRenderer(m_hostPlayer);
        }
        else
        {
            // Never registered (the owner refused it).
            delete m_hostPlayer;
        }
        m_hostPlayer = nullptr;
    }

    // The melody belongs to the context and to nobody else.
    delete m_melodyInstance;
    m_melodyInstance = nullptr;
    delete m_melodyPhrase;
    m_melodyPhrase = nullptr;
}

MelodyEditorSettings* MelodyEditorContext::Model() const
{
    if (m_melodyPhrase == nullptr || m_melodyPhrase->controller == nullptr)
        return nullptr;
    return m_melodyPhrase->controller->melody.get();
}

const Scale& MelodyEditorContext::CurrentScale() const
{
    if (m_port != nullptr)
    {
        const Scale* selected = m_port->SelectedScale();
        if (selected != nullptr)
            return *selected;
    }
    return m_defaultScale;
}

void MelodyEditorContext::PanelAttached()
{
    EditNewMelody(true);
}

void MelodyEditorContext::PanelDisplayed()
{
    if (zoomOutPending && m_port != nullptr && m_port->HasTimeline())
        m_port->ZoomOutAll(false);
    zoomOutPending = false;
}

bool MelodyEditorContext::MessageReceived(PMessage* message)
{
    if (message == nullptr)
        return false;
    const uint32_t code = message->what;
    MelodyEditorSettings* model = Model();
    MelodyEditorPanelPort* port = m_port;

    auto showError = [port](const char* text)
    {
        if (port != nullptr && port->InWindow())
            port->AnimatedError(text);
    };
    // The section under the mouse, or null after telling the user.
    auto currentSection = [&]() -> Section*
    {
        Section* section = model != nullptr ? model->active_section : nullptr;
        // A stale pointer is not trusted: it must still be one of the model's.
        if (section != nullptr && model->IndexOfSegment(section) < 0)
            section = nullptr;
        if (section == nullptr)
            showError(kNeedSection);
        return section;
    };
    auto editorCommand = [port](uint32_t command, int64_t a, int64_t b)
    {
        if (port != nullptr)
            port->PhraseEditorCommand(command, a, b);
    };
    const int64_t ctrl = (p_modifiers() & kModifierControl) != 0 ? 1 : 0;

    switch (code)
    {
    // The button shows pressed for a moment after the new melody is there.
    // The window releases it later: this thread holds the window's lock,
    // and a host reading the state must not wait for the pause.
    case Code("GEN!"):
        if (port != nullptr)
            port->SetButtonState(MelodyEditorPanelPort::kGenerateButton, 1);
        GenerateNewMelody();
        if (port != nullptr)
            port->SetButtonStateAfter(MelodyEditorPanelPort::kGenerateButton, 0,
                                      kGeneratePressedMicroseconds);
        return true;
    case Code("MUT!"):
        if (port != nullptr)
            port->SetButtonState(MelodyEditorPanelPort::kMutateButton, 1);
        MutateExistingMelody();
        if (port != nullptr)
            port->SetButtonStateAfter(MelodyEditorPanelPort::kMutateButton, 0,
                                      kMutatePressedMicroseconds);
        return true;
    case Code("ME>>"):
    case Code("ME2>"):
        StartPlayback();
        return true;
    case Code("MElo"):
        loopFlag = loopFlag == 0 ? 1 : 0;
        if (port != nullptr)
            port->SetButtonState(MelodyEditorPanelPort::kLoopButton, loopFlag);
        return true;
    case Code("HUnd"):
        Undo();
        return true;
    case Code("HRed"):
        Redo();
        return true;
    case Code("Add1"):
        if (model != nullptr)
            model->AddNewRestSegmentAtTheEnd();
        UpdateUIForNewMelody(true, true);
        if ((zoomOutAuto & kZoomOutAdding) != 0 && port != nullptr)
            port->ZoomOutAll(true);
        return true;
    case Code("DupM"):
        DuplicateMelody();
        return true;
    case Code("Dupl"):
        if (Section* section = currentSection())
            AddSegment(section, false);
        return true;
    case Code("RemS"):
        if (Section* section = currentSection())
            DeleteSegment(section);
        return true;
    case Code("GenM"):
        if (Section* section = currentSection())
            RegenerateShapeOnly(section);
        return true;
    case Code("GenR"):
        if (Section* section = currentSection())
            RegenerateRhythmOnlyForSegment_ForceUsingSameNoteCount(section);
        return true;
    case Code("Gene"):
        if (Section* section = currentSection())
        {
            if (section->motive == section->rhythm)
                RegenerateShapeAndRhythm(section);
            else
                showError(kShapeRhythmDiffer);
        }
        return true;
    case Code("RstV"):
        if (Section* section = currentSection())
            ResetTransformations(section);
        return true;
    case Code("Glue"):
        if (Section* section = currentSection())
            GlueSegment(section);
        return true;
    case Code("Splt"):
    {
        const int tick = port != nullptr && port->HasTimeline() ? port->TimelinePosition() : -1;
        Section* section = model != nullptr && tick >= 0 ? model->SegmentByTime(tick) : nullptr;
        if (section != nullptr &&
            !model->SplitSegment(section, tick - model->SegmentPosition(section)))
            showError(kSplitRefused);
        UpdateUIForNewMelody(true, true);
        return true;
    }
    case Code("SAll"):
    case Code("seal"):
        editorCommand(Code("SAll"), 0, 0);
        return true;
    case Code("Dese"):
    case Code("dese"):
        editorCommand(Code("Dese"), 0, 0);
        return true;
    case Code("Remo"):
    case Code("remo"):
    {
        editorCommand(Code("Remo"), 0, 0);
        TArray<int>* positions = nullptr;
        TArray<int>* before = nullptr;
        if (port != nullptr && model != nullptr && m_melodyInstance != nullptr &&
            port->EditedPositions(&positions, &before) && positions != nullptr && before != nullptr)
        {
            Scale scale(CurrentScale());
            model->RecalculateNotesInSections(*positions, *before, m_melodyInstance->editingNotes,
                                              scale);
        }
        UpdateUIForNewMelody(false, true);
        return true;
    }
    // Moves: the first argument is the amount (ticks across, scale steps up
    // and down), the second whether Control is held.
    case Code("mvlt"):
        editorCommand(code, -static_cast<int64_t>(snap), ctrl);
        return true;
    case Code("mvrt"):
        editorCommand(code, snap, ctrl);
        return true;
    case Code("mvup"):
        editorCommand(code, 1, ctrl);
        return true;
    case Code("mvdn"):
        editorCommand(code, -1, ctrl);
        return true;
    case Code("Quan"):
        editorCommand(code, quantizeDivision, 0);
        return true;
    case Code("copy"):
    case Code("cut "):
        if (port != nullptr)
        {
            for (int i = 0; i < clipboard.CountItems(); ++i)
                delete clipboard.ItemAt(i);
            clipboard.MakeEmpty();
            port->CopySelectionToClipboard(&clipboard);
            if (code == Code("cut "))
                port->PhraseEditorCommand(Code("Remo"), 0, 0);
        }
        return true;
    case Code("past"):
        if (port != nullptr && clipboard.CountItems() > 0 && clipboard.ItemAt(0) != nullptr)
            port->PasteClipboard(clipboard.ItemAt(0), port->PhraseEditorTimePointer());
        return true;
    default:
        return false;
    }
}

void melody_editor_host_started(void* context)
{
    (void)context;
}

void melody_editor_host_stopped(void* context)
{
    (void)context;
}
