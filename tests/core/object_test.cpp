/*
 * Checks the object system: class ids hashed from names, casts across several interfaces,
 * reference counts, weak pointers, destroy listeners and the lookup of names. Objects are told
 * apart by id, not by address. Two tests depend on the number of live objects, so whatever a test
 * creates must be gone when it ends.
 */
#include <gmock/gmock.h>

#include "brackenwold/graph.h"
#include "brackenwold/memory_buffer.h"
#include "core/memory_buffer.h"
#include "core/node_types.h"
#include "core/object_factory.h"
#include "core/string_table.h"
#include "support/log_capture.h"

namespace Brackenwold::Testing {
namespace {

class INamed : public Interface<INamed, IObject> {};
class ICounted : public Interface<ICounted, IObject> {};
// Reaches `IObject` through two bases, so a cast has to pick the right subobject.
class IBoth : public Interface<IBoth, INamed, ICounted> {};

class Link : public Implements<Link, Object, INamed> {
public:
    explicit Link(ObjectPtr<Link> next = nullptr) : next_(std::move(next)) {}

private:
    ObjectPtr<Link> next_;
};

template <class T>
class Derived final : public Implements<Derived<T>, Link, IBoth> {};

TEST(ClassIds, AreTheHashesOfThePlainNames) {
    EXPECT_EQ(HashString("IGraph"), 0xae4d9c47);
    EXPECT_EQ(IGraph::GetClassId(), 0xae4d9c47);
    EXPECT_EQ(IMemoryBuffer::GetClassId(), 0x34e4449eU);
    EXPECT_EQ(IObject::GetClassId(), 0x1edc7fa6U);
    EXPECT_EQ(MemoryBuffer::GetClassId(), 0x36f258aeU);
    // The template argument is not part of the hashed name.
    EXPECT_EQ(Derived<MemoryBuffer>::GetClassId(), HashString("Derived"));
    EXPECT_EQ(HashString(nullptr), 0U);
    EXPECT_EQ(HashString(""), 0U);
}

TEST(Objects, CastToEveryBaseAndCountOnlySuccessfulCasts) {
    const auto object = ObjectFactory::MakeObject<Derived<int>>();
    IObject* root = object.Get();
    EXPECT_EQ(Cast<ICounted>(root), static_cast<ICounted*>(object.Get()));
    EXPECT_EQ(Cast<IBoth>(root), static_cast<IBoth*>(object.Get()));
    EXPECT_EQ(Cast<Link>(root), static_cast<Link*>(object.Get()));
    EXPECT_EQ(Cast<Derived<int>>(root), object.Get());
    EXPECT_EQ(root->QueryInterface(IObject::GetClassId()), root);

    // Building the pointer from an `IObject*` casts it; a cast that fails gives null and leaves
    // the count at 1.
    const ObjectPtr<IMemoryBuffer> wrong = root;
    EXPECT_FALSE(wrong);
    EXPECT_EQ(root->GetRefCount(), 1);
    const ObjectPtr<INamed> right = root;
    EXPECT_EQ(root->GetRefCount(), 2);
}

TEST(Objects, AreKnownByIdEvenWhenTheirAddressIsReused) {
    auto first = ObjectFactory::MakeObject<Link>();
    const WeakPtr<Link> weak = first.Get();
    EXPECT_EQ(weak.Lock(), first);
    first.Reset();

    // The allocator may hand out the address just freed, so a weak pointer that compared addresses
    // could come back to life here.
    const auto second = ObjectFactory::MakeObject<Link>();
    EXPECT_FALSE(weak.Lock());
    EXPECT_FALSE(IsObjectAlive(weak.GetObjectId()));
    EXPECT_TRUE(IsObjectAlive(second->GetObjectId()));
}

TEST(Objects, DestroyListenersMayHoldTheObjectAndRemoveListeners) {
    constexpr uintptr_t kFirst = 1;
    // Differs from `kFirst` above the low 32 bits alone; keys cut to 32 bits would be the same.
    constexpr uintptr_t kSecond = kFirst + (uintptr_t{1} << 32);
    std::vector<ObjectId> seen;
    RegisterObjectDestroyListener(kFirst, [&](IObject* object) {
        // Taking a reference to the dying object and dropping it must not destroy it again: `seen`
        // holds its id once.
        seen.push_back(ObjectPtr<INamed>(object)->GetObjectId());
        // Both removals succeed from inside a running listener, and the second listener, not yet
        // called, must then stay silent.
        EXPECT_EQ(UnregisterObjectDestroyListener(kFirst) + UnregisterObjectDestroyListener(kSecond), 2U);
    });
    RegisterObjectDestroyListener(kSecond, [](IObject*) { ADD_FAILURE() << "a removed listener ran"; });

    const ObjectId id = ObjectFactory::MakeObject<Link>()->GetObjectId();
    EXPECT_THAT(seen, testing::ElementsAre(id));
}

TEST(Objects, ALongChainIsReleasedWithoutExhaustingTheStack) {
    ObjectPtr<Link> head;
    for (int i = 0; i < 300'000; ++i) {
        // Each link owns the one before it, so releasing the head by plain recursion would nest
        // 300,000 destructors.
        head = ObjectFactory::MakeObject<Link>(head);
    }
    head.Reset();
    EXPECT_EQ(ObjectFactory::LiveObjectCount(), 0U);
}

TEST(Objects, MiscountsAndSurvivorsAreReported) {
    LogCapture log;
    {
        // Lives on the stack with a starting count of 1. The first release brings that to 0
        // without a report, the second to -1, and the destructor then reports a count that is not
        // 0.
        Link unregistered;
        unregistered.Release();
        EXPECT_TRUE(log.IsQuiet());
        unregistered.Release();
        EXPECT_TRUE(log.TakeError("Object::Release() - Negative ref count."));
    }
    EXPECT_TRUE(log.TakeError("~Object() - References still alive."));

    const auto two = ObjectFactory::MakeObject<Link>(ObjectFactory::MakeObject<Link>());
    VerifyNoObjectsAlive();
    EXPECT_TRUE(log.TakeError("class Brackenwold::ObjectFactory::VerifyNoObjects(#) - 2 objects still alive\n"));
}

TEST(NameTables, ResolveKnownNamesOnly) {
    StringTable table;
    EXPECT_EQ(table.Add(nullptr), 0U);
    EXPECT_EQ(table.Add("IGraph"), 0xae4d9c47);
    EXPECT_STREQ(table.Find(0xae4d9c47), "IGraph");
    EXPECT_STREQ(table.Find(0), "");

    EXPECT_EQ(GetNodeTypeClassId("Parameter"), HashString("IParameter"));
    // `Parameter` has an interface of its own, `AddNode` resolves to the general one for nodes,
    // and the last name gives 0 for no match.
    EXPECT_EQ(GetNodeTypeClassId("AddNode"), HashString("IGraphNode"));
    EXPECT_EQ(GetNodeTypeClassId("GraphComponent"), 0U);
}

}  // namespace
}  // namespace Brackenwold::Testing
