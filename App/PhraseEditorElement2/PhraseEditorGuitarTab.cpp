// The guitar tablature of modes 100 and 101: string layout, the boxes of
// phrases and notes, and the drawing of lines, phrases and fret circles.
// Hit testing and editing (PhraseEditorGuitarTabEdit.cpp) use the same
// geometry, so a note is hit exactly where it is drawn.
#include "PhraseEditorElement2.h"

#include "ArticulationDB.h"
#include "BasicChord.h"
#include "BitmapsSVG.h"
#include "CantivoEditor.h"
#include "DatabaseSetup.h"
#include "ImageCopiers.h"
#include "PBufferWindow.h"
#include "PColorSpace.h"
#include "PFont.h"
#include "PFontEngine.h"
#include "PRasterFill.h"
#include "PRoundedRect.h"
#include "PText2.h"
#include "PhraseDef.h"
#include "PhraseInstance.h"
#include "PhraseNoteEvent.h"
#include "PhraseNoteList.h"
#include "ScanlineRenderersSIMD.h"
#include "Song.h"
#include "Track.h"
#include "UIColorManager.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

// Holds a colour token, not a final colour. Zero means unset, and GuitarStringLineColor then puts
// in kStringToken; the token is resolved again on each use, so a changed colour scheme takes
// effect.
uint32_t UIGuitarTabView_string_color = 0;

// Laying a text out measures it through the font engine, which cost more than
// drawing it when one text was set to each note's fret in turn.
struct GuitarFretLabels
{
    // Drawn frets are never negative, so a signed char is 0 to 127.
    PText2* texts[128] = {};
    // Labels are made one by one as their frets first appear. Entries never used are still null,
    // which delete accepts.
    ~GuitarFretLabels()
    {
        for (PText2* text : texts)
            delete text;
    }
};

namespace
{
constexpr uint32_t kStringToken = 0xF30000;
constexpr uint32_t kCircleIcon = 0x63697263; // 'circ'

// The manager pointer is read once, so the test and the call see the same object. Without a
// manager the token itself serves as the colour.
uint32_t ResolveColor(uint32_t token)
{
    UIColorManager* manager = ui_color_manager.load();
    return manager != nullptr ? manager->GetRGBColor(token) : token;
}

// Ticks to whole pixels at the beat width, floor(v + 0.5), kept finite.
double TickPixels(double ticks, double beatWidth)
{
    return std::clamp(std::floor(ticks * beatWidth / 256.0 + 0.5), -1.0e9, 1.0e9);
}

// Greyed means hidden state 1 or a song that shows its counterpoint envelope. State 2 is a
// different case: RenderGuitarTab leaves such tracks out altogether.
bool PhraseIsGreyed(Track* track)
{
    if (track == nullptr)
        return false;
    if (track->IsHiddenInEditor() == 1)
        return true;
    Song* song = track->GetSong();
    return song != nullptr && song->CounterpointEnvelopeMode() > 0;
}

// Frame and label belong to phrases of shown tracks while the song shows no
// counterpoint envelope.
bool HasHeader(Track* track)
{
    if (track == nullptr || track->IsHiddenInEditor() != 0)
        return false;
    Song* song = track->GetSong();
    return song == nullptr || song->CounterpointEnvelopeMode() == 0;
}

// Follows the ghost links to the phrase they start from. The limit on steps ends the walk even if
// the links form a ring; a phrase without a link is its own root.
PhraseInstance* RootPhrase(PhraseInstance* phrase)
{
    PhraseInstance* root = phrase;
    for (int i = 0; i < PhraseInstance::kMaxGhostChain && root->ghostSource != nullptr; i++)
        root = root->ghostSource;
    return root;
}

// The columns of each row of a fret circle that are not fully transparent.
// Blending a pixel of alpha 0 leaves the destination as it was, so blending
// only these spans changes no pixel; the corners outside the circle are a
// fifth of its square.
struct CircleSpans
{
    // Tells which bitmap the spans were measured from; BlendCircle refuses to use them with a
    // different one.
    const PBufferWindow* image = nullptr;
    // One entry per row, with first included and end excluded.
    std::vector<int> first, end;

    // Needs a bitmap with four bytes per pixel and non-null pixels, which the caller checks first.
    void Measure(const PBufferWindow* circle)
    {
        image = circle;
        first.assign(size_t(circle->height), 0);
        end.assign(size_t(circle->height), 0);
        for (int y = 0; y < circle->height; y++)
        {
            const uint8_t* row = circle->pixels + size_t(y) * size_t(circle->width) * 4;
            int a = 0, b = circle->width;
            // Alpha is the fourth byte of a pixel. If columns 2 to 5 of a row 8 wide are visible,
            // the row becomes 2 to 6; a fully transparent row ends with both values at the width,
            // an empty span.
            while (a < b && row[4 * a + 3] == 0)
                a++;
            while (b > a && row[4 * (b - 1) + 3] == 0)
                b--;
            first[size_t(y)] = a;
            end[size_t(y)] = b;
        }
    }
};

bool IsWhole(float v)
{
    // Below ten million a float holds every whole number exactly, so the later conversions to
    // integers lose nothing.
    return std::isfinite(v) && std::floor(v) == v && std::fabs(v) < 1.0e7f;
}

// Blends the circle with its top-left corner at (left, top), the part inside
// the destination's clip and frame, when the corner, the clip and the
// origin are whole pixels and the circle is a plain bitmap; the general
// copier then blends exactly these pixels. False leaves the copy to it.
bool BlendCircle(PBufferWindow& window, const PBufferWindow& circle, const CircleSpans& spans,
                 float left, float top)
{
    const PRect& clip = window.clip;
    if (window.bytesPerPixel != 4 || window.pixels == nullptr || circle.bytesPerPixel != 4 ||
        circle.pixels == nullptr || spans.image != &circle || circle.origin.x != 0 ||
        circle.origin.y != 0 || circle.clip.left != 0 || circle.clip.top != 0 ||
        circle.clip.right != float(circle.width) || circle.clip.bottom != float(circle.height) ||
        !IsWhole(left) || !IsWhole(top) || !IsWhole(window.origin.x) ||
        !IsWhole(window.origin.y) || !IsWhole(clip.left) || !IsWhole(clip.top) ||
        !IsWhole(clip.right) || !IsWhole(clip.bottom))
        return false;
    // The visible part is the overlap of three boxes in window coordinates: the circle, the clip
    // and the window's frame.
    const PRect frame = window.FrameRectangle();
    const float l = std::max({left, clip.left, frame.left});
    const float t = std::max({top, clip.top, frame.top});
    const float r = std::min({left + float(circle.width), clip.right, frame.right});
    const float b = std::min({top + float(circle.height), clip.bottom, frame.bottom});
    // True means that the circle has been dealt with, so the caller does not go on to the general
    // copier for an invisible one.
    if (!(r > l) || !(b > t))
        return true; // nothing of it shows
    // Two sets of coordinates follow: column and row count in the destination's buffer, after
    // taking off its origin, while x0 to y1 count within the circle. A 20-pixel circle at left 98
    // with the clip starting at 100 gives x0 = 2 and x1 = 20.
    const long long column = (long long)(l - window.origin.x);
    const long long row = (long long)(t - window.origin.y);
    const int x0 = int(l - left), x1 = int(r - left);
    const int y0 = int(t - top), y1 = int(b - top);
    // The blend below writes through raw pointers, so the target block must lie fully inside the
    // buffer.
    if (column < 0 || row < 0 || column + (x1 - x0) > window.width ||
        row + (y1 - y0) > window.height)
        return false;
    const auto* source = reinterpret_cast<const uint32_t*>(circle.pixels);
    auto* destination = reinterpret_cast<uint32_t*>(window.pixels);
    // Both pointers already stand at the first visible pixel, whereas the spans are in circle
    // columns; x0 and x1 are passed to relate the two. The span arrays are advanced by y0 for the
    // same reason.
    simd_alpha_blend_spans(source + size_t(y0) * size_t(circle.width) + size_t(x0), circle.width,
                           destination + size_t(row) * size_t(window.width) + size_t(column),
                           window.width, y1 - y0, spans.first.data() + y0, spans.end.data() + y0,
                           x0, x1);
    return true;
}

// Adds to a zero-terminated buffer and cuts off what doesn't fit, keeping the terminator. Null
// text or a full buffer changes nothing.
void AppendText(char* out, size_t size, const char* text)
{
    size_t used = strnlen(out, size);
    if (used + 1 >= size || text == nullptr)
        return;
    // The text goes through "%s" so that a percent sign in a phrase or track name is printed as it
    // is.
    snprintf(out + used, size - used, "%s", text);
}
} // namespace

void PhraseEditorElement2::DropGuitarFretLabels()
{
    delete guitar_fret_labels;
    // Cleared so that the next RenderGuitarTabNotes makes a new table.
    guitar_fret_labels = nullptr;
}

// Zero strings is a possible result, without a setup for instance, and callers must cope with it.
// The upper limit keeps the count within the number of strings a tuning can have.
int PhraseEditorElement2::GuitarStringCount()
{
    const guitar_setup* setup = GetGuitarSetup();
    const int n = setup != nullptr ? setup->string_count : 0;
    return std::clamp(n, 0, int(guitar_tuning::kMaxStrings));
}

// String 0 is the lowest line and the highest string the top one: with six strings, string 5 lies
// at guitar_top_offset and string 0 five spacings below. The result is valid only after
// SetupGuitarTabLayout has set spacing and offset.
float PhraseEditorElement2::GuitarStringY(int string)
{
    const int n = GuitarStringCount();
    return Frame().top + guitar_top_offset + float(n - 1 - string) * guitar_string_spacing;
}

// Has to run before anything is placed on the strings, as it sets the spacing and offset that the
// other geometry reads. It is cheap to call on each draw, because the text objects are rebuilt
// only when the spacing changes.
void PhraseEditorElement2::SetupGuitarTabLayout()
{
    const float H = Frame().Height();
    const int n = GuitarStringCount();
    // Dividing by n + 1 leaves about one spacing free above and below. A height of 150 with six
    // strings gives a spacing of 21 and, with the 45 pixels left over, a top offset of 23.
    const float spacing = std::floor(H / float(n + 1));
    guitar_string_spacing = spacing;
    guitar_top_offset = std::floor((H - spacing * float(n - 1)) * 0.5f + 0.5f);
    if (guitar_label_text != nullptr && guitar_label_spacing == spacing)
        return;
    // The fret labels were made with the font of the old label text, so they go together with it.
    DropGuitarFretLabels();
    delete guitar_label_text;
    guitar_label_text = nullptr;
    guitar_label_spacing = spacing;
    PFontEngine* engine = PFontEngine::Default();
    // Converting an infinite or NaN float to int is undefined, hence the test before it. A spacing
    // of 20 gives a text height of 12 pixels.
    const int pixels = std::isfinite(spacing) ? int(std::clamp(std::floor(spacing * 0.6f), 1.0f, 512.0f)) : 1;
    PFont* font = engine != nullptr ? engine->GetFontForHeight(pixels, nullptr, 1) : nullptr;
    guitar_label_text = new PText2("10", font, 0xFFFFFFFFu);
    // Gives up only the reference obtained above; the label text goes on using the font.
    if (font != nullptr)
        font->Release();
}

// The box runs from the highest to the lowest string the phrase uses, so the notes are gone
// through on each call. Notes with a negative string number have no place on the neck and don't
// count.
PRect PhraseEditorElement2::PhrasePosition_GuitarTab(PhraseInstance* phrase)
{
    if (phrase == nullptr)
        return PRect(0, 0, 0, 0);
    int listLength = 0;
    TArray<PhraseNoteEvent>* events = GetEvents(phrase, &listLength);
    const int widthTicks =
        (edit_mode == 2 || edit_mode == 4) ? listLength : phrase->TemporaryLength();
    const int n = GuitarStringCount();
    int lowest = 120, highest = 0;
    if (events == nullptr || events->IsEmpty())
    {
        lowest = 0;
        highest = n;
    }
    else
    {
        for (const PhraseNoteEvent& note : *events)
        {
            const int s = note.guitarPosition.string;
            if (s < 0)
                continue;
            lowest = std::min(lowest, s);
            highest = std::max(highest, s);
        }
    }
    const float sp = guitar_string_spacing;
    // The sum is formed in 64 bits and then limited, so a large temporary offset can't wrap round
    // to the other side of the song.
    const long long at = (long long)phrase->Position() + phrase->TemporaryPositionOffset();
    const float x0 = GetXForPosition(int(std::clamp<long long>(at, INT32_MIN, INT32_MAX))) + margin;
    const float x1 = x0 + float(TickPixels(widthTicks, one_beat_width));
    // Half a spacing is added above and below, and 0.4 of one at the left, because a fret circle
    // is centred on its note's start and reaches beyond it. Strings 1 to 3 at a spacing of 20 make
    // a box 60 pixels high.
    return PRect(x0 - std::floor(sp * 0.4f), GuitarStringY(highest) - std::floor(0.5f * sp), x1,
                 GuitarStringY(lowest) + std::floor(0.5f * sp));
}

// The start of the note is the centre of its circle, not its left edge: at a spacing of 20, h is 8
// and the box begins 8 pixels before the start. The right edge is the end of the note's length.
// Null outputs are skipped, and a null phrase or note leaves them all untouched.
void PhraseEditorElement2::NotePosition_GuitarTab(PhraseInstance* phrase, PhraseNoteEvent* note,
                                                  float* left, float* top, float* right,
                                                  float* bottom, float* centre_x, float* centre_y)
{
    if (phrase == nullptr || note == nullptr)
        return;
    float editorLeft = 0, editorWidth = 0;
    GetEditorFrame(editorLeft, editorWidth);
    const double bw = one_beat_width;
    const double start = double(phrase->Position()) + note->start - double(view_start);
    const float x = float(std::floor(TickPixels(start, bw) + editorLeft));
    float r = float(TickPixels(note->length, bw)) + x;
    const float cy = GuitarStringY(note->guitarPosition.string);
    const float h = std::floor(guitar_string_spacing * 0.41f);
    const float l = x - h;
    // Below a spacing of 3, h is 0, and a note without length would then have no width.
    if (l == r)
        r = l + 1;
    if (left != nullptr)
        *left = l;
    if (top != nullptr)
        *top = cy - h;
    if (right != nullptr)
        *right = r;
    if (bottom != nullptr)
        *bottom = cy + h;
    if (centre_x != nullptr)
        *centre_x = x;
    if (centre_y != nullptr)
        *centre_y = cy;
}

// Rows count from the top here, the reverse of string numbers. The bottom row keeps the plain
// colour and each row above is darker by 24 of 256: with six rows the top one has k = 120, which
// turns a channel of 200 into 106.
uint32_t PhraseEditorElement2::GuitarStringLineColor(int row, int n)
{
    if (UIGuitarTabView_string_color == 0)
        UIGuitarTabView_string_color = kStringToken;
    const uint32_t colour = ResolveColor(UIGuitarTabView_string_color);
    // The darkening is an 8-bit value: from 11 rows up it wraps.
    const uint32_t k = uint8_t(24 * (n - 1 - row));
    uint32_t out = colour & 0xFF000000u;
    // Only the three lower bytes are scaled; the alpha byte was copied as it is.
    for (int shift = 0; shift < 24; shift += 8)
        out |= ((((colour >> shift) & 0xFFu) * (256u - k)) / 256u) << shift;
    return out;
}

void PhraseEditorElement2::RenderGuitarTab(PBufferWindow* window)
{
    if (window == nullptr)
        return;
    // Everything below, down to the single notes, reads the spacing and offset set here.
    SetupGuitarTabLayout();
    const int n = GuitarStringCount();
    float editorLeft = 0, editorWidth = 0;
    GetEditorFrame(editorLeft, editorWidth);
    const float top = Frame().top + guitar_top_offset;
    for (int i = 0; i < n; i++)
    {
        const float y = top + float(i) * guitar_string_spacing;
        p_bufferfill_rectangle(window, PRect(editorLeft, y, editorLeft + content_width, y + 1), 0,
                               GuitarStringLineColor(i, n));
    }

    auto visible = [&](PhraseInstance* phrase) {
        // The 64-bit type of position carries the sums that follow past the int range.
        const long long position = phrase->Position();
        return position + phrase->TemporaryPositionOffset() < visible_end &&
               position + phrase->TemporaryLength() > visible_start;
    };
    if (track_list.CountItems() == 0)
    {
        for (PhraseInstance* phrase : phrase_list)
        {
            if (phrase == nullptr)
                continue;
            // Ending the loop here relies on the list being in order of position; phrases after
            // this one can't begin any earlier.
            if (phrase->Position() >= visible_end)
                break;
            if (visible(phrase))
                RenderOnePhrase_GuitarTab(window, phrase);
        }
        return;
    }
    for (Track* track : track_list)
    {
        // State 2 leaves the track out; state 1 still draws it, without headers and in grey.
        if (track == nullptr || track->IsHiddenInEditor() == 2)
            continue;
        // Hands the visible phrases of one track to the given function while holding the track's
        // lock. If the lock can't be had, the track is left out of this drawing. Like the loop
        // above, it expects phrases in order of position.
        auto walk = [&](auto&& draw) {
            if (!track->Lock())
                return;
            for (int i = 0; i < track->CountPhrases(); i++)
            {
                PhraseInstance* phrase = track->PhraseAt(i);
                if (phrase == nullptr)
                    continue;
                if (phrase->Position() >= visible_end)
                    break;
                if (visible(phrase))
                    draw(phrase);
            }
            track->Unlock();
        };
        // Without frames for all phrases one pass is enough. The stack index is reset as well,
        // which puts PhraseHandlePosition's handle back at the left edge of the box.
        if ((edit_flags & PE_RESIZE_ALL_PHRASES) == 0)
        {
            walk([&](PhraseInstance* phrase) {
                phrase->editorStackIndex = 0;
                RenderOnePhrase_GuitarTab(window, phrase);
            });
            continue;
        }
        // Frames and names are drawn for the whole track first and notes afterwards, so the frame
        // of one phrase can't cover the notes of its neighbour. The test is needed because a
        // phrase without a header ignores PE_DRAW_STATE and would have its notes drawn in both
        // passes.
        if (HasHeader(track))
        {
            edit_flags |= PE_DRAW_STATE;
            walk([&](PhraseInstance* phrase) { RenderOnePhrase_GuitarTab(window, phrase); });
        }
        // Clearing the flags makes the second pass go on to the notes and not fill the frames over
        // them again.
        edit_flags &= ~(PE_RESIZE_ALL_PHRASES | PE_DRAW_STATE);
        walk([&](PhraseInstance* phrase) { RenderOnePhrase_GuitarTab(window, phrase); });
        // Restored for the next track, which tests the same flag, and for later draws.
        edit_flags |= PE_RESIZE_ALL_PHRASES;
    }
}

// Draws the frame and name if the track has a header, then passes on to RenderGuitarTabNotes. With
// PE_DRAW_STATE set it stops after the header.
void PhraseEditorElement2::RenderOnePhrase_GuitarTab(PBufferWindow* window, PhraseInstance* phrase)
{
    if (window == nullptr || phrase == nullptr)
        return;
    Track* track = phrase->GetTrack();
    PhraseInstance* root = RootPhrase(phrase);
    const bool linked = root != phrase;
    const bool audio = (phrase->def.flags & kPDefAudioClip) != 0;
    // A ghost of a rest phrase is treated as a rest phrase too.
    const bool rest = IsRestPhrase(phrase) || (linked && IsRestPhrase(root));

    if (HasHeader(track))
    {
        // A small editor has no room for the strip above the box, so the frame begins at the box
        // itself and the name is left out.
        const bool small = Frame().Height() < 48.0f || (edit_flags & PE_NO_PHRASE_NAMES) != 0;
        const PRect r = PhrasePosition_GuitarTab(phrase);
        const PRect clip = window->clip;
        // The test includes the icon strip above and 6 pixels below. Returning here skips the
        // notes as well as the header.
        if (r.left > clip.right || clip.left > r.right || r.top - float(icon_size) > clip.bottom ||
            clip.top > r.bottom + 6)
            return;
        const float right = std::floor(r.right + 0.5f);
        const float bottom = std::floor(r.bottom) + 1;
        if ((edit_flags & PE_RESIZE_ALL_PHRASES) != 0 ||
            ((edit_flags & PE_RESIZE_SELECTED_PHRASES) != 0 && phrase->selected))
        {
            uint32_t colour = 0;
            // Focus in mode 4 counts like a selection, and the colour then depends on whether the
            // window has the keyboard focus.
            if ((edit_mode == 4 && phrase == phrase_in_focus) || phrase->selected)
                colour = ResolveColor(Window() != nullptr && KeyboardFocusIsWork() ? 0xA0000u
                                                                                    : 0xB0000u);
            else
                colour = rest ? 0x60FFAAAAu : ResolveColor(0xC0000u);
            ui_render_rounded_rectangle(
                window, PRect(r.left, r.top - (small ? 0.0f : float(icon_size)), right, bottom), 0,
                0, 8, colour, 0, false, false, kRoundAllCorners);
        }
        if (!small && name_display_mode > 0)
        {
            // Moves the name past the first icon slot, where PhraseMutePosition puts the mute icon
            // in both tablature modes.
            const float indent =
                (edit_mode == 100 || edit_mode == 101) && track->GetTrackType() != 3 && !rest
                    ? float(icon_size)
                    : 0.0f;
            EnsurePhraseNameText();
            if (phrase_name_text != nullptr)
            {
                char text[512] = "";
                const char* own = phrase->def.name.String();
                // Shared by the two branches below that show the phrase's own name. An audio
                // phrase shows its root's name, and a ghost gets a prefix.
                auto appendOwn = [&]() {
                    if (audio)
                        AppendText(text, sizeof(text), root->def.name.String());
                    else
                    {
                        if (linked)
                            AppendText(text, sizeof(text), "['ghst'] ");
                        AppendText(text, sizeof(text), own);
                    }
                };
                // In mode 2 the name gives way to the articulation; a phrase with articulation -1
                // gets an empty text.
                if (name_display_mode == 2)
                {
                    if (phrase->articulation != -1 && articulation_database != nullptr)
                        AppendText(text, sizeof(text),
                                   articulation_database->GetArticulationName(
                                       phrase->controllerSet, phrase->articulationSet,
                                       phrase->articulationHash));
                }
                else if ((edit_flags & PE_TRACK_NAME_IN_PHRASE_NAME) != 0)
                {
                    AppendText(text, sizeof(text), track->Name());
                    // The colon is added only when a name follows it: track "Lead" with phrase
                    // "Riff" gives "Lead:Riff", and with an unnamed phrase just "Lead".
                    if (own != nullptr && own[0] != 0)
                    {
                        AppendText(text, sizeof(text), ":");
                        appendOwn();
                    }
                }
                else
                {
                    appendOwn();
                    if (!audio && (phrase->def.flags & 0x8u) != 0 && phrase->Transpose() != 0 &&
                        phrase->GetTransposeMode() != 0)
                        AppendText(text, sizeof(text), " (Transposed)");
                }
                phrase_name_text->SetText(text);
                phrase_name_text->SetColor(ResolveColor(phrase->selected ? 0xF0000u : 0xE0000u));
                // These stay 0 when the text has no font, and the name then sits 3 pixels above
                // the box.
                int ascent = 0, descent = 0, gap = 0;
                if (phrase_name_text->Font() != nullptr)
                    phrase_name_text->Font()->GetHeight(&ascent, &descent, &gap);
                // A long name is cut at the phrase's right edge so that it does not run over the
                // next phrase. The clip has to be put back, since the notes drawn afterwards use
                // it.
                const PRect saved = window->clip;
                if (window->clip.right > right)
                    window->clip.right = right;
                phrase_name_text->Render(window, PPoint(r.left + 2 + indent,
                                                        audio ? r.top : r.top - float(ascent) - 3));
                window->clip = saved;
            }
        }
        if ((edit_flags & PE_DRAW_STATE) != 0)
            return;
    }
    RenderGuitarTabNotes(window, phrase);
}

// Draws each note as a bar with a circle and fret number at its start. Most of the work before the
// drawing serves to drop notes that can't be seen, with cheap tests first and those needing a
// measured label last.
void PhraseEditorElement2::RenderGuitarTabNotes(PBufferWindow* window, PhraseInstance* phrase)
{
    Track* track = phrase->GetTrack();
    const bool greyed = PhraseIsGreyed(track);
    uint32_t base = NoteBaseColor(phrase);
    if (greyed)
        base = 0xFFBBBBBBu;
    // Re-entrant: the pass already holds the track's song lock.
    Song* song = track != nullptr ? track->GetSong() : nullptr;
    // The lock is taken only for a track with a song, and the end of the method releases it under
    // the same condition. Between the two no path may return.
    if (song != nullptr && !track->Lock())
        return;
    TArray<PhraseNoteEvent>* events = GetEvents(phrase, nullptr);
    const PRect frame = Frame();
    const float sp = guitar_string_spacing;
    const float barHalf = std::floor(sp * 0.1f);
    const long long position = phrase->Position();
    // In mode 1 whole phrases are selected rather than notes, so all notes of a selected phrase
    // take the highlighted fret colour.
    const bool phraseHighlighted =
        phrase->selected && (edit_flags & PE_NO_SELECTED_PHRASE_HIGHLIGHT) == 0 && edit_mode == 1;
    // Limited while still a float, because converting an infinite, NaN or huge value to int is
    // undefined.
    const int spInt = std::isfinite(sp) ? int(std::clamp(sp, 0.0f, 4096.0f)) : 0;
    // Made even so that the image is exactly 2 * d wide and the copy needs no scaling: a spacing
    // of 21 gives a 20-pixel icon and d = 10.
    const int iconSize = spInt & ~1;
    const float d = float(spInt / 2);
    PBufferWindow* circle = nullptr;
    uint32_t circleColour = 0;
    CircleSpans spans;
    // The table waits for the label text, since the fret labels borrow its font. Without it, bars
    // and circles are drawn without numbers.
    if (guitar_label_text != nullptr && guitar_fret_labels == nullptr)
        guitar_fret_labels = new GuitarFretLabels;
    // NotePosition_GuitarTab's geometry with its per-phrase terms taken once.
    float editorLeft = 0, editorWidth = 0;
    // Any change to NotePosition_GuitarTab has to be repeated here, or notes would be hit in other
    // places than they are drawn.
    GetEditorFrame(editorLeft, editorWidth);
    const double bw = one_beat_width;
    const float linesTop = frame.top + guitar_top_offset;
    const int n = GuitarStringCount();
    const float half = std::floor(sp * 0.41f);
    // Colours looked up once: most notes share them.
    const uint32_t fretPlain = ResolveColor(0x2E0000u), fretHighlighted = ResolveColor(0x2F0000u);
    // barColour belongs to barSource from the start, so even a first note of colour 0 finds the
    // right value.
    uint32_t barSource = 0, barColour = OverlayColor(0, 0x40000000u);
    // Every fret label has the line height of the label font: with it, a
    // note on a string whose row lies wholly above or below the clip is
    // dropped before its horizontal geometry (the test per note below, with
    // the same reach, keeps the rest exact).
    const int rowLabelHeight = guitar_label_text != nullptr ? guitar_label_text->Height() : 0;
    // Not used in mode 2, where an articulation name may lie outside the reach computed here.
    const bool rowsCulled = rowLabelHeight > 0 && name_display_mode != 2;
    // The tallest of circle, box, bar and label, plus a further label height and 2 pixels. At a
    // spacing of 20 and a label height of 12 that is 12 + 12 + 2 = 26 pixels either side of the
    // string.
    const float rowReach = std::max({d, half, barHalf + 2, float(rowLabelHeight)}) +
                           float(rowLabelHeight) + 2;
    const PRect& clip = window->clip;
    for (int i = 0; events != nullptr && i < events->CountItems(); i++)
    {
        PhraseNoteEvent& note = events->ItemAt(i);
        const long long start = position + note.start;
        // Drops notes outside the viewed time and notes with no place on the neck. The test for a
        // negative fret also protects the label table, which is indexed by the fret further down.
        if (!(start < view_end && start + note.length > view_start) ||
            note.guitarPosition.string < 0 || note.guitarPosition.fret < 0 ||
            note.renderedNote < -12)
            continue;
        // The same line as GuitarStringY gives, without asking for the string count again for each
        // note.
        const float cy = linesTop + float(n - 1 - note.guitarPosition.string) * sp;
        if (rowsCulled && (cy + rowReach <= clip.top || cy - rowReach >= clip.bottom))
            continue;
        const float cx =
            float(std::floor(TickPixels(double(position) + note.start - double(view_start), bw) + editorLeft));
        float r = float(TickPixels(note.length, bw)) + cx;
        const float l = cx - half, t = cy - half, b = cy + half;
        if (l == r)
            r = l + 1;
        if (frame.top > b || t > frame.bottom || frame.left > r || l >= frame.right)
            continue;
        PText2* label = nullptr;
        int labelWidth = 0, labelHeight = 0;
        if (guitar_fret_labels != nullptr)
        {
            // A reference into the table, so the label made here is stored for later notes on the
            // same fret.
            PText2*& made = guitar_fret_labels->texts[int(note.guitarPosition.fret)];
            if (made == nullptr)
            {
                // The longest text is "127", so 8 characters are enough.
                char text[8];
                snprintf(text, sizeof(text), "%d", int(note.guitarPosition.fret));
                made = new PText2(text, guitar_label_text->Font(), fretPlain);
            }
            label = made;
            label->GetExtents(&labelWidth, &labelHeight);
        }
        // A note drawn wholly outside the clip changes no pixel: most of a
        // scrolled or partly exposed tab is skipped before its colours and
        // shapes. The box holds the bar with its edges, the circle and the
        // label with a margin for glyphs past their advance; a label not
        // measured yet, or an articulation name above the note, keeps it.
        if (labelWidth > 0 && labelHeight > 0 &&
            !(name_display_mode == 2 && note.articulation != -1))
        {
            // The label is centred on the start, so counting its full width to each side leaves
            // room to spare.
            const float reachX = float(std::max(d, float(labelWidth))) + float(labelHeight) + 2;
            const float reachY =
                std::max({d, half, barHalf + 2, float(labelHeight)}) + float(labelHeight) + 2;
            if (cy + reachY <= clip.top || cy - reachY >= clip.bottom ||
                std::max(r + 2, cx + reachX) <= clip.left || cx - reachX >= clip.right)
                continue;
        }
        uint32_t edge = 0;
        const uint32_t c = NoteColor2(base, phrase, &note, &edge);
        // Set after NoteColor2, which writes an edge colour of its own.
        if (greyed)
            edge = 0xFF808080u;
        if (name_display_mode == 2 && note.articulation != -1)
            DrawNoteArticulationName(window, phrase, note, l, t);
        const bool highlighted =
            ((edit_mode == 2 || edit_mode == 4) && note.IsSelected()) || phraseHighlighted;
        const uint32_t fretColour = highlighted ? fretHighlighted : fretPlain;
        // Neighbouring notes often share a colour, so the overlay is worked out again only when it
        // changes.
        if (c != barSource)
        {
            barSource = c;
            barColour = OverlayColor(c, 0x40000000u);
        }
        // The bar comes first, then the circle over its left end and the number on top; another
        // order would hide the number.
        DrawNoteBar(window, cx, cy - barHalf, r, cy + barHalf, barColour, edge);
        if (iconSize > 0)
        {
            // The image is fetched again only when the colour differs from that of the last
            // circle; the size is fixed for the whole call.
            if (circle == nullptr || circleColour != c)
            {
                circle = GetCachedSVGImage(kCircleIcon, c, iconSize, iconSize);
                circleColour = c;
                // Forgets the old measurement, so BlendCircle can't apply it to the new image. If
                // the new one is missing or not of the expected size and format, this stays null
                // and the general copier does the work.
                spans.image = nullptr;
                if (circle != nullptr && circle->bytesPerPixel == 4 && circle->pixels != nullptr &&
                    circle->width == iconSize && circle->height == iconSize)
                    spans.Measure(circle);
            }
            // BlendCircle returns false when it can't do the copy itself, and only then does the
            // general copier draw the circle.
            if (circle != nullptr && !BlendCircle(*window, *circle, spans, cx - d, cy - d))
                p_copy_image_fast(*window, *circle, PRect(cx - d, cy - d, cx + d, cy + d), 1);
        }
        // A label cut away by the clip (the margin is for glyphs reaching
        // past the text's box) is not handed to the font engine.
        if (label != nullptr &&
            !(labelWidth > 0 && labelHeight > 0 &&
              (cy + float(labelHeight) * 1.5f <= clip.top ||
               cy - float(labelHeight) * 1.5f >= clip.bottom ||
               cx + float(labelWidth) + float(labelHeight) <= clip.left ||
               cx - float(labelWidth) - float(labelHeight) >= clip.right)))
        {
            // The label object is shared by all notes on this fret, so its colour has to be set
            // before each drawing. A selected note has white text, ahead of the highlight colour.
            label->SetColor(note.IsSelected() ? 0xFFFFFFFFu : fretColour);
            int w = 0, h = 0;
            label->GetExtents(&w, &h);
            // The integer halves keep the offset from the centre in whole pixels; a label 13 wide
            // starts 6 pixels to the left.
            label->Render(window, PPoint(cx - float(w / 2), cy - float(h / 2)), 1);
        }
    }
    if (song != nullptr)
        track->Unlock();
}

// Writes the name of each string's open note beside its line. The two unnamed sizes are not used:
// the vertical places come from the tablature's own layout.
void PhraseEditorElement2::RenderVerticalGuitarStrings(PBufferWindow* window, float x, float,
                                                       float, unsigned int colour)
{
    if (window == nullptr)
        return;
    // Called here too, so the names line up with the strings even if the tablature has not been
    // drawn yet.
    SetupGuitarTabLayout();
    const guitar_setup* setup = GetGuitarSetup();
    const int n = GuitarStringCount();
    if (guitar_label_text == nullptr || setup == nullptr || n == 0)
        return;
    // The one label text serves all strings in turn, so it keeps this colour and the last string's
    // name afterwards.
    guitar_label_text->SetColor(colour);
    const float size = guitar_label_text->Font() != nullptr ? guitar_label_text->Font()->Size() : 0;
    for (int s = 0; s < n; s++)
    {
        char name[32] = {};
        BasicChord::GetNoteName(short(setup->notes[s]), name, nullptr, true);
        // Terminates the text whatever GetNoteName has written, before SetText reads it.
        name[sizeof(name) - 1] = 0;
        guitar_label_text->SetText(name);
        int w = 0, h = 0;
        guitar_label_text->GetExtents(&w, &h);
        // Centres the name half a font size to the left of x, and vertically on the string's line:
        // with font size 12 the middle lies at x - 6.
        guitar_label_text->Render(
            window, PPoint(x - std::floor(std::fabs(size * 0.5f)) - float(w / 2),
                           GuitarStringY(s) - float(h / 2)),
            1);
    }
}
