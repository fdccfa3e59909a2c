#pragma once

// The per-sample functions are also compiled for processors with fused
// multiply-add and SSE4.1 rounding, and the loader picks the build that
// fits the machine. The arithmetic is the same in both: std::fma rounds once
// either way (in hardware instead of a library call) and nothing is
// contracted, so the output does not depend on the build chosen.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define TESSAVANE_HOT_PATH __attribute__((target_clones("arch=x86-64-v3", "default")))
#else
#define TESSAVANE_HOT_PATH
#endif

// Per-sample steps of the records are always inlined, so that they take on
// the instruction set of the hot function that runs them.
#define TESSAVANE_INLINE [[gnu::always_inline]] inline
