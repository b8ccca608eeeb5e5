// Hosts the test programs' shared precompiled header; it has no tests.
#include <gtest/gtest.h>
