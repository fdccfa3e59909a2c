#pragma once

#include "engine/hot_path.h"
#include "modules/filter_shapes.h"
#include "modules/lanes.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace tessavane {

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
        const float k = resonance;
        const float u = x * std::fma(k, s.inputCompensation, 1.0f)
            - k * feedbackSample * s.feedbackScale;
        const float z1 = stepStage(stages[0], u);
        const float z2 = stepStage(stages[1], z1);
        const float z3 = stepStage(stages[2], z2);
        const float z4 = stepStage(stages[3], z3);
        feedbackSample = z4;
        const std::array<float, 5>& c = s.stageMix;
        // Rows are written with alternating signs, so that "2 pole hp"
        // (1, 2, 1) reads (1 - L)^2.
        return outputGain * (c[0] * u - c[1] * z1 + c[2] * z2 - c[3] * z3 + c[4] * z4);
    }

    void clear();

    // True when every stage and the fed-back sample hold +0. Fed +0, the
    // filter then gives a zero and stays exactly as it is (the poles are
    // positive and the resonance is never negative, so every product and
    // difference in process() comes out +0), which lets silence skip it.
    bool isAtRest() const;

private:
    TESSAVANE_INLINE static float limit(float v) { return v < -1.0f ? -1.0f : (v > 1.0f ? 1.0f : v); }

    // z = (1 - g) * input + g * previous, evaluated as one fused step.
    TESSAVANE_INLINE static float stepStage(LadderStage& stage, float input)
    {
        stage.state = limit(std::fma(stage.pole, stage.state - input, input));
        return stage.state;
    }
};

// Ladders in lockstep, one per lane: in[k][lane] is frame k of the lane's
// input and out[k][lane] its output, as process() gives them. A lane without
// a ladder (null) runs on zeros and its output means nothing.
void processLadderLanes(const std::array<LadderFilter*, laneCount>& ladders, const float (*in)[laneCount],
                        float (*out)[laneCount], std::uint64_t frames);

} // namespace tessavane
