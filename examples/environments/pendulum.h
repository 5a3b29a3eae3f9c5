/* A rod on a pivot, to be swung up and held upright by a motor too weak to lift it directly. Header-only, C99 and C++.
 *
 * An episode has no natural end, only a time limit. Random actions total about -1200, good ones about -150. */
#pragma once

#include <math.h>
#include <stdint.h>

#include "environment_random.h"

enum { PENDULUM_OBSERVATION_SIZE = 3, PENDULUM_MAX_STEPS = 200 };

typedef struct Pendulum {
    float Observation[PENDULUM_OBSERVATION_SIZE]; /* The cosine and the sine of the angle, then its rate. */
    float Angle;                                  /* From upright, in [-pi, pi]. */
    int Steps;                                    /* Taken in this episode. */
    EnvironmentRandom Random;
} Pendulum;

static inline void Pendulum_SetState(Pendulum* world, float angle, float rate) {
    world->Angle = remainderf(angle, 6.2831855f);
    world->Observation[0] = cosf(angle);
    world->Observation[1] = sinf(angle);
    world->Observation[2] = rate;
}

/* Starts an episode at any angle, turning slowly. */
static inline void Pendulum_Reset(Pendulum* world) {
    const float angle = EnvironmentRandom_Uniform(&world->Random, -3.1415927f, 3.1415927f);
    Pendulum_SetState(world, angle, EnvironmentRandom_Uniform(&world->Random, -1.0f, 1.0f));
    world->Steps = 0;
}

/* Seeds the world and starts its first episode. */
static inline void Pendulum_Init(Pendulum* world, uint32_t seed) {
    EnvironmentRandom_Seed(&world->Random, seed);
    Pendulum_Reset(world);
}

/* Whether the time is up. */
static inline int Pendulum_IsOver(const Pendulum* world) {
    return world->Steps >= PENDULUM_MAX_STEPS;
}

/* Runs the motor for 50 ms at `action`, limited to [-1, 1], of its full torque. Returns the reward: 0 when upright,
 * still and unpowered, down to about -16.3. */
static inline float Pendulum_Step(Pendulum* world, float action) {
    /* A uniform rod of 1 kg and 1 m. */
    const float inertia = 1.0f / 3.0f;
    const float gravityTorque = 5.0f;
    const float maxTorque = 2.0f;
    const float maxRate = 8.0f;
    const float seconds = 0.05f;

    const float torque = maxTorque * fmaxf(-1.0f, fminf(action, 1.0f));
    const float rate = world->Observation[2];
    const float cost = world->Angle * world->Angle + 0.1f * rate * rate + 0.001f * torque * torque;

    const float acceleration = (gravityTorque * world->Observation[1] + torque) / inertia;
    const float newRate = fmaxf(-maxRate, fminf(rate + seconds * acceleration, maxRate));
    Pendulum_SetState(world, world->Angle + seconds * newRate, newRate);
    ++world->Steps;
    return -cost;
}
