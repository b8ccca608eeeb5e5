#pragma once
// Two compact texts that show a musical fraction as a numerator followed by
// a denominator ("3" and "/4") and change either half by vertical drag or
// the mouse wheel over it:
//   UISignatureController edits a time signature;
//   UILengthController edits a length in ticks (256 per quarter note), shown
//   as a count of note values (6/8 for six eighths).
// User changes are reported through on_change only.
//
// Threads: the window's thread; a drag is a modal loop inside MouseDown.
#include "PString.h"
#include "Signature.h"
#include "UIElement.h"

#include <cstdint>
#include <functional>
#include <memory>

class PText2;

// Constructor mode of the signature control: the denominator is fixed.
inline constexpr int kSignatureFixedDenominator = 0x1;

class UISignatureController : public UIElement
{
public:
    explicit UISignatureController(int mode);
    ~UISignatureController() override;
    UISignatureController(const UISignatureController&) = delete;
    UISignatureController& operator=(const UISignatureController&) = delete;

    void Render(PBufferWindow* bitmap) override;
    void MouseDown(PPoint point, int buttons, int clicks, int modifiers) override;
    void MouseMoved(PPoint point, UITransitMode transit, PMessage* message) override;
    void MouseWheel(PPoint point, float delta, int modifiers) override;
    void CalculatePreferredSize() override;
    void HelpWillShow(PPoint point) override;

    // Stores the signature (a null pointer is ignored); with notify calls
    // on_change.
    void SetSignature(Signature* signature, bool notify);
    void SetSignature(Signature signature, bool notify);
    // The stored signature; the owner copies it.
    Signature* GetSignature() { return &m_signature; }
    void SetHostMode(bool on) { m_hostMode = on; }
    PRect NumeratorRect();
    PRect DenominatorRect();
    const char* NumeratorText() const;
    const char* DenominatorText() const;
    bool IsNumeratorHovered() const { return m_hoverNumerator; }
    bool IsDenominatorHovered() const { return m_hoverDenominator; }

    std::function<void(UISignatureController*)> on_change;

private:
    bool DenominatorFixed() const { return (m_mode & kSignatureFixedDenominator) != 0; }
    void Drag(PPoint point, int modifiers, bool numerator);

    Signature m_signature{0, 0};
    bool m_hostMode = false;
    int32_t m_mode = 0;
    std::unique_ptr<PText2> m_numeratorText;
    std::unique_ptr<PText2> m_denominatorText;
    bool m_hoverNumerator = false;
    bool m_hoverDenominator = false;
    float m_gap = 0.0f;
};

// Flags of the length control.
enum UILengthControllerFlag : int32_t
{
    kLengthNoFlags = 0,
    // The unit is always the quarter note.
    kLengthFixedQuarters = 0x1,
    // Both texts keep room for "999" and "4" (or the largest unit).
    kLengthReserveWidths = 0x2,
};

class UILengthController : public UIElement
{
public:
    explicit UILengthController(UILengthControllerFlag flags);
    ~UILengthController() override;
    UILengthController(const UILengthController&) = delete;
    UILengthController& operator=(const UILengthController&) = delete;

    void Render(PBufferWindow* bitmap) override;
    void MouseDown(PPoint point, int buttons, int clicks, int modifiers) override;
    void MouseMoved(PPoint point, UITransitMode transit, PMessage* message) override;
    void MouseWheel(PPoint point, float delta, int modifiers) override;
    void CalculatePreferredSize() override;
    void HelpWillShow(PPoint point) override;

    // Sets the length and picks the unit (0: the control chooses; an
    // explicit unit is kept within 1..1024). A null pointer is ignored.
    void SetLength(int* length, bool notify, int unit);
    void SetLength(int length, bool notify, int unit);
    int* GetLength() { return &m_length; }
    int Count() const { return m_count; }
    int Unit() const { return m_unit; }
    // Limits in ticks (either order); the current length stays.
    void SetMinMax(int minimum, int maximum);
    // The denominators the user may choose; the denominator text shows the
    // largest until the next length change.
    void SetMinMaxDenominator(int largest, int smallest);
    PRect NumeratorRect();
    PRect DenominatorRect();
    const char* NumeratorText() const;
    const char* DenominatorText() const;
    bool IsNumeratorHovered() const { return m_hoverNumerator; }
    bool IsDenominatorHovered() const { return m_hoverDenominator; }

    std::function<void(UILengthController*)> on_change;
    // The quantity's name in the help text (empty: "Length").
    PString label;

private:
    bool UnitFixed() const { return (m_flags & kLengthFixedQuarters) != 0; }
    bool InLimits(long long length) const;
    // Stores count, unit and length, sets the texts and repaints.
    void Store(int count, int unit, int length);
    // Calls on_change; false when the callback took the control out of its
    // window.
    bool Notify();
    void Drag(PPoint point, int modifiers, bool numerator);
    void WheelNumerator(bool up);
    void WheelDenominator(bool up);
    float NumeratorWidth();
    float DenominatorWidth();

    int32_t m_length = 0;
    int32_t m_count = 4;
    int32_t m_unit = 4;
    int32_t m_largestUnit = 32;
    int32_t m_smallestUnit = 1;
    int32_t m_minimumLength = 0;
    int32_t m_maximumLength = 65536;
    int32_t m_flags = 0;
    std::unique_ptr<PText2> m_numeratorText;
    std::unique_ptr<PText2> m_denominatorText;
    bool m_hoverNumerator = false;
    bool m_hoverDenominator = false;
    float m_gap = 0.0f;
    int32_t m_reservedNumeratorWidth = 0;
    int32_t m_reservedDenominatorWidth = 0;
};
