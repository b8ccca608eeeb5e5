// Every test of the program sees the built-in font faces, as the editor does.
#include "PFontEngine.h"
#include "PString.h"

#include <gtest/gtest.h>

namespace
{
class FontEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { PFontEngine::Default()->LoadAvailableFonts(PString("")); }
};

const auto* const kFonts = ::testing::AddGlobalTestEnvironment(new FontEnvironment);
} // namespace
