// The life of the one plugin object, driven through the loaded module's
// getPlugin and deleteMe as the host calls them.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "plugin/Quiplark.h"
#include "tests/plugin/module_copy.h"

using BakkesMod::Plugin::BakkesModPlugin;
using BakkesMod::Plugin::PluginHandle;

namespace quiplark_test {
namespace {

// The module's object is a Quiplark whose BakkesModPlugin part lies at its
// start, so the host's handle leads to the plugin's fields.
Quiplark& fieldsOf(const PluginHandle& handle) { return *static_cast<Quiplark*>(handle.get()); }

void expectInitialFields(const PluginHandle& handle) {
    ASSERT_TRUE(handle);
    const Quiplark& plugin = fieldsOf(handle);
    EXPECT_EQ(plugin.lastReplyRaw, "");
    EXPECT_EQ(plugin.lastReplyClean, "");
    EXPECT_EQ(plugin.botName, "AI");
    EXPECT_EQ(plugin.humanName, "ME");
    EXPECT_FALSE(handle->cvarManager);
    EXPECT_FALSE(handle->gameWrapper);
}

class PluginLifecycleTest : public ::testing::Test {
protected:
    ModuleCopy copy_;
    std::unique_ptr<standin::LoadedModule> module_ = copy_.open();
};

TEST_F(PluginLifecycleTest, DeleteMeBeforeGetPluginAndTwiceDoesNothing) {
    module_->deleteMe();
    module_->deleteMe();
    PluginHandle* singleton = module_->getPlugin();
    ASSERT_NE(singleton, nullptr);
    expectInitialFields(*singleton);

    PluginHandle hostCopy = *singleton;
    std::weak_ptr<BakkesModPlugin> watch = hostCopy;
    module_->deleteMe();
    EXPECT_FALSE(*singleton);
    module_->deleteMe();  // must not drop the host's reference too
    EXPECT_FALSE(watch.expired());
    EXPECT_EQ(hostCopy.use_count(), 1);
    hostCopy.reset();
    EXPECT_TRUE(watch.expired());
}

TEST_F(PluginLifecycleTest, TwoGetPluginCallsGiveTheSameObject) {
    PluginHandle* first = module_->getPlugin();
    fieldsOf(*first).lastReplyRaw = "kept raw";
    fieldsOf(*first).botName = "Zephyr";
    BakkesModPlugin* object = first->get();

    PluginHandle* second = module_->getPlugin();
    EXPECT_EQ(second, first);
    EXPECT_EQ(second->get(), object);
    EXPECT_EQ(second->use_count(), 1);
    EXPECT_EQ(fieldsOf(*second).lastReplyRaw, "kept raw");
    EXPECT_EQ(fieldsOf(*second).botName, "Zephyr");
    module_->deleteMe();
}

TEST_F(PluginLifecycleTest, GetPluginAfterDeleteMeMakesAFreshObject) {
    PluginHandle* singleton = module_->getPlugin();
    std::weak_ptr<BakkesModPlugin> old = *singleton;
    Quiplark& changed = fieldsOf(*singleton);
    changed.lastReplyRaw = "raw";
    changed.lastReplyClean = "clean";
    changed.botName = "Zephyr";
    changed.humanName = "Ada";
    module_->deleteMe();
    EXPECT_TRUE(old.expired()) << "the last reference went, so the object is destroyed at once";

    PluginHandle* again = module_->getPlugin();
    EXPECT_EQ(again, singleton);
    expectInitialFields(*again);
    module_->deleteMe();
}

TEST_F(PluginLifecycleTest, ObjectSurvivesWhileTheHostHoldsACopy) {
    PluginHandle hostCopy = *module_->getPlugin();
    std::weak_ptr<BakkesModPlugin> watch = hostCopy;
    fieldsOf(hostCopy).humanName = "Ada";
    module_->deleteMe();
    ASSERT_FALSE(watch.expired());
    EXPECT_EQ(fieldsOf(hostCopy).humanName, "Ada");

    // A getPlugin meanwhile makes a second object; the host's stays its own.
    PluginHandle* fresh = module_->getPlugin();
    EXPECT_NE(fresh->get(), hostCopy.get());
    EXPECT_EQ(fieldsOf(*fresh).humanName, "ME");
    module_->deleteMe();

    hostCopy.reset();
    EXPECT_TRUE(watch.expired());
}

// The module-held reference goes with the module. The object's console
// handle is the test's own, so its release shows the object's destruction
// without touching anything the unloaded module owned.
TEST_F(PluginLifecycleTest, UnloadingWithoutDeleteMeReleasesTheObject) {
    auto probe = std::make_shared<CVarManagerWrapper>();
    (*module_->getPlugin())->cvarManager = probe;
    ASSERT_EQ(probe.use_count(), 2);
    module_.reset();
    EXPECT_EQ(probe.use_count(), 1);
}

}  // namespace
}  // namespace quiplark_test
