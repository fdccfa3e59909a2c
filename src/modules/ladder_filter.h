#pragma once

#include "dsp/hot_path.h"
#include "modules/filter_shapes.h"
#include "modules/lanes.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace tessavane {

// The ladder's step, written once for one float and for a vector of lanes
// (one ladder per lane), so both run exactly the same float operations.

TESSAVANE_INLINE float fusedMultiplyAdd(float a, float b, float c)
{
    return std::fma(a, b, c);
}

TESSAVANE_INLINE Lanes fusedMultiplyAdd(Lanes a, Lanes b, Lanes c)
{
    Lanes r;
    for (std::size_t lane = 0; lane < laneCount; ++lane)
        r[lane] = std::fma(a[lane], b[lane], c[lane]);
    return r;
}

// A stage output held within ±1; a NaN fails both tests and passes.
TESSAVANE_INLINE float limitStage(float v)
{
    return v < -1.0f ? -1.0f : (v > 1.0f ? 1.0f : v);
}

// The same lane by lane. The processor's max and min return their second
// operand on a NaN, so with the bound first each is exactly one of the two
// tests above.
TESSAVANE_INLINE Lanes limitStage(Lanes v)
{
    const Lanes one = {1.0f, 1.0f, 1.0f, 1.0f};
#if defined(__SSE__)
    return _mm_min_ps(one, _mm_max_ps(-one, v));
#else
    return v < -one ? -one : (v > one ? one : v);
#endif
}

// The ladder input: the sample with its resonance compensation, less the
// fed-back stage-4 output.
template <class V> TESSAVANE_INLINE V ladderInput(V x, V inputGain, V resonance, V fed, V feedbackScale)
{
    return x * inputGain - resonance * fed * feedbackScale;
}

// One stage: z = (1 - g) * input + g * previous, evaluated as one fused step.
template <class V> TESSAVANE_INLINE V ladderStage(V pole, V& state, V input)
{
    state = limitStage(fusedMultiplyAdd(pole, state - input, input));
    return state;
}

// The weighted sum of the ladder input and the four stage outputs. Rows are
// written with alternating signs, so that "2 pole hp" (1, 2, 1) reads
// (1 - L)^2.
template <class V, class Mix> TESSAVANE_INLINE V ladderOutput(V outputGain, const Mix& c, V u, V z1, V z2, V z3, V z4)
{
    return outputGain * (c[0] * u - c[1] * z1 + c[2] * z2 - c[3] * z3 + c[4] * z4);
}

struct LadderStage {
    float pole = 0.0f;
    float state = 0.0f; // last output, already limited to ±1
};

// Four one-pole lowpass stages with global feedback, tuned so that the loop
// turns by half a cycle at the note: the resonance sits on the note and the
// feedback amount is normalised to the loop's attenuation there. Hard limits
// on the stage outputs are the only nonlinearity and keep it bounded.
struct LadderFilter {
    float resonance = 0.0f;
    float feedbackSample = 0.0f; // stage 4 output of the previous sample
    const FilterShape* shape = &FilterShapeTable[engineFilterShape];
    std::array<LadderStage, 4> stages{};
    float outputGain = 1.0f;

    // Poles, resonance and output gain for a note frequency (Hz) and an
    // amount in 0..1; a = (amount - 0.3) * 1.4285715 as the caller already
    // has it for the other modules.
    void updateCoefficients(float frequency, float amount, float a, float sampleRate);

    TESSAVANE_INLINE float process(float x)
    {
        const FilterShape& s = *shape;
        const float u =
            ladderInput(x, std::fma(resonance, s.inputCompensation, 1.0f), resonance, feedbackSample, s.feedbackScale);
        const float z1 = ladderStage(stages[0].pole, stages[0].state, u);
        const float z2 = ladderStage(stages[1].pole, stages[1].state, z1);
        const float z3 = ladderStage(stages[2].pole, stages[2].state, z2);
        const float z4 = ladderStage(stages[3].pole, stages[3].state, z3);
        feedbackSample = z4;
        return ladderOutput(outputGain, s.stageMix, u, z1, z2, z3, z4);
    }

    void clear();

    // True when every stage and the fed-back sample hold +0. Fed +0, the
    // filter then gives a zero and stays exactly as it is (the poles are
    // positive and the resonance is never negative, so every product and
    // difference in process() comes out +0), which lets silence skip it.
    bool isAtRest() const;
};

// Ladders in lockstep, one per lane: in[k][lane] is frame k of the lane's
// input and out[k][lane] its output, as process() gives them. A lane without
// a ladder (null) runs on zeros and its output means nothing.
void processLadderLanes(const std::array<LadderFilter*, laneCount>& ladders, const float (*in)[laneCount],
                        float (*out)[laneCount], std::uint64_t frames);

} // namespace tessavane
