// The whole-program tests run in a process list of their own (see enterPrivateProcessList), so
// this program has its own main in place of GoogleTest's.
#include <gtest/gtest.h>

#include "e2e/StandInMachine.h"

int main(int argc, char** argv) {
    tallywick::test::enterPrivateProcessList(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
