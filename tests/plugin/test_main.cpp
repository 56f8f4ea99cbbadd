#include <gtest/gtest.h>

// Defined in the executable itself: the framework double exports a main as
// well, and one in a shared library could be picked in its place.
int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
