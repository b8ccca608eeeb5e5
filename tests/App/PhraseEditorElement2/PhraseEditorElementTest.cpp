#include "PhraseEditorElement2.h"

#include <gtest/gtest.h>

TEST(PhraseEditorElement, ConstructsInMelodyEditorMode)
{
    PhraseEditorElement2 element(nullptr, 0x2016030074393ull, 2);
    EXPECT_EQ(element.GetEditingMode(), 2);
}
