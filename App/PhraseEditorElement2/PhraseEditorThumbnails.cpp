// Phrase thumbnails: a temporary element, never attached to a window, draws
// one phrase into a new transparent bitmap of the size its drawing pass
// measures. The "Phrase Morpher" generator has no notes of its own and is
// pictured by a placeholder phrase under a gear icon.
#include "PhraseEditorElement2.h"

#include "BasicChord.h"
#include "BitmapsSVG.h"
#include "ImageCopiers.h"
#include "PBufferWindow.h"
#include "PhraseController.h"
#include "PhraseDef.h"
#include "PhraseInstance.h"
#include "PhraseNoteEvent.h"
#include "PhraseNoteList.h"
#include "Scale.h"
#include "TickSnapping.h"

#include <algorithm>
#include <cmath>

namespace
{

constexpr EditingFlags2 kDefinitionFlags = 0x18062;
constexpr EditingFlags2 kInstanceFlags = 0x18042;
constexpr EditingFlags2 kRhythmFlags = 0xC0118062;
constexpr NoteColoring kPhraseColoring = 141;
constexpr NoteColoring kRhythmColoring = 140;
constexpr int kDefaultLength = 1024;
constexpr uint32_t kGearIcon = 0x67656172; // 'gear'
// Thumbnails are pictures for pickers and lists: an asked side beyond this
// (up to INT_MAX from a caller) would allocate gigabytes.
constexpr int kMaxSide = 2048;

// The harmony a definition is rendered against.
struct PreviewHarmony
{
    PreviewHarmony()
    {
        static const short scaleNotes[7] = {0, 2, 4, 5, 7, 9, 11};
        scale = Scale("C major", 7, scaleNotes);
        short chordNotes[3] = {0, 4, 7};
        chord = BasicChord("C 7", 3, chordNotes, 0, -1, 0);
    }
    Scale scale;
    BasicChord chord;
};

bool IsPhraseMorpher(const PhraseDef& definition)
{
    return (definition.flags & kPDefGenerated) != 0 && definition.controller != nullptr &&
           definition.name == "Phrase Morpher";
}

// Four beats with a triad of chord tones at the start and half a beat
// before the end.
void MakePlaceholder(PhraseDef& definition)
{
    definition.length = kDefaultLength;
    for (int start : {0, 896})
        for (int tone = 0; tone < 3; tone++)
        {
            PhraseNoteEvent note;
            note.start = start;
            note.length = 128;
            note.flags = kNoteChord;
            note.noteValue = static_cast<signed char>(tone);
            note.expression = 1.0f;
            note.velocityLevel = -1;
            definition.noteList.events.AddItem(note);
        }
}

// Steps shared by the three: set the element up around its one phrase,
// measure, draw into a fresh transparent bitmap and destroy the element.
PBufferWindow* DrawThumbnail(PhraseEditorElement2* element, PhraseInstance* phrase, int width,
                             int height, NoteColoring coloring)
{
    width = std::clamp(width, 0, kMaxSide);
    height = std::clamp(height, 0, kMaxSide);
    element->AddPhrase(phrase);
    element->overlap_dirty[0] = element->overlap_dirty[1] = true;
    element->wanted_height = float(height);
    element->additional_notes_to_show = 1;
    element->view_start = phrase->Position();
    const int64_t end = int64_t(phrase->Position()) + SnapCeil(phrase->Length(), 256);
    element->view_end = int32_t(std::min<int64_t>(end, INT32_MAX));
    element->SetPreferredWidth(float(width));
    element->minimum_height_in_notes = 12;
    element->coloring_scheme = coloring;
    element->CalculateHighestLowestNote();
    element->CalculatePreferredSize();

    element->MoveTo(PPoint(0, 0), false);
    float preferredWidth = 0, preferredHeight = 0;
    element->GetPreferredSize(&preferredWidth, &preferredHeight);
    element->ResizeTo(preferredWidth, preferredHeight, false);
    element->Render(nullptr);

    // A measured size that is not a usable number gives an empty bitmap.
    float w = element->content_width, h = element->content_height;
    if (!(w > 0) || !(h > 0) || w > 2 * kMaxSide || h > 2 * kMaxSide)
        w = h = 0;
    auto* bitmap = new PBufferWindow(PRect(0, 0, std::trunc(w), std::trunc(h)), 4);
    if (bitmap->pixels != nullptr)
        element->Render(bitmap);
    delete element;
    return bitmap;
}

void OverlayGear(PBufferWindow* bitmap)
{
    PBufferWindow* gear = GetCachedSVGImage(kGearIcon, 0xFFAAAAAA, 32, 32);
    if (gear == nullptr || bitmap->pixels == nullptr)
        return;
    PRect r(0, 0, float(gear->width), float(gear->height));
    r.CenterIn(bitmap->FrameRectangle());
    p_copy_image_fast(*bitmap, *gear, r, 1);
}

// Generation and rendering of a definition's instance with the preview harmony.
void GenerateAndRender(PhraseInstance* instance, bool markForRegeneration)
{
    PhraseDef& definition = instance->def;
    if (markForRegeneration)
    {
        const bool keptByHand =
            (definition.flags & kPDefEditedByHand) != 0 &&
            (definition.noteList.phraseLength != 0 || definition.noteList.events.CountItems() > 0);
        if (!keptByHand)
            definition.flags |= kPDefRegenerate;
    }
    PreviewHarmony harmony;
    instance->Generate(nullptr);
    instance->RenderV2(0, instance->Length(), &harmony.chord, &harmony.scale, false, false, false);
}

} // namespace

PBufferWindow* PhraseEditorElement2::RenderPhraseThumbnail(PhraseDef* definition, int width,
                                                           int height)
{
    if (definition == nullptr)
        return nullptr;
    auto* element = new PhraseEditorElement2(nullptr, kDefinitionFlags, 1);
    element->SetName("phrasethumb_preview");
    const bool morpher = IsPhraseMorpher(*definition);
    PhraseInstance* instance;
    if (morpher)
    {
        PhraseDef placeholder;
        MakePlaceholder(placeholder);
        instance = new PhraseInstance(&placeholder);
    }
    else
    {
        instance = new PhraseInstance(definition);
    }
    instance->renderedNotes = instance->def.noteList;
    instance->SetLength(instance->def.length == 0 ? kDefaultLength : instance->def.length);
    GenerateAndRender(instance, true);
    // The element owns the instance and deletes it.
    PBufferWindow* bitmap = DrawThumbnail(element, instance, width, height, kPhraseColoring);
    if (morpher)
        OverlayGear(bitmap);
    return bitmap;
}

PBufferWindow* PhraseEditorElement2::RenderPhraseThumbnail(PhraseInstance* phrase, int width,
                                                           int height)
{
    if (phrase == nullptr)
        return nullptr;
    auto* element = new PhraseEditorElement2(nullptr, kInstanceFlags, 1);
    element->SetName("phrasethumb2_preview");
    const bool morpher = IsPhraseMorpher(phrase->def);
    PhraseInstance* placeholder = nullptr;
    if (morpher)
    {
        PhraseDef definition;
        MakePlaceholder(definition);
        placeholder = new PhraseInstance(&definition);
    }
    PBufferWindow* bitmap = DrawThumbnail(element, morpher ? placeholder : phrase, width, height,
                                          kPhraseColoring);
    delete placeholder;
    if (morpher)
        OverlayGear(bitmap);
    return bitmap;
}

PBufferWindow* PhraseEditorElement2::RenderRhythmThumbnail(PhraseDef* rhythm, int width, int height)
{
    if (rhythm == nullptr)
        return nullptr;
    auto* element = new PhraseEditorElement2(nullptr, kRhythmFlags, 3);
    element->SetName("rhythm_preview");
    element->SetSizeLimits(64, 64000, 16, 64000, -2, 0);
    auto* instance = new PhraseInstance(rhythm);
    instance->renderedNotes = instance->def.noteList;
    if (instance->def.length == 0)
        instance->def.length = kDefaultLength;
    GenerateAndRender(instance, false);
    return DrawThumbnail(element, instance, width, height, kRhythmColoring);
}
