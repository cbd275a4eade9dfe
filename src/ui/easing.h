// The easing curves of the program's motion; t is the linear progress, 0 to 1.
#pragma once

#include <cmath>
#include <numbers>

namespace kit {

// Appear and corner-card motion: fast start, soft landing.
inline float ease_out_quint(float t) { return 1.0f - std::pow(1.0f - t, 5.0f); }

// The switch knob.
inline float ease_in_out_quad(float t) {
    return t < 0.5f ? 2.0f * t * t : 1.0f - (2.0f - 2.0f * t) * (2.0f - 2.0f * t) / 2.0f;
}

// The pulsing dot's opacity over one period: 0.675 at the start, 1 at a
// quarter, 0.35 at three quarters.
inline float pulse_between(float t) {
    float s = std::sin(2.0f * std::numbers::pi_v<float> * t);
    float b = (s * s * s + s) / 2.0f;
    return 0.35f + 0.65f * (b + 1.0f) / 2.0f;
}

}  // namespace kit
