// The phrase editor element: construction, the phrase and track lists, the
// configuration setters, the queries, the zoom state kept on the first track
// and the preferred size.
#include "PhraseEditorElement2.h"

#include "BitmapsSVG.h"
#include "PFont.h"
#include "PFontEngine.h"
#include "PText2.h"
#include "PThread.h"
#include "PhraseInstance.h"
#include "Track.h"
#include "UIWindowBase.h"

#include <algorithm>
#include <cmath>

// Constructs and destroys the note editor element and holds its phrase and track lists, its
// settings and its stored zoom. The setters store values without asking for a redraw, apart from
// SetDAWView and SetOverlayString, and changes to the lists mark the overlap data as out of date.
// The first track has a special role: it supplies the drum map, the guitar set-up unless the
// element has its own, and the saved zoom, which is read when that track is added. Stored zoom
// passes through SanitizeZoomState in both directions. CalculatePreferredSize turns time span,
// note range and row height into a size.
int32_t display_absolute_note_in_labels = 1;
int32_t show_history_for_phrases = 0;
int32_t phrase_editor_daw_display_name = 0;
int32_t phrase_editor_daw_display_mute = 1;

namespace
{
// The parameter accepts only an array of four characters and a terminator, and the first character
// lands in the top byte: "_DRP" is 0x5F445250. The uint8_t casts stop a negative char from
// spilling into higher bits.
constexpr uint32_t FourCC(const char (&code)[5])
{
    return (uint32_t(uint8_t(code[0])) << 24) | (uint32_t(uint8_t(code[1])) << 16) |
           (uint32_t(uint8_t(code[2])) << 8) | uint32_t(uint8_t(code[3]));
}

constexpr uint32_t kDropCode = FourCC("_DRP");

// The constructor and SetEditingMode both derive PE_EDIT_WORKING_NOTES from this, so that bit in a
// caller's flags is overwritten.
bool UsesWorkingNotes(EditingMode2 mode)
{
    return mode == 2 || mode == 4;
}
} // namespace

// The height is repaired first because the offset limit depends on it. An infinite height counts
// as none, not as the maximum.
void PhraseEditorElement2::SanitizeZoomState(float& height, int& lowest, int& offset)
{
    // Stored values come from track records: a height that is not a usable row
    // height means none, and the scroll is kept inside one row.
    if (!std::isfinite(height) || height < kMinStoredNoteHeight)
        height = -1.0f;
    else if (height > kMaxStoredNoteHeight)
        height = kMaxStoredNoteHeight;
    if (lowest < -1 || lowest > 127)
        lowest = -1;
    // The offset stays below one row: a height of 12.5 rounds up to 13 and allows 0 to 12. Without
    // a height the limit is 1023.
    const int rowLimit = height > 0.0f ? std::max(0, int(std::ceil(height)) - 1)
                                       : int(kMaxStoredNoteHeight) - 1;
    offset = std::clamp(offset, 0, rowLimit);
}

PhraseEditorElement2::PhraseEditorElement2(RTSongRendererHandler* handler, EditingFlags2 flags,
                                           EditingMode2 mode)
    : UIElement(PRect(0, 0, 1, 1), "phraseeditorelement",
                UI_REQUIRES_MOUSE_MOVED_EVENTS | UI_REQUIRES_MOUSE_DOWN_EVENTS | UI_WILL_DRAW, 1,
                64000, 1, 64000, -2, 0),
      renderer_handler(handler)
{
    if (PFont* font = PFontEngine::Default()->GetSystemFont())
    {
        icon_size = font->GetHeight(nullptr, nullptr, nullptr) + 2;
        font->Release();
    }
    else
        icon_size = PFontEngine::Default()->GetSystemFontHeight() + 2;

    edit_flags = flags;
    edit_mode = mode;
    if (UsesWorkingNotes(mode))
        edit_flags |= PE_EDIT_WORKING_NOTES;
    else
        edit_flags &= ~PE_EDIT_WORKING_NOTES;

    SetSizeLimits(64, 64000, 16, 64000, -2, 0);
    margin = (edit_flags & PE_BORDER) ? 1.0f : 0.0f;
    last_frame = PRect();

    resize_handle_width = UIElement::Unit(0.5f);
    current_chord.SetToCMajor();
    current_scale.SetToCMajor();

    static constexpr uint32_t kLeftTokens[3] = {0xE0000, 0xF0000, 0xE0340};
    static constexpr uint32_t kRightTokens[3] = {0xE0000, 0xF0000, 0xFFFF0000};
    for (int i = 0; i < 3; i++)
    {
        history_arrow_images[i] = GetCachedSVGImage(FourCC("lst<"), kLeftTokens[i], icon_size, 0);
        history_arrow_images[3 + i] =
            GetCachedSVGImage(FourCC("lst>"), kRightTokens[i], icon_size, 0);
    }

    // Nothing can own the new lock yet; the test keeps the rule of the drag-in
    // code, which clears its state without the lock when another thread has it.
    const pthread_t owner = midi_drag_lock_owner.load();
    const bool lockIt = owner == 0 || pthread_equal(owner, PThread::FindCurrent());
    if (lockIt)
        midi_drag_lock.lock();
    midi_drag_active = false;
    drag_phrase = nullptr;
    drag_phrase_alt = nullptr;
    if (lockIt)
        midi_drag_lock.unlock();

    uint32_t* drops = AcceptedDropTypes();
    for (int i = 0; i < 4; i++)
    {
        if (drops[i] == 0)
        {
            drops[i] = kDropCode;
            break;
        }
    }
    OnDrop([this](UIElement*, PMessage* message) { HandleDroppedMessage(message); });
}

PhraseEditorElement2::~PhraseEditorElement2()
{
    // The window's animation list must not keep a step into this element.
    smooth_scroll.ResetAndRemoveAnimationLocked(Window());
    // Has to run before the phrases are deleted: a running drag may have its preview in
    // phrase_list, where the ownership loop below would delete it as well.
    EndDragForDestruction();
    // The "New" phrase of an element that had none is the element's own.
    if (own_new_phrase != nullptr)
    {
        // Taken out of the list first, so the loop below cannot delete it a second time.
        phrase_list.RemoveItem(own_new_phrase);
        delete own_new_phrase;
        own_new_phrase = nullptr;
    }
    // Without this flag the phrases belong to someone else and stay alive; the tracks are not
    // deleted in either case.
    if (edit_flags & PE_OWNS_PHRASES)
    {
        for (PhraseInstance* phrase : phrase_list)
            delete phrase;
        phrase_list.MakeEmpty();
    }
    ClearChordAndScaleRegions();
    delete phrase_name_text;
    phrase_name_text = nullptr;
    delete note_label_text;
    note_label_text = nullptr;
    DropGuitarFretLabels();
    delete guitar_label_text;
    guitar_label_text = nullptr;
    for (PFont* font : label_fonts)
        if (font != nullptr)
            font->Release();
    for (PFont* font : bold_label_fonts)
        if (font != nullptr)
            font->Release();
}

// ---- Phrase and track lists ----

void PhraseEditorElement2::AddPhrase(PhraseInstance* phrase)
{
    phrase_list.AddItem(phrase);
    overlap_dirty[0] = overlap_dirty[1] = true;
}

void PhraseEditorElement2::AddTrack(Track* track)
{
    track_list.AddItem(track);
    // Only the first track's zoom is taken over; later ones leave the view as it is. After Clear
    // the next track added counts as first again.
    if (track_list.CountItems() == 1)
        ReadZoomStateFromTracks();
    overlap_dirty[0] = overlap_dirty[1] = true;
}

bool PhraseEditorElement2::HasTrack(Track* track) const
{
    return track_list.HasItem(track);
}

PhraseInstance* PhraseEditorElement2::PhraseAt(int index) const
{
    if (index < 0 || index >= phrase_list.CountItems())
        return nullptr;
    return phrase_list.ItemAt(index);
}

void PhraseEditorElement2::Clear()
{
    phrase_list.MakeEmpty();
    track_list.MakeEmpty();
    overlap_dirty[0] = overlap_dirty[1] = true;
}

void PhraseEditorElement2::InvalidatePhrases()
{
    overlap_dirty[0] = overlap_dirty[1] = true;
}

Track* PhraseEditorElement2::FindTrackToAddTo()
{
    // The preferred track counts only while it is still in the list; after it come the first
    // selected track and then the first of all.
    if (track_to_add_to != nullptr && track_list.HasItem(track_to_add_to))
        return track_to_add_to;
    for (Track* track : track_list)
        if (track != nullptr && track->IsSelected())
            return track;
    return track_list.IsEmpty() ? nullptr : track_list.ItemAt(0);
}

drummap* PhraseEditorElement2::DrumMap()
{
    // The first track's map wins, so a map from SetDrumMapForEditor is used only while there is no
    // first track. The pointer leads into the track and must not outlive it.
    if (!track_list.IsEmpty() && track_list.ItemAt(0) != nullptr)
        return &track_list.ItemAt(0)->drumMap;
    return &own_drum_map;
}

void PhraseEditorElement2::SetDrumMapForEditor(drummap* map)
{
    if (map == nullptr)
        return;
    // The copy shares the entries' store with the source, as every drum map
    // copy does; the element's copy keeps its share alive.
    own_drum_map = *map;
}

guitar_setup* PhraseEditorElement2::GetGuitarSetup()
{
    // The element's own set-up comes before the track's, the reverse of DrumMap. A caller that
    // writes through the result may be changing the track or the global set-up.
    if (has_own_guitar_setup)
        return &own_guitar_setup;
    if (!track_list.IsEmpty() && track_list.ItemAt(0) != nullptr)
        return &track_list.ItemAt(0)->guitarSetup;
    return &global_guitar_setup;
}

void PhraseEditorElement2::SetGuitarSetup(guitar_setup& setup)
{
    own_guitar_setup = setup;
    has_own_guitar_setup = true;
}

// ---- Configuration setters ----

void PhraseEditorElement2::SetEditingMode(EditingMode2 mode)
{
    if (mode == edit_mode)
        return;
    edit_mode = mode;
    if (UsesWorkingNotes(mode))
        edit_flags |= PE_EDIT_WORKING_NOTES;
    else
        edit_flags &= ~PE_EDIT_WORKING_NOTES;
    phrase_in_focus = nullptr;
}

void PhraseEditorElement2::SetStartEndTime(int start, int end)
{
    view_start = start;
    view_end = end;
}

void PhraseEditorElement2::SetHighestLowestNote(short highest, short lowest)
{
    highest_note = target_highest_note = highest;
    lowest_note = target_lowest_note = lowest;
}

void PhraseEditorElement2::SetNoteColoring2(NoteColoring coloring)
{
    coloring_scheme = coloring;
}

void PhraseEditorElement2::SetPhraseNameDisplay(int mode)
{
    name_display_mode = mode;
}

void PhraseEditorElement2::SetDisplayVelocityInNotes(signed char a, signed char b)
{
    velocity_display[0] = a;
    velocity_display[1] = b;
}

void PhraseEditorElement2::SetAutoExtend(int mode)
{
    auto_extend_mode = mode;
}

void PhraseEditorElement2::SetShowAllNotes(int show)
{
    show_note_names = show;
}

void PhraseEditorElement2::SetShowAllScaleDegrees(int show)
{
    show_scale_degrees = show;
}

void PhraseEditorElement2::SetMinimumHeightInNotes(short notes)
{
    minimum_height_in_notes = notes;
}

void PhraseEditorElement2::SetMaximumNoteHeightInPixels(int pixels)
{
    // A row is at least one pixel and at most the stored zoom's limit high.
    double value = pixels;
    // At a scale of 1.5 a request for 16 becomes 24. With no window yet the number is used
    // unscaled, so the order of this call and SetParentWindow matters.
    if (UIWindowBase* window = ParentWindow())
    {
        const float scale = window->GetDPIScale();
        if (std::isfinite(scale) && scale > 0.0f)
            value = std::trunc(value * scale);
    }
    max_note_height_px = int(std::clamp(value, 1.0, double(kMaxStoredNoteHeight)));
}

void PhraseEditorElement2::SetMinimumNoteHeightInPixels(int pixels)
{
    min_note_height_px = pixels;
}

void PhraseEditorElement2::SetMaxOneBeatWidth(int width)
{
    max_one_beat_width = width;
}

void PhraseEditorElement2::SetPreferredHeight(float height)
{
    // NaN has to be turned away here, as std::clamp would let it through. A height of 0 or less
    // leaves CalculatePreferredSize to work it out.
    if (std::isnan(height))
        return;
    wanted_height = std::clamp(height, -64000.0f, 64000.0f);
}

void PhraseEditorElement2::SetColors(unsigned back, unsigned second, unsigned note, unsigned fourth)
{
    back_color = back;
    second_color = second;
    default_note_color = note;
    fourth_color = fourth;
}

void PhraseEditorElement2::SetKeyboardWidth(float width)
{
    if (std::isnan(width))
        return;
    keyboard_column_width = std::clamp(width, 0.0f, 64000.0f);
}

void PhraseEditorElement2::SetAdditionalNotesToShow(int notes)
{
    additional_notes_to_show = notes;
}

void PhraseEditorElement2::SetOverlappingMode(int mode)
{
    overlap_display_mode = mode;
}

void PhraseEditorElement2::ShowNoteParameters(int mode)
{
    note_label_mode = mode;
}

void PhraseEditorElement2::ShowCounterPointEnvelope(bool show)
{
    show_counterpoint_envelope = show;
}

void PhraseEditorElement2::SetDAWView(bool on)
{
    daw_view_on = on;
    if (!on)
        return;
    // Switching on forgets the element's zoom, -1 meaning none in both members; the track keeps
    // its copy until the next write. Switching off returns above, without bringing the old zoom
    // back.
    zoom_lowest_note = -1;
    zoom_note_height = -1.0f;
    recalc_layout = true;
    Invalidate();
}

void PhraseEditorElement2::SetSnap(int step)
{
    snap_step = step;
}

void PhraseEditorElement2::SetGrid(int step)
{
    grid_step = step;
}

void PhraseEditorElement2::SetParentWindow(UIWindowBase* window)
{
    host_window = window;
}

void PhraseEditorElement2::SetParentElement(UIElement* element)
{
    host_element = element;
}

void PhraseEditorElement2::SetOverlayString(const char* text)
{
    overlay_text = text != nullptr ? text : "";
    has_overlay_text = overlay_text.Length() > 0;
    if (UIWindowBase* window = ParentWindow())
        window->Invalidate();
}

// ---- Queries ----

int PhraseEditorElement2::TimePointer() const
{
    return (edit_mode == 2 || edit_mode == 6) ? time_pointer_pos : 0;
}

bool PhraseEditorElement2::IsRubberBoxActive() const
{
    return rubber_box_anchor_x >= 0 && rubber_box_current_x >= 0;
}

UIWindowBase* PhraseEditorElement2::ParentWindow() const
{
    // A window set explicitly comes first, then the host element's, then the element's own, and
    // the result may be null.
    if (host_window != nullptr)
        return host_window;
    if (host_element != nullptr && host_element->Window() != nullptr)
        return host_element->Window();
    return Window();
}

int PhraseEditorElement2::GetRelativeMode()
{
    return app_pe_conversion_to_relative_algo;
}

bool PhraseEditorElement2::AllowTransposition() const
{
    if (one_note_height <= 2.0f || (edit_flags & (PE_SINGLE_ROW | PE_NOTES_FIXED)))
        return false;
    return edit_mode != 100 && edit_mode != 101;
}

// ---- Zoom state ----

void PhraseEditorElement2::ReadZoomStateFromTracks()
{
    if (track_list.IsEmpty() || track_list.ItemAt(0) == nullptr)
        return;
    Track* track = track_list.ItemAt(0);
    float height = track->editorNoteHeight;
    // Narrowed to 16 bits before the range test, so the pattern 0xFFFF reads as -1, meaning none.
    int lowest = int16_t(track->editorTopNote);
    int offset = track->editorScrollOffset;
    SanitizeZoomState(height, lowest, offset);
    zoom_note_height = height;
    zoom_lowest_note = int16_t(lowest);
    note_area_offset = offset;
}

float PhraseEditorElement2::WriteZoomStateToTracks()
{
    if (track_list.IsEmpty() || track_list.ItemAt(0) == nullptr)
        return 0.0f;
    // Works on copies: the track gets repaired values while the element's stay as they are, and
    // the raw height is returned. A zoom of 2000 stores 1024 and returns 2000. With no first track
    // the answer is 0.
    float height = zoom_note_height;
    int lowest = zoom_lowest_note;
    int offset = note_area_offset;
    SanitizeZoomState(height, lowest, offset);
    Track* track = track_list.ItemAt(0);
    track->editorNoteHeight = height;
    track->editorTopNote = lowest;
    track->editorScrollOffset = offset;
    return zoom_note_height;
}

void PhraseEditorElement2::ForceRecalc()
{
    last_frame = PRect();
}

void PhraseEditorElement2::ForceRecalcLowestHighestNotes()
{
    // This computes nothing. With lowest_note at 48 the row count would now be 0 - 48 + 1 = -47,
    // so the range must be worked out again before CalculatePreferredSize uses it.
    highest_note = 0;
}

// ---- Preferred size ----

void PhraseEditorElement2::CalculatePreferredSize()
{
    float width;
    if (wanted_width > 0)
        width = wanted_width;
    else
    {
        // Subtracting as doubles avoids int overflow. The span is at least 256 ticks, the length
        // one_beat_width covers: 1024 ticks at 40 pixels a beat give 160.
        const double ticks = std::max(256.0, double(view_end) - double(view_start));
        width = float(std::floor(ticks * one_beat_width / 256.0 + 0.5));
    }
    if (edit_flags & PE_LEFT_INSET)
        width += 6;

    float height;
    // The single-row height overrides wanted_height. The computed height counts both end notes, so
    // 60 down to 48 is 13 rows, or 208 at 16 pixels each.
    if (edit_flags & PE_SINGLE_ROW)
        height = std::trunc(PFontEngine::Unit(1.3f));
    else if (wanted_height > 0)
        height = wanted_height;
    else
        height = std::floor((highest_note - lowest_note + 1) * one_note_height);

    SetPreferredSize(std::clamp(width, -64000.0f, 64000.0f), std::clamp(height, -64000.0f, 64000.0f));
    ApplyLayoutPostProcessing();
}
