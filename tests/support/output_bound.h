#pragma once

#include <algorithm>

namespace tessavane {

// How loud the plug-in can get with input within ±1, derived in
// tests/bounded_output_test.cpp, which also checks both module constants
// against the code: no module gives more than its bound, and each tap adds at
// most the largest of them to the dry input on either channel.
inline constexpr float ladderGainBound = 2.1676f;
inline constexpr float ringPeakBound = 1.00001f;
inline constexpr float moduleBound = std::max({1.0f, ladderGainBound, ringPeakBound});
inline constexpr float outputBound = 1.0f + 4.0f * moduleBound;

} // namespace tessavane
