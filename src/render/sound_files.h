#pragma once

#include <memory>
#include <span>
#include <string>
#include <vector>

#include <sndfile.h>

namespace tessavane {

struct SoundFileCloser {
    void operator()(SNDFILE* file) const { sf_close(file); }
};
using SoundFileHandle = std::unique_ptr<SNDFILE, SoundFileCloser>;

// A sound file open for reading, with its format, rate, channels and length.
struct InputSound {
    std::string path;
    SoundFileHandle file;
    SF_INFO info{};
    std::vector<float> interleaved; // one block of frames as read
};

// A stereo sound file open for writing.
struct OutputSound {
    std::string path;
    SoundFileHandle file;
    std::vector<float> interleaved; // one block of frames to write
};

// Opens a sound file of any format libsndfile reads; throws
// std::runtime_error naming the file and the problem.
InputSound openInputSound(const std::string& path);

// Reads up to mono.size() frames, averaging the channels, and fills what the
// file no longer has with silence. Returns the number of frames read.
std::size_t readMono(InputSound& sound, std::span<float> mono);

// Throws when `output` names the same file as one of `inputs`, by whatever
// path: rendering must never destroy what it reads.
void refuseToOverwrite(const std::string& output, std::span<const std::string> inputs);

// Creates a stereo file in the major format, sample encoding and rate of
// `like`. Writing to integer encodings clips instead of wrapping around.
OutputSound createStereoOutput(const std::string& path, const SF_INFO& like);

void writeStereo(OutputSound& sound, std::span<const float> left, std::span<const float> right);

// Flushes and closes the file, reporting a failure to complete it.
void finishOutput(OutputSound& sound);

} // namespace tessavane
