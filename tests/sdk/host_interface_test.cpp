// Our SDK declarations agree with the game host's interface: the generated
// header holds one compile-time check per exported function (its exact
// member-pointer type, or a non-trivial copy or destructor) and one per
// handle size. This file compiles only while every check holds.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "sdk/cvar.h"
#include "sdk/game.h"
#include "sdk/http.h"

#include "host_interface_checks.h"

namespace quiplark_test {
namespace {

// Every row of the host's table became a check, except the host's own ways
// of making a handle (constructors the plugin never calls), and the layout
// table gave every handle's size.
TEST(HostInterfaceTest, EveryExportedFunctionAndEveryHandleSizeIsChecked) {
    EXPECT_EQ(kOperationChecks + kHostOnlyConstructors, kHostTableRows);
    EXPECT_GE(kOperationChecks, 42);
    EXPECT_GE(kSizeChecks, 11);
}

}  // namespace
}  // namespace quiplark_test
