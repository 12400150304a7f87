/*
 * Checks that describeError returns the message of an own or standard exception, with a Chinese
 * fallback when that message is empty.
 */
#include <gtest/gtest.h>

#include "model/TallywickError.h"

namespace tallywick {

TEST(TallywickError, DescribesOwnAndForeignErrors) {
    EXPECT_EQ(describeError(TallywickError("坏了")), "坏了");
    EXPECT_EQ(describeError(std::runtime_error("boom")), "boom");
    EXPECT_EQ(describeError(std::runtime_error("")), "未知错误");
}

}  // namespace tallywick
