/*
 * Declares a pair of layers that shrink and enlarge images. The pooling layer keeps its input size
 * and derives its output from it; the unpooling layer keeps a reference to its pooling layer and
 * derives its size from that one's output.
 */
#pragma once

#include "brackenwold/layers.h"
#include "graph/graph_node.h"
#include "graph/layers/image_source.h"

namespace Brackenwold {

class PoolingLayer final : public Implements<PoolingLayer, GraphNode, IPoolingLayer, IImageSource> {
public:
    static bool ValidateParameters(const PoolingLayerCInfo& info);
    explicit PoolingLayer(const PoolingLayerCInfo& info);

    ObjectPtr<IGraphNodeInternal> DeepCopy(const char* name, NodeList inputs) override;

    // Rounds odd sides up, so a width of 5 gives 3; adding 1LL makes the sum 64-bit and keeps it
    // from overflowing.
    ImageShape GetOutputImage() const override { return {(width_ + 1LL) / 2, (height_ + 1LL) / 2, channels_}; }
    PoolType GetType() const { return type_; }

private:
    int OnAddOperations(const std::vector<int>& inputs) override;

    PoolType type_;
    // The size of the input images.
    int32_t width_;
    int32_t height_;
    int32_t channels_ = 0;
};

/// Its second input is its pooling layer, whose operation knows where the maxima were.
class UnpoolingLayer final : public Implements<UnpoolingLayer, GraphNode, IUnpoolingLayer, IImageSource> {
public:
    static bool ValidateParameters(const UnpoolingLayerCInfo& info);
    explicit UnpoolingLayer(const UnpoolingLayerCInfo& info);

    ObjectPtr<IGraphNodeInternal> DeepCopy(const char* name, NodeList inputs) override;

    // Twice the pooled size, not the original one: a width of 5 pools to 3 and comes back as 6.
    ImageShape GetOutputImage() const override;

private:
    int OnAddOperations(const std::vector<int>& inputs) override;

    const PoolingLayer& pooling_;
};

}  // namespace Brackenwold
