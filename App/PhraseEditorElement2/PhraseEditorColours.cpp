// Note colours: the base colour of a phrase's notes, the fill and edge of
// one note by scheme, selection, kind, class, chord degree and velocity, the
// velocity shading and the chord-degree table.
#include "PhraseEditorElement2.h"

#include "CantivoEditor.h"
#include "PColorSpace.h"
#include "PhraseDef.h"
#include "PhraseInstance.h"
#include "PhraseNoteEvent.h"
#include "Track.h"
#include "UIColorManager.h"

#include <cmath>

namespace
{

constexpr uint32_t kAbsoluteNoteToken = 0x2A0000;
constexpr uint32_t kChordNoteToken = 0x2B0000;
constexpr uint32_t kScaleNoteToken = 0x2C0000;
constexpr uint32_t kOtherNoteToken = 0x2D0000;
constexpr uint32_t kGreyNote = 0xFF808080;
constexpr uint32_t kOpaque = 0xFF000000;
// Definition flag of a track's song-long rhythm phrase.
constexpr uint32_t kSongLongRhythm = 0x2000000;
// The fallback of GetNoteColor for schemes without a colour rule.
constexpr uint32_t kValueNoteColor = 0xFF0060A0;

// A token without an entry (or without a manager) is its own value.
uint32_t Resolve(uint32_t colour)
{
    const UIColorManager* manager = ui_color_manager.load(std::memory_order_acquire);
    return manager != nullptr ? manager->GetRGBColor(colour) : colour;
}

// level / 127 for velocities; the weak, middle and strong accents. Levels
// below -3 (not produced by the engine) count as strong.
float LevelFactor(signed char level)
{
    // Level 127 gives 1.0, 64 about 0.504 and 0 gives 0. Of the negative levels, -1 has no test of
    // its own and falls through to 1.0.
    if (level >= 0)
        return float(level) / 127.0f;
    if (level == -3)
        return 0.6f;
    if (level == -2)
        return 0.8f;
    return 1.0f;
}

// A shading factor that is not finite counts as full; others are held to
// 0..1 so the shading never leaves its two end points.
float ClampFactor(float x)
{
    // This test has to come first: NaN fails both comparisons below and would otherwise be
    // returned unchanged.
    if (!std::isfinite(x))
        return 1.0f;
    return x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x);
}

// Shading values come from the settings file and may lie outside a byte.
int ClampByte(int32_t v)
{
    return v < 0 ? 0 : (v > 255 ? 255 : v);
}

// Both ends are clamped before mixing, so with t in 0..1 the result fits a byte. The fraction is
// cut off: 100 to 201 at 0.5 gives 150.5, stored as 150.
uint8_t Interpolate(int32_t low, int32_t high, float t)
{
    const int lo = ClampByte(low);
    const int hi = ClampByte(high);
    const float v = float(lo) + float(hi - lo) * t;
    return static_cast<uint8_t>(static_cast<int>(v));
}

// Turns a degree into an index of chord_note_colors, which needs at least ten entries. After 7 the
// index no longer follows the degree: 8 shares entry 0 with 1, 9 gives entry 7 and 11 gives entry
// 8. The rest, such as 0, 10 or a negative degree, land on entry 9.
uint32_t ChordDegreeColour(signed char degree)
{
    int entry;
    switch (degree)
    {
    case 1:
    case 8:
        entry = 0;
        break;
    case 2:
        entry = 1;
        break;
    case 3:
        entry = 2;
        break;
    case 4:
        entry = 3;
        break;
    case 5:
        entry = 4;
        break;
    case 6:
        entry = 5;
        break;
    case 7:
        entry = 6;
        break;
    case 9:
        entry = 7;
        break;
    case 11:
        entry = 8;
        break;
    default:
        entry = 9;
        break;
    }
    return PhraseEditorElement2::chord_note_colors[entry];
}

// Scheme 13's colour: scale notes, chord notes by degree, other notes.
uint32_t ClassColour(int noteClass, signed char degree)
{
    if (noteClass == 1)
        return Resolve(kScaleNoteToken);
    if (noteClass == 2)
        return ChordDegreeColour(degree);
    return Resolve(kOtherNoteToken);
}

// Scheme 12's colour: the first matching kind of absolute, chord, scale.
uint32_t KindColour(uint32_t flags)
{
    // The order of the tests decides when several flags are set: a note flagged both absolute and
    // chord gets the absolute colour.
    if (flags & kNoteAbsolute)
        return Resolve(kAbsoluteNoteToken);
    if (flags & kNoteChord)
        return Resolve(kChordNoteToken);
    if (flags & kNoteScale)
        return Resolve(kScaleNoteToken);
    return Resolve(kOtherNoteToken);
}

// Modes 2 to 6, 100 and 101: scheme 11 shades by the note's level.
bool IsLevelMode(EditingMode2 mode)
{
    return (mode >= 2 && mode <= 6) || mode == 100 || mode == 101;
}

} // namespace

// Later rules override earlier ones: track colour, then display-only colour, then rhythm colour.
// The darkening comes last so that it works on whichever was chosen.
unsigned int PhraseEditorElement2::NoteBaseColor(PhraseInstance* phrase)
{
    uint32_t c = default_note_color;
    const bool trackColoured = (edit_flags & PE_TRACK_COLORED_NOTES) != 0;
    if (trackColoured && phrase != nullptr && phrase->GetTrack() != nullptr)
        c = ui_hcl_color::HCLToRGB(phrase->GetTrack()->Color());
    if ((edit_flags & PE_DISPLAY_ONLY) && !trackColoured)
        c = display_only_note_color;
    if ((edit_mode == 3 || edit_mode == 5) && (edit_flags & PE_RHYTHM_NOTE_LENGTHS) &&
        !(edit_flags & PE_RHYTHM_VARIANT))
        c = rhythm_note_color;
    // Thin notes are darkened so they stay visible.
    if (one_note_height <= 2.0f)
        c = OverlayColor(c, 0xA0000000);
    return c;
}

// Works in stages, each on the result of the one before: an early return for an opaque selection
// colour, the scheme's colour and factor, shading, grey for muted or routed notes, one tint by
// flag, and the selection overlay. edge may be null; its value then goes to a local and is
// dropped.
unsigned int PhraseEditorElement2::NoteColor2(unsigned int base, PhraseInstance* phrase,
                                              PhraseNoteEvent* note, unsigned int* edge)
{
    unsigned int ignored = 0;
    unsigned int& e = edge != nullptr ? *edge : ignored;
    if (note == nullptr)
    {
        e = 0;
        return base;
    }
    const EditingMode2 mode = edit_mode;
    const bool phraseEmphasis = phrase != nullptr && phrase->selected &&
                                !(edit_flags & PE_NO_SELECTED_PHRASE_HIGHLIGHT) && mode == 1;
    const bool noteEmphasis =
        (mode == 2 || mode == 4 || mode == 101) && (note->flags & kNoteSelected) != 0;
    // An alpha of FF means the selection colour hides the note, so scheme, shading and even the
    // mute grey are skipped. A translucent one, such as 0x80FFFFFF, goes on through the stages
    // below.
    if ((phraseEmphasis || noteEmphasis) && selected_note_color >= kOpaque)
    {
        e = selected_note_label_color;
        return selected_note_color;
    }

    e = kOpaque;
    uint32_t colour = base;
    float factor = 1.0f;
    bool highlight = phraseEmphasis || noteEmphasis;
    // The top bit asks for shading and the low seven bits select the scheme: 0x8B is scheme 11
    // shaded, 0x0B the same scheme unshaded.
    const bool shading = (coloring_scheme & 0x80) != 0;
    switch (coloring_scheme & 0x7F)
    {
    case 11:
        if (IsLevelMode(mode))
        {
            factor = LevelFactor(note->velocityLevel);
        }
        else
        {
            factor = note->expression;
            if (!shading)
                colour = PrepareNoteColor(base, 0.9f);
        }
        break;
    case 12:
        colour = KindColour(note->flags);
        factor = LevelFactor(note->velocityLevel);
        break;
    case 13:
        colour = ClassColour(note->noteClass, note->noteClassDegree);
        // Not the same set as IsLevelMode: mode 1 uses the level here, while modes 5 and 6 use the
        // expression.
        factor = (mode >= 1 && mode <= 4) || mode == 100 || mode == 101
                     ? LevelFactor(note->velocityLevel)
                     : note->expression;
        break;
    case 14:
        // This scheme shows a selection by replacing the colour, so the overlay at the end is
        // switched off.
        highlight = false;
        colour = (note->flags & kNoteAbsolute) ? Resolve(kAbsoluteNoteToken)
                                               : ClassColour(note->noteClass, note->noteClassDegree);
        if (mode == 2 || mode == 4 || mode == 6 || mode == 101)
        {
            factor = LevelFactor(note->velocityLevel);
            if ((mode == 2 || mode == 4) && (note->flags & kNoteSelected))
            {
                // Reached only with a selection colour whose alpha is below FF, as an opaque one
                // has returned already. If its RGB part is zero, the note's kind colour is
                // saturated and used instead.
                colour = (selected_note_color & 0xFFFFFF) != 0
                             ? selected_note_color
                             : SaturateColor(KindColour(note->flags), 200);
                e = colour;
            }
        }
        else
        {
            factor = note->expression;
            if (phraseEmphasis)
            {
                colour = selected_note_color;
                e = colour;
            }
        }
        break;
    case 15:
    {
        factor = 1.0f;
        // Regions are compared in song ticks, so the phrase position is added to the note's start,
        // in 64 bits to avoid overflow. A region at 480 of length 480 covers 480 to 959; one of
        // length 0 covers just its own start. The first match wins, and without one the base
        // colour stays.
        const int64_t p = int64_t(phrase != nullptr ? phrase->Position() : 0) + note->start;
        for (const generic_region& region : generic_regions)
        {
            const int64_t start = region.region_start;
            const bool covers = region.region_length == 0
                                    ? p == start
                                    : start <= p && p < start + region.region_length;
            if (covers)
            {
                colour = Resolve(region.color_token);
                break;
            }
        }
        break;
    }
    default:
        break;
    }

    if (shading)
        colour = PrepareNoteColor(colour, factor);

    // This return comes before the overlay, so a translucent selection does not show on a muted
    // phrase or a routed note.
    if ((phrase != nullptr && phrase->muted != 0) || (note->flags & kNoteRouted))
        return kGreyNote;

    if ((note->flags & kNoteGenerated) && (edit_flags & PE_GREY_FLAGGED_NOTES))
        colour = flagged_note_color;
    else if ((note->flags & kNoteRenderedAsExtension) && (edit_flags & PE_EDIT_WORKING_NOTES))
        colour = SetSaturation(colour, 70);
    else if (phrase != nullptr &&
             (phrase->ghostSource != nullptr || (phrase->def.flags & kSongLongRhythm)))
        colour = SetSaturation(colour, 50);

    if (highlight)
    {
        if ((selected_note_label_color & 0xFFFFFF) != 0)
            e = selected_note_label_color;
        return OverlayColor(colour, selected_note_color);
    }
    e = 0;
    return colour;
}

// Keeps only the hue of the input; saturation, brightness and alpha are replaced. The factor runs
// over three setting points: 0.25 lies halfway between velo0 and velo64, 0.75 halfway between
// velo64 and velo128. At 0.5 the second branch starts exactly at velo64, so there is no jump.
unsigned int PhraseEditorElement2::PrepareNoteColor(unsigned int color, float factor)
{
    uint8_t h = 0, s = 0, v = 0;
    RGBtoHSV(uint8_t(color >> 16), uint8_t(color >> 8), uint8_t(color), &h, &s, &v);
    const float x = ClampFactor(factor);
    if (x < 0.5f)
    {
        const float t = 2.0f * x;
        s = Interpolate(velo0_sat, velo64_sat, t);
        v = Interpolate(velo0_bri, velo64_bri, t);
    }
    else
    {
        const float t = 2.0f * (x - 0.5f);
        s = Interpolate(velo64_sat, velo128_sat, t);
        v = Interpolate(velo64_bri, velo128_bri, t);
    }
    uint8_t r = 0, g = 0, b = 0;
    HSVtoRGB(h, s, v, &r, &g, &b);
    return kOpaque | (uint32_t(r) << 16) | (uint32_t(g) << 8) | b;
}

// Overlays white below 0.5 and black above it, with an alpha that grows with the distance: 0 gives
// white at 160, 0.25 white at 80 and 1 black at 160. The clamp keeps the alpha within 160, so the
// shift stays in the top byte.
unsigned int PhraseEditorElement2::PrepareNoteColor_GreyShadeAndNoSaturation(unsigned int color,
                                                                             float factor)
{
    const float x = ClampFactor(factor);
    if (x < 0.5f)
        return OverlayColor(color, (uint32_t(int((0.5f - x) * 320.0f)) << 24) | 0xFFFFFF);
    return OverlayColor(color, uint32_t(int((x - 0.5f) * 320.0f)) << 24);
}

unsigned int PhraseEditorElement2::LookUpChordNoteColor(signed char degree, signed char)
{
    return ChordDegreeColour(degree);
}

unsigned int PhraseEditorElement2::GetNoteColor(NoteColoring coloring, Track* track, unsigned char,
                                                unsigned char velocity, signed char noteClass,
                                                signed char degree, signed char)
{
    uint32_t colour = kValueNoteColor;
    float factor = 1.0f;
    switch (coloring & 0x7F)
    {
    case 11:
        // Without a track the plain note colour stands in for the track's.
        if (track != nullptr)
            colour = ui_hcl_color::HCLToRGB(track->Color());
        // A velocity above 127 gives a factor above 1, which PrepareNoteColor holds to 1. Without
        // the 0x80 bit the factor is not used.
        factor = float(velocity) / 127.0f;
        break;
    case 13:
        colour = ClassColour(noteClass, degree);
        factor = float(velocity) / 127.0f;
        break;
    default:
        break;
    }
    if (coloring & 0x80)
        colour = PrepareNoteColor(colour, factor);
    return colour;
}
