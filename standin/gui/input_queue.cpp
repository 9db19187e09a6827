// Holding back a key's or button's second change to the next frame.
#include "standin/gui/input_queue.h"

#include <iterator>

namespace standin::gui {

bool InputQueue::isButton(const InputEvent& event) {
    return event.kind == InputEvent::Kind::kButtonDown || event.kind == InputEvent::Kind::kButtonUp;
}

void InputQueue::push(const InputEvent& event) {
    const bool button = isButton(event);
    // Drops buttons outside 0 to 4, which deliver would otherwise use to index past buttonsDown_.
    if (button && (event.key < 0 || event.key >= static_cast<int>(std::size(buttonsDown_)))) return;
    const bool changes = event.kind != InputEvent::Kind::kCharacter;
    // The flag keeps key 0 and button 0 from counting as the same input.
    const std::pair<bool, int> which{button, event.key};
    if (holding() || (changes && changedThisFrame_.count(which))) {
        held_.push_back(event);
        return;
    }
    if (changes) changedThisFrame_.insert(which);
    deliver(event);
}

void InputQueue::beginFrame() {
    changedThisFrame_.clear();
    buttonPointer_.reset();
    std::vector<InputEvent> due;
    // Emptied before the replay, since push appends to held_ and holds everything while it is
    // non-empty. After down, up, down of one key in a frame, the next frame delivers the up and
    // holds the second down again.
    due.swap(held_);
    for (const InputEvent& event : due) push(event);
}

void InputQueue::applyMouse(ImGuiIO& io) const {
    for (std::size_t button = 0; button < std::size(buttonsDown_); ++button) io.MouseDown[button] = buttonsDown_[button];
    if (buttonPointer_) io.MousePos = *buttonPointer_;
}

void InputQueue::deliver(const InputEvent& event) {
    if (isButton(event)) {
        buttonsDown_[event.key] = event.kind == InputEvent::Kind::kButtonDown;
        // A later button change in the same frame overwrites this position.
        buttonPointer_ = event.pointer;
    }
    deliver_(event);
}

}  // namespace standin::gui
