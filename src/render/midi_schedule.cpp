#include "render/midi_schedule.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>

#include <smf.h>
#include <unistd.h>

namespace tessavane {
namespace {

struct SmfDeleter {
    void operator()(smf_t* smf) const { smf_delete(smf); }
};

// libsmf explains a rejected file through GLib's log, and it also reports
// there, as critical, damage it skips over (an event it cannot parse ends
// its track early). While a file loads its messages are kept: critical ones
// make the file malformed, warnings are passed on.
struct CapturedLog {
    std::string errors;
    std::string warnings;
};

void captureLogMessage(const gchar*, GLogLevelFlags level, const gchar* message, gpointer data)
{
    auto& log = *static_cast<CapturedLog*>(data);
    std::string& text = (level & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL)) != 0 ? log.errors : log.warnings;
    text += (text.empty() ? "" : "; ") + std::string(message);
}

std::uint32_t bigEndian32(const unsigned char* bytes)
{
    return std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 | std::uint32_t{bytes[2]} << 8 | bytes[3];
}

// libsmf trusts the chunk lengths a file declares and stops the process on
// an assertion when a track runs out before its End of Track event. The
// chunk framing is checked here first, so that a truncated file is reported
// instead: every chunk must fit in the file, every track chunk must end with
// End of Track, and there must be as many track chunks as the header
// declares.
void checkChunkFraming(const std::vector<unsigned char>& bytes, const std::string& path)
{
    const auto malformed = [&](const std::string& why) {
        return std::runtime_error("malformed MIDI file '" + path + "': " + why);
    };
    if (bytes.size() < 14 || std::memcmp(bytes.data(), "MThd", 4) != 0)
        throw malformed("it does not start with a MIDI file header (MThd)");
    const std::size_t declaredTracks = std::size_t{bytes[10]} << 8 | bytes[11];
    std::size_t tracks = 0;
    for (std::size_t at = 0; at < bytes.size();) {
        if (bytes.size() - at < 8)
            throw malformed("it ends inside a chunk header; truncated file?");
        const std::uint32_t length = bigEndian32(&bytes[at + 4]);
        if (length > bytes.size() - at - 8)
            throw malformed("a chunk declares " + std::to_string(length) + " bytes but the file ends after " +
                            std::to_string(bytes.size() - at - 8) + "; truncated file?");
        if (std::memcmp(&bytes[at], "MTrk", 4) == 0) {
            static constexpr unsigned char endOfTrack[3] = {0xFF, 0x2F, 0x00};
            if (length < 4 || std::memcmp(&bytes[at + 8 + length - 3], endOfTrack, 3) != 0)
                throw malformed("track " + std::to_string(tracks + 1) + " does not end with an End of Track event");
            ++tracks;
        }
        at += 8 + length;
    }
    if (tracks != declaredTracks)
        throw malformed("the header declares " + std::to_string(declaredTracks) + " tracks but the file holds " +
                        std::to_string(tracks));
}

std::vector<unsigned char> readWholeFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    if (!file && !file.eof())
        throw std::runtime_error("cannot read MIDI file '" + path + "'");
    return bytes;
}

// libsmf also asserts on some damaged event data that fits the framing (a
// byte its parser does not expect where it stands), which would end the
// process with a bare assertion message. While it parses, such an abort is
// reported as a malformed file and ends the process with the usual status.
std::array<char, 1024> abortReport{};
std::size_t abortReportLength = 0;

void reportAbortAsMalformed(int)
{
    // Nothing is left to do if the report cannot be written.
    const ssize_t written = write(STDERR_FILENO, abortReport.data(), abortReportLength);
    static_cast<void>(written);
    _exit(1);
}

std::unique_ptr<smf_t, SmfDeleter> parseSmf(const std::vector<unsigned char>& bytes, const std::string& path,
                                            CapturedLog& log)
{
    const int length =
        std::snprintf(abortReport.data(), abortReport.size(),
                      "tessavane-render: malformed MIDI file '%s': libsmf cannot parse its events\n", path.c_str());
    abortReportLength = std::min(static_cast<std::size_t>(std::max(length, 0)), abortReport.size() - 1);
    struct sigaction onAbort {};
    onAbort.sa_handler = reportAbortAsMalformed;
    struct sigaction previousAction {};
    sigaction(SIGABRT, &onAbort, &previousAction);
    const GLogFunc previousLog = g_log_set_default_handler(captureLogMessage, &log);
    std::unique_ptr<smf_t, SmfDeleter> smf{smf_load_from_memory(bytes.data(), static_cast<int>(bytes.size()))};
    g_log_set_default_handler(previousLog, nullptr);
    sigaction(SIGABRT, &previousAction, nullptr);
    return smf;
}

bool isChannelMessage(const smf_event_t& event)
{
    return event.midi_buffer_length >= 2 && event.midi_buffer_length <= 3 && event.midi_buffer[0] >= 0x80 &&
           event.midi_buffer[0] < 0xF0;
}

} // namespace

std::vector<MidiEvent> loadMidiSchedule(const std::string& path, double sampleRate)
{
    std::error_code error;
    if (!std::filesystem::exists(path, error))
        throw std::runtime_error("MIDI file '" + path + "' does not exist");
    if (std::filesystem::is_directory(path, error))
        throw std::runtime_error("MIDI file '" + path + "' is a directory");
    const std::vector<unsigned char> bytes = readWholeFile(path);
    checkChunkFraming(bytes, path);
    CapturedLog log;
    const auto smf = parseSmf(bytes, path, log);
    if (!smf || !log.errors.empty())
        throw std::runtime_error("malformed MIDI file '" + path +
                                 "': " + (log.errors.empty() ? "libsmf cannot read it" : log.errors));
    if (!log.warnings.empty())
        std::fprintf(stderr, "tessavane-render: warning: MIDI file '%s': %s\n", path.c_str(), log.warnings.c_str());

    std::vector<MidiEvent> events;
    while (const smf_event_t* event = smf_get_next_event(smf.get())) {
        if (!isChannelMessage(*event))
            continue;
        MidiEvent scheduled;
        scheduled.frame = static_cast<std::uint64_t>(std::floor(event->time_seconds * sampleRate + 0.5));
        scheduled.size = static_cast<std::uint32_t>(event->midi_buffer_length);
        for (std::uint32_t i = 0; i < scheduled.size; ++i)
            scheduled.bytes[i] = event->midi_buffer[i];
        events.push_back(scheduled);
    }
    return events;
}

} // namespace tessavane
