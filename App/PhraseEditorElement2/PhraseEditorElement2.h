#pragma once
// PhraseEditorElement2: the note editor element. It shows the notes of a list
// of phrase instances, or of every phrase of a list of tracks, as a piano
// roll, a drum-map roll, a single rhythm row or a guitar tablature. The
// members below are the element's whole state; selection lives in the notes
// (flag 0x400) and the instances (`selected`), the stored zoom's copy in the
// first track (Track::editorNoteHeight, editorTopNote, editorScrollOffset).
//
// One source per concern: PhraseEditorElement2.cpp (construction, lists,
// setters, queries, zoom state, preferred size), PhraseEditorCoordinates.cpp,
// PhraseEditorRegions.cpp, PhraseEditorGeometry.cpp, and the drawing files.
//
// Threads: drawing runs under the window's view-hierarchy lock, mouse events
// on the window's thread; owners that change phrases or regions from another
// thread take the view-hierarchy lock first.
#include "BasicChord.h"
#include "DrumMap.h"
#include "GuitarSetup.h"
#include "PLocker.h"
#include "PPoint.h"
#include "PRect.h"
#include "PString.h"
#include "Scale.h"
#include "SmoothScroll.h"
#include "TArray.h"
#include "TList.h"
#include "UIElement.h"
#include "UILayers.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <pthread.h>

class ChordProgression;
class Instrument;
class PBufferWindow;
class PFont;
class PhraseController;
class PhraseDef;
class PhraseInstance;
class PhraseNoteList;
class PMessage;
class PText2;
class RTSongRendererHandler;
class Song;
class Track;
class UIWindowBase;
class PhraseNoteEvent;
struct notegroup;
struct SelectedPhraseAndNote;
struct GuitarFretLabels;

// Which note list of each instance the element shows and edits.
using EditingMode2 = int32_t;

// The element's 64-bit flag set.
using EditingFlags2 = uint64_t;
enum : EditingFlags2
{
    PE_LEFT_INSET = 0x1ull,
    PE_SHOW_BARS = 0x2ull,
    PE_PHRASE_HANDLES = 0x4ull,
    PE_TRACK_COLORED_NOTES = 0x8ull,
    PE_STICKY_KEYBOARD = 0x10ull,
    PE_OWNS_PHRASES = 0x20ull,
    PE_NO_SELECTED_PHRASE_HIGHLIGHT = 0x40ull,
    PE_BORDER = 0x80ull,
    PE_SHADE_BLACK_KEYS = 0x100ull,
    PE_WHITE_KEY_LINES = 0x200ull,
    PE_RESIZE_ALL_PHRASES = 0x800ull,
    PE_PHRASE_RESIZE = 0x1000ull,
    PE_CENTER_VERTICALLY = 0x4000ull,
    PE_FIT_WIDTH = 0x8000ull,
    PE_FIT_HEIGHT = 0x10000ull,
    PE_SHOW_KEYBOARD = 0x20000ull,
    PE_GREY_FLAGGED_NOTES = 0x40000ull,
    PE_HIT_FLAGGED_NOTES = 0x80000ull,
    PE_SINGLE_ROW = 0x100000ull,
    PE_DRAW_STATE = 0x200000ull,
    PE_EDIT_WORKING_NOTES = 0x400000ull,
    PE_TRACK_NAME_IN_PHRASE_NAME = 0x800000ull,
    PE_NOTES_FIXED = 0x1000000ull,
    PE_RESIZE_SELECTED_PHRASES = 0x2000000ull,
    PE_ARRANGEMENT_VIEW = 0x4000000ull,
    PE_KEYBOARD_CLICKS = 0x10000000ull,
    PE_SHOW_TIME_POINTER = 0x20000000ull,
    PE_RHYTHM_VARIANT = 0x40000000ull,
    PE_RHYTHM_NOTE_LENGTHS = 0x80000000ull,
    PE_DRUM_MAP = 0x100000000ull,
    PE_DROP_INDICATOR = 0x400000000ull,
    PE_NO_RUBBER_BOX = 0x800000000ull,
    PE_SHADE_WHITE_KEYS = 0x1000000000ull,
    PE_KEEP_RELATIVE_MODE = 0x2000000000ull,
    PE_REGION_CLICK_SELECT = 0x8000000000ull,
    PE_REGION_HOVER_SELECT = 0x10000000000ull,
    PE_DISPLAY_ONLY = 0x20000000000ull,
    PE_NO_EXTEND_OR_CUT = 0x40000000000ull,
    PE_KEEP_EMPTY_PHRASES = 0x80000000000ull,
    PE_NO_CHORD_PENCIL = 0x100000000000ull,
    PE_NO_PHRASE_NAMES = 0x200000000000ull,
    PE_CLICK_SETS_TIME_POINTER = 0x800000000000ull,
    PE_NO_WHEEL = 0x1000000000000ull,
    PE_NO_EDITED_MARK = 0x2000000000000ull,
};

// Note colouring scheme: the low 7 bits select it, 0x80 adds velocity shading.
using NoteColoring = int32_t;

// A span of the time axis defined by the owner (one per melody section in
// the Melody Editor).
struct generic_region
{
    int32_t region_start = 0;
    int32_t region_length = 0; // 0: the single tick region_start
    uint32_t color_token = 0;
    void* owner_data = nullptr; // never read or freed by the element
};

// A chord region (the rendered chord notes in force over a span) or a scale
// region (the pitch classes of the scale in force).
struct chord_region
{
    static constexpr int kMaxNotes = 24;
    int32_t region_start = 0;
    int32_t region_length = 0;
    int32_t pitch_count = 0;
    int16_t region_notes[kMaxNotes] = {};
    uint8_t pitch_class_marks[12] = {};
    int16_t region_bass = -1;
    int16_t first_chord_note = -1;
};

// Process-wide switches of the phrase editor; nothing changes them after start.
extern int32_t display_absolute_note_in_labels;  // 1
extern int32_t show_history_for_phrases;         // 0
extern int32_t phrase_editor_daw_display_name;   // 0
extern int32_t phrase_editor_daw_display_mute;   // 1
// Colour token of the tablature's string lines; 0 until the first drawing
// sets the theme's normal text colour.
extern uint32_t UIGuitarTabView_string_color;

// MIDI import options a host offers while a file is dragged in; written only
// by the import panel.
extern int32_t midi_import_with_cc;        // 0
extern int32_t add_cc_to_track;            // 1
extern int32_t midi_import_trim_silence;   // 0
extern int32_t midi_import_keyswitch_on;   // 0
extern int16_t midi_import_keyswitch_from; // 0
extern int16_t midi_import_keyswitch_to;   // 36
extern int32_t midi_import_keyswitch_on2;  // 0
extern int16_t midi_import_keyswitch_from2; // 93
extern int16_t midi_import_keyswitch_to2;  // 127

class PhraseEditorElement2 : public UIElement
{
public:
    // Process-wide steps and options the element reads as constants.
    static constexpr int app_snap = 256;
    static constexpr int app_grid = 256;
    static constexpr int app_pe_snap = 64;
    static constexpr int app_pe_grid = 64;
    static constexpr int app_pe_conversion_to_relative_algo = 3;
    static constexpr int app_note_editing_and_transpose = 1;
    static constexpr int app_note_editing_with_pencil = 1;
    static constexpr int app_enable_note_phrase_preview = 0;
    static constexpr int app_note_preview_option = 0;

    // Stored zoom values outside these limits are repaired on reading and
    // setting (they come from track records).
    static constexpr float kMinStoredNoteHeight = 0.2f;
    static constexpr float kMaxStoredNoteHeight = 1024.0f;

    // ---- Construction and destruction ----
    PhraseEditorElement2(RTSongRendererHandler* handler, EditingFlags2 flags, EditingMode2 mode);
    ~PhraseEditorElement2() override;
    PhraseEditorElement2(const PhraseEditorElement2&) = delete;
    PhraseEditorElement2& operator=(const PhraseEditorElement2&) = delete;

    // ---- Virtual operations of the base ----
    void Render(PBufferWindow* window) override;
    void CalculatePreferredSize() override;

    // ---- Phrase and track lists ----
    void AddPhrase(PhraseInstance* phrase);
    void AddTrack(Track* track);
    bool HasTrack(Track* track) const;
    PhraseInstance* PhraseAt(int index) const;
    void Clear();
    void InvalidatePhrases();
    Track* FindTrackToAddTo();
    drummap* DrumMap();
    void SetDrumMapForEditor(drummap* map);
    guitar_setup* GetGuitarSetup();
    void SetGuitarSetup(guitar_setup& setup);

    // ---- Configuration setters ----
    void SetEditingMode(EditingMode2 mode);
    void SetStartEndTime(int start, int end);
    void SetHighestLowestNote(short highest, short lowest);
    void SetNoteColoring2(NoteColoring coloring);
    void SetPhraseNameDisplay(int mode);
    void SetDisplayVelocityInNotes(signed char a, signed char b);
    void SetAutoExtend(int mode);
    void SetShowAllNotes(int show);
    void SetShowAllScaleDegrees(int show);
    void SetMinimumHeightInNotes(short notes);
    void SetMaximumNoteHeightInPixels(int pixels);
    void SetMinimumNoteHeightInPixels(int pixels);
    void SetOneNoteHeight(float height);
    void SetOneBeatWidth2(float width);
    void SetMaxOneBeatWidth(int width);
    void SetPreferredWidth(float width);
    void SetPreferredHeight(float height);
    void SetColors(unsigned back, unsigned second, unsigned note, unsigned fourth);
    void SetKeyboardWidth(float width);
    void SetAdditionalNotesToShow(int notes);
    void SetOverlappingMode(int mode);
    void ShowNoteParameters(int mode);
    void ShowCounterPointEnvelope(bool show);
    void SetDAWView(bool on);
    void SetSnap(int step);
    void SetGrid(int step);
    void SetParentWindow(UIWindowBase* window);
    void SetParentElement(UIElement* element);
    void SetOverlayString(const char* text);

    // ---- Queries ----
    EditingMode2 GetEditingMode() const { return edit_mode; }
    bool NeedsRedraw() const { return redraw_pending; }
    bool IsPhraseResizing() const { return resize_active; }
    bool IsPhraseFrontResizing() const { return front_resize_active; }
    bool DoubleClickHandled() const { return double_click_handled; }
    int TimePointer() const;
    bool IsRubberBoxActive() const;
    UIWindowBase* ParentWindow() const;
    UIElement* ParentElement() const { return host_element; }
    static int GetRelativeMode();
    short LowestNote() const { return lowest_note; }
    float OneNoteHeight() const { return one_note_height; }
    BasicChord* CurrentChord() { return &current_chord; }
    Scale* CurrentScale() { return &current_scale; }
    bool AllowTransposition() const;

    // ---- Zoom state (the first track keeps a copy) ----
    void ReadZoomStateFromTracks();
    float WriteZoomStateToTracks();
    void ForceRecalc();
    void ForceRecalcLowestHighestNotes();
    // Brings stored zoom values into range: a height that is not finite or
    // below 0.2 is none (-1), above 1024 is 1024; the lowest note is -1 or
    // 0..127; the offset lies inside one row.
    static void SanitizeZoomState(float& height, int& lowest, int& offset);

    // ---- Coordinates, zoom and note range ----
    void GetEditorFrame(float& left, float& width);
    PRect GetEditorFrame();
    PRect GetKeyboardFrame();
    PRect GetTimeLineRect();
    float GetXForPosition(int ticks);
    int GetPositionForX(float x, int snap, bool floor, bool* outside);
    float GetYForNoteAsFloat(float note);
    float GetNoteForYAsFloat(float y, bool check);
    int GetNoteForY(float y, bool check);
    int GetNoteForY(float y, bool check, short lowest, float rowHeight, float offset);
    int GetStringForY(float y, bool clamp);
    void ConvertControllerValueToXY(PhraseController* controller, int ticks, float value, float* x,
                                    float* y, float* third);
    void ConvertControllerXYToValue(PhraseController* controller, float x, float y, int* ticks,
                                    float* value);
    void AutoCalculateOneBeatWidth(float width);
    void CalculateHighestLowestNote();
    void InitLabelTextFontForCurrentNoteHeight();
    void InitLabelTextFontForCurrentNoteHeightForPianoNotes();
    int GetSnap();
    int GetSnap_NoShiftCheck();
    int GetGrid();

    // ---- Regions, current chord and scale ----
    void ClearRegions();
    void AddRegion(int start, int length, void* data, unsigned colorToken);
    int FindRegionIndex(int ticks) const;
    int GetCurrentRegionIndex() const { return current_region; }
    void SetCurrentRegionIndex(int index) { current_region = index; }
    bool GetCurrentRegion(int& start, int& length, void** data) const;
    void SetRegionHighlightColor(unsigned argb);
    void OnRegionChange(std::function<void(int)> callback);
    void AddChordRegion(int start, int length, BasicChord* chord, Scale* scale);
    void AddChordRegions(int start, ChordProgression* progression, Scale* scale);
    void AddScaleRegion(int start, int length, Scale* scale);
    void ClearChordAndScaleRegions();
    bool IsChordNote(int ticks, short note) const;
    bool IsScaleNote(int ticks, short note) const;
    void SetChordNoteColoring(int mode);
    void SetScaleNoteShading(int mode);
    void SetCurrentChord(BasicChord* chord);
    void SetCurrentScale(Scale* scale);

    // ---- Phrase and note geometry ----
    PhraseNoteList* GetNoteList(PhraseInstance* phrase);
    TArray<PhraseNoteEvent>* GetEvents(PhraseInstance* phrase, int* length);
    PRect PhrasePosition(PhraseInstance* phrase);
    PRect PhrasePosition_GuitarTab(PhraseInstance* phrase);
    PRect PhraseHandlePosition(PhraseInstance* phrase);
    PRect PhraseMagnetPosition(PhraseInstance* phrase);
    PRect PhraseLockPosition(PhraseInstance* phrase);
    PRect PhraseMutePosition(PhraseInstance* phrase);
    PRect PhraseAutoGeneratePosition(PhraseInstance* phrase);
    PRect PhraseNameRectangle(PhraseInstance* phrase);
    PRect PhraseHistoryRightArrowPosition(PhraseInstance* phrase);
    PRect PhraseHistoryLeftArrowPosition(PhraseInstance* phrase);
    PRect PhraseHistoryRectangle(PhraseInstance* phrase);
    PRect PhraseResizeHandlePosition(PhraseInstance* phrase);
    PRect PhraseFrontResizeHandlePosition(PhraseInstance* phrase);
    void NotePosition(PhraseInstance* phrase, PhraseNoteEvent* note, float* x0, float* y0, float* x1,
                      float* y1);
    PRect SecondCursorFrame() const;
    // The bottom edge of the row of a note (its top edge is RowEdge(note + 1)).
    float RowEdge(int note) const;
    // Mode 1 in DAW view or at a row height of 1 pixel or less.
    bool IsCompactTrackView() const;
    void HistoryGeometry(PhraseInstance* phrase, PRect& box, float& arrowWidth, float& arrowHeight,
                         float& labelWidth);

    // Colours, icons, shapes, overlaps, thumbnails
    // Chord-tone colours by degree (LookUpChordNoteColor); nothing changes them.
    static constexpr uint32_t chord_note_colors[10] = {
        0xFF55CC79, 0xFFF9F100, 0xFF55CC79, 0xFFF9F100, 0xFF55CC79,
        0xFFFFC700, 0xFFFF9700, 0xFFEB4840, 0xFFD8007E, 0xFFC900DB};
    unsigned int NoteBaseColor(PhraseInstance* phrase);
    unsigned int NoteColor2(unsigned int base, PhraseInstance* phrase, PhraseNoteEvent* note,
                            unsigned int* edge);
    static unsigned int PrepareNoteColor(unsigned int color, float factor);
    static unsigned int PrepareNoteColor_GreyShadeAndNoSaturation(unsigned int color, float factor);
    unsigned int LookUpChordNoteColor(signed char degree, signed char unused);
    static unsigned int GetNoteColor(NoteColoring coloring, Track* track, unsigned char unused1,
                                     unsigned char velocity, signed char noteClass,
                                     signed char degree, signed char unused2);
    static void RenderPhraseNoteRectangle(PBufferWindow* window, float l, float t, float r, float b,
                                          unsigned int light, unsigned int fill, unsigned int edge);
    static void RenderPhraseNoteTriangleAtEnd(PBufferWindow* window, float l, float t, float r,
                                              float b, unsigned int light, unsigned int fill,
                                              unsigned int edge);
    static void RenderPhraseNoteChoppedTriangleAtEnd(PBufferWindow* window, float l, float t,
                                                     float r, float b, unsigned int light,
                                                     unsigned int fill, unsigned int edge);
    static void RenderPhraseNoteChoppedTriangleAtTopAtEnd(PBufferWindow* window, float l, float t,
                                                          float r, float b, unsigned int light,
                                                          unsigned int fill, unsigned int edge);
    static void RenderPhraseNoteDiamond(PBufferWindow* window, float l, float t, float r, float b,
                                        unsigned int light, unsigned int fill, unsigned int edge);
    static void RenderPhraseGenerationIcon(PBufferWindow* window, PPoint point, bool selected,
                                           int size);
    static void RenderPhraseMuteIcon(PBufferWindow* window, PPoint point, bool selected, int size);
    static void RenderPhraseLockIcon(PBufferWindow* window, PPoint point, bool selected, int size);
    static void RenderPhraseMagnetIcon(PBufferWindow* window, PPoint point, int state, int size);
    void RecalcOverlappingNotesList();
    void RecalcOverlappingNotesList(TList<notegroup*>* groups, PhraseInstance* phrase);
    void AnalyzeNoteGroupsAndAssignOverlapInfo(TList<notegroup*>* groups);
    void ReplaceGroupInAllPhrases(notegroup* from, notegroup* to,
                                  TList<notegroup*>* groups);
    PhraseInstance* FindSingleEditedPhrase();
    static PBufferWindow* RenderPhraseThumbnail(PhraseDef* definition, int width, int height);
    static PBufferWindow* RenderPhraseThumbnail(PhraseInstance* phrase, int width, int height);
    static PBufferWindow* RenderRhythmThumbnail(PhraseDef* rhythm, int width, int height);
    // end: Colours, icons, shapes, overlaps, thumbnails

    // Drawing notes, phrases, envelope
    void RenderOnePhrase(PBufferWindow* window, PhraseInstance* phrase);
    void RenderEnvelope(PBufferWindow* window, PhraseController* envelope);
    // The notes of a phrase that is not an audio phrase (the body of
    // RenderOnePhrase), with the rest bar and the overlap lanes.
    void RenderPhraseNotes(PBufferWindow* window, PhraseInstance* phrase);
    // A phrase whose generator is the "Rest" generator.
    static bool IsRestPhrase(PhraseInstance* phrase);
    // Whether the keyboard focus of the window's editor object is 'work'.
    bool KeyboardFocusIsWork();
    void EnsurePhraseNameText();
    // Steps of the two above.
    void DrawNoteBar(PBufferWindow* window, float l, float t, float r, float b, uint32_t fill,
                     uint32_t edge);
    void DrawNoteArticulationName(PBufferWindow* window, PhraseInstance* phrase,
                                  const PhraseNoteEvent& note, float l, float t);
    void DrawNoteLabel(PBufferWindow* window, PhraseInstance* phrase, Track* track,
                       const PhraseNoteEvent& note, float l, float t, float r, float b,
                       bool highlighted);
    void DrawRestBar(PBufferWindow* window, PhraseInstance* phrase, uint32_t base);
    float DrawHistoryNavigator(PBufferWindow* window, PhraseInstance* phrase, float right,
                               float top);
    void DrawChordScaleTag(PBufferWindow* window, PhraseInstance* phrase, Song* song, float left,
                           float top, float right, int ascent);
    void RenderPhraseBody(PBufferWindow* window, PhraseInstance* phrase, PhraseInstance* root,
                          bool audio, bool nameDrawn, PPoint namePoint);
    void RenderWaveform(PBufferWindow* window, PhraseInstance* phrase, PhraseInstance* root,
                        Track* track);
    // end: Drawing notes, phrases, envelope

    // Keyboard column and the drawing pass
    void RenderVerticalPianoRoll(PBufferWindow* window, float x, float y, float width,
                                 unsigned int color);
    // nameRoom: the width of the column the names must stay in (0: width).
    void RenderVerticalDrumMapRoll(PBufferWindow* window, float x, float y, float width,
                                   unsigned int color, float nameRoom = 0.0f);
    void RenderBars(PBufferWindow* window, PRect rect);
    static void RenderBackgroundAndGrid(PBufferWindow* window, PRect rect, float beatWidth, int grid,
                                        bool flag);
    // Steps of the drawing pass: the rubber box, the counterpoint envelope
    // over the notes (lane false) or as the lane of modes 10 and 11, and the
    // phrases in their order.
    void RenderRubberBox(PBufferWindow* window);
    void RenderCounterpointEnvelope(PBufferWindow* window, bool lane);
    void RenderPhrasePass(PBufferWindow* window);
    // end: Keyboard column and the drawing pass

    // ---- Guitar tablature, modes 100 and 101 (PhraseEditorGuitarTab.cpp,
    // PhraseEditorGuitarTabEdit.cpp; creation in PhraseEditorCreate.cpp) ----
    // Strings are numbered from 0 (lowest, drawn at the bottom); the set-up
    // is GetGuitarSetup(), its string count held to 0..12.
    int GuitarStringCount();
    float GuitarStringY(int string);
    uint32_t GuitarStringLineColor(int row, int string_count);
    void SetupGuitarTabLayout();
    void DropGuitarFretLabels();
    void NotePosition_GuitarTab(PhraseInstance* phrase, PhraseNoteEvent* note, float* left,
                                float* top, float* right, float* bottom, float* centre_x,
                                float* centre_y);
    void RenderGuitarTab(PBufferWindow* window);
    void RenderOnePhrase_GuitarTab(PBufferWindow* window, PhraseInstance* phrase);
    void RenderGuitarTabNotes(PBufferWindow* window, PhraseInstance* phrase);
    void RenderVerticalGuitarStrings(PBufferWindow* window, float x, float unused1, float unused2,
                                     unsigned int colour);
    bool FindPhraseNote_GuitarTab(PPoint point, PhraseInstance** phrase, int* index,
                                  bool* on_tail);
    bool FindNearestPhrase_GuitarTab(PPoint point, PhraseInstance** phrase, bool unused,
                                     PhraseInstance* excluded);
    void NoteEditing_CreateNewNote_GuitarTab(int position, signed char string, signed char fret,
                                             bool unused1, bool select, bool unused2,
                                             bool start_resize, PPoint point, int unused3);
    signed char GetLastFretOnStringBefore(int position, signed char string);
    signed char GetNextFretOnStringAfter(int position, signed char string);
    bool GuitarTab_NoteEditing_HandleMouseWheel(PPoint point, float delta, int unused);
    void RubberBoxCallback_NoteEdit_GuitarTab(int state, float x0, float y0, float x1, float y1);
    static void rubberbox_callback_noteedit_guitartab(PhraseEditorElement2* element, int state,
                                                      float x0, float y0, float x1, float y1);
    bool GuitarTab_NoteMoveLoop(PhraseInstance* phrase, int note_index, PPoint start,
                                bool apply_flag);
    // The move label's text ("G3 string:3 fret:5") and whether its pitch is
    // in the scale at the pointer; the pitch through the set-up of the
    // phrase's track, or the element's for a phrase on no track.
    bool GuitarTabMoveLabel(PhraseInstance* phrase, int string, int fret, float mouse_x,
                            char* text, size_t size);
    // The mode-101 press: a note moves, a string line gets a new note, else
    // the rubber box. True when the press was used.
    bool GuitarTab_HandleLeftClick(PPoint point);
    // ---- end guitar tablature ----

    // ---- Note preview (PhraseEditorPreview.cpp) ----
    // Mutes and starts the preview instrument the callback names.
    void InitializeNotePreview();
    // Plays each note whose song position lies in [min(from, to), max(from, to)).
    void PreviewNotesBetween(int from, int to);
    void PreviewNotesBetween_Internal(int from, int to, PhraseInstance* phrase, BasicChord* chord,
                                      Scale* scale);
    // The edit loops' step: plays the dragged notes (start delays relative to
    // the earliest one for a move, 0 for a resize) unless the song plays.
    void PreviewDraggedNotes(PhraseInstance* const* phrases, PhraseNoteEvent* const* notes,
                             int count, bool move);
    // ---- end note preview ----

    // ---- Clicks, wheel and zoom, rhythm drags (PhraseEditorClick.cpp, PhraseEditorWheel.cpp, PhraseEditorRhythm.cpp) ----
    void MouseDown(PPoint point, int buttons, int clicks, int modifiers) override;
    // The click decision tree of the editing modes that edit notes.
    void PhraseEditor_HandleLeftRightClick(PPoint point, int buttons, int clicks, int modifiers);
    void MouseWheel(PPoint point, float delta, int modifiers) override;
    void Trackpad(PPoint point, float dx, float dy, int modifiers) override;
    // Stops a running scroll animation (the caller holds the view lock).
    void DetachedFromWindow() override;
    // Zoom by ladder steps (positive: larger rows), keeping the view centred.
    // Neither redraws nor recomputes the note range; callers do both.
    void IncrementPianoRollNoteHeight(int steps);
    // Vertical scroll by pixels (positive: higher notes); returns the row height.
    float IncrementPianoRollY(int pixels);
    // Starts the animated scroll as one wheel event of that value would.
    void StartScrollingAnimation(float value);
    // One step of the animated scroll; false when the view stopped moving.
    bool DoAnimation();
    // Rhythm drags of one note; each answers whether the mouse moved.
    bool RhythmLengthMoveLoop(PPoint point, PhraseInstance* phrase, int index);
    bool RhythmLengthResizeLoop(PPoint point, PhraseInstance* phrase, int index);
    bool RhythmMoveLoop(PPoint point, PhraseInstance* phrase, int index);
    // ---- end clicks, wheel and zoom, rhythm drags ----

    // ---- Hit testing, selection, fitting and edit commands ----
    bool FindPhraseNote(PPoint point, PhraseInstance** phrase, int* index, bool* at_end);
    bool FindNearestPhrase(PPoint point, PhraseInstance** phrase, bool unused,
                           PhraseInstance* excluded);
    bool PointIsInsidePhraseNote(PPoint point, PhraseInstance* phrase);
    bool FindRhythmNote(PPoint point, PhraseInstance** phrase, int* index, int* position);
    // The position is an absolute tick.
    bool FindRhythmNoteAtPosition(PhraseInstance** phrase, int* index, int* position);
    bool DeselectAllNotes();
    void SelectNote(PhraseInstance* phrase, int index);
    void SelectAllNotes();
    int GetAllSelectedNotes(TArray<SelectedPhraseAndNote>* array, bool include_locked);
    int GetAllSelectedNotes(TList<PhraseNoteEvent*>* list);
    void GetAllSelectedPhrases(TList<PhraseInstance*>* list, bool include_linked);
    PhraseInstance* FindClosestSelectedPhrase(PhraseInstance* reference);
    void SelectAllPhrases(Track* track, int from, int to);
    void SelectAllPhrases(Track* track, const char* name);
    bool DeselectAllPhrases(Track* track);
    bool DeselectAllNotesExceptInTrack(Track* track);
    void DuplicateSelectedPhraseNotes();
    bool ExtendPhraseOrCutNotes();
    bool PhraseEditing_ExtendPhraseOrCutNotesOnDef();
    void PhraseEditor_SetPhraseLengthExternally(int length, bool cut_notes);
    void IncrementPianoRollLowestNote(int delta);
    // The edit locks, in their order: the window's view-hierarchy lock (when
    // the element has a window), then the track's song lock (when a track is
    // given). False, with nothing held, when either is refused.
    bool LockForEditing(Track* track);
    void UnlockForEditing(Track* track);
    // The first phrase the commands work on: the first shown phrase, else the
    // first phrase of the first track; null when there is none.
    PhraseInstance* FirstEditedPhrase();
    // Clears phrase_in_focus, phrase_to_drop_onto and the drag-in pointers
    // that name the phrase (called before the phrase is deleted).
    void ForgetPhrase(PhraseInstance* phrase);
    void External_SelectAllNotes();
    void External_DeselectAllNotes();
    void External_QuantizeAllNotes(int division);
    void External_MoveSelectedNotes(int ticks, short steps, bool offset_byte);
    void External_RemoveSelectedNotes();
    void External_InsertSelectionToClipboard(TList<PhraseInstance*>* clipboard);
    void External_AlignToBeats();
    void External_DetectTempoAndAdjust();
    void External_AdjustTiming(int from, int to);
    void External_MirrorHorizontally(bool flag);
    void External_MirrorVertically();
    void External_JoinNotes();
    void External_SplitNotesOnPlaybackPosition();
    void External_Legato();
    void NoteEditing_MoveSelectedNotesToNewPhrase();
    void ConvertAllSelectedNotesToRelative();
    void RemoveAllSelectedNotes();
    // ---- end hit testing, selection, fitting and edit commands ----

    // ---- Dropped messages (the drop handler installed at construction) ----
    void HandleDroppedMessage(PMessage* message);

    // ---- Drags: rubber box, hover, resizing, creation, moving ----
    // Steps that change note or phrase lists hold the window's view-hierarchy
    // lock and, for a phrase on a track, Track::Lock after it; a refused song
    // lock skips the step (the next one recomputes from the start values).
    // Bit 1 shows the ghost note while hovering.
    static constexpr int global_phraseditor_show_2nd_cursor = 3;
    using RubberBoxCallback = void (*)(PhraseEditorElement2*, int state, float x0, float y0,
                                       float x1, float y1);
    bool HandleRubberSelection(PPoint point, RubberBoxCallback callback);
    void StartRubberbox(float x, float y);
    void SetRubberBoxAndRedraw(float x, float y);
    void StopRubberbox();
    bool HandleHorizontalScrolling(float x);
    // The keyboard width of a timeline view ('TimV'); the timeline library
    // installs it (it builds on this one). Null reads as 0.
    static inline float (*timeline_keyboard_width)(UIElement* view) = nullptr;
    void SelectPhrases(PRect rect);
    void RubberBoxCallback_Phrase_Editor(int state, float x0, float y0, float x1, float y1);
    void RubberBoxCallback_NoteEdit(int state, float x0, float y0, float x1, float y1);
    void RubberBoxCallback_PhraseEdit(int state, float x0, float y0, float x1, float y1);
    static void rubberbox_callback_phrase_editor(PhraseEditorElement2* element, int state,
                                                 float x0, float y0, float x1, float y1);
    static void rubberbox_callback_noteedit(PhraseEditorElement2* element, int state, float x0,
                                            float y0, float x1, float y1);
    static void rubberbox_callback_phraseedit(PhraseEditorElement2* element, int state, float x0,
                                              float y0, float x1, float y1);
    void MouseMoved(PPoint point, UITransitMode transit, PMessage* dragged) override;
    // Invalidates and zeroes the second cursor when it is shown.
    void RemoveSecondCursor();
    bool NoteResizeLoop(PPoint point, bool exit_on_row_change, int unused, PhraseInstance* phrase,
                        int note_index, bool allow_pitch_change, bool render_all);
    void NoteEditing_CreateNewNote(int position, short note, bool absolute, bool select,
                                   bool chord_stack, bool draw_length, PPoint point, int unused);
    void CreateNewNote2(int position, PhraseNoteEvent* template_note, bool deselect_others,
                        bool apply_flag);
    void NoteEditing_FindSelectedNoteAndSendMessageToContext();
    bool NoteEditing_FindPhraseInFocus();
    bool NoteMoveLoop(PPoint point, bool render_all);
    // ---- end drags ----

    // ---- Drag-in, drop and the import and regeneration panels (PhraseEditorDrop.cpp, PhraseEditorDropPanels.cpp) ----
    // Starts or moves the preview of a dragged phrase definition ('DRph') or
    // MIDI file ('_DRP'); a null message cancels.
    void StartMIDIFileDrag(PPoint point, PMessage* message);
    // Places the first phrase of one track of an imported song; a null song
    // cancels and answers false.
    bool StartMIDIFileDragMultiple(PPoint point, Song* song, int track_index);
    Song* GetCurrentMIDIDragSong(bool& uses_plain_variant);
    void ReimportMIDIFile(int track_index);
    // The dropped and selected phrase, or null (cancel, nothing to end).
    PhraseInstance* StopMIDIFileDrag(bool accept);
    void PhraseEditor_StopMIDIFileDragAndAddNotesToPhrase();
    void EnableHighlightingOfPhraseToDrop(PhraseInstance* phrase, bool unused);
    // Options for a MIDI file being dragged in; the caller owns the panel.
    UIElement* BuildMIDIImportWithCCElement(class MIDICCCurveList* curves);
    // The auto-regeneration word of one phrase; the caller owns the panel.
    UIElement* PrepareAutoGenerationOptions(PhraseInstance* phrase);
    // Steps of the drag-in. The preview is placed on the first track (or in
    // phrase_list) and taken out again; TakeOutDragPhrase answers false when
    // a refused song lock left it on the track, which then owns it.
    PhraseInstance* ChosenDragPhrase() const;
    bool DragTrackIsDAW();
    bool PlaceDragPhrase(PhraseInstance* phrase, int position);
    bool TakeOutDragPhrase(PhraseInstance* phrase);
    bool DragPhraseIsHeld(PhraseInstance* phrase);
    // Deletes both previews but kept and any a list still holds.
    void DeleteDragPhrases(PhraseInstance* kept);
    bool DragCanAutoTranspose(PhraseInstance* phrase, bool disable_transpose);
    void AutoTransposeDragPhrase(PhraseInstance* phrase, PPoint point);
    // The dragged definition; null for none, and with stale set for a
    // pointer the phrase database no longer holds.
    PhraseDef* DraggedDefinition(PMessage* message, bool& stale);
    void StartPhraseDefinitionDrag(PPoint point, PMessage* message, bool found,
                                   PhraseInstance* nearest, bool disable_transpose);
    void StartFileDrag(PPoint point, PMessage* message, bool daw);
    // Ends a drag still running when the element goes: its previews leave
    // the track or phrase_list and are deleted; nothing is reported.
    void EndDragForDestruction();
    // ---- end drag-in ----

    // ==== Members: the element's whole state, in this order ====
    bool daw_view_on = false;
    std::function<void(PhraseInstance*, int)> note_selected_callback;
    std::function<void()> notes_removed_callback;
    std::function<void()> notes_changed_callback;
    std::function<void(int)> selection_changed_callback;
    std::function<void(bool, PPoint)> context_menu_callback;
    // Instrument, MIDI channel and tempo; the caller presets none, 0 and 120.
    std::function<void(Instrument*&, int&, float&)> preview_instrument_callback;
    std::function<void(const char*)> midi_file_dropped_callback;
    std::function<void(PhraseEditorElement2*)> time_pointer_callback;
    std::function<void(int8_t, PPoint, Song*, int, PhraseEditorElement2*)> midi_drag_callback;
    Song* midi_drag_song = nullptr;
    TArray<int> positions_before_edit;
    TArray<int> positions_after_edit;
    bool has_overlay_text = false;
    PString overlay_text;
    RTSongRendererHandler* renderer_handler = nullptr;
    bool redraw_pending = false;
    bool resize_active = false;
    bool double_click_handled = false;
    bool front_resize_active = false;
    int32_t mouse_down_position = 0;
    EditingFlags2 edit_flags = 0;
    EditingMode2 edit_mode = 0;
    int32_t note_label_mode = 0;
    bool show_counterpoint_envelope = false;
    NoteColoring coloring_scheme = 139;
    int32_t auto_extend_mode = 0;
    int32_t name_display_mode = 0;
    int32_t show_note_names = 0;
    int32_t show_scale_degrees = 0;
    int32_t additional_notes_to_show = 0;
    int8_t velocity_display[2] = {0, 3};
    TList<PhraseInstance*> phrase_list;
    TList<Track*> track_list;
    BasicChord current_chord;
    Scale current_scale;
    int32_t view_start = 0;
    int32_t view_end = 0;
    int16_t highest_note = 60;
    int16_t lowest_note = 48;
    int16_t target_highest_note = 60;
    int16_t target_lowest_note = 48;
    int32_t note_area_offset = 0;
    int16_t minimum_height_in_notes = 12;
    int32_t max_note_height_px = 16;
    int32_t min_note_height_px = 3;
    float one_note_height = 1.0f;
    int16_t zoom_lowest_note = -1;
    float zoom_note_height = -1.0f;
    bool recalc_layout = false;
    int32_t max_one_beat_width = 1024;
    float one_beat_width = 1.0f;
    float wanted_width = 0.0f;
    float wanted_height = 0.0f;
    float keyboard_column_width = 0.0f;
    uint32_t back_color = 0xFFFFFFFF;
    uint32_t second_color = 0xFFDCDCFA;
    uint32_t default_note_color = 0xFF78C2FF;
    uint32_t fourth_color = 0xFF000000;
    uint32_t flagged_note_color = 0xFFBEBEBE;
    uint32_t display_only_note_color = 0xFF0055AA;
    uint32_t rhythm_note_color = 0xFF305530;
    PText2* phrase_name_text = nullptr; // owned
    PText2* note_label_text = nullptr;  // owned
    UIWindowBase* host_window = nullptr;
    UIElement* host_element = nullptr;
    float margin = 0.0f;
    PRect last_frame;
    bool click_in_progress = false;
    float rubber_box_anchor_x = -1.0f;
    float rubber_box_anchor_y = 0.0f;
    float rubber_box_current_x = 0.0f;
    float rubber_box_current_y = 0.0f;
    int32_t snap_step = 0;
    int32_t grid_step = 0;
    PhraseInstance* phrase_in_focus = nullptr;
    Track* track_to_add_to = nullptr;
    bool pencil_hover = false;
    TArray<generic_region> generic_regions;
    int32_t current_region = -1;
    uint32_t region_highlight = 0x20FFFFFF;
    std::function<void(int)> region_change_callback;
    TList<chord_region*> chord_regions; // owned items
    TList<chord_region*> scale_regions; // owned items
    int32_t scale_shading_mode = 0;
    int32_t chord_coloring_mode = 0;
    int32_t overlap_display_mode = 0;
    bool overlap_dirty[2] = {true, true};
    float content_width = 0.0f;
    float content_height = 0.0f;
    float keyboard_label_width = 0.0f;
    bool midi_drag_active = false;
    PLocker midi_drag_lock;
    std::atomic<pthread_t> midi_drag_lock_owner{0};
    PhraseInstance* drag_phrase = nullptr;
    PhraseInstance* drag_phrase_alt = nullptr;
    bool drag_uses_plain_variant = true;
    bool drag_is_phrase = false;
    PhraseInstance* phrase_to_drop_onto = nullptr;
    int32_t time_pointer_pos = 0;
    drummap own_drum_map;
    int32_t drop_indicator = 0;
    uint32_t drop_accept_color = 0xFF44FF44;
    uint32_t drop_reject_color = 0xFFFF4444;
    TList<PFont*> bold_label_fonts;
    TList<PFont*> label_fonts;
    // Left arrow in the tokens 0xE0000, 0xF0000, 0xE0340; right arrow in
    // 0xE0000, 0xF0000, 0xFFFF0000. Owned by the icon cache.
    PBufferWindow* history_arrow_images[6] = {};
    int32_t icon_size = 0;
    SmoothScrollState smooth_scroll;
    float resize_handle_width = 0.0f;
    uint32_t selected_note_label_color = 0;
    uint32_t selected_note_color = 0;
    float guitar_string_spacing = 0.0f;
    float guitar_top_offset = 0.0f;
    float guitar_label_spacing = 0.0f;
    PText2* guitar_label_text = nullptr;
    // The fret numbers, each laid out once in the label's font: made on first
    // use, dropped whenever the label font is made again.
    GuitarFretLabels* guitar_fret_labels = nullptr;
    guitar_setup own_guitar_setup;
    bool has_own_guitar_setup = false;
    layer_id drag_layer = 0;
    std::atomic<uint8_t> midi_drag_stop_guard{0};
    int32_t visible_start = 0;
    int32_t visible_end = 0;
    int32_t second_cursor_position = 0;
    int16_t second_cursor_note = 0;
    float second_cursor_top = 0.0f;
    float second_cursor_bottom = 0.0f;
    float second_cursor_left = 0.0f;
    float second_cursor_right = 0.0f;
    bool second_cursor_is_marker = false;
    // The "New" phrase made for an element without any phrase (in phrase_list, owned).
    PhraseInstance* own_new_phrase = nullptr;
};

