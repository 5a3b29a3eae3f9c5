/*
 * Finds the class id of a node type's interface by scanning a constant table for the exact type
 * name and hashing the interface name beside it.
 */
#include "core/node_types.h"

namespace Brackenwold {
namespace {

struct NodeType {
    std::string_view Name;
    // Entries that give only a type name get this default.
    std::string_view Interface = "IGraphNode";
};

constexpr NodeType kNodeTypes[] = {
    {"BufferInput", "IBufferInput"},
    {"ComponentInput", "IComponentInput"},
    {"NeuronLayer", "INeuronLayer"},
    {"Conv2DLayer", "IConv2DLayer"},
    {"PoolingLayer", "IPoolingLayer"},
    {"UnpoolingLayer", "IUnpoolingLayer"},
    {"Parameter", "IParameter"},
    {"GraphNode"},
    {"ScalarValueNode"},
    {"AddNode"},
    {"SubtractNode"},
    {"MultiplyNode"},
    {"DivideNode"},
    {"NormalizeNode"},
    {"Rotate2DNode"},
    {"LengthNode"},
    {"ConcatNode"},
    {"ExtractNode"},
    {"ChoiceNode"},
    {"ActivationNode"},
    {"NormalNode"},
    {"MinimumNode"},
    {"MaximumNode"},
    {"MultiplexerNode"},
    {"StopGradientNode"},
};

}  // namespace

ClassId GetNodeTypeClassId(std::string_view typeName) {
    for (const NodeType& type : kNodeTypes) {
        if (type.Name == typeName) {
            // The interface's name is hashed, not the type's: "AddNode" gives the id of
            // "IGraphNode".
            return Detail::MurmurHash2(type.Interface);
        }
    }
    return 0;
}

}  // namespace Brackenwold
