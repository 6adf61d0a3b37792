// The base library stand-in, loaded the way the plug-in's module loader loads it.
#include "interfaces/telm_base.h"

#include <gtest/gtest.h>

#include <vector>

#include "agent/param/fun_param.h"
#include "text/text_convert.h"

namespace {

// Loads the module at EDR_TELM_BASE_PATH for each test and looks up two exports: one hands out
// objects by id, the other returns the main bus call that the receiver was last given. A parameter
// id gives a new object on each call, the receiver id the same one. Objects and functions from the
// module are usable only while it is loaded, so the fixture keeps the handle until TearDown. The
// two bus functions are not called, only compared by address.
int FirstBusCall(int, ...) { return 1; }
// Its result differs from FirstBusCall's, so a linker that folds identical functions can't give
// both one address.
int SecondBusCall(int, ...) { return 2; }

class TelmBaseTest : public ::testing::Test {
 protected:
  // A failed assertion here skips the test body, but gtest still runs TearDown, which is why that
  // checks the handle before freeing it.
  void SetUp() override {
    WideString path;
    ASSERT_GT(Utf8ToWide(EDR_TELM_BASE_PATH, &path), 0);
    module_ = LoadLibraryW(path.c_str());
    ASSERT_NE(module_, nullptr) << EDR_TELM_BASE_PATH << " error " << GetLastError();
    create_ =
        edr_platform::ProcAs<CreateAgentObjectFn>(GetProcAddress(module_, kCreateFunPluginExport));
    received_call_ = edr_platform::ProcAs<GetReceivedMainBusCallFn>(
        GetProcAddress(module_, kGetReceivedMainBusCallExport));
    ASSERT_NE(create_, nullptr);
    ASSERT_NE(received_call_, nullptr);
  }
  void TearDown() override {
    if (module_ != nullptr) {
      EXPECT_TRUE(FreeLibrary(module_));
    }
  }

  IFunPlugin* Receiver() { return static_cast<IFunPlugin*>(create_(kMainBusReceiverId)); }

  HMODULE module_ = nullptr;
  CreateAgentObjectFn create_ = nullptr;
  GetReceivedMainBusCallFn received_call_ = nullptr;
};

// Filled the way the plug-in fills a hit report.
TEST_F(TelmBaseTest, NewParameterHasAFirstElementToNameAndFill) {
  // The pointer is taken as IFunParam first and then cast down, so that the compiler applies any
  // offset between the interface and the class. The holder dies with the test body, before
  // TearDown unloads the module.
  FunParamPtr param(static_cast<FunParam*>(static_cast<IFunParam*>(create_(kFunParamObjectId))));
  ASSERT_NE(param, nullptr);
  uint32_t code = 0;
  EXPECT_FALSE(param->GetFunCode(&code));
  EXPECT_TRUE(param->Params().empty());

  // An object from this factory has an element at once, although one from FunParam::Create() gives
  // null for the same call.
  IParamElement* element = param->GetFirstParamElement(0);
  ASSERT_NE(element, nullptr);
  EXPECT_EQ(element->FirstChild(), nullptr);
  EXPECT_EQ(element->NextSibling(), nullptr);
  param->SetFunCode(0x2105);
  element->SetName(WIDE("param"));
  param->SetFunIndex(12);
  param->SetParam(WIDE("plcId"), WIDE("PLC-7"), 1);
  // Arguments 0 and 1 reach the same element: the name set through 0 and the attributes set
  // through 1 are both found on FirstElement() below.
  param->GetFirstParamElement(1)->SetAttribute(WIDE("alarmTitle"), WIDE("标题"));
  param->GetFirstParamElement(1)->SetAttribute(WIDE("alarmContent"), WIDE("内容"));

  EXPECT_TRUE(param->GetFunCode(&code));
  EXPECT_EQ(code, 0x2105u);
  EXPECT_EQ(param->FunIndex(), 12);
  EXPECT_EQ(param->Param(WIDE("plcId")), WIDE("PLC-7"));
  const ParamElement* first = param->FirstElement();
  EXPECT_EQ(first->Name(), WIDE("param"));
  const std::vector<ParamElement::AttributePair> expected = {{WIDE("alarmTitle"), WIDE("标题")},
                                                             {WIDE("alarmContent"), WIDE("内容")}};
  EXPECT_EQ(first->Attributes(), expected);

  FunParamPtr other(static_cast<FunParam*>(static_cast<IFunParam*>(create_(kFunParamObjectId))));
  ASSERT_NE(other, nullptr);
  EXPECT_NE(other.get(), param.get());
  EXPECT_EQ(other->FirstElement()->Name(), WIDE(""));
}

TEST_F(TelmBaseTest, ReceiverIsOneObjectThatKeepsTheMainBusCall) {
  IFunPlugin* receiver = Receiver();
  ASSERT_NE(receiver, nullptr);
  EXPECT_EQ(Receiver(), receiver);

  receiver->SetMainBusCall(&FirstBusCall);
  EXPECT_EQ(received_call_(), &FirstBusCall);
  receiver->SetMainBusCall(nullptr);
  EXPECT_EQ(received_call_(), &FirstBusCall) << "null changes nothing";
  receiver->SetMainBusCall(&SecondBusCall);
  EXPECT_EQ(received_call_(), &SecondBusCall);
}

TEST_F(TelmBaseTest, ReceiverAnswersEveryOperation) {
  IFunPlugin* receiver = Receiver();
  ASSERT_NE(receiver, nullptr);
  receiver->SetTag(41);
  EXPECT_EQ(receiver->GetTag(), 41);

  // The expected counts are relative to what AddRef returns, so the test does not depend on the
  // starting count. If it returns 2, the next calls give 1, 0 and 1, which is the starting count
  // again.
  const int32_t count = receiver->AddRef();
  EXPECT_EQ(receiver->Release(), count - 1);
  EXPECT_EQ(receiver->Release(), count - 2);  // the static object outlives its count
  EXPECT_EQ(receiver->AddRef(), count - 1);
  EXPECT_EQ(receiver->GetTag(), 41);

  // Starting from 9 makes the written 0 visible. The out pointer may be null, and the answer is 4
  // either way.
  int32_t out = 9;
  EXPECT_EQ(receiver->SpareOpE(0, &out), 4);
  EXPECT_EQ(out, 0);
  EXPECT_EQ(receiver->SpareOpE(0, nullptr), 4);
  EXPECT_EQ(receiver->SetHostObject(nullptr), 1);
  EXPECT_EQ(receiver->SetHostObject(receiver), 0);
  EXPECT_EQ(receiver->HandleFunCode(nullptr), 0);
  FunParamPtr param(FunParam::Create());
  EXPECT_EQ(receiver->HandleFunCode(param.get()), 0);
  EXPECT_EQ(receiver->SpareOpA(), 0);
  EXPECT_EQ(receiver->SpareOpB(1, 2, 3, 4), 0);
  receiver->SpareOpC(1, 2, 3, 4);
  receiver->SpareOpD(1, 2);
  EXPECT_EQ(receiver->SpareOpF(1, 2, 3, 4, 5), 0);
  EXPECT_EQ(receiver->GetStatusWord(), 0);
  receiver->FinalRelease();
  EXPECT_EQ(Receiver(), receiver);
}

TEST_F(TelmBaseTest, OtherIdsGiveNothing) {
  for (const uint32_t id : {0u, 2u, kWhitelistPluginId, 0xff000000u, 0xff000002u, 0xffffffffu}) {
    EXPECT_EQ(create_(id), nullptr) << std::hex << id;
  }
}

}  // namespace
