// Drawing the notes of one phrase: bars, lines, diamonds and beat markers,
// labels and articulation names, the rest bar and the overlap lanes.
#include "PhraseEditorElement2.h"

#include "ArticulationDB.h"
#include "BasicChord.h"
#include "CantivoEditor.h"
#include "DatabaseSetup.h"
#include "ImageCopiers.h"
#include "PBufferWindow.h"
#include "PColorSpace.h"
#include "PFont.h"
#include "PRasterFill.h"
#include "PText2.h"
#include "PhraseController.h"
#include "PhraseEditorBeatMarkers.h"
#include "PhraseInstance.h"
#include "PhraseNoteEvent.h"
#include "Song.h"
#include "SongFragment.h"
#include "Track.h"
#include "UIColorManager.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace
{

uint32_t ResolveColor(uint32_t token)
{
    // The pointer is loaded once, so the null test and the call use the same manager. With no
    // manager the token itself is returned as the colour.
    UIColorManager* manager = ui_color_manager.load();
    return manager != nullptr ? manager->GetRGBColor(token) : token;
}

bool IsRectFinite(float l, float t, float r, float b)
{
    return std::isfinite(l) && std::isfinite(t) && std::isfinite(r) && std::isfinite(b);
}

// Black laid over the colour at alpha 0x60, alpha kept.
uint32_t DarkenForOverlapEdge(uint32_t c)
{
    // Each channel keeps 160/256 of its value, rounded down, so 0xFF80FF40 becomes 0xFF509F28.
    uint32_t out = c & 0xFF000000u;
    for (int shift = 0; shift < 24; shift += 8)
        out |= ((((c >> shift) & 0xFFu) * 160u) / 256u) << shift;
    return out;
}

// A note's rows are grey on hidden tracks and while the song shows its
// counterpoint envelope.
bool PhraseIsGreyed(PhraseInstance* phrase)
{
    Track* track = phrase->GetTrack();
    // A phrase without a track is not grey, so it keeps its own note colour.
    if (track == nullptr)
        return false;
    if (track->IsHiddenInEditor() == 1)
        return true;
    Song* song = track->GetSong();
    return song != nullptr && song->CounterpointEnvelopeMode() > 0;
}

// Appends text to a fixed buffer, cutting at its end.
void AppendText(char* out, size_t size, const char* text)
{
    // The bounded length search stays inside the buffer even if no terminator is found. In that
    // case, and when only the terminator's byte is left, the text stays as it is. Appending null
    // also changes nothing, so callers can pass a failed name lookup straight in.
    size_t used = strnlen(out, size);
    if (used + 1 >= size || text == nullptr)
        return;
    snprintf(out + used, size - used, "%s", text);
}

// The edge colour under the row-height rule for heights 3 to 6.
uint32_t HeightRuleEdge(uint32_t edge, uint32_t fill, float height, const uint32_t alphas[4])
{
    // Only these exact heights match, which keeps the table index within 0 to 3: height 3 reads
    // alphas[0] and height 6 reads alphas[3]. A fractional height such as 4.5 returns the edge
    // unchanged.
    if (height == 3.0f || height == 4.0f || height == 5.0f || height == 6.0f)
        return OverlayColor(edge, (fill & 0xFFFFFFu) | alphas[int(height) - 3]);
    return edge;
}

} // namespace

bool PhraseEditorElement2::IsRestPhrase(PhraseInstance* phrase)
{
    PhraseController* generator = phrase != nullptr ? phrase->def.controller : nullptr;
    return generator != nullptr && (generator->flags & PCF_REST) != 0;
}

void PhraseEditorElement2::DrawNoteBar(PBufferWindow* window, float l, float t, float r, float b,
                                       uint32_t fill, uint32_t edge)
{
    // The highlight is derived from the fill here, so callers only choose fill and edge.
    uint32_t light = OverlayColor(fill, 0x80FFFFFFu);
    switch (global_phraseditor_note_rendering_type)
    {
    case 0:
        RenderPhraseNoteRectangle(window, l, t, r, b, light, fill, edge);
        break;
    case 1:
        RenderPhraseNoteTriangleAtEnd(window, l, t, r, b, light, fill, edge);
        break;
    case 2:
        RenderPhraseNoteChoppedTriangleAtEnd(window, l, t, r, b, light, fill, edge);
        break;
    case 3:
        RenderPhraseNoteChoppedTriangleAtTopAtEnd(window, l, t, r, b, light, fill, edge);
        break;
    // A rendering type outside 0 to 3 draws no bar.
    default:
        break;
    }
}

// Draws in two passes over the same events. The first draws the notes of lane 0, with their
// markers, names and labels, and records the highest lane in use. The second draws the remaining
// lanes in ascending order, so higher lanes land on top. The rest bar comes between the two.
void PhraseEditorElement2::RenderPhraseNotes(PBufferWindow* window, PhraseInstance* phrase)
{
    if (window == nullptr || phrase == nullptr)
        return;
    Track* track = phrase->GetTrack();
    const bool greyed = PhraseIsGreyed(phrase);
    uint32_t base = NoteBaseColor(phrase);
    if (greyed)
        base = 0xFFBBBBBBu;

    TArray<PhraseNoteEvent>* events = GetEvents(phrase, nullptr);
    // A missing event list counts as empty rather than ending the method, because a rest phrase
    // must still get its bar.
    const int count = events != nullptr ? events->CountItems() : 0;
    const PRect frame = Frame();
    const int64_t position = phrase->Position();
    const bool arrangement = (edit_flags & PE_ARRANGEMENT_VIEW) != 0;
    const bool singleRow = (edit_flags & PE_SINGLE_ROW) != 0;
    const bool phraseHighlighted =
        (edit_flags & PE_NO_SELECTED_PHRASE_HIGHLIGHT) == 0 && phrase->selected && edit_mode == 1;
    const float h = one_note_height;

    // Both ends are exclusive. With a view from 960 to 1920, a note from 480 to 960 is skipped
    // because its end is not past 960, and so is one starting at 1920. The sum is held in 64 bits.
    auto inRange = [&](const PhraseNoteEvent& note)
    {
        int64_t start = position + note.start;
        return start < view_end && start + note.length > view_start && note.renderedNote >= -12;
    };
    // Non-finite coordinates are rejected first, since comparisons with not-a-number are false and
    // would let such a note through.
    auto onScreen = [&](float l, float t, float r, float b)
    {
        return IsRectFinite(l, t, r, b) &&
               !(b < frame.top || t > frame.bottom || r < frame.left || l >= frame.right);
    };
    // The low four bits hold the note's lane and the high four bits are compared with it as a lane
    // count. Both passes must read the same byte, or a note could be drawn twice or not at all.
    auto overlapByte = [&](const PhraseNoteEvent& note)
    { return arrangement ? note.tabOverlapMarker : note.overlapMarker; };

    int largestLane = 0;
    for (int i = 0; i < count; i++)
    {
        PhraseNoteEvent& note = events->ItemAt(i);
        if (!inRange(note))
            continue;
        const int overlap = overlapByte(note);
        const int lane = overlap & 0xF;
        if (lane != 0)
        {
            // Recorded before the screen test, so this is only an upper bound for the second pass,
            // which tests each note's position again.
            if (lane > largestLane)
                largestLane = lane;
            continue;
        }
        float l = 0, t = 0, r = 0, b = 0;
        NotePosition(phrase, &note, &l, &t, &r, &b);
        if (!onScreen(l, t, r, b))
            continue;
        // Each lane but the last grows by one pixel at the bottom. For 0x30 the lane is 0 and the
        // last is 2, so the bar grows; in the second pass 0x32 is the last lane and keeps its
        // height.
        if (overlap_display_mode == 1 && overlap >= 0x10 && lane < (overlap >> 4) - 1)
            b += 1;
        // Leaves a two-pixel gap before the note's end but keeps at least one pixel of width: from
        // l = 10, r = 20 gives 18 and r = 11 gives 11.
        const float rd = r - 2 > l ? r - 2 : l + 1;

        uint32_t edge = 0;
        // NoteColor2 also reports the edge; a value left at 0 means the note has none.
        uint32_t fill = NoteColor2(base, phrase, &note, &edge);
        static const uint32_t kEdgeAlphas[4] = {0x60000000u, 0x40000000u, 0x20000000u, 0x10000000u};
        if (greyed)
        {
            // Grey phrases replace whatever edge NoteColor2 reported, even none.
            edge = 0xFF808080u;
            if (h > 2 && h < 7)
                edge = HeightRuleEdge(edge, fill, h, kEdgeAlphas);
        }
        else if (edge != 0)
        {
            // Small rows follow the height rule. At other heights only a pure black edge is
            // blended with the fill, and other edge colours stay as they are.
            if (h > 2 && h < 7)
                edge = HeightRuleEdge(edge, fill, h, kEdgeAlphas);
            else if (edge == 0xFF000000u)
                edge = OverlayColor(0xFF000000u, (fill & 0xFFFFFFu) | 0xBB000000u);
        }

        // This comes before the branches that leave the loop early, so names also appear over beat
        // markers and drum diamonds.
        if (name_display_mode == 2 && note.articulation != -1)
            DrawNoteArticulationName(window, phrase, note, l, t);

        const bool noteHighlighted = (edit_mode == 2 || edit_mode == 4) && note.IsSelected();
        if (singleRow && (edit_flags & PE_RHYTHM_NOTE_LENGTHS) == 0)
        {
            // Highlighting takes precedence over the velocity level, and levels other than -2 and
            // -3 keep the strong marker.
            unsigned char* image = beatSTRONG_tga;
            if (phraseHighlighted || noteHighlighted)
                image = beatSELECTED_tga;
            else if (note.velocityLevel == -2)
                image = beatMIDDLE_tga;
            else if (note.velocityLevel == -3)
                image = beatWEAK_tga;
            PBufferWindow* marker = TGAToBufferWindow(image);
            // The marker has a fixed 16 by 16 target placed by the note's start, so the note's
            // length does not show. The branch then skips bar and label.
            if (marker != nullptr)
                p_copy_image_fast(*window, *marker, PRect(l - 7, t + 1, l + 9, t + 17), 1);
            continue;
        }
        if ((edit_flags & PE_DRUM_MAP) != 0)
        {
            RenderPhraseNoteDiamond(window, l, t, rd, b, OverlayColor(fill, 0x80FFFFFFu), fill,
                                    edge);
            continue;
        }
        float labelRight = rd;
        // Rows this thin have no room for an outline, so the edge colour is blended into the fill
        // instead.
        if (h <= 1.0f || h == 2.0f)
        {
            if (edge != 0)
                fill = OverlayColor(fill, (edge & 0xFFFFFFu) | 0x80000000u);
            p_bufferfill_rectangle(window, PRect(l, t, rd, h <= 1.0f ? t + 1 : b), 0, fill);
        }
        else
        {
            DrawNoteBar(window, l, t, rd, b, fill, edge);
            // The share of the bar's height taken off the label's right end, by shape, so text
            // stays clear of the cut end. For a bar 20 high, shape 1 gives up 8 pixels, shape 2
            // gives up 4 and shape 3 gives up 2.
            static const float kLabelCut[4] = {0.0f, 0.4f, 0.2f, 0.1f};
            int shape = global_phraseditor_note_rendering_type;
            if (shape >= 1 && shape <= 3)
                labelRight = rd - std::floor((b - t) * kLabelCut[shape]);
        }

        // A locked note is labelled even when labels are off, but in either case the bar must be
        // more than 10 pixels high.
        if ((note_label_mode > 0 || note.IsLocked()) && b - t > 10.0f)
            DrawNoteLabel(window, phrase, track, note, l, t, labelRight, b,
                          phraseHighlighted || noteHighlighted);
    }

    if (IsRestPhrase(phrase))
        DrawRestBar(window, phrase, base);

    // With overlap display off, or in a single row, notes in lanes 1 and up are not drawn, because
    // the first pass only counted them.
    if (overlap_display_mode <= 0 || singleRow || count == 0 || largestLane <= 0)
        return;
    static const uint32_t kLaneEdgeAlphas[4] = {0xE5000000u, 0xCC000000u, 0x99000000u, 0x66000000u};
    // The events are scanned once per lane instead of being sorted; the four-bit lane number
    // limits this to 15 scans.
    for (int laneIndex = 1; laneIndex <= largestLane; laneIndex++)
    {
        for (int i = 0; i < count; i++)
        {
            PhraseNoteEvent& note = events->ItemAt(i);
            if (!inRange(note))
                continue;
            const int overlap = overlapByte(note);
            if ((overlap & 0xF) != laneIndex)
                continue;
            float l = 0, t = 0, r = 0, b = 0;
            NotePosition(phrase, &note, &l, &t, &r, &b);
            if (!onScreen(l, t, r, b))
                continue;
            if (overlap_display_mode == 1 && laneIndex < (overlap >> 4) - 1)
                b += 1;
            uint32_t edge = 0;
            uint32_t fill = NoteColor2(base, phrase, &note, &edge);
            // Unlike in the first pass, a lane bar always gets an edge, taken from its own fill if
            // NoteColor2 gave none, so that stacked bars stay distinguishable.
            if (edge == 0)
                edge = DarkenForOverlapEdge(fill);
            if (greyed)
                edge = 0xFF808080u;
            edge = HeightRuleEdge(edge, fill, h, kLaneEdgeAlphas);
            // The thin fills stop one pixel before the note's end, and taller bars run to the full
            // r, without the two-pixel gap of lane 0.
            if (h <= 1.0f)
                p_bufferfill_rectangle(window, PRect(l, t, r - 1, t + 1), 0, fill);
            else if (h == 2.0f)
                p_bufferfill_rectangle(window, PRect(l, t, r - 1, t + 2), 0, fill);
            else
                DrawNoteBar(window, l, t, r, b, fill, edge);
        }
    }
}

void PhraseEditorElement2::DrawNoteArticulationName(PBufferWindow* window, PhraseInstance* phrase,
                                                    const PhraseNoteEvent& note, float l, float t)
{
    // Shares the text object that RenderOnePhrase uses for the phrase name, and overwrites its
    // text and colour. Code that draws with it afterwards must set both again.
    EnsurePhraseNameText();
    if (phrase_name_text == nullptr)
        return;
    const char* name = nullptr;
    if (articulation_database != nullptr)
        name = articulation_database->GetArticulationName(note.controllerSet, note.articulationSet,
                                                          note.articulationId);
    char text[128] = "";
    AppendText(text, sizeof(text), name);
    phrase_name_text->SetText(text);
    phrase_name_text->SetColor(ResolveColor(phrase->selected ? 0x0F0000u : 0x0E0000u));
    int ascent = 0, descent = 0, gap = 0;
    if (phrase_name_text->Font() != nullptr)
        phrase_name_text->Font()->GetHeight(&ascent, &descent, &gap);
    // Lifts the name above the note's top: with ascent 12, descent 3 and t = 100 it is rendered at
    // y = 91.
    phrase_name_text->Render(window, PPoint(l + 2, t - ascent + descent));
}

// Builds the text from the lock mark, the label chosen by note_label_mode and an optional absolute
// name, then renders it clipped to the note's rectangle. The caller passes a right edge already
// shortened for the bar's shape.
void PhraseEditorElement2::DrawNoteLabel(PBufferWindow* window, PhraseInstance* phrase,
                                         Track* track, const PhraseNoteEvent& note, float l,
                                         float t, float r, float b, bool highlighted)
{
    if (note_label_text == nullptr)
        return;
    char text[256] = "";
    if (note.IsLocked())
        AppendText(text, sizeof(text), "['lock'] ");
    char noteName[16] = "";
    if (note_label_mode == 1 || note_label_mode == 3)
    {
        if (note_label_mode == 1)
        {
            Song* song = track != nullptr ? track->GetSong() : nullptr;
            if (use_chord_degree_for_labels && song != nullptr && song->TopFragment() != nullptr)
            {
                SongFragment* top = song->TopFragment();
                int64_t at = int64_t(phrase->Position()) + note.start;
                // FindFragment is given an int, so the 64-bit sum is clamped to that range instead
                // of being narrowed to an unrelated position.
                int tick = at > INT32_MAX ? INT32_MAX : at < INT32_MIN ? INT32_MIN : int(at);
                SongFragment* fragment = top->FindFragment(tick, nullptr);
                if (fragment != nullptr)
                {
                    BasicChord* chord = fragment->FindChord(SongFragment::kMasterTrackDefault);
                    Scale* scale = fragment->FindScale(SongFragment::kMasterTrackDefault);
                    // Chord and scale are copied into members, which the label calls below read.
                    // Where none is found, the members keep what they held before.
                    if (chord != nullptr)
                        current_chord = *chord;
                    if (scale != nullptr)
                        current_scale = *scale;
                }
            }
            char label[PhraseNoteEvent::kMaxLabelLength] = "";
            note.GetNoteLabel(label, &current_scale, &current_chord);
            // Forces a terminator, whatever the callee wrote, before the buffer is read as a
            // string.
            label[sizeof(label) - 1] = 0;
            AppendText(text, sizeof(text), label);
        }
        else
        {
            PString label = PhraseNoteEvent::GetRenderedNoteLabel(
                note.noteClass, note.noteClassIndex, note.noteClassDegree, note.degreeAccidental);
            AppendText(text, sizeof(text), label.String());
        }
        if (display_absolute_note_in_labels && (note.flags & kNoteAbsolute) == 0)
        {
            AppendText(text, sizeof(text), " \xE2\x96\xB8");
            BasicChord::GetNoteName(note.renderedNote, noteName, &current_scale, true);
            noteName[sizeof(noteName) - 1] = 0;
            AppendText(text, sizeof(text), noteName);
        }
    }
    else
    {
        // Reached for the remaining modes, including a locked note while labels are off, which
        // therefore shows its lock mark and note name.
        BasicChord::GetNoteName(note.renderedNote, noteName, &current_scale, true);
        noteName[sizeof(noteName) - 1] = 0;
        AppendText(text, sizeof(text), noteName);
    }

    // The note's rectangle may only tighten the current clip, never widen it. The saved clip must
    // be put back before returning, or later notes would be cut to this one.
    const PRect saved = window->clip;
    PRect narrowed = saved;
    if (l > narrowed.left)
        narrowed.left = l;
    if (t > narrowed.top)
        narrowed.top = t;
    if (r < narrowed.right)
        narrowed.right = r;
    if (b < narrowed.bottom)
        narrowed.bottom = b;
    window->clip = narrowed;
    note_label_text->SetText(text);
    note_label_text->SetColor(ResolveColor(highlighted ? 0x2F0000u : 0x2E0000u));
    int width = 0, height = 0;
    note_label_text->GetExtents(&width, &height);
    // Centres on the row height rather than on b - t, so a bar lengthened for its overlap lane
    // does not shift its text. With a row of 20 and text of 14, the offset is floor(2.5 + 0.5) =
    // 3.
    float y = t + std::floor((one_note_height - 1 - float(height)) * 0.5f + 0.5f);
    note_label_text->Render(window, PPoint(l + 2, y));
    window->clip = saved;
}

void PhraseEditorElement2::DrawRestBar(PBufferWindow* window, PhraseInstance* phrase, uint32_t base)
{
    // A temporary event spanning the whole phrase goes through the same colour and position code
    // as real notes, so the bar lines up with them. It is never added to the event list.
    PhraseNoteEvent rest(0, phrase->length, 60, 127);
    uint32_t fill = NoteColor2(base, phrase, &rest, nullptr);
    float l = 0, t = 0, r = 0, b = 0;
    NotePosition(phrase, &rest, &l, &t, &r, &b);
    if (!IsRectFinite(l, t, r, b))
        return;
    // For t = 100 and b = 120, yc is 110 and d is 4: the bar covers 106 to 115 and the end posts,
    // 4 wide, cover 102 to 119. Below a height of 5, d is 0, which leaves a one-pixel line and
    // posts without width.
    const float yc = std::floor((t + b) * 0.5f + 0.5f);
    const float d = std::floor((b - t) * 0.2f);
    p_bufferfill_rectangle(window, PRect(l + 1, yc - d, r - 1, yc + d + 1), 0, fill);
    p_bufferfill_rectangle(window, PRect(l + 1, yc - 2 * d, l + 1 + d, yc + 2 * d + 1), 0, fill);
    p_bufferfill_rectangle(window, PRect(r - 1 - d, yc - 2 * d, r - 1, yc + 2 * d + 1), 0, fill);
}
