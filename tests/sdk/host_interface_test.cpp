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

// The host's facts name 108 functions, 18 of them its own ways of making a
// handle (constructors the plugin never calls), and 14 handle sizes, counting
// each instance of ArrayWrapper<T> and the sizes given along a chain. A
// generator that stops reading some rows (a changed layout of the facts, a
// pattern that no longer matches) leaves the header short of checks, which
// still compiles: these numbers catch it.
TEST(HostInterfaceTest, EveryExportedFunctionAndEveryHandleSizeIsChecked) {
    EXPECT_EQ(kHostTableRows, 108);
    EXPECT_EQ(kOperationChecks, 90);
    EXPECT_EQ(kSizeChecks, 14);
}

}  // namespace
}  // namespace quiplark_test
