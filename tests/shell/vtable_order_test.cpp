// The host interfaces as the agent's framework sees them: a table of operations in a fixed
// order, called with the compiler's member convention (__thiscall on 32-bit Windows, as the
// Microsoft compiler does; `this` as the first argument elsewhere). Each slot of the objects
// that the built plug-in's CreateFunPlugin gives is called by its index, the way a host
// compiled apart from the plug-in calls it, and shows by its effect that it is the operation
// the order names.
#include <gtest/gtest.h>

#include <cstdint>

#include "tests/support/test_host.h"

namespace edr_test {
namespace {

// EDR_MEMBER_CALL: the interfaces' member-call convention (tests/support/test_platform.h).

// The interfaces' order, IQamObject's seven operations first.
enum Slot {
  kSetTag,
  kGetTag,
  kAddRef,
  kSpareOpA,
  kFinalRelease,
  kRelease,
  kGetStatusWord,
  kSetMainBusCall,
  kSpareOpB,
  kSpareOpC,
  kSpareOpD,
  kSpareOpE,
  kSetHostObject,
  kHandleFunCode,
  kSpareOpF,
  // The whitelist object's two further slots: the deleting destructor in the Microsoft
  // compiler's form, then QueryById.
  kDeletingDestructor,
  kQueryById,
};

using NoArguments = int32_t(EDR_MEMBER_CALL*)(void* self);
using NoResult = void(EDR_MEMBER_CALL*)(void* self);
using OneInteger = void(EDR_MEMBER_CALL*)(void* self, int32_t value);
using SetCall = void(EDR_MEMBER_CALL*)(void* self, MainBusCall call);
using FourIntegers = int32_t(EDR_MEMBER_CALL*)(void* self, int32_t, int32_t, int32_t, int32_t);
using FourIntegersNoResult = void(EDR_MEMBER_CALL*)(void* self, int32_t, int32_t, int32_t, int32_t);
using TwoIntegers = void(EDR_MEMBER_CALL*)(void* self, int32_t, int32_t);
using IntegerAndOut = int32_t(EDR_MEMBER_CALL*)(void* self, int32_t, int32_t* out);
using OnePointer = int32_t(EDR_MEMBER_CALL*)(void* self, void* pointer);
using DeleteWithFlags = void*(EDR_MEMBER_CALL*)(void* self, uint32_t flags);
using QueryWithId = int32_t(EDR_MEMBER_CALL*)(void* self, uint32_t id, void** out);
using FiveIntegers = int32_t(EDR_MEMBER_CALL*)(void* self, int32_t, int32_t, int32_t, int32_t,
                                               int32_t);

// The operation in `slot` of the object's table.
template <typename Function>
Function SlotOf(void* object, Slot slot) {
  void* const* table = *static_cast<void* const* const*>(object);
  return reinterpret_cast<Function>(table[slot]);
}

TEST(VtableOrder, EverySlotOfBothObjectsIsTheOperationItsOrderNames) {
  TestHost host;
  void* const receiver = host.CreateFunPlugin(kMainBusReceiverId);
  void* const plugin = host.CreateFunPlugin(kWhitelistPluginId);
  ASSERT_NE(receiver, nullptr);
  ASSERT_NE(plugin, nullptr);

  for (void* const object : {receiver, plugin}) {
    SlotOf<OneInteger>(object, kSetTag)(object, 0x1234);
    EXPECT_EQ(SlotOf<NoArguments>(object, kGetTag)(object), 0x1234);
    EXPECT_EQ(SlotOf<NoArguments>(object, kSpareOpA)(object), 0);
    EXPECT_EQ(SlotOf<NoArguments>(object, kGetStatusWord)(object), 0);
    EXPECT_EQ(SlotOf<FourIntegers>(object, kSpareOpB)(object, 1, 2, 3, 4), 0);
    SlotOf<FourIntegersNoResult>(object, kSpareOpC)(object, 1, 2, 3, 4);
    SlotOf<TwoIntegers>(object, kSpareOpD)(object, 1, 2);
    int32_t out = 7;
    EXPECT_EQ(SlotOf<IntegerAndOut>(object, kSpareOpE)(object, 1, &out), 4);
    EXPECT_EQ(out, 0);
    EXPECT_EQ(SlotOf<OnePointer>(object, kSetHostObject)(object, nullptr), 1);
    EXPECT_EQ(SlotOf<FiveIntegers>(object, kSpareOpF)(object, 1, 2, 3, 4, 5), 0);
  }

  // The receiver's SetMainBusCall hands the host its log lines; the plug-in's HandleFunCode
  // runs the open code, whose line arrives there.
  SlotOf<SetCall>(receiver, kSetMainBusCall)(receiver, &HostMainBusCall);
  host.recorder().Reset();
  FunParamPtr open = MakeCodeParam(3);
  EXPECT_EQ(SlotOf<OnePointer>(plugin, kHandleFunCode)(plugin, open.get()), 0);
  bool open_logged = false;
  for (const HostLogLine& line : host.recorder().HostLines()) {
    open_logged = open_logged || line.text.find(WIDE("FUN CODE NOTIFY OPEN!")) != WideString::npos;
  }
  EXPECT_TRUE(open_logged);

  // The count: AddRef and Release give the new value; FinalRelease alone destroys nothing.
  EXPECT_EQ(SlotOf<NoArguments>(plugin, kAddRef)(plugin), 2);
  SlotOf<NoResult>(plugin, kFinalRelease)(plugin);
  EXPECT_EQ(SlotOf<NoArguments>(plugin, kRelease)(plugin), 1);

  // QueryById hands out the object with one more reference, for its own id only.
  void* same = nullptr;
  EXPECT_EQ(SlotOf<QueryWithId>(plugin, kQueryById)(plugin, kWhitelistPluginId, &same), 0);
  EXPECT_EQ(same, plugin);
  void* untouched = &same;
  EXPECT_EQ(SlotOf<QueryWithId>(plugin, kQueryById)(plugin, 0x100402, &untouched), 1);
  EXPECT_EQ(untouched, &same);
  EXPECT_EQ(SlotOf<NoArguments>(plugin, kRelease)(plugin), 1);
  EXPECT_EQ(SlotOf<NoArguments>(plugin, kRelease)(plugin), 0);  // the object is gone
}

// What a framework's `delete` of the object does: slot 15 with the flag that frees the memory.
// The object is gone, and with it the instance through which hit reports reached the host.
TEST(VtableOrder, TheDeletingDestructorDestroysTheObject) {
  TestHost host;
  void* const plugin = host.CreateFunPlugin(kWhitelistPluginId);
  ASSERT_NE(plugin, nullptr);
  EXPECT_EQ(SlotOf<OnePointer>(plugin, kSetHostObject)(plugin, &host.host_object()), 0);
  EXPECT_EQ(host.SendBlackAndWhiteLog()("p", "t", "c"), 1);

  EXPECT_EQ(SlotOf<DeleteWithFlags>(plugin, kDeletingDestructor)(plugin, kDeleteObjectMemory),
            plugin);
  EXPECT_EQ(host.SendBlackAndWhiteLog()("p", "t", "c"), 0);
}

}  // namespace
}  // namespace edr_test
