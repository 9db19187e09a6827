// Compiled into every copy of Dear ImGui with the copy's own headers and
// settings: this file compiles only while the copy has the game host's
// layout (the checks made from the host's facts by layout_checks.py), since
// the host hands the plugin's copy its own context.
#include <cstddef>

#include "imgui.h"
#include "imgui_internal.h"

#include "imgui_layout_checks.h"

// The extra colour's place, three colours' values and four sizes and offsets:
// fewer means a row of the facts' table was not read.
static_assert(kImGuiLayoutChecks >= 8, "fewer layout checks than the host's facts hold");
