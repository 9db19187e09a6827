// Whether a caller is still there, before its request goes upstream and
// while it waits there. cpp-httplib hands a handler no socket, so the relay
// asks the system's table of TCP connections (/proc/net/tcp on Linux,
// GetExtendedTcpTable on Windows, which wine answers from the same file).
// While the relay's side is established the caller is there. Once the caller
// has sent its end of the stream the relay's side is closing (CLOSE_WAIT)
// both when the caller hung up and when it only shut down its writing (a
// half-close, as `nc -N` does) and still waits for the answer. The caller's
// own side, on this machine too, tells them apart: a socket its program
// closed is an orphan, owned by no file (inode 0 on Linux, owning process 0
// on Windows), and one it reset is gone from the table.
#pragma once

namespace relay {

// One caller's connection; both ends are on 127.0.0.1.
struct CallerConnection {
    int relayPort = 0;
    int callerPort = 0;
};

// True only when the table was read and shows the caller's side closed by its
// program or gone: a table that cannot be read never ends a request.
bool callerHungUp(const CallerConnection& connection);

}  // namespace relay
