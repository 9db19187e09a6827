// The host's one change of behaviour in its Dear ImGui, in each copy: a child
// window starts with its parent window's item flags as the bottom of its own
// stack, so popping a flag pushed inside the child gives back the parent's
// flags. The plain release left the child's stack empty, and the pop fell
// back to the defaults: a disabled stretch came alive inside a child.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

namespace quiplark_test {
namespace {

class ImGuiVariantTest : public ::testing::Test {
protected:
    void SetUp() override {
        context_ = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(400, 300);
        unsigned char* pixels = nullptr;
        int width = 0, height = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
        ImGui::NewFrame();
    }
    void TearDown() override {
        ImGui::EndFrame();
        ImGui::DestroyContext(context_);
    }

    static ImGuiItemFlags itemFlags() { return ImGui::GetCurrentWindow()->DC.ItemFlags; }

private:
    ImGuiContext* context_ = nullptr;
};

TEST_F(ImGuiVariantTest, ChildKeepsItsParentsItemFlagsAfterAPop) {
    ImGui::Begin("parent");
    ImGui::PushItemFlag(ImGuiItemFlags_Disabled, true);
    ImGui::BeginChild("child");
    EXPECT_TRUE(itemFlags() & ImGuiItemFlags_Disabled) << "the child did not start with its parent's flags";
    ImGui::PushItemFlag(ImGuiItemFlags_NoTabStop, true);
    ImGui::PopItemFlag();
    EXPECT_EQ(itemFlags(), ImGuiItemFlags_Default_ | ImGuiItemFlags_Disabled)
        << "the pop inside the child did not give back the parent's flags";
    ImGui::EndChild();
    ImGui::PopItemFlag();
    EXPECT_EQ(itemFlags(), ImGuiItemFlags_Default_);
    ImGui::End();
}

}  // namespace
}  // namespace quiplark_test
