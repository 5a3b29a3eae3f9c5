// A graph's record and its two assets.

#include "core/asset_store.h"
#include "core/report.h"
#include "core/scope_guard.h"
#include "core/serializer.h"
#include "graph/graph.h"

namespace Brackenwold {

/// The count of serializable nodes, then the key and the record of each. Nodes are read back by key, in any order.
class GraphSerializer final : public Serializer {
public:
    // The list is taken once, here, and gives both the count that is written and the count that a
    // record must have. It holds bare pointers, so the graph must keep its nodes while the
    // serializer is in use.
    GraphSerializer(MemoryBuffer& buffer, const Graph& graph) : Serializer(0, buffer), graph_(graph) {
        graph.GetNodesOfType(ISerializable::GetClassId(), nodes_);
    }

    ResultCode Serialize() override {
        Serializer::Serialize();
        buffer_.WriteCount(nodes_.size());
        for (IGraphNode* node : nodes_) {
            // The key is a hash of the node's name, so a record still finds its nodes if they were
            // added in another order, but not if one was renamed.
            buffer_.Write(HashString(node->GetName()));
            if (const ResultCode result = Cast<ISerializable>(node)->Serialize(&buffer_);
                result != ResultCode::Success) {
                return result;
            }
        }
        return ResultCode::Success;
    }

    ResultCode Deserialize() override {
        Serializer::Deserialize();
        const auto count = buffer_.Read<uint32_t>();
        if (buffer_.Failed()) {
            return buffer_.GetStatus();
        }
        // No node has been touched yet: a graph with 3 serializable nodes turns down a record of 2
        // and stays as it was.
        if (count != nodes_.size()) {
            ReportError(this) << "Serializable count mismatch. Expected " << nodes_.size() << ", got " << count;
            return ResultCode::SerializableCountMismatch;
        }
        for (uint32_t i = 0; i < count; ++i) {
            const ObjectPtr<ISerializable> node = graph_.FindNodeByKey(buffer_.Read<uint32_t>());
            if (buffer_.Failed()) {
                return buffer_.GetStatus();
            }
            if (!node) {
                ReportError(this) << "Node is missing from graph";
                return ResultCode::NodeMissing;
            }
            // The next key follows on this node's part, so reading cannot go on after a failure.
            // Nodes read before it keep what they took.
            if (const ResultCode result = node->Deserialize(&buffer_); result != ResultCode::Success) {
                return result;
            }
        }
        return ResultCode::Success;
    }

private:
    const Graph& graph_;
    std::vector<IGraphNode*> nodes_;
};

ResultCode Graph::Serialize(IMemoryBuffer* buffer) {
    return SerializeWith<GraphSerializer>(*this, buffer);
}

ResultCode Graph::Deserialize(IMemoryBuffer* buffer) {
    return DeserializeWith<GraphSerializer>(*this, buffer);
}

ResultCode Graph::LoadAsComponentOf(const Graph& outer) {
    // The link exists only while this graph loads. `CheckInclusion` follows it outwards, and the
    // guard clears it on every way out.
    includedBy_ = &outer;
    const ScopeGuard done([&] { includedBy_ = nullptr; });
    return Load(nullptr);
}

bool Graph::CheckInclusion() const {
    // Each level of components takes a share of the stack, in loading and in all that follows.
    constexpr int kMaxDepth = 64;
    int depth = 0;
    // An outer graph still has its `loadingName_`, as its own `LoadResource` has not returned. If
    // A holds B and B holds A, the inner A passes B, then meets the outer A and is refused. A
    // graph that is not loaded as a component has no link and passes at once.
    for (const Graph* outer = includedBy_; outer; outer = outer->includedBy_) {
        if (outer->loadingName_ == loadingName_) {
            ReportError(this, "Load") << "Graph resource '" << loadingName_ << "' includes itself";
            return false;
        }
        if (++depth > kMaxDepth) {
            ReportError(this, "Load") << "Components are nested more than " << kMaxDepth << " deep";
            return false;
        }
    }
    return true;
}

ResultCode Graph::LoadResource(const char* suffix) {
    // Set before `CheckInclusion`, which compares it, and kept to the end so that components
    // loaded meanwhile can compare theirs with it.
    loadingName_ = MakeResourceName(suffix);
    const ScopeGuard done([&] { loadingName_.clear(); });
    if (loadingName_.empty()) {
        return ResultCode::NoResourceName;
    }
    if (!CheckInclusion()) {
        return ResultCode::InvalidData;
    }

    const std::string definitionName = loadingName_ + "Definition";
    const ObjectPtr<MemoryBuffer> definition = AssetStore::LoadAsset(definitionName.c_str(), AssetType::Json);
    const ObjectPtr<MemoryBuffer> data = AssetStore::LoadAsset((loadingName_ + "Data").c_str(), AssetType::ByteStream);
    if (!definition) {
        ReportError(this, "Load") << "Error loading graph definition asset '" << definitionName
                                  << "'. Check that the asset exists.";
        return ResultCode::AssetNotFound;
    }
    std::string text;
    // The nodes must exist before `Deserialize`, whose serializer collects them from the graph
    // when it is built.
    if (!definition->ReadStdString(text) || !LoadFromString(text.c_str())) {
        return ResultCode::InvalidData;
    }
    // A missing data asset is no error: the graph stays as its definition made it.
    return data ? Deserialize(data.Get()) : ResultCode::Success;
}

// Stores only the data asset, "WalkerData" for the name "Walker", and leaves the definition alone.
// The record is complete in memory before anything is stored, so a node that fails to serialize
// leaves the stored asset untouched.
ResultCode Graph::SaveResource(const char* suffix) {
    const std::string name = MakeResourceName(suffix);
    if (name.empty()) {
        return ResultCode::NoResourceName;
    }
    // An instance has its source's name, but its record holds no weights.
    if (instanced_) {
        ReportError(this, "Save") << "Cannot save an instanced graph as '" << name
                                  << "'. Save the graph that it was instanced from.";
        return ResultCode::InvalidObject;
    }
    const auto buffer = ObjectFactory::MakeObject<MemoryBuffer>();
    if (const ResultCode result = Serialize(buffer.Get()); result != ResultCode::Success) {
        return result;
    }
    const bool saved = AssetStore::SaveAsset((name + "Data").c_str(), AssetType::ByteStream, *buffer);
    return saved ? ResultCode::Success : ResultCode::SaveFailed;
}

}  // namespace Brackenwold
