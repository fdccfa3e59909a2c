#pragma once

// What the audio thread reports of what plays, handed to a door's window
// (or whatever else reads it on the main thread) without locks: the audio
// thread never waits, and the reader takes a whole report or, while one is
// being written, tries again.

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>

#include "params/report_snapshot.h"
#include "processor/processor_report.h"

namespace tessavane {

class ReportExchange {
public:
    // Audio thread, after a block: the report the processor took.
    void publish(const ProcessorReport& report)
    {
        publish(ReportSnapshot{reportPortValues(report), report.tempo, report.tempoFromHost});
    }

    // Audio thread: an odd count marks a report being written.
    void publish(const ReportSnapshot& report)
    {
        const std::uint64_t count = written.load(std::memory_order_relaxed);
        written.store(count + 1, std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_release);
        for (std::size_t place = 0; place < report.ports.size(); ++place)
            ports[place].store(report.ports[place], std::memory_order_relaxed);
        tempo.store(report.tempo, std::memory_order_relaxed);
        tempoFromHost.store(report.tempoFromHost, std::memory_order_relaxed);
        written.store(count + 2, std::memory_order_release);
    }

    // Main thread: the last whole report, or nothing before the first or
    // when the audio thread kept writing while it was read.
    std::optional<ReportSnapshot> read() const
    {
        for (int attempt = 0; attempt < 4; ++attempt) {
            const std::uint64_t before = written.load(std::memory_order_acquire);
            if (before == 0)
                return std::nullopt;
            if (before % 2 != 0)
                continue;
            ReportSnapshot snapshot;
            for (std::size_t place = 0; place < snapshot.ports.size(); ++place)
                snapshot.ports[place] = ports[place].load(std::memory_order_relaxed);
            snapshot.tempo = tempo.load(std::memory_order_relaxed);
            snapshot.tempoFromHost = tempoFromHost.load(std::memory_order_relaxed);
            std::atomic_thread_fence(std::memory_order_acquire);
            if (written.load(std::memory_order_relaxed) == before)
                return snapshot;
        }
        return std::nullopt;
    }

private:
    std::atomic<std::uint64_t> written{0};
    std::array<std::atomic<float>, reportPortCount> ports{};
    std::atomic<float> tempo{0.0f};
    std::atomic<bool> tempoFromHost{false};
};

} // namespace tessavane
