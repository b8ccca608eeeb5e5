/*
 * Draws a row of letters for one section and turns clicks on them into changes of its motive or
 * rhythm; a flag chooses which of the two a row works on. Drawing, clicking and hovering all take
 * their squares from PosLetter, so what is seen and what reacts agree. The section is edited in
 * place and not owned, and the owner hears of it through callbacks after the edit. Frame, handle,
 * hover and help behaviour come from SectionWidget.
 */
#include "UIABCDSwitch.h"

#include "BitmapsSVG.h"
#include "PBufferWindow.h"
#include "PFont.h"
#include "PMessage.h"
#include "SectionWidgetCommon.h"
#include "UIColorManager.h"

#include <cmath>

namespace
{
constexpr float kMargin = 4.0f;
constexpr uint32_t kRestColour = 0xFFC0C0C0u;
constexpr uint32_t kLetterTokens[8] = {0x680000, 0x690000, 0x6A0000, 0x6B0000,
                                       0x6C0000, 0x6D0000, 0x6E0000, 0x6F0000};
constexpr uint32_t kHoverToken = 0x650000;
constexpr uint32_t kSelectedToken = 0x600000;
constexpr uint32_t kDeselectedToken = 0x610000;

constexpr const char* kMotiveHelp =
    "[b]Select motive[/b]\n\nThe same letters for different sections mean the same motive.\n"
    "Clicking on the selected motive will regenerate it.";
constexpr const char* kRhythmHelp =
    "[b]Select rhythm[/b]\n\nThe same letters for different sections mean the same rhythm.\n"
    "E.g. motive 'A' has rhythm 'A' but a section may use motive 'A'\n"
    "with rhythm 'B' which is the rhythm of another motive.\n"
    "Clicking on the selected rhythm will regenerate it.";

uint32_t Resolve(uint32_t colour)
{
    UIColorManager* colours = UIColorManager::Default();
    // Without a colour manager the value comes back unchanged.
    return colours != nullptr ? colours->GetRGBColor(colour) : colour;
}

float FontHeight(PFont* font)
{
    return font != nullptr ? static_cast<float>(font->GetHeight(nullptr, nullptr, nullptr)) : 0.0f;
}
} // namespace

UIABCDSwitch::UIABCDSwitch(Section* s, int letters, bool rhythmRow, PFont* font)
    : UIElement(UI_REQUIRES_MOUSE_MOVED_EVENTS | UI_REQUIRES_MOUSE_DOWN_EVENTS | UI_WILL_DRAW, 1,
                64000, 1, 64000, 0, 0),
      section(s), count(letters), m_rhythmRow(rhythmRow), m_font(font),
      m_letterStep(FontHeight(font))
{
    SectionWidget::Setup(this);
}

UIABCDSwitch::~UIABCDSwitch() = default;

float UIABCDSwitch::LetterHeight() const
{
    return FontHeight(m_font);
}

int UIABCDSwitch::CurrentLetter() const
{
    // Letters count from 1; 0 stands for a rest and also for a missing section.
    if (section == nullptr)
        return 0;
    return m_rhythmRow ? section->rhythm : section->motive;
}

uint32_t UIABCDSwitch::LetterColour(int i) const
{
    // Guards the table index, so a rest or an out-of-range letter gets the grey. Letter 2 reads
    // entry 1, 0x690000.
    if (i < 1 || i > 8)
        return kRestColour;
    return Resolve(kLetterTokens[i - 1]);
}

PRect UIABCDSwitch::PosLetter(int n) const
{
    if (n < 1 || n > count)
        return PRect(0, 0, -1, -1);
    const float h = LetterHeight();
    const PRect frame = Frame();
    const float left = frame.left + kMargin + static_cast<float>(n - 1) * m_letterStep;
    // Rounded down to keep the offset whole: a frame 25 high with letters 16 high gives 4, not
    // 4.5. Sideways, letter 3 with a step of 16 starts 4 + 32 = 36 from the frame's left.
    const float top = frame.top + std::floor((frame.Height() - h) / 2.0f);
    return PRect(left, top, left + h, top + h);
}

void UIABCDSwitch::Render(PBufferWindow* bitmap)
{
    if (bitmap == nullptr)
        return;
    const int i = CurrentLetter();
    SectionWidget::ClipScope clip(bitmap, this);
    SectionWidget::DrawFrame(bitmap, Frame(), LetterColour(i));
    // A rest has no rhythm to choose, so its rhythm row shows only the frame. The motive row keeps
    // its letters, since picking one ends the rest.
    const bool showLetters =
        count > 0 && (!m_rhythmRow || (section != nullptr && section->motive != 0));
    if (!showLetters)
        return;
    // The hover flags have eight entries, so drawing stops there whatever count says.
    const int shown = count < 8 ? count : 8;
    for (int n = 1; n <= shown; ++n)
    {
        const PRect r = PosLetter(n);
        const char letter = static_cast<char>('A' + n - 1);
        // The letter completes a four-character icon code: with B current, n = 2 asks for "filB"
        // and n = 3 for "outC".
        const char filled[5] = {'f', 'i', 'l', letter, 0};
        const char outlined[5] = {'o', 'u', 't', letter, 0};
        const uint32_t icon = p_fourcc(n == i ? filled : outlined);
        // Hover goes before selection, so the current letter lights up under the mouse too.
        const uint32_t colour = Resolve(m_hover[n - 1] ? kHoverToken
                                        : n == i       ? kSelectedToken
                                                       : kDeselectedToken);
        const int size = static_cast<int>(r.Height());
        if (size > 0)
            DrawCachedSVGImage(icon, colour, size, 0, *bitmap, r.LeftTop());
    }
}

void UIABCDSwitch::MouseDown(PPoint point, int buttons, int, int)
{
    // Nothing of this widget may be touched after a handled press, as the menu callback may have
    // deleted it.
    if (SectionWidget::PressOnMenuOrHandle(this, point, buttons, section, OnContextMenu))
        return;
    // The same condition hides the letters in Render, so letters that are not drawn cannot be
    // clicked.
    if (section == nullptr || (m_rhythmRow && section->motive == 0))
        return;
    int chosen = 0;
    for (int n = 1; n <= count && n <= 8; ++n)
    {
        if (PosLetter(n).Contains(point))
        {
            chosen = n;
            break;
        }
    }
    if (chosen == 0)
        return;
    // The callbacks only post; the section is still this switch's after them.
    Section* s = section;
    if (m_rhythmRow)
    {
        if (chosen == s->rhythm)
        {
            if (OnReselectRhythm)
                OnReselectRhythm(s);
        }
        else
            s->rhythm = chosen;
    }
    else
    {
        if (chosen == s->motive)
        {
            if (OnReselectMotive)
                OnReselectMotive(s);
        }
        else
        {
            // A new motive brings the rhythm of the same letter: picking C sets both to 3, and a
            // later B in the rhythm row leaves motive 3 with rhythm 2.
            s->motive = chosen;
            s->rhythm = chosen;
        }
    }
    // Runs after a click on the current letter as well, though the section's letters did not
    // change then.
    if (OnChanged)
        OnChanged(s);
}

void UIABCDSwitch::MouseMoved(PPoint point, UITransitMode transit, PMessage* message)
{
    PRect letters[8];
    // All eight are passed, not just count: squares beyond count come back as (0, 0, -1, -1),
    // which clears their flags if the row has shrunk.
    for (int n = 1; n <= 8; ++n)
        letters[n - 1] = PosLetter(n);
    SectionWidget::MoveOverZones(this, point, transit, message, m_hover, letters, 8,
                                 m_rememberedHelp);
}

void UIABCDSwitch::HelpWillShow(PPoint)
{
    // The whole row has one text, so it shows once until the mouse leaves.
    SectionWidget::HelpOncePerVisit(this, m_rhythmRow ? kRhythmHelp : kMotiveHelp,
                                    m_rememberedHelp);
}
