#include "vst3/vst3_text.h"

#include <algorithm>
#include <cstring>

namespace tessavane::vst3 {
namespace {

// The code point at `at`, moving past it; a byte that begins no sequence
// stands for itself, so nothing is lost silently.
char32_t nextCodePoint(std::string_view text, std::size_t& at)
{
    const auto lead = static_cast<unsigned char>(text[at++]);
    const int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
    char32_t point = extra == 0 ? lead : lead & (0x3F >> extra);
    for (int i = 0; i < extra && at < text.size(); ++i)
        point = (point << 6) | (static_cast<unsigned char>(text[at++]) & 0x3F);
    return point;
}

void appendUtf8(std::string& out, char32_t point)
{
    if (point < 0x80) {
        out += static_cast<char>(point);
    } else if (point < 0x800) {
        out += static_cast<char>(0xC0 | (point >> 6));
        out += static_cast<char>(0x80 | (point & 0x3F));
    } else if (point < 0x10000) {
        out += static_cast<char>(0xE0 | (point >> 12));
        out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (point & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (point >> 18));
        out += static_cast<char>(0x80 | ((point >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (point & 0x3F));
    }
}

} // namespace

void copyUtf16(std::string_view text, std::int16_t* out, std::size_t capacity)
{
    if (capacity == 0)
        return;
    std::size_t written = 0;
    for (std::size_t at = 0; at < text.size();) {
        const char32_t point = nextCodePoint(text, at);
        const std::size_t units = point >= 0x10000 ? 2 : 1;
        if (written + units >= capacity)
            break;
        if (units == 2) {
            out[written++] = static_cast<std::int16_t>(0xD800 + ((point - 0x10000) >> 10));
            out[written++] = static_cast<std::int16_t>(0xDC00 + ((point - 0x10000) & 0x3FF));
        } else {
            out[written++] = static_cast<std::int16_t>(point);
        }
    }
    out[written] = 0;
}

std::string utf8Of(const std::int16_t* text, std::size_t capacity)
{
    std::string out;
    for (std::size_t at = 0; at < capacity && text[at] != 0; ++at) {
        char32_t point = static_cast<std::uint16_t>(text[at]);
        const bool pair = point >= 0xD800 && point < 0xDC00 && at + 1 < capacity &&
                          static_cast<std::uint16_t>(text[at + 1]) >= 0xDC00 &&
                          static_cast<std::uint16_t>(text[at + 1]) < 0xE000;
        if (pair)
            point = 0x10000 + ((point - 0xD800) << 10) + (static_cast<std::uint16_t>(text[++at]) - 0xDC00);
        appendUtf8(out, point);
    }
    return out;
}

void copyBytes(std::string_view text, char* out, std::size_t capacity)
{
    if (capacity == 0)
        return;
    const std::size_t length = std::min(text.size(), capacity - 1);
    std::memcpy(out, text.data(), length);
    out[length] = '\0';
}

} // namespace tessavane::vst3
