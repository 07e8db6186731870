#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // The runner's variables reach the discovered tests as the first one alone (TZ).
    setenv("LC_ALL", "C.UTF-8", 1);
    return RUN_ALL_TESTS();
}
