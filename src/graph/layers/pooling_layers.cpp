/*
 * Halves an image's sides by pooling, rounding up, and doubles them again by unpooling. Both
 * layers have their info validated first, and their constructors work out sizes without checks of
 * their own. A pooling layer gets its image size from a convolution input or else from the info,
 * while an unpooling layer asks its pooling layer for type and size whenever it needs them.
 */
#include "graph/layers/pooling_layers.h"

#include "core/report.h"
#include "graph/layers/conv2d_layer.h"
#include "graph/nodes/node_checks.h"

namespace Brackenwold {
namespace {

ImageShape Doubled(ImageShape image) {
    return {2 * image.Width, 2 * image.Height, image.Channels};
}

}  // namespace

bool PoolingLayer::ValidateParameters(const PoolingLayerCInfo& info) {
    if (!GraphNode::ValidateParameters(info)) {
        return false;
    }
    if (!IsLibraryNode(info.Input)) {
        ReportError<PoolingLayer>() << "Invalid input";
        return false;
    }
    if (const auto* convolution = Cast<Conv2DLayer>(info.Input)) {
        const ImageShape image = convolution->GetOutputImage();
        // A negative size leaves the choice to the convolution. For a 28 by 28 image, -1 or 28
        // passes, while 14 or 0 is refused.
        if ((info.InputWidth >= 0 && info.InputWidth != image.Width) ||
            (info.InputHeight >= 0 && info.InputHeight != image.Height)) {
            ReportError<PoolingLayer>() << "Invalid input dimensions. If the previous layer is a conv2d layer, specify "
                                           "-1 for the width and heigh to be auto calculated.";
            return false;
        }
        return true;
    }
    if (info.InputWidth < 1 || info.InputHeight < 1) {
        ReportError<PoolingLayer>() << "Input width and height must be specified if input is not a Conv2D layer";
        return false;
    }
    // Multiplied in 64 bits because the product of two int32 sides can overflow 32. A dimension
    // that passes below is at least as large as the product, which lets the constructor multiply
    // in 32 bits.
    const int64_t pixelCount = int64_t{info.InputWidth} * info.InputHeight;
    const int32_t dimension = info.Input->GetOutputDimension();
    if (dimension < 1 || dimension % pixelCount != 0) {
        ReportError<PoolingLayer>() << "Expected input dimension to be a multiple of " << pixelCount << ", got "
                                    << dimension;
        return false;
    }
    return true;
}

PoolingLayer::PoolingLayer(const PoolingLayerCInfo& info)
    : Implements(info), type_(info.Type), width_(info.InputWidth), height_(info.InputHeight) {
    AddInput(info.Input);
    if (const auto* convolution = Cast<Conv2DLayer>(info.Input)) {
        width_ = static_cast<int32_t>(convolution->GetOutputImage().Width);
        height_ = static_cast<int32_t>(convolution->GetOutputImage().Height);
    }
    // A dimension of 2352 over 28 by 28 pixels gives 3 channels. Width, height and channels must
    // be final before the next line, which derives the output image from them.
    channels_ = info.Input->GetOutputDimension() / (width_ * height_);
    SetOutputDimension(static_cast<int32_t>(GetOutputImage().ElementCount()));
}

ObjectPtr<IGraphNodeInternal> PoolingLayer::DeepCopy(const char* name, NodeList inputs) {
    PoolingLayerCInfo info{HeadOfCopy(name), inputs.empty() ? nullptr : inputs[0], type_};
    // Over a convolution the sizes are left out, because the new input's image decides them and
    // may differ from this layer's.
    if (!Cast<Conv2DLayer>(info.Input)) {
        info.InputWidth = width_;
        info.InputHeight = height_;
    }
    return ObjectFactory::CreateObject<PoolingLayer>(info);
}

int PoolingLayer::OnAddOperations(const std::vector<int>& inputs) {
    return Context().Pool(type_, inputs[0], width_, height_, channels_);
}

bool UnpoolingLayer::ValidateParameters(const UnpoolingLayerCInfo& info) {
    if (!GraphNode::ValidateParameters(info)) {
        return false;
    }
    if (!IsLibraryNode(info.Input)) {
        ReportError<UnpoolingLayer>() << "Invalid input";
        return false;
    }
    const auto* pooling = Cast<PoolingLayer>(info.PoolingLayer);
    if (!pooling) {
        ReportError<UnpoolingLayer>() << "Invalid pooling layer";
        return false;
    }
    if (info.Input->GetOutputDimension() != pooling->GetOutputDimension()) {
        ReportError<UnpoolingLayer>() << "Invalid input dimension. Expected " << pooling->GetOutputDimension()
                                      << " based on pooling layer, got " << info.Input->GetOutputDimension();
        return false;
    }
    // Doubling both sides makes four times the elements: a pooled 14 by 14 by 32 image goes from
    // 6272 to 25088. The size is checked here, before the constructor narrows it to int32.
    if (!Engine::Eigen::IsValidMatrixSize(1, Doubled(pooling->GetOutputImage()).ElementCount())) {
        ReportError<UnpoolingLayer>() << "Unpooled image is too large";
        return false;
    }
    return true;
}

UnpoolingLayer::UnpoolingLayer(const UnpoolingLayerCInfo& info)
    : Implements(info), pooling_(*Cast<PoolingLayer>(info.PoolingLayer)) {
    // The order matters: OnAddOperations takes the values from inputs[0] and the pooling operation
    // from inputs[1], and DeepCopy expects its inputs the same way.
    AddInput(info.Input);
    AddInput(info.PoolingLayer);
    SetOutputDimension(static_cast<int32_t>(GetOutputImage().ElementCount()));
}

ObjectPtr<IGraphNodeInternal> UnpoolingLayer::DeepCopy(const char* name, NodeList inputs) {
    if (inputs.size() != 2) {
        ReportError(this) << "Expected 2 inputs, got " << inputs.size();
        return nullptr;
    }
    const UnpoolingLayerCInfo info{HeadOfCopy(name), inputs[0], Cast<IPoolingLayer>(inputs[1])};
    return ObjectFactory::CreateObject<UnpoolingLayer>(info);
}

ImageShape UnpoolingLayer::GetOutputImage() const {
    return Doubled(pooling_.GetOutputImage());
}

int UnpoolingLayer::OnAddOperations(const std::vector<int>& inputs) {
    const ImageShape pooled = pooling_.GetOutputImage();
    // The sizes given are those of the pooled image, before doubling.
    return Context().Unpool(pooling_.GetType(), inputs[0], inputs[1], static_cast<int>(pooled.Width),
                            static_cast<int>(pooled.Height), static_cast<int>(pooled.Channels));
}

}  // namespace Brackenwold
