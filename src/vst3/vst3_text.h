#pragma once

// VST3 passes texts as 16-bit strings (UTF-16): the words the plug-in shows
// go out in them and what a user types comes in them.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tessavane::vst3 {

// `text` into `out` of `capacity` units, cut to fit and always ended.
void copyUtf16(std::string_view text, std::int16_t* out, std::size_t capacity);

// A host's text, ended by a zero unit or after `capacity` units, as UTF-8.
std::string utf8Of(const std::int16_t* text, std::size_t capacity);

// `text` into a byte field, cut to fit and always ended.
void copyBytes(std::string_view text, char* out, std::size_t capacity);

} // namespace tessavane::vst3
