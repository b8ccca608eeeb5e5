// The Melody Editor's new melody and the refresh every change of the melody
// ends with: the model rendered into the melody instance, the phrase editor's
// regions and shading, the headers, the history and the host player's song.
#include "MelodyEditorContext.h"

#include "BasicChord.h"
#include "MelodyEditorPanelPort.h"
#include "MelodyGenerators.h"
#include "MelodySectionColours.h"
#include "PhraseController.h"
#include "PhraseDef.h"
#include "PhraseInstance.h"
#include "SongFragment.h"
#include "rnd_context.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>

namespace
{

constexpr int kNewMelodyLength = 4096; // ticks: 16 beats
constexpr uint32_t kNewMelodyFlags = 0x300;
constexpr int kTicksPerBeat = 256;
// The scale shading reaches this far past the editor's end time.
constexpr int64_t kScaleRegionOverhang = 81920;

int ClampToInt(int64_t value)
{
    return static_cast<int>(std::clamp<int64_t>(value, INT_MIN, INT_MAX));
}

} // namespace

void MelodyEditorContext::CreateNewEmptyMelody()
{
    if (m_melodyPhrase == nullptr)
        m_melodyPhrase = new PhraseDef();
    PanelLock lock(this);

    PhraseDef* phrase = m_melodyPhrase;
    phrase->name = "Motive Generator";
    phrase->group = PhraseDef::kGeneratorGroup;
    phrase->flags = kNewMelodyFlags;
    phrase->length = kNewMelodyLength;
    phrase->noteList.MakeEmpty();

    // A new controller each time; the one it replaces (with its model) goes.
    delete phrase->controller;
    phrase->controller = nullptr;
    InitializeMelodyEditor(phrase);
    phrase->controller->melody = std::make_unique<MelodyEditorSettings>();
    MelodyEditorSettings* model = phrase->controller->melody.get();

    Scale scale(CurrentScale());
    model->RecalculateNoteRange(&scale);
    model->ResetRandomSeed();
    if (!model->signature.IsValid())
        model->signature = Signature(4, 4);
    model->SetGlobalChords(chordsTrackOn != 0, &chordTrack, &scale);
    model->GenerateRandomSegments(kNewMelodyLength, melodyVariety, rhythmVariety, &scale);

    melodyLength = phrase->length / kTicksPerBeat;
    const bool hostTempo = m_port != nullptr && m_port->InWindow() && m_port->UseHostTempo();
    // Before the host reports a tempo its value is 0, which no player and
    // no state record accepts.
    const float host = global_vst_tempo.load();
    tempo.store(hostTempo && std::isfinite(host) && host > 0.0f ? host : 120.0f);
    melodyVariety = model->melody_variety;
    rhythmVariety = model->rhythm_variety;
    rhythmStyle = model->rhythm_style;

    if (m_melodyInstance != nullptr)
    {
        m_melodyInstance->SetPhrase(phrase);
    }
    else
    {
        m_melodyInstance = new PhraseInstance(phrase);
        m_melodyInstance->relativeMode = 0;
    }
}

void MelodyEditorContext::EditNewMelody(bool refresh)
{
    CreateNewEmptyMelody();
    ResetHistory();
    if (!refresh)
        return;
    UpdateUIForNewMelody(true, true);
    if (m_port != nullptr && m_port->HasTimeline())
        m_port->ZoomOutAll(false);
}

void MelodyEditorContext::UpdateUIForNewMelody(bool rebuildHeaders, bool storeInHistory,
                                               int plainSection)
{
    PanelLock lock(this);
    MelodyEditorSettings* model = Model();
    if (model == nullptr || m_melodyInstance == nullptr)
        return;
    MelodyEditorPanelPort* port = m_port;
    PhraseInstance* instance = m_melodyInstance;

    // The regions are cleared below, so no section stays current: the
    // section that was under the mouse shows what plays, not its plain
    // motive (only a note edit, which sets its section current again, asks
    // for that).
    const int shownPlain = port != nullptr ? plainSection : -1;
    PhraseNoteList& notes = instance->def.noteList;
    const int len = model->GenerateMelody(notes.events, shownPlain);

    instance->def.length = len;
    notes.phraseLength = len;
    m_melodyPhrase->length = model->GetLength();
    melodyLength = m_melodyPhrase->length / kTicksPerBeat;
    melodyVariety = model->melody_variety;
    rhythmVariety = model->rhythm_variety;
    rhythmStyle = model->rhythm_style;

    BasicChord chord("tmp");
    instance->renderedNotes = notes;

    if (restoreScale != 0 && scaleToRestore.IsValid())
    {
        if (port != nullptr)
        {
            port->SetSelectedScale(scaleToRestore);
            port->SetPhraseEditorScale(CurrentScale());
        }
        UpdateChordAndScaleRegions();
        Scale selected(CurrentScale());
        model->RecalculateNoteRange(&selected);
        scaleToRestore.valid = false;
    }

    Scale scale(CurrentScale());
    instance->RenderV2(0, len, &chord, &scale, false, false, false);
    instance->renderedNotes.RemoveNotesAfter(len);
    instance->editingNotes = instance->renderedNotes;
    instance->SetLength(len);

    if (port != nullptr)
    {
        port->SetPhraseEditorRange(0, len);
        port->ClearRegions();
        int64_t start = 0;
        for (int i = 0; i < model->CountSections(); ++i)
        {
            Section* section = model->sections.ItemAt(i);
            if (section == nullptr)
                continue;
            const uint32_t token = MelodySectionColourToken(section->motive);
            port->AddRegion(ClampToInt(start), section->length, token, section);
            start += section->length;
        }
    }
    UpdateChordAndScaleRegions();
    if (port != nullptr)
        port->SetChordNoteColoring(chordsTrackOn != 0 ? shadeChordNotes : 0);

    instance->ResetHighestLowestNote(false);
    instance->ResetHighestLowestNote(true);
    short lowest = 255;
    short highest = 255;
    instance->RescanLowestAndHighestNoteInRenderedDef(&lowest, &highest);
    instance->editingNotes = instance->renderedNotes;
    if (port != nullptr)
        port->CalculateHighestLowestNote();

    if (rebuildHeaders && port != nullptr)
    {
        port->RebuildSectionHeaders();
        port->SetButtonState(MelodyEditorPanelPort::kChordsButton, chordsTrackOn != 0 ? 1 : 0);
        const bool show = chordsTrackOn != 0;
        if (port->ChordTrackVisible() != show)
            port->SetChordTrackVisible(show);
        port->RebuildChordTrack();
    }
    if (port != nullptr)
        port->RepaintTimeline();

    if (storeInHistory)
        StoreCurrentChangeInHistory();

    // The host player plays whatever the refresh shows, so it is current when
    // the host starts. Building its song may draw from the process-wide
    // generator; the draws of generation and mutation must follow one another
    // as if no song were built in between, so the build draws from a copy on
    // this thread (here and where the song is built after the dispatch) and
    // the process-wide state stays as it was.
    rnd_context random;
    rnd_getseed_global(&random);
    ScopedThreadGenerator own(&random);
    UpdateMelodySongAfterDispatch();
}

void MelodyEditorContext::UpdateChordAndScaleRegions()
{
    if (m_port == nullptr)
        return;
    PanelLock lock(this);
    MelodyEditorPanelPort* port = m_port;
    port->ClearChordAndScaleRegions();
    const int start = port->PhraseEditorStartTime();
    const int end =
        ClampToInt(static_cast<int64_t>(port->PhraseEditorEndTime()) + kScaleRegionOverhang);
    const Scale* editorScale = port->PhraseEditorScale();
    const Scale& scale = editorScale != nullptr ? *editorScale : CurrentScale();
    port->AddScaleRegion(start, end, scale);
    port->AddChordRegions(start, chordTrack, scale);
}
