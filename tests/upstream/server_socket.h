// The listening socket of the test upstream's cpp-httplib server, set up for
// the many callers the relay's load tests send at once. Debian's cpp-httplib
// listens with a backlog of 5, which drops connections when hundreds of
// callers arrive together, and on Linux sets SO_REUSEPORT, which would let a
// second server bind the same port silently. Include after <httplib.h>.
#pragma once

#ifndef _WIN32
#include <sys/socket.h>
#endif

namespace relay {

// Routes the server's socket options through here and gives the socket it
// creates to `listening`, for widenBacklog() after the bind.
inline void takeServerSocket(httplib::Server& server, socket_t& listening) {
    server.set_socket_options([&listening](socket_t sock) {
        int yes = 1;
#ifdef _WIN32
        setsockopt(sock, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<char*>(&yes), sizeof(yes));
#else
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
#endif
        listening = sock;
    });
}

// Listening again on a bound socket only changes its backlog.
inline void widenBacklog(socket_t listening) { ::listen(listening, SOMAXCONN); }

}  // namespace relay
