#pragma once
// The X11 tests run against the private X server that the test script
// starts; without DISPLAY they skip.
#include <gtest/gtest.h>

#include <cstdlib>

#define CANTIVO_REQUIRE_DISPLAY()                                                                  \
    do                                                                                             \
    {                                                                                              \
        const char* display_ = std::getenv("DISPLAY");                                             \
        if (display_ == nullptr || display_[0] == '\0')                                            \
            GTEST_SKIP() << "no X server (DISPLAY is not set)";                                    \
    } while (0)
