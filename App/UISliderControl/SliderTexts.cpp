/*
 * Keeps the label and right-hand formats with the end labels and derives the two-value forms
 * lazily: the first request after SetFormats builds a form, later requests return the stored
 * string.
 */
#include "SliderTexts.h"

#include "SliderDrawSupport.h"

void SliderTexts::SetFormats(const char* label, const char* right)
{
    labelFormat = label != nullptr ? label : "";
    rightFormat = right != nullptr ? right : "";
    // The derived forms belong to the old formats.
    m_twoLabelBuilt = false;
    m_twoRightBuilt = false;
}

void SliderTexts::SetEndLabels(const char* minimum, const char* maximum, bool keepCase)
{
    minText = minimum != nullptr ? minimum : "";
    maxText = maximum != nullptr ? maximum : "";
    if (!keepCase)
    {
        minText.ToUpper();
        maxText.ToUpper();
    }
}

const PString& SliderTexts::TwoValueLabelFormat()
{
    if (!m_twoLabelBuilt)
    {
        // The allowed run takes in the conversion letter and stops at the first other character,
        // so "%.1f dB" becomes "%.1f-%.1f dB".
        m_twoLabelFormat = sliderdraw::DeriveTwoValueFormat(labelFormat, ".01238BFRdflsu");
        m_twoLabelBuilt = true;
    }
    return m_twoLabelFormat;
}

const PString& SliderTexts::TwoValueRightFormat()
{
    if (!m_twoRightBuilt)
    {
        m_twoRightFormat = sliderdraw::DeriveTwoValueFormat(rightFormat, ".0123dflu");
        m_twoRightBuilt = true;
    }
    return m_twoRightFormat;
}
