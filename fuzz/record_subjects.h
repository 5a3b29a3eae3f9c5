#pragma once

// Each object that reads a record, with all that it takes to put it to work. The networks are tiny, so that most bytes
// of a record are its structure and not weights.

#include "brackenwold/brackenwold.h"
#include "support/agent_rig.h"

namespace Brackenwold::Testing {

/// A subject also has `Use`, which does with the reader what a host would do after loading it.
struct RecordSubject {
    /// Adds to the starting inputs what `Use` never leaves behind.
    void LeaveState() {}

    ObjectPtr<ISerializable> Reader;
};

/// A graph with every kind of node that has a record, and a loss over some rows of data.
struct SupervisedSubject : RecordSubject {
    SupervisedSubject();

    ObjectPtr<IContext> Context;
    ObjectPtr<IGraph> Graph;
    ObjectPtr<ILoss> Loss;
};

struct GraphSubject : SupervisedSubject {
    GraphSubject();
    void Use();
};

struct GradientDescentSubject : SupervisedSubject {
    GradientDescentSubject();
    void Use();
};

struct GeneticSubject : SupervisedSubject {
    GeneticSubject();
    void Use();
};

/// A policy that makes a choice and draws from a normal distribution.
struct PolicySubject : RecordSubject {
    PolicySubject();

    AgentRig Rig;
};

struct GeneticAgentSubject : PolicySubject {
    GeneticAgentSubject();
    void Use();
};

struct RLTrainerSubject : PolicySubject {
    void Use();
};

struct PPOSubject : RLTrainerSubject {
    PPOSubject();
};

struct A2CSubject : RLTrainerSubject {
    A2CSubject();
};

struct D4PGSubject : RLTrainerSubject {
    D4PGSubject();
};

struct CuriositySubject : PolicySubject {
    CuriositySubject();
    void Use();
};

/// Every kind of trainer takes experiences from the store, and its agents add to them.
struct DataStoreSubject : PolicySubject {
    DataStoreSubject();
    void Use();
    void LeaveState();
};

/// A user agent, which a graph manager drives.
struct AgentSubject : PolicySubject {
    AgentSubject();
    void Use();
    void LeaveState();
};

}  // namespace Brackenwold::Testing
