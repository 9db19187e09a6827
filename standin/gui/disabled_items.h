// Items that take no input and are drawn dimmed, between beginDisabled and
// endDisabled, as later releases' ImGui::BeginDisabled does. Dear ImGui 1.75
// has only the item flag, which stops input without changing the looks.
#pragma once

namespace standin::gui {

// `disabled` false leaves the items as they are (still disabled inside an
// outer disabled stretch). Every beginDisabled needs its endDisabled.
void beginDisabled(bool disabled);
void endDisabled();

}  // namespace standin::gui
