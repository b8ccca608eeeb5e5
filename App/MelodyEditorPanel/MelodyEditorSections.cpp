// Section editing of the Melody Editor: adding, splitting, gluing,
// duplicating, cloning, deleting and resetting sections, tidying the motive
// letters, and the two interactions of a section's right edge (the insert
// menu and the length drag). Runs on the window's message-loop thread.
#include "MelodyEditorContext.h"

#include "MelodyEditorPanelPort.h"
#include "MenuModel.h"
#include "NoteList.h"
#include "PPoint.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>

namespace
{

// Occasions of "me_zoom_out_auto".
constexpr int32_t kZoomOutAdding = 1;
constexpr int32_t kZoomOutRemoving = 2;
constexpr int32_t kZoomOutResizing = 4;

constexpr int kTicksPerBeat = 256;
// A melody may be duplicated while it is shorter than 32 bars.
constexpr int64_t kDuplicateLimitPerBeat = 32 * kTicksPerBeat;
// No melody grows past this many ticks (section lengths are summed in int).
constexpr int64_t kMaxMelodyTicks = 0x7fff0000;

constexpr const char* kSplitRefused = "Could not split. All 8 motives are used.";
constexpr const char* kGlueRefused = "Could not glue.";
constexpr const char* kTooLong = "Bigger than 32 bars?";
constexpr const char* kAllLettersUsed = "All motive letters are used";

// The insert menu's rests: label and length in ticks.
struct RestChoice
{
    const char* label;
    int length;
};
constexpr RestChoice kRestChoices[] = {{"1/4", 256}, {"2/4", 512}, {"3/4", 768}, {"4/4", 1024}};
// The layer opens on this side of its anchor point.
constexpr int kInsertMenuSide = 3;

// The section's neutral state: no variations, no offsets or inversions,
// contour 1.0 and no caesura (a rest when one is set again).
void Neutralize(MelodyEditorSettings::MelodySegment& section)
{
    section.ResetVariations();
    section.shift = 0;
    section.transpose = 0;
    section.mirror = 0;
    section.contour = 1.0f;
    section.caesura_start = -1;
    section.caesura_end = -1;
    section.caesura_kind = 1;
}

bool LetterUsed(const MelodyEditorSettings& model, int letter)
{
    for (int i = 0; i < model.CountSections(); ++i)
    {
        const MelodyEditorSettings::MelodySegment* section = model.sections.ItemAt(i);
        if (section != nullptr && (section->motive == letter || section->rhythm == letter))
            return true;
    }
    return false;
}

} // namespace

bool MelodyEditorContext::HasSection(const Section* section) const
{
    const MelodyEditorSettings* model = Model();
    return section != nullptr && model != nullptr && model->IndexOfSegment(section) >= 0;
}

bool MelodyEditorContext::HasSection(const Section* section, uint64_t serial) const
{
    return HasSection(section) && section->serial == serial;
}

void MelodyEditorContext::ZoomOutWhen(int32_t occasion)
{
    if ((zoomOutAuto & occasion) != 0 && m_port != nullptr && m_port->HasTimeline())
        m_port->ZoomOutAll(true);
}

void MelodyEditorContext::ShowSectionError(const char* text)
{
    if (m_port != nullptr && m_port->InWindow())
        m_port->AnimatedError(text);
}

void MelodyEditorContext::AddSegmentAtTheEnd()
{
    MelodyEditorSettings* model = Model();
    if (model == nullptr)
        return;
    model->AddNewRestSegmentAtTheEnd();
    UpdateUIForNewMelody(true, true);
    ZoomOutWhen(kZoomOutAdding);
}

void MelodyEditorContext::AddRestSegment(Section* section, int length)
{
    if (!HasSection(section))
        return;
    MelodyEditorSettings* model = Model();
    // A rest needs a length, and the melody must stay within what a tick
    // position can hold.
    if (length <= 0 || static_cast<int64_t>(model->GetLength()) + length > kMaxMelodyTicks)
        return;
    model->AddNewRestSegmentAfter(section, length);
    UpdateUIForNewMelody(true, true);
    ZoomOutWhen(kZoomOutAdding);
}

void MelodyEditorContext::AddSegment(Section* section)
{
    if (!HasSection(section))
        return;
    Scale scale(CurrentScale());
    // With all 8 letters in use the model refuses and nothing changes.
    Model()->AddNewSegmentGenerateNew(section, &scale);
    UpdateUIForNewMelody(true, true);
    ZoomOutWhen(kZoomOutAdding);
}

void MelodyEditorContext::AddSegment(Section* section, bool after)
{
    if (!HasSection(section))
        return;
    Model()->AddNewSegment(section, after);
    UpdateUIForNewMelody(true, true);
    ZoomOutWhen(kZoomOutAdding);
}

void MelodyEditorContext::SplitSegment(Section* section, int offset)
{
    if (!HasSection(section))
        return;
    // A muted section is not split, and says nothing.
    if (section->motive != 0 && !Model()->SplitSegment(section, offset))
        ShowSectionError(kSplitRefused);
    UpdateUIForNewMelody(true, true);
}

void MelodyEditorContext::GlueSegment(Section* section)
{
    if (!HasSection(section))
        return;
    // The model refuses the last section and a rest on either side.
    if (!Model()->GlueSegment(section))
        ShowSectionError(kGlueRefused);
    UpdateUIForNewMelody(true, true);
}

void MelodyEditorContext::DuplicateMelody()
{
    MelodyEditorSettings* model = Model();
    if (model == nullptr)
        return;
    const int numerator = model->signature.IsValid() ? model->signature.numerator : 4;
    if (static_cast<int64_t>(model->GetLength()) >= numerator * kDuplicateLimitPerBeat)
    {
        ShowSectionError(kTooLong);
        return;
    }
    model->DuplicateMelody();
    UpdateUIForNewMelody(true, true);
    ZoomOutWhen(kZoomOutAdding);
}

void MelodyEditorContext::ResetTransformations(Section* section)
{
    if (!HasSection(section))
        return;
    Neutralize(*section);
    UpdateUIForNewMelody(true, true);
}

void MelodyEditorContext::RemoveUnusedMotives(Section* section)
{
    (void)section;
    MelodyEditorSettings* model = Model();
    if (model == nullptr)
        return;
    auto allUsed = [&]()
    {
        if (model->CountLetters() == 0)
            return true;
        if (model->CountSections() == 0)
            return false;
        for (int letter = 1; letter <= model->CountLetters(); ++letter)
            if (!LetterUsed(*model, letter))
                return false;
        return true;
    };
    if (allUsed())
    {
        if (m_port != nullptr && m_port->InWindow())
            m_port->AnimatedMessage(kAllLettersUsed);
        return;
    }

    // Position j holds letter j + 1; after a deletion the same position holds
    // the former next letter and is examined again.
    int j = 0;
    while (j < model->CountLetters())
    {
        if (LetterUsed(*model, j + 1))
        {
            ++j;
            continue;
        }
        for (int i = 0; i < model->CountSections(); ++i)
        {
            Section* s = model->sections.ItemAt(i);
            if (s == nullptr)
                continue;
            if (s->motive > j)
                --s->motive;
            if (s->rhythm > j)
                --s->rhythm;
        }
        model->letters.RemoveItem(j);
    }
}

void MelodyEditorContext::RenderMotiveWithVariations(Section* section)
{
    if (section == nullptr && m_port != nullptr)
        section = static_cast<Section*>(m_port->CurrentRegionSection());
    if (!HasSection(section))
        return;
    MelodyEditorSettings* model = Model();
    const int letter = section->motive;
    NoteList* motive = model->GetLetter(letter);
    if (letter == 0 || letter != section->rhythm || motive == nullptr)
        return;

    NoteList rendered(section->length);
    model->GenerateSegment(section, *motive, rendered, 0, true, false);
    // Every section that plays the letter now plays the rendered motive.
    model->ReplaceLetter(letter, &rendered);
    Neutralize(*section);
    UpdateUIForNewMelody(true, true);
}

void MelodyEditorContext::CloneSegment(Section* section)
{
    if (!HasSection(section))
        return;
    // Refused quietly for a muted section and with all 8 letters in use.
    Model()->AddNewSegmentCopyCurrent(section);
    UpdateUIForNewMelody(true, true);
}

void MelodyEditorContext::DeleteSegment(Section* section)
{
    if (!HasSection(section))
        return;
    if (m_dragSection == section)
        m_dragSection = nullptr;
    Model()->DeleteSegment(section);
    UpdateUIForNewMelody(true, true);
    ZoomOutWhen(kZoomOutRemoving);
}

void MelodyEditorContext::SegmentResized(Section* section, float dx, int startLength)
{
    if (!HasSection(section) || m_port == nullptr)
        return;
    const float beatWidth = m_port->BeatWidth();
    // Without a usable beat width the drag has no scale: nothing changes.
    if (!(beatWidth > 0.0f) || !std::isfinite(beatWidth) || !std::isfinite(dx))
        return;
    const double beats = std::floor(static_cast<double>(dx) / beatWidth + 0.5);
    const int64_t others = static_cast<int64_t>(Model()->GetLength()) - section->length;
    const double most =
        static_cast<double>(std::max<int64_t>(kTicksPerBeat, kMaxMelodyTicks - others));
    double length = static_cast<double>(startLength) + beats * kTicksPerBeat;
    length = std::clamp(length, static_cast<double>(kTicksPerBeat), most);
    section->length = static_cast<int32_t>(length);
    UpdateUIForNewMelody(false, false);
}

void MelodyEditorContext::SegmentResizeFinished()
{
    if (MelodyEditorSettings* model = Model())
        chordTrack.SetLength(model->GetLength());
    StoreCurrentChangeInHistory();
    ZoomOutWhen(kZoomOutResizing);
}

void MelodyEditorContext::ShowInsertMenu(const PPoint& where, Section* section)
{
    if (!HasSection(section) || m_port == nullptr || !m_port->InWindow())
        return;
    // One row: the text, then a link per rest length.
    auto menu = std::make_unique<MenuModel>();
    MenuEntry* text = menu->AddItem(new MenuEntry("Insert Rest: "));
    if (text != nullptr)
        text->SetEnabled(false);
    for (const RestChoice& choice : kRestChoices)
    {
        MenuEntry* link = menu->AddItem(
            new MenuEntry(choice.label, nullptr, 0, static_cast<unsigned int>(choice.length)));
        if (link == nullptr)
            continue;
        const int length = choice.length;
        link->SetAction(
            [this, section, serial = section->serial.value, length](MenuEntry*)
            {
                // A section removed while the menu was open gets no rest,
                // nor a new one at its address.
                if (HasSection(section, serial))
                    AddRestSegment(section, length);
                // Closing deletes the menu with this entry; nothing of it is
                // touched afterwards.
                if (m_port != nullptr)
                    m_port->CloseTopModalLayer();
            });
    }
    m_port->OpenStandardModalLayer(std::move(menu), where, kInsertMenuSide);
}

void MelodyEditorContext::DragHorizontally(const PPoint& where, Section* section)
{
    if (!HasSection(section))
        return;
    MelodyEditorPanelPort* port = m_port != nullptr && m_port->InWindow() ? m_port : nullptr;
    if (port != nullptr)
        port->SetCursor(1);
    m_dragSection = section;
    m_dragStartX = where.x;
    m_dragStartY = where.y;
    m_dragStartLength = section->length;
    const uint64_t serial = section->serial;
    if (port != nullptr)
    {
        port->TrackMouse(
            [this, serial](const PPoint& point)
            {
                // A section deleted during the drag (or replaced by a new one
                // at its address) ends its resizing.
                if (m_dragSection != nullptr && HasSection(m_dragSection, serial))
                    SegmentResized(m_dragSection, point.x - m_dragStartX, m_dragStartLength);
            });
    }
    m_dragSection = nullptr;
    SegmentResizeFinished();
    if (port != nullptr)
        port->SetCursor(0);
}

float MelodyEditorContext::BeatToPosition(int tick)
{
    return m_port != nullptr ? m_port->PhraseEditorXForPosition(tick) : 0.0f;
}

int MelodyEditorContext::PositionToBeat(float x)
{
    return m_port != nullptr ? m_port->PhraseEditorPositionForX(x, snap) : 0;
}
