// The relay's lines taken out of the conversation: the plugin keeps a
// trouble's reply as the assistant's turn and sends it back with its next
// request; before that goes upstream the relay's lines leave its messages,
// so the model never reads them. A line is known by its start,
// "quiplark-relay: ", and by reading whole, so one an earlier run gave with
// other options goes too; a player who typed one keeps it (a user's turn).
#pragma once

#include <string>

#include "relay/json.h"

namespace relay {

// A content that is one of the relay's lines.
bool isTroubleLine(const std::string& content);

// Takes out of the checked `body`'s messages each assistant message whose
// content is one of the relay's lines; true when one was taken.
bool dropTroubleLines(Json& body);

}  // namespace relay
