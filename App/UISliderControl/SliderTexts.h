#pragma once
// The texts both slider classes show: the value label's format and the
// right-hand one, their two-value forms (derived once per format) and the
// end labels.
#include "PString.h"

struct SliderTexts
{
    PString labelFormat;
    PString rightFormat;
    PString minText;
    PString maxText;

    // Null counts as empty; the two-value forms are derived again.
    void SetFormats(const char* label, const char* right);
    // Upper-cased unless keepCase.
    void SetEndLabels(const char* minimum, const char* maximum, bool keepCase);
    const PString& TwoValueLabelFormat();
    const PString& TwoValueRightFormat();

private:
    PString m_twoLabelFormat;
    PString m_twoRightFormat;
    bool m_twoLabelBuilt = false;
    bool m_twoRightBuilt = false;
};
