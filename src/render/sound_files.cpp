/*
 * Reads sound files as mono blocks and writes stereo ones through libsndfile. Both directions work
 * in whole frames and keep an interleaved buffer in the sound's struct, which is reused from block
 * to block. Failures are thrown as std::runtime_error with the path in the message. An output goes
 * through creation, any number of writes and then finishOutput, after which it has no file to
 * write to.
 */
#include "render/sound_files.h"

#include <algorithm>
#include <filesystem>
#include <stdexcept>

namespace tessavane {

InputSound openInputSound(const std::string& path)
{
    InputSound sound;
    sound.path = path;
    // With an error_code the filesystem calls do not throw, so failures end in the messages below.
    std::error_code error;
    if (!std::filesystem::exists(path, error))
        throw std::runtime_error("input file '" + path + "' does not exist");
    if (std::filesystem::is_directory(path, error))
        throw std::runtime_error("input '" + path + "' is a directory, not a sound file");
    sound.file.reset(sf_open(path.c_str(), SFM_READ, &sound.info));
    if (!sound.file)
        throw std::runtime_error("cannot read sound file '" + path + "': " + sf_strerror(nullptr));
    // readMono divides by the channel count, and times are worked out from the rate, so neither
    // may be zero.
    if (sound.info.channels < 1 || sound.info.samplerate < 1)
        throw std::runtime_error("sound file '" + path + "' has no channels or no sample rate");
    return sound;
}

std::size_t readMono(InputSound& sound, std::span<float> mono)
{
    const auto channels = static_cast<std::size_t>(sound.info.channels);
    sound.interleaved.resize(mono.size() * channels);
    // Counts frames, not samples: a stereo block of 512 frames fills 1024 floats.
    const sf_count_t got =
        sf_readf_float(sound.file.get(), sound.interleaved.data(), static_cast<sf_count_t>(mono.size()));
    const std::size_t frames = got > 0 ? static_cast<std::size_t>(got) : 0;
    const float scale = 1.0f / static_cast<float>(channels);
    for (std::size_t i = 0; i < frames; ++i) {
        float sum = 0.0f;
        // Averages one frame: stereo samples 0.2 and 0.6 sum to 0.8, and half of that is 0.4.
        for (std::size_t c = 0; c < channels; ++c)
            sum += sound.interleaved[i * channels + c];
        mono[i] = channels == 1 ? sum : sum * scale;
    }
    // Once the file has ended, zero frames are read and the whole block becomes silence, which is
    // how the tail gets its input.
    std::fill(mono.begin() + static_cast<std::ptrdiff_t>(frames), mono.end(), 0.0f);
    return frames;
}

void refuseToOverwrite(const std::string& output, std::span<const std::string> inputs)
{
    for (const std::string& input : inputs) {
        // An empty path stands for an input that was not given and is skipped.
        std::error_code error;
        // False (with an error) when the output does not exist yet: then it
        // cannot be any input.
        if (!input.empty() && std::filesystem::equivalent(output, input, error))
            throw std::runtime_error("refusing to write '" + output + "': it is the input file '" + input +
                                     "'; choose another output path");
    }
}

OutputSound createStereoOutput(const std::string& path, const SF_INFO& like)
{
    OutputSound sound;
    sound.path = path;
    SF_INFO info{};
    info.samplerate = like.samplerate;
    info.channels = 2;
    info.format = like.format;
    // Checked before opening, so that an unsuitable format leaves whatever is at the path
    // untouched.
    if (!sf_format_check(&info))
        throw std::runtime_error("the input's file format cannot hold a stereo file, so '" + path +
                                 "' cannot be written in it");
    sound.file.reset(sf_open(path.c_str(), SFM_WRITE, &info));
    if (!sound.file)
        throw std::runtime_error("cannot write '" + path + "': " + sf_strerror(nullptr));
    // Set before the first write, because it governs how floats are converted to the file's
    // encoding.
    sf_command(sound.file.get(), SFC_SET_CLIPPING, nullptr, SF_TRUE);
    return sound;
}

void writeStereo(OutputSound& sound, std::span<const float> left, std::span<const float> right)
{
    // Both channels must have the same length; left's size decides how many frames are written.
    sound.interleaved.resize(left.size() * 2);
    for (std::size_t i = 0; i < left.size(); ++i) {
        sound.interleaved[2 * i] = left[i];
        sound.interleaved[2 * i + 1] = right[i];
    }
    const auto frames = static_cast<sf_count_t>(left.size());
    if (sf_writef_float(sound.file.get(), sound.interleaved.data(), frames) != frames)
        throw std::runtime_error("writing '" + sound.path + "' failed: " + sf_strerror(sound.file.get()));
}

void finishOutput(OutputSound& sound)
{
    // Releasing the handle first keeps its deleter from closing the file a second time, and
    // closing by hand makes the result available.
    if (sf_close(sound.file.release()) != 0)
        throw std::runtime_error("finishing '" + sound.path + "' failed");
}

} // namespace tessavane
