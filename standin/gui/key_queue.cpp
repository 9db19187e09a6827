// Holding back a key's second change to the next frame.
#include "standin/gui/key_queue.h"

namespace standin::gui {

void KeyQueue::push(const KeyEvent& event) {
    const bool isKey = event.kind != KeyEvent::Kind::kCharacter;
    if (holding() || (isKey && changedThisFrame_.count(event.key))) {
        held_.push_back(event);
        return;
    }
    if (isKey) changedThisFrame_.insert(event.key);
    deliver_(event);
}

void KeyQueue::beginFrame() {
    changedThisFrame_.clear();
    std::vector<KeyEvent> due;
    due.swap(held_);
    for (const KeyEvent& event : due) push(event);
}

}  // namespace standin::gui
