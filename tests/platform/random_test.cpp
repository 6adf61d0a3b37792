// The system's randomness (RtlGenRandom) through the services table, as the plug-in draws it,
// and the seam that makes it fail. (The suite
// has a name of its own: on Windows RtlGenRandom is a macro.)
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/platform_services.h"
#include "platform/platform_testing.h"

namespace {

bool AllZero(const std::vector<unsigned char>& bytes, size_t from) {
  return std::all_of(bytes.begin() + static_cast<long>(from), bytes.end(),
                     [](unsigned char byte) { return byte == 0; });
}

TEST(SystemRandomness, FillsTheWholeBufferAnewAtEveryCall) {
  std::vector<unsigned char> first(1 << 20, 0), second(1 << 20, 0);
  ASSERT_TRUE(edr_platform::SystemRandom(first.data(), static_cast<ULONG>(first.size())));
  ASSERT_TRUE(edr_platform::SystemRandom(second.data(), static_cast<ULONG>(second.size())));
  EXPECT_FALSE(AllZero(first, first.size() - 32));  // the end too, not only the start
  EXPECT_NE(first, second);
  EXPECT_TRUE(edr_platform::SystemRandom(first.data(), 0));
}

TEST(SystemRandomness, FailsAsOftenAsTheTestSays) {
  unsigned char bytes[16];
  FailRandomForTesting(2);
  EXPECT_FALSE(edr_platform::SystemRandom(bytes, sizeof bytes));
  EXPECT_FALSE(edr_platform::SystemRandom(bytes, sizeof bytes));
  EXPECT_TRUE(edr_platform::SystemRandom(bytes, sizeof bytes));
}

}  // namespace
