// The hang-up probe (see hang_up.h).
#include "relay/face/hang_up.h"

#ifndef _WIN32
#include <poll.h>
#include <sys/socket.h>
#endif

namespace relay {

void probeForHangUp(boost::asio::ip::tcp::socket& socket) {
    const char probe = 0;
    boost::system::error_code ignored;
    // A failure to send says the same as a reset; the next look sees it.
    socket.send(boost::asio::buffer(&probe, 1), boost::asio::socket_base::message_out_of_band, ignored);
}

bool socketWasReset(boost::asio::ip::tcp::socket& socket) {
#ifdef _WIN32
    WSAPOLLFD entry{socket.native_handle(), POLLRDNORM, 0};
    const bool polled = WSAPoll(&entry, 1, 0) > 0;
#else
    pollfd entry{socket.native_handle(), POLLIN, 0};
    const bool polled = ::poll(&entry, 1, 0) > 0;
#endif
    // Not POLLHUP: Windows sets it for a caller's end of stream alone.
    if (polled && (entry.revents & POLLERR) != 0) return true;
    int error = 0;
#ifdef _WIN32
    int size = sizeof error;
    ::getsockopt(socket.native_handle(), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size);
#else
    socklen_t size = sizeof error;
    ::getsockopt(socket.native_handle(), SOL_SOCKET, SO_ERROR, &error, &size);
#endif
    return error != 0;
}

}  // namespace relay
