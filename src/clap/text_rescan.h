#pragma once

// Some controls' words depend on another control: a tap's Amount reads as
// what its Module makes of it ("50 %" or "1.00 s"), its Octave as the note
// its Note and Octave tune to ("A4"). A host shows those words in parameter
// lists and automation lanes, so a change to the control they depend on has
// it read them again. The host may be asked only from the main thread, and
// a burst of changes (automation sweeping a Module) asks once: the first
// change of a burst requests a main-thread callback, which asks the host.

#include <atomic>
#include <cstddef>

#include <clap/host.h>

#include "words/parameter_text.h"

namespace tessavane::clap {

class TextRescanRequest {
public:
    // Any thread, on every change of a parameter's value.
    void noteChange(const clap_host_t* host, std::size_t row, float previous, float value)
    {
        if (!altersOtherTexts(row) || previous == value || wanted.exchange(true, std::memory_order_acq_rel))
            return;
        if (host != nullptr && host->request_callback != nullptr)
            host->request_callback(host);
    }
    // Main thread: whether the host is to read the words again now.
    bool take() { return wanted.exchange(false, std::memory_order_acq_rel); }

private:
    std::atomic<bool> wanted{false};
};

} // namespace tessavane::clap
