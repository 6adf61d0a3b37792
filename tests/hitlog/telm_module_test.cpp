// The module loader by itself, against a copy of the base library in a folder of its own.
#include "plugin/hitlog/telm_module.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/platform_testing.h"
#include "tests/support/module_probe.h"
#include "tests/support/test_host.h"

namespace edr_test {
namespace {

class TelmModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    base_path_ = dir_.Join("telmBase.dll");
    CopyFile(EDR_BASE_LIBRARY_PATH, base_path_);
    SetExecutablePathForTesting(FromUtf8(dir_.Join("agent.exe")).c_str());
  }
  void TearDown() override { SetExecutablePathForTesting(nullptr); }
  bool BaseLoaded() const { return IsLibraryLoaded(base_path_); }

  TempDir dir_;
  std::string base_path_;
};

TEST_F(TelmModuleTest, CreatesParametersFromTheExecutablesFolderAndKeepsTheFactory) {
  {
    CTelmModule loader;
    auto* first = static_cast<IFunParam*>(loader.CreateObject(1));
    ASSERT_NE(first, nullptr);
    EXPECT_NE(first->GetFirstParamElement(0), nullptr);
    first->Release();
    EXPECT_TRUE(BaseLoaded());
    // The second object comes from the factory map: the file is not needed again. It is moved
    // away (Windows does not delete the file of a loaded library).
    std::filesystem::rename(base_path_, base_path_ + ".moved");
    auto* second = static_cast<IFunParam*>(loader.CreateObject(1));
    ASSERT_NE(second, nullptr);
    second->Release();
    EXPECT_EQ(loader.CreateObject(0x12345), nullptr);
  }
  EXPECT_EQ(BaseLoaded(), kLibrariesStayLoaded);
}

TEST_F(TelmModuleTest, RootedPathsLoadUnchangedAndMissingExportsFail) {
  CTelmModule loader;
  EXPECT_NE(loader.Load_Module(FromUtf8(base_path_).c_str()), nullptr);
  EXPECT_NE(loader.GetCreateFunPlugin(FromUtf8(base_path_).c_str()), nullptr);
  EXPECT_EQ(loader.Load_Module(nullptr), nullptr);
  EXPECT_EQ(loader.Load_Module(FromUtf8(dir_.Join("missing.dll")).c_str()), nullptr);
}

TEST_F(TelmModuleTest, ALoaderThatLoadedNothingUnloadsNothing) {
  void* held = HoldLibrary(base_path_);
  ASSERT_NE(held, nullptr);
  { CTelmModule loader; }
  EXPECT_TRUE(BaseLoaded());
  ReleaseLibrary(held);
  EXPECT_EQ(BaseLoaded(), kLibrariesStayLoaded);
}

}  // namespace
}  // namespace edr_test
