#pragma once

#include <string>
#include <vector>

namespace Brackenwold::Bench {

enum class Activation { Tanh, Relu };

/// Dense layers with biases. All but the last apply the activation.
struct DenseNetwork {
    std::vector<int> Widths;  // The input's first.
    Activation Hidden;
};

/// Square images through two rounds of convolution, Relu and 2 x 2 max pooling, then a dense layer.
struct ConvNetwork {
    static constexpr int kImageSize = 28;
    static constexpr int kFilterSize = 5;
    static constexpr int kChannels[] = {1, 16, 32};
    static constexpr int kOutputs = 10;
};

// Each definition has the input "In" and the output "Out".
std::string Definition(const DenseNetwork& network);
std::string Definition(ConvNetwork network);
/// `count` independent stacks of two `width`-wide layers on one input, added up.
std::string BranchesDefinition(int count, int width);
/// `length` small layers, one after the other.
std::string ChainDefinition(int length);

}  // namespace Brackenwold::Bench
