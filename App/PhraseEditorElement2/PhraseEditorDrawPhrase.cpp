// Drawing one phrase: its header (outline, or box with name, history
// navigator and chord and scale tag), then its notes or its waveform.
#include "PhraseEditorElement2.h"

#include "ArticulationDB.h"
#include "BasicChord.h"
#include "CantivoEditor.h"
#include "DatabaseSetup.h"
#include "ImageCopiers.h"
#include "KeyboardFocusHandler.h"
#include "PBufferWindow.h"
#include "PColorSpace.h"
#include "PFont.h"
#include "PFontEngine.h"
#include "PRasterFill.h"
#include "PRoundedRect.h"
#include "PText2.h"
#include "PhraseController.h"
#include "PhraseDef.h"
#include "PhraseInstance.h"
#include "Scale.h"
#include "Song.h"
#include "SongFragment.h"
#include "Track.h"
#include "UIColorManager.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace
{

// The focus group 'work' of the keyboard focus handler.
constexpr unsigned kWorkFocusGroup = 0x776F726Bu;

uint32_t ResolveColor(uint32_t token)
{
    // Falls back to the raw token when no manager is set, so drawing goes on without one.
    UIColorManager* manager = ui_color_manager.load();
    return manager != nullptr ? manager->GetRGBColor(token) : token;
}

void AppendText(char* out, size_t size, const char* text)
{
    size_t used = strnlen(out, size);
    if (used + 1 >= size || text == nullptr)
        return;
    snprintf(out + used, size - used, "%s", text);
}

// The end of the linked-copy chain; a chain that does not end is cut.
PhraseInstance* RootPhrase(PhraseInstance* phrase)
{
    // A phrase without a source is its own root, so callers detect a linked copy by comparing the
    // result with the phrase. In a circular chain the loop stops after kMaxGhostChain steps.
    PhraseInstance* root = phrase;
    for (int i = 0; i < PhraseInstance::kMaxGhostChain && root->ghostSource != nullptr; i++)
        root = root->ghostSource;
    return root;
}

// A tempo that cannot convert ticks counts as 120.
float UsableTempo(float tempo)
{
    // Zero must be replaced as well, because the waveform code divides by the result.
    return std::isfinite(tempo) && tempo > 0.0f ? tempo : 120.0f;
}

// Float to unsigned 64 bits, saturating; not-a-number gives 0.
uint64_t SaturateToU64(double v)
{
    // Written as a negated test so that not-a-number, for which every comparison is false, also
    // ends here.
    if (!(v > 0.0))
        return 0;
    // As a double this constant rounds to 2 to the power 64, so any value that passes below it
    // fits the cast.
    if (v >= 18446744073709551615.0)
        return UINT64_MAX;
    return uint64_t(v);
}

} // namespace

bool PhraseEditorElement2::KeyboardFocusIsWork()
{
    // A missing editor or focus handler counts as not focused, which only affects the box colour
    // chosen in RenderOnePhrase.
    CantivoEditor* editor = CantivoEditor::FromWindow(ParentWindow());
    KeyboardFocusHandler* focus = editor != nullptr ? editor->ShortcutRegistry() : nullptr;
    return focus != nullptr && focus->CurrentFocus() == kWorkFocusGroup;
}

void PhraseEditorElement2::EnsurePhraseNameText()
{
    // Created on first use and then kept, so callers can ask before each drawing step at little
    // cost.
    if (phrase_name_text != nullptr)
        return;
    PFontEngine* engine = PFontEngine::Default();
    PFont* font = engine != nullptr ? engine->GetFont("system", 0, 0.0f) : nullptr;
    // The font may be null here, which is why users of this object test Font() before asking for
    // its height.
    phrase_name_text = new PText2("", font, 0xFF000000u);
    if (font != nullptr)
        font->Release();
}

// Decides how much header the phrase gets, then hands over to RenderPhraseBody. Phrases drawn with
// handles, on hidden tracks or under the counterpoint envelope go to the body early. The rest get
// their box and drop hatch, then, if there is height enough, history navigator, name and chord
// tag. These header parts share phrase_name_text, so their order matters.
void PhraseEditorElement2::RenderOnePhrase(PBufferWindow* window, PhraseInstance* phrase)
{
    if (window == nullptr || phrase == nullptr || phrase->Length() < 1)
        return;

    // Compact applies only in edit mode 1, with the DAW view on or when a phrase not flagged as
    // audio has rows of at most one pixel.
    const bool compact =
        edit_mode == 1 &&
        (daw_view_on || ((phrase->def.flags & kPDefAudioClip) == 0 && one_note_height <= 1.0f));
    PhraseInstance* root = RootPhrase(phrase);
    const bool linked = root != phrase;
    // Drawing changes the phrase here: a linked copy takes over the audio flag of its root and
    // keeps it, so it is drawn as a waveform from the root's peaks.
    if (linked && (root->def.flags & kPDefAudioClip) != 0)
        phrase->def.flags |= kPDefAudioClip;
    const bool audio = (phrase->def.flags & kPDefAudioClip) != 0;

    Track* track = phrase->GetTrack();
    Song* song = track != nullptr ? track->GetSong() : nullptr;

    if ((edit_flags & PE_PHRASE_HANDLES) != 0)
    {
        // The outline is four one-pixel strips set outside the box. The side strips end at bottom
        // + 2, exactly where the bottom strip begins.
        PRect box = PhrasePosition(phrase);
        uint32_t colour = phrase->selected ? 0xFF000000u : 0xFF999999u;
        p_bufferfill_rectangle(window, PRect(box.left, box.top - 2, box.right, box.top - 1), 0,
                               colour);
        p_bufferfill_rectangle(window, PRect(box.left, box.bottom + 2, box.right, box.bottom + 3),
                               0, colour);
        p_bufferfill_rectangle(window, PRect(box.left, box.top - 2, box.left + 1, box.bottom + 2),
                               0, colour);
        p_bufferfill_rectangle(window, PRect(box.right, box.top - 2, box.right + 1, box.bottom + 2),
                               0, colour);
        RenderPhraseBody(window, phrase, root, audio, false, PPoint());
        return;
    }
    // Also guarantees a track for everything below the next test, which uses it without checking.
    // The song can still be null.
    const bool fullHeader = track != nullptr && track->IsHiddenInEditor() == 0 &&
                            (song == nullptr || song->CounterpointEnvelopeMode() == 0);
    if (!fullHeader)
    {
        RenderPhraseBody(window, phrase, root, audio, false, PPoint());
        return;
    }

    const PRect box = PhrasePosition(phrase);
    const float L = box.left, T = box.top, R = box.right, B = box.bottom;
    // Not-a-number would make each comparison of the clip test below false, so the phrase would be
    // drawn at a meaningless place.
    if (!std::isfinite(L) || !std::isfinite(T) || !std::isfinite(R) || !std::isfinite(B))
        return;
    // The right edge goes to the nearest pixel and the bottom to the next whole one: R = 200.6
    // gives 201 and B = 99.4 gives 100.
    const float Rr = std::floor(R + 0.5f);
    const float Bb = std::floor(B) + 1;
    const PRect frame = Frame();

    // The minimum view height for a full header. Audio is tested first, so a compact audio phrase
    // uses the audio limit.
    float lowLimit = 48.0f;
    if (audio)
        lowLimit = UIElement::Unit(1.0f);
    else if (compact)
        lowLimit = UIElement::Unit(1.5f);
    const bool smallHeader = (edit_flags & PE_NO_PHRASE_NAMES) != 0 || frame.Height() < lowLimit;

    const PRect clip = window->clip;
    // The margins match the box drawn below, which reaches icon_size above and 6 pixels below the
    // phrase. Without them a phrase whose header alone is in view would vanish.
    if (L > clip.right || R < clip.left || T - icon_size > clip.bottom || B + 6 < clip.top)
        return;

    // Box.
    if ((edit_flags & PE_RESIZE_ALL_PHRASES) != 0 ||
        ((edit_flags & PE_RESIZE_SELECTED_PHRASES) != 0 && phrase->selected))
    {
        // In edit mode 4 the phrase in focus is coloured like a selected one. Keyboard focus then
        // decides between the two focused colours.
        const bool focused = phrase->selected || (edit_mode == 4 && phrase == phrase_in_focus);
        uint32_t token = 0x0C0000u;
        if (focused)
            token = KeyboardFocusIsWork() ? 0x0A0000u : 0x0B0000u;
        uint32_t colour = ResolveColor(token);
        if (compact)
            p_bufferfill_rectangle(window, PRect(L, T, Rr, Bb), 1, colour);
        else if ((edit_flags & PE_SINGLE_ROW) != 0)
            ui_render_rounded_rectangle(window, PRect(L, T, Rr, Bb), 0, 0, 8, colour, 0, false,
                                        false, kRoundAllCorners);
        else
        {
            // With the small header no icon row is drawn, so the box does not reach above the
            // phrase.
            float e = smallHeader ? 0.0f : float(icon_size);
            ui_render_rounded_rectangle(window, PRect(L, T - e, Rr, Bb + 6), 0, 0, 8, colour, 0,
                                        false, false, kRoundAllCorners);
        }
    }

    // Drop hatch.
    if (phrase == phrase_to_drop_onto)
        p_bufferfill_hatch(window, PRect(L, T, Rr, Bb), 0, 0xFF00D000u,
                           PFontEngine::Unit(1.0f) > 22.0f);

    if (smallHeader)
    {
        // With PE_DRAW_STATE set, only the header parts are drawn and the body is left out.
        if ((edit_flags & PE_DRAW_STATE) == 0)
            RenderPhraseBody(window, phrase, root, audio, false, PPoint());
        return;
    }

    PhraseController* generator = phrase->def.controller;
    const bool rest = IsRestPhrase(phrase);
    // Reserves one icon width for each of up to three icons before the name. With icon_size 16, a
    // phrase that is not compact, has a controller and is not on a drum map gets 48; a compact one
    // gets 16 or 0, depending on the mute setting.
    float indent = 0.0f;
    if (edit_mode == 1 && track->GetTrackType() != 3 && !rest)
    {
        if (!compact && (edit_flags & PE_DRUM_MAP) == 0)
            indent += float(icon_size);
        if (!(compact && phrase_editor_daw_display_mute == 0))
            indent += float(icon_size);
        if (!compact && generator != nullptr)
            indent += float(icon_size);
    }

    const uint32_t textToken = phrase->selected ? 0x0F0000u : 0x0E0000u;
    float nameRight = Rr;
    // Only a generated phrase of its own, not a linked copy, gets the navigator. If flag 0x800 is
    // set, its controller must also carry 0x20000. This has to run before the name is set, because
    // it writes its counter into the same text object, and its result limits the name's width.
    if (show_history_for_phrases != 0 && edit_mode == 1 &&
        (phrase->def.flags & kPDefGenerated) != 0 &&
        ((phrase->def.flags & 0x800u) == 0 ||
         (generator != nullptr && (generator->flags & 0x20000u) != 0)) &&
        !linked && generator != nullptr && !rest && !compact)
        nameRight = DrawHistoryNavigator(window, phrase, Rr, T);

    bool nameDrawn = false;
    PPoint namePoint;
    if (name_display_mode > 0 && !(compact && phrase_editor_daw_display_name == 0))
    {
        EnsurePhraseNameText();
        if (phrase_name_text == nullptr)
            return;
        char text[512] = "";
        // Shows the articulation instead of the name. A phrase with none, or a failed lookup,
        // gives an empty text.
        if (name_display_mode == 2)
        {
            const char* name = nullptr;
            if (phrase->articulation != -1 && articulation_database != nullptr)
                name = articulation_database->GetArticulationName(
                    phrase->controllerSet, phrase->articulationSet, phrase->articulationHash);
            AppendText(text, sizeof(text), name);
        }
        else
        {
            const char* own = phrase->def.name.String();
            // Audio phrases show the root's name without the ghost mark; other linked copies show
            // the mark followed by their own name.
            auto appendOwn = [&]()
            {
                if (audio)
                    AppendText(text, sizeof(text), root->def.name.String());
                else
                {
                    if (linked)
                        AppendText(text, sizeof(text), "['ghst'] ");
                    AppendText(text, sizeof(text), own);
                }
            };
            if ((edit_flags & PE_TRACK_NAME_IN_PHRASE_NAME) != 0)
            {
                AppendText(text, sizeof(text), track->Name());
                // The colon is added only when the phrase has a name of its own, giving for
                // example "Piano:Verse" or just "Piano".
                if (own != nullptr && own[0] != 0)
                {
                    AppendText(text, sizeof(text), ":");
                    appendOwn();
                }
            }
            else
            {
                appendOwn();
                // All three conditions are needed, and the suffix appears only when the track name
                // is not part of the text.
                if ((phrase->def.flags & 0x8u) != 0 && phrase->Transpose() != 0 &&
                    phrase->GetTransposeMode() != 0)
                    AppendText(text, sizeof(text), " (Transposed)");
            }
        }
        phrase_name_text->SetText(text);
        phrase_name_text->SetColor(
            ResolveColor(phrase == phrase_to_drop_onto ? 0x0F0000u : textToken));
        int ascent = 0, descent = 0, gap = 0;
        if (phrase_name_text->Font() != nullptr)
            phrase_name_text->Font()->GetHeight(&ascent, &descent, &gap);

        // Cuts a long name at the box's edge or, if there is a navigator, just before it. The clip
        // is restored before the chord tag, which sets its own limit.
        const PRect saved = window->clip;
        if (window->clip.right > nameRight)
            window->clip.right = nameRight;
        // Compact and audio phrases have the name inside the box; others have it above. With L =
        // 200, indent 48, T = 100 and ascent 12 the point is (250, 85).
        namePoint = PPoint(L + 2 + indent, (compact || audio) ? T : T - float(ascent) - 3);
        phrase_name_text->Render(window, namePoint);
        window->clip = saved;
        nameDrawn = true;

        // The tag is drawn only along with a name, since it takes over the colour just set and the
        // ascent just measured.
        if (phrase->useOwnChord != 0 || phrase->useOwnScale != 0)
            DrawChordScaleTag(window, phrase, song, L, T, Rr, ascent);
    }

    if ((edit_flags & PE_DRAW_STATE) != 0)
        return;
    RenderPhraseBody(window, phrase, root, audio, nameDrawn, namePoint);
}

// Lays out from right to left: the forward arrow, the counter, then the back arrow. Returns the x
// at which the phrase name must stop, or Rr unchanged when the images or the text object are
// missing.
float PhraseEditorElement2::DrawHistoryNavigator(PBufferWindow* window, PhraseInstance* phrase,
                                                 float Rr, float T)
{
    PBufferWindow* first = history_arrow_images[0];
    if (first == nullptr)
        return Rr;
    EnsurePhraseNameText();
    if (phrase_name_text == nullptr)
        return Rr;
    // The first image's size is used to place all the arrows, so the set is expected to share one
    // size.
    const float w = float(first->width);
    const float h = float(first->height);
    const float y0 = T - h;
    const int selectedIndex = phrase->selected ? 1 : 0;

    int count = 0, index = 0;
    {
        // The lock covers only the copying of both numbers. Taken together they match each other,
        // and the drawing below runs without holding it.
        std::lock_guard<std::mutex> guard(phrase->historyLock);
        count = phrase->localHistory.CountItems();
        index = phrase->historyIndex;
    }
    auto blit = [&](PBufferWindow* image, float x)
    {
        if (image != nullptr)
            p_copy_image_fast(*window, *image, PRect(x, y0, x + w, y0 + w), 1);
    };

    const float x0 = Rr - w;
    // Image 5 is the forward arrow at the end of the history, 3 and 4 the usable one, unselected
    // and selected. With 5 entries, index 4 gives image 5.
    blit(history_arrow_images[(count == 0 || index == count - 1) ? 5 : 3 + selectedIndex], x0);

    char text[32];
    if (count == 0)
        snprintf(text, sizeof(text), "1/1");
    else
        snprintf(text, sizeof(text), "%d/%d", index + 1, count);
    phrase_name_text->SetText(text);
    phrase_name_text->SetColor(ResolveColor(phrase->selected ? 0x0F0000u : 0x0E0000u));
    int textWidth = 0, textHeight = 0;
    phrase_name_text->GetExtents(&textWidth, &textHeight);
    int ascent = 0, descent = 0, gap = 0;
    if (phrase_name_text->Font() != nullptr)
        phrase_name_text->Font()->GetHeight(&ascent, &descent, &gap);
    phrase_name_text->Render(window, PPoint(x0 - float(textWidth), T - float(ascent) - 3));
    // Stored on the phrase as the width of forward arrow plus counter, without the back arrow: 16
    // + 24 gives 40.
    phrase->editorHistoryLabelWidth = Rr - (x0 - float(textWidth));

    // With Rr = 300, arrows 16 wide and a counter of 24, the forward arrow starts at 284, the
    // counter at 260 and the back arrow at 244; the method returns 243.
    const float x1 = x0 - float(textWidth) - w;
    blit(history_arrow_images[(count == 0 || index == 0) ? 2 : selectedIndex], x1);
    return x1 - 1;
}

// Draws the phrase's own chord and scale above the name line, with bracket strokes beside it. The
// caller must have created phrase_name_text and given it the name's colour, because neither is
// checked or set here.
void PhraseEditorElement2::DrawChordScaleTag(PBufferWindow* window, PhraseInstance* phrase,
                                             Song* song, float L, float T, float Rr, int ascent)
{
    const PRect saved = window->clip;
    if (window->clip.right > Rr)
        window->clip.right = Rr;

    char text[256] = "";
    if (phrase->useOwnChord != 0)
    {
        // The chord's spelling depends on a scale. The phrase's own scale comes first, then the
        // song's scale at the phrase's position.
        Scale* scale = nullptr;
        if (phrase->useOwnScale != 0)
            scale = &phrase->ownScale;
        else if (song != nullptr)
        {
            SongFragment* fragment = song->LocateFragmentByTime(phrase->Position(), -1);
            if (fragment != nullptr)
                scale = fragment->FindScale(SongFragment::kMasterTrackDefault);
        }
        // Without a song the chord is spelled in the fallback scale.
        if (scale == nullptr)
            scale = SongFragment::FallbackScale();
        PString name = phrase->ownChord.GetShortNameUTF8(15, scale, true, true);
        AppendText(text, sizeof(text), name.String());
    }
    if (phrase->useOwnScale != 0)
    {
        if (phrase->useOwnChord != 0)
            AppendText(text, sizeof(text), " - ");
        PString name = phrase->ownScale.GetName();
        AppendText(text, sizeof(text), name.String());
    }
    phrase_name_text->SetText(text);
    // Reads back the colour last set for the name, so the bracket strokes match the text.
    const uint32_t colour = phrase_name_text->Color();
    const float a = float(ascent);
    // Halved as an integer to keep the strokes on whole pixels: ascent 13 gives 6. With T = 100
    // and ascent 12 the left stroke runs from 82 to 88 and the text is placed at y = 73.
    const float ha = float(ascent / 2);
    p_bufferfill_rectangle(window, PRect(L, T - a - ha, L + 2, T - a), 0, colour);
    p_bufferfill_rectangle(window, PRect(L, T - a - ha, L + 8, T - a - ha + 2), 0, colour);
    phrase_name_text->Render(window, PPoint(L + 10, T - 2 * a - 3));
    int width = 0, height = 0;
    phrase_name_text->GetExtents(&width, &height);
    const float tagEnd = L + 10 + float(width) + 2;
    // The right bracket is drawn only if space remains after the text. For L = 200 and a text
    // width of 60, tagEnd is 272, so Rr must be greater than that.
    if (Rr > tagEnd)
    {
        p_bufferfill_rectangle(window, PRect(Rr - 2, T - a - ha, Rr, T - a), 0, colour);
        p_bufferfill_rectangle(window, PRect(tagEnd, T - a - ha, Rr, T - a - ha + 2), 0, colour);
    }
    window->clip = saved;
}

void PhraseEditorElement2::RenderPhraseBody(PBufferWindow* window, PhraseInstance* phrase,
                                            PhraseInstance* root, bool audio, bool nameDrawn,
                                            PPoint namePoint)
{
    // Notes can be drawn without a track, as RenderPhraseNotes allows for a null one. The waveform
    // needs the track for its colour and tempo, so the audio path stops without it.
    if (!audio)
    {
        RenderPhraseNotes(window, phrase);
        return;
    }
    Track* track = phrase->GetTrack();
    if (track == nullptr)
        return;
    RenderWaveform(window, phrase, root, track);
    if (nameDrawn && phrase_name_text != nullptr)
        phrase_name_text->Render(window, namePoint);
}

// Draws one vertical strip per pixel column from the stored peaks. A fixed-point position steps
// through the peaks, skipping first what lies before the view and then what lies left of the clip.
// Peaks and length come from the root, position and selection from the phrase itself.
void PhraseEditorElement2::RenderWaveform(PBufferWindow* window, PhraseInstance* phrase,
                                          PhraseInstance* root, Track* track)
{
    EnsurePhraseNameText();
    const uint32_t colour =
        phrase->selected
            ? 0xFFA3D8FFu
            : OverlayColor(uint32_t(ui_hcl_color::HCLToRGB(track->Color())), 0x40000000u);
    const PhraseDef& def = root->def;
    const float* cache = def.audioPeaks;
    // A negative count is treated as empty, so the unsigned conversions below cannot turn it into
    // a huge one.
    const int64_t n = def.audioPeakCount > 0 ? def.audioPeakCount : 0;

    const PRect box = PhrasePosition(phrase);
    const PRect frame = Frame();
    float x = box.left;
    uint64_t bucket = 0; // 48.16 fixed point
    if (phrase->Position() < view_start)
    {
        float tempo = 120.0f;
        Song* song = track->GetSong();
        if (song != nullptr && song->TopFragment() != nullptr)
            tempo = song->TopFragment()->FindTempo(SongFragment::kMasterTrackDefault);
        tempo = UsableTempo(tempo);
        // Turns the ticks hidden before the view into a peak index: 960 ticks at tempo 120 give
        // 960 * 30 / 120 = 240. Drawing then starts at the left edge of the note area instead of
        // at the box.
        double ticks = double(view_start) - double(phrase->Position());
        uint64_t first = SaturateToU64(ticks * 30.0 / double(tempo));
        // Saturates before the shift could push bits out of the top. The saturated value normally
        // lies past the last peak, so the method then ends without drawing.
        bucket = first >= (uint64_t(1) << 47) ? UINT64_MAX : first << 16;
        x = frame.left + ((edit_flags & PE_SHOW_KEYBOARD) != 0 ? keyboard_column_width : 0.0f) +
            margin;
    }

    const double widthPixels = std::trunc(double(def.length) * double(one_beat_width));
    // Also rejects not-a-number, and keeps the division below from having a zero divisor.
    if (!(widthPixels >= 1.0))
        return;
    const uint64_t widthProduct = SaturateToU64(widthPixels);
    // The peaks to advance per column, with 16 fractional bits; the other 8 bits of the shift
    // divide the width product by 256. For 1000 peaks, length 1024 and beat width 50, the product
    // is 51200 and the step 327680, which is 5 peaks per column.
    uint64_t step = (uint64_t(n) << 24) / widthProduct;
    if (step > 0xF000000000000000ull)
        step = 1;

    // The clip may overhang the bitmap; columns outside it are never written.
    PRect clip = window->clip;
    const PRect pixels = window->FrameRectangle();
    clip.left = std::fmax(clip.left, pixels.left);
    clip.right = std::fmin(clip.right, pixels.right);
    if (!std::isfinite(x))
        return;
    if (x < clip.left)
    {
        // Skips the hidden columns in one go by advancing the peaks by the same distance: 10
        // columns at 5 peaks each move on by 50. The sum saturates, since wrapping round would
        // start again among the early peaks.
        double advance = std::trunc(double(clip.left - x) * double(step));
        uint64_t add = SaturateToU64(advance);
        bucket = bucket > UINT64_MAX - add ? UINT64_MAX : bucket + add;
        x = clip.left;
    }
    const float right = std::fmin(box.right, clip.right);
    if (cache == nullptr || n == 0)
        return;

    const float half = (frame.Height() - 2 * margin) * 0.5f;
    const float cy = std::floor(frame.bottom - margin - half);
    uint64_t index = bucket >> 16;
    // The view can begin after the recorded peaks end. This test also protects the first read
    // below.
    if (index >= uint64_t(n))
        return;
    float v = cache[index];
    while (x < right && index < uint64_t(n))
    {
        float a = std::floor(v * half + 0.5f);
        // Silence still draws a line one pixel high, from cy - 1 to cy, so the clip stays visible.
        if (a == 0.0f)
            a = 1.0f;
        p_bufferfill_rectangle(window, PRect(x, cy - a, x + 1, cy + a - 1), 0, colour);
        const uint64_t old = index;
        bucket = bucket > UINT64_MAX - step ? UINT64_MAX : bucket + step;
        index = bucket >> 16;
        // The last strip's range can reach beyond the data, so it is cut at the final peak.
        const uint64_t last = index < uint64_t(n - 1) ? index : uint64_t(n - 1);
        float sum = 0.0f;
        // Averages the peaks for the next column, both ends included, so neighbouring columns
        // share one: moving from 10 to 15 averages six peaks. When the step is below one peak, old
        // and last can be equal and the same peak is used again.
        for (uint64_t k = old; k <= last; k++)
            sum += cache[k];
        v = last >= old ? sum / float(last - old + 1) : cache[old];
        x += 1;
    }
}
