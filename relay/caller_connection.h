// Whether a caller is still there while its request waits upstream.
// cpp-httplib hands a handler no socket, so the relay asks the system's
// table of TCP connections: a caller who hung up leaves the relay's side of
// the connection closing (CLOSE_WAIT), or gone from the table when it reset
// the connection. /proc/net/tcp on Linux, GetTcpTable on Windows (which
// wine answers from the same file).
#pragma once

namespace relay {

// One caller's connection; both ends are on 127.0.0.1.
struct CallerConnection {
    int relayPort = 0;
    int callerPort = 0;
};

// True only when the table was read and no longer holds the connection as
// established: a table that cannot be read never ends a request.
bool callerHungUp(const CallerConnection& connection);

}  // namespace relay
