#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <set>

#include <gtest/gtest.h>

#include "support/cairo_caches.h"
#include "ui/draw.h"

namespace tessavane::ui {
namespace {

using Surface = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;

struct Pixel {
    double red;
    double green;
    double blue;
};

Surface drawnFrame(int width, int height, const ControlValues& values)
{
    Surface surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height), &cairo_surface_destroy);
    cairo_t* cr = cairo_create(surface.get());
    drawWindow(cr, layoutFor(width, height), values, timelineBeats(values), std::nullopt);
    EXPECT_EQ(cairo_status(cr), CAIRO_STATUS_SUCCESS);
    cairo_destroy(cr);
    cairo_surface_flush(surface.get());
    return surface;
}

Pixel pixelAt(cairo_surface_t* surface, int x, int y)
{
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    std::uint32_t word;
    std::memcpy(&word, data + y * stride + x * 4, sizeof word);
    return {((word >> 16) & 0xff) / 255.0, ((word >> 8) & 0xff) / 255.0, (word & 0xff) / 255.0};
}

double distance(Pixel p, Colour c)
{
    return std::sqrt((p.red - c.red) * (p.red - c.red) + (p.green - c.green) * (p.green - c.green) +
                     (p.blue - c.blue) * (p.blue - c.blue));
}

// The tap whose colour a pixel is closest to, if it is close to one at all.
std::optional<std::size_t> tapColourOf(Pixel p)
{
    std::optional<std::size_t> nearest;
    double best = 0.2;
    for (std::size_t tap = 0; tap < tapColours.size(); ++tap)
        if (distance(p, tapColours[tap]) < best) {
            best = distance(p, tapColours[tap]);
            nearest = tap;
        }
    return nearest;
}

ControlValues spreadTaps()
{
    ControlValues values = defaultControlValues();
    const float times[] = {7.0f, 9.0f, 10.0f, 5.0f};
    const float levels[] = {80.0f, 65.0f, 50.0f, 40.0f};
    for (std::size_t tap = 0; tap < timelineTapCount; ++tap) {
        values[tapControlRow(tap, TapTime)] = times[tap];
        values[tapControlRow(tap, TapLevel)] = levels[tap];
        values[tapControlRow(tap, TapModule)] = static_cast<float>(tap + 1);
    }
    return values;
}

TEST(Draw, TapMarkersStandWhereTheTimelinePutsThem)
{
    const ControlValues values = spreadTaps();
    const Surface frame = drawnFrame(960, 600, values);
    const Layout layout = layoutFor(960, 600);
    const TimelineBeats beats = timelineBeats(values);
    const TimelinePlot plot = timelinePlot(layout, beats);
    const int baseline = static_cast<int>(plot.area.y + plot.area.height) - 3;
    for (std::size_t tap = 0; tap < timelineTapCount; ++tap) {
        const int x = static_cast<int>(std::floor(plot.xForBeats(beats.taps[tap])));
        EXPECT_EQ(tapColourOf(pixelAt(frame.get(), x, baseline)), tap) << "tap " << tap + 1 << " at x " << x;
        // Its height is its level: colour just under the top, none well above it.
        const double level = values[tapControlRow(tap, TapLevel)] / 100.0;
        const int top = static_cast<int>(plot.area.y + plot.area.height * (1.0 - level));
        EXPECT_EQ(tapColourOf(pixelAt(frame.get(), x, top + 12)), tap) << "tap " << tap + 1;
        EXPECT_FALSE(tapColourOf(pixelAt(frame.get(), x, top - 20))) << "tap " << tap + 1;
    }
    // Halfway between taps 2 and 3 there is no marker.
    const int between = static_cast<int>(plot.xForBeats((beats.taps[1] + beats.taps[2]) * 0.5));
    EXPECT_FALSE(tapColourOf(pixelAt(frame.get(), between, baseline)));
}

TEST(Draw, MarkersMoveWithTheTempoFreeTimeline)
{
    // A longer first tap moves every marker right, by the same beats.
    ControlValues values = spreadTaps();
    values[tapControlRow(0, TapTime)] = 13.0f; // 1/2
    const Surface frame = drawnFrame(960, 600, values);
    const TimelineBeats beats = timelineBeats(values);
    const TimelinePlot plot = timelinePlot(layoutFor(960, 600), beats);
    const int baseline = static_cast<int>(plot.area.y + plot.area.height) - 3;
    for (std::size_t tap = 0; tap < timelineTapCount; ++tap)
        EXPECT_EQ(
            tapColourOf(pixelAt(frame.get(), static_cast<int>(std::floor(plot.xForBeats(beats.taps[tap]))), baseline)),
            tap);
}

TEST(Draw, FramesAtTheExtremeSizesAreDrawn)
{
    for (const auto& [width, height] : {std::pair{100, 100}, std::pair{4000, 3000}, std::pair{1, 1}}) {
        const Surface frame = drawnFrame(width, height, spreadTaps());
        std::set<std::uint32_t> colours;
        const unsigned char* data = cairo_image_surface_get_data(frame.get());
        const int stride = cairo_image_surface_get_stride(frame.get());
        for (int y = 0; y < height; y += 1 + height / 300)
            for (int x = 0; x < width; x += 1 + width / 300) {
                std::uint32_t word;
                std::memcpy(&word, data + y * stride + x * 4, sizeof word);
                colours.insert(word & 0xffffff);
            }
        if (width > 1)
            EXPECT_GT(colours.size(), 20u) << width << "x" << height;
        else
            EXPECT_EQ(colours.size(), 1u);
    }
}

} // namespace
} // namespace tessavane::ui
