#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace tessavane {

// One response of the ladder: the output is the weighted sum
// c0*u - c1*z1 + c2*z2 - c3*z3 + c4*z4 of the ladder input u and the four
// stage outputs, which with L the response of one stage is the polynomial
// c0 - c1*L + c2*L^2 - c3*L^3 + c4*L^4.
struct FilterShape {
    std::array<float, 5> stageMix;
    float feedbackScale;     // multiplies the fed-back stage-4 output
    float inputCompensation; // input boost per unit of resonance
    float reserved;          // always 0; kept so rows keep their layout
    const char* name;
    std::uint64_t flags; // category bits; informational only
};

// One row a line, so the columns can be read down.
// clang-format off
inline constexpr std::array<FilterShape, 35> FilterShapeTable{{
    FilterShape{{0.0f, -1.0f, 0.0f, 0.0f, 0.0f}, 1.0f, 0.5f, 0.0f, "6 lp(inv)", 0x5}, // 0
    FilterShape{{0.0f, 0.0f, 1.0f, 0.0f, 0.0f}, 1.25f, 0.7f, 0.0f, "2 pole lp", 0x5}, // 1
    FilterShape{{0.0f, 0.0f, 0.0f, -1.0f, 0.0f}, 1.5f, 0.5f, 0.0f, "3 pole lp(inv)", 0x5}, // 2
    FilterShape{{0.0f, 0.0f, 0.0f, 0.0f, 1.0f}, 1.7f, 0.5f, 0.0f, "4 pole lp", 0x5}, // 3
    FilterShape{{1.0f, 1.0f, 0.0f, 0.0f, 0.0f}, 1.6f, 0.0f, 0.0f, "1 pole hp", 0x9}, // 4
    FilterShape{{1.0f, 2.0f, 1.0f, 0.0f, 0.0f}, 1.8f, 0.0f, 0.0f, "2 pole hp", 0x9}, // 5
    FilterShape{{1.0f, 3.0f, 3.0f, 1.0f, 0.0f}, 1.88f, 0.0f, 0.0f, "3 pole hp", 0x9}, // 6
    FilterShape{{0.0f, 2.0f, 2.0f, 0.0f, 0.0f}, 1.5f, 0.0f, 0.0f, "2 pole bp", 0x11}, // 7
    FilterShape{{0.0f, 0.0f, 4.0f, 8.0f, 4.0f}, 1.5f, 0.0f, 0.0f, "4 pole bp", 0x11}, // 8
    FilterShape{{1.0f, 2.0f, 2.0f, 0.0f, 0.0f}, 2.0f, 0.0f, 0.0f, "2 pole notch", 0x21}, // 9
    FilterShape{{-1.0f, -6.0f, -12.0f, -8.0f, 0.0f}, 1.2f, 0.2f, 0.0f, "3 pole ap (inv)", 0x41}, // 10
    FilterShape{{0.0f, 3.0f, 6.0f, 3.0f, 0.0f}, 1.4f, 0.0f, 0.0f, "2 pole hp + 1 pole lp", 0x101}, // 11
    FilterShape{{0.0f, 3.0f, 9.0f, 9.0f, 3.0f}, 1.55f, 0.0f, 0.0f, "3 pole hp + 1 pole lp", 0x101}, // 12
    FilterShape{{0.0f, 1.0f, 2.0f, 2.0f, 0.0f}, 1.75f, 1.0f, 0.0f, "2 pole notch + 1 pole lp", 0x101}, // 13
    FilterShape{{0.0f, 1.0f, 3.0f, 6.0f, 4.0f}, 1.5f, 0.25f, 0.0f, "3 pole ap + 1 pole lp", 0x101}, // 14
    FilterShape{{0.0f, 3.0f, 6.0f, 3.0f, 0.0f}, 1.2f, 0.25f, 0.0f, "2 pole hp + 1 pole lp B", 0x101}, // 15
    FilterShape{{-1.0f, -2.0f, 0.0f, 0.0f, 0.0f}, 1.3f, 0.2f, 0.0f, "* 1 pole ap (inv)", 0x80}, // 16
    FilterShape{{1.0f, 4.0f, 4.0f, 0.0f, 0.0f}, 1.3f, 0.2f, 0.0f, "* 2 pole ap", 0x80}, // 17
    FilterShape{{-1.0f, -6.0f, -12.0f, -8.0f, 0.0f}, 1.3f, 0.2f, 0.0f, "* 3 pole ap (inv)", 0x80}, // 18
    FilterShape{{1.0f, 8.0f, 24.0f, 32.0f, 16.0f}, 1.3f, 0.2f, 0.0f, "* 4 pole ap", 0x80}, // 19
    FilterShape{{1.0f, 2.0f, 2.0f, 0.0f, 0.0f}, 2.0f, 0.0f, 0.0f, "* 2 pole phaser", 0x80}, // 20
    FilterShape{{1.0f, 3.0f, 6.0f, 4.0f, 0.0f}, 1.5f, 0.0f, 0.0f, "* 3 pole phaser", 0x80}, // 21
    FilterShape{{1.0f, 4.0f, 12.0f, 16.0f, 8.0f}, 1.5f, 0.0f, 0.0f, "* 4 pole phaser", 0x80}, // 22
    FilterShape{{1.0f, 4.0f, 6.0f, 4.0f, 1.0f}, 1.975f, 0.0f, 0.0f, "* 4 pole hp", 0x8}, // 23
    FilterShape{{0.0f, -4.0f, -7.0f, -4.0f, 0.0f}, 1.5f, 0.0f, 0.0f, "* double lp exp(inv)", 0x104}, // 24
    FilterShape{{0.0f, -4.0f, -8.0f, -5.0f, 0.0f}, 1.3f, 0.25f, 0.0f, "* LP 1 + Notch -12(inv)", 0x100}, // 25
    FilterShape{{0.0f, 0.0f, 4.0f, 8.0f, 5.0f}, 1.3f, 0.35f, 0.0f, "* LP 2 + Notch -12", 0x100}, // 26
    FilterShape{{0.25f, 0.5f, 1.25f, 0.0f, 0.0f}, 1.6f, 0.3f, 0.0f, "* Reso before Notch", 0x100}, // 27
    FilterShape{{1.5f, 3.0f, 2.0f, 0.0f, 0.0f}, 1.6f, 0.3f, 0.0f, "* Reso after Notch", 0x100}, // 28
    FilterShape{{1.0f, 4.0f, 10.0f, 12.0f, 6.0f}, 1.7f, 0.0f, 0.0f, "* Double Notch A (+- Octaves)", 0x100}, // 29
    FilterShape{{1.0f, 4.0f, 10.25f, 12.5f, 6.25f}, 1.7f, 0.0f, 0.0f, "* Double Notch Octaves", 0x100}, // 30
    FilterShape{{1.0f, 4.0f, 11.0f, 14.0f, 7.0f}, 1.5f, 0.0f, 0.0f, "* Double Notch B", 0x100}, // 31
    FilterShape{{1.0f, 4.0f, 12.0f, 16.0f, 8.0f}, 1.4f, 0.0f, 0.0f, "* Double Notch C (Dixon)", 0x100}, // 32
    FilterShape{{0.75f, 3.0f, 10.5f, 15.0f, 7.5f}, 1.4f, 0.0f, 0.0f, "* Double Notch D", 0x100}, // 33
    FilterShape{{1.0f, 0.0f, 4.0f, 8.0f, 4.0f}, 1.0f, 0.0f, 0.0f, "Bell", 0x10}, // 34
}};
// clang-format on

// The engine always runs the ladder as a four-pole lowpass.
inline constexpr std::size_t engineFilterShape = 3;

} // namespace tessavane
