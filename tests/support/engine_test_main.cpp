// The entry of the test programs of the computation: the service table through which lower
// folders call higher ones is installed as every program installs it, then the tests run.
#include "profile/passes/engine_services.hpp"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    install_engine_services();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
