#pragma once

#include <cairo.h>
#include <gtest/gtest.h>

namespace tessavane {

// cairo keeps fonts and glyphs in caches for the life of the process; a test
// program that draws includes this header so that they are emptied at its
// end, and the leak checker sees only real leaks.
class CairoCaches : public testing::Environment {
public:
    void TearDown() override { cairo_debug_reset_static_data(); }
};

inline const testing::Environment* const cairoCaches = testing::AddGlobalTestEnvironment(new CairoCaches);

} // namespace tessavane
