/* A pole hinged on a cart, to be kept upright by pushing the cart left or right. Header-only, C99 and C++.
 *
 *     CartPole world;
 *     CartPole_Init(&world, seed);
 *     while (!CartPole_IsOver(&world)) {
 *         reward = CartPole_Step(&world, choose(world.Observation));
 *     }
 *     CartPole_Reset(&world);
 */
#pragma once

#include <math.h>
#include <stdint.h>

#include "environment_random.h"

enum { CARTPOLE_OBSERVATION_SIZE = 4, CARTPOLE_ACTION_COUNT = 2, CARTPOLE_MAX_STEPS = 200 };

typedef struct CartPole {
    /* The cart's position (m) and velocity, then the pole's angle from upright (rad) and its rate. */
    float Observation[CARTPOLE_OBSERVATION_SIZE];
    int Steps; /* Taken in this episode, which is also its total reward. */
    EnvironmentRandom Random;
} CartPole;

/* Starts an episode, nearly at rest and upright. */
static inline void CartPole_Reset(CartPole* world) {
    for (int i = 0; i < CARTPOLE_OBSERVATION_SIZE; ++i) {
        world->Observation[i] = EnvironmentRandom_Uniform(&world->Random, -0.05f, 0.05f);
    }
    world->Steps = 0;
}

/* Seeds the world and starts its first episode. */
static inline void CartPole_Init(CartPole* world, uint32_t seed) {
    EnvironmentRandom_Seed(&world->Random, seed);
    CartPole_Reset(world);
}

/* Whether the cart has left the track, the pole leans more than 12 degrees or the time is up. */
static inline int CartPole_IsOver(const CartPole* world) {
    const float trackEnd = 2.4f;
    const float maxAngle = 0.20944f;
    return fabsf(world->Observation[0]) > trackEnd || fabsf(world->Observation[2]) > maxAngle ||
           world->Steps >= CARTPOLE_MAX_STEPS;
}

/* Pushes left for action 0 and right for any other, for 20 ms. Returns the reward, which is 1 for every step. */
static inline float CartPole_Step(CartPole* world, int action) {
    const float gravity = 9.8f;
    const float poleMass = 0.1f;
    const float totalMass = 1.1f;
    const float halfLength = 0.5f;
    const float force = action ? 10.0f : -10.0f;
    const float seconds = 0.02f;

    float* state = world->Observation;
    const float sine = sinf(state[2]);
    const float cosine = cosf(state[2]);
    const float push = (force + poleMass * halfLength * state[3] * state[3] * sine) / totalMass;
    const float inertia = halfLength * (4.0f / 3.0f - poleMass * cosine * cosine / totalMass);
    const float poleAcceleration = (gravity * sine - cosine * push) / inertia;
    const float cartAcceleration = push - poleMass * halfLength * poleAcceleration * cosine / totalMass;

    state[0] += seconds * state[1];
    state[1] += seconds * cartAcceleration;
    state[2] += seconds * state[3];
    state[3] += seconds * poleAcceleration;
    ++world->Steps;
    return 1.0f;
}
