#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tessavane::fuzz {

// The bytes of a fuzz input, read from the front. Past the end every byte
// reads as 0, so any input, however short, is a whole sequence of
// operations. Values take their bytes in the machine's order: little-endian
// on every machine the fuzzers run on, which is what the seed corpus holds.
class InputReader {
public:
    InputReader(const std::uint8_t* data, std::size_t size) : data(data), size(size) {}

    bool done() const { return position >= size; }

    std::uint8_t byte() { return position < size ? data[position++] : 0; }

    template <class T> T value()
    {
        std::array<std::uint8_t, sizeof(T)> bytes{};
        for (std::uint8_t& b : bytes)
            b = byte();
        T result;
        std::memcpy(&result, bytes.data(), sizeof(T));
        return result;
    }

private:
    const std::uint8_t* data;
    std::size_t size;
    std::size_t position = 0;
};

} // namespace tessavane::fuzz
