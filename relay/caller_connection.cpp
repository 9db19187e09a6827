// The system's table of TCP connections (see caller_connection.h).
#include "relay/caller_connection.h"

#ifdef _WIN32
#include <winsock2.h>
#include <windows.h>
#include <iphlpapi.h>

#include <vector>
#else
#include <cstdio>
#include <fstream>
#include <string>
#endif

namespace relay {

#ifdef _WIN32

bool callerHungUp(const CallerConnection& connection) {
    const DWORD loopback = htonl(INADDR_LOOPBACK);
    std::vector<unsigned char> buffer(16 * 1024);
    ULONG size = static_cast<ULONG>(buffer.size());
    DWORD result = GetTcpTable(reinterpret_cast<PMIB_TCPTABLE>(buffer.data()), &size, FALSE);
    for (int attempt = 0; result == ERROR_INSUFFICIENT_BUFFER && attempt < 3; ++attempt) {
        buffer.resize(size);
        result = GetTcpTable(reinterpret_cast<PMIB_TCPTABLE>(buffer.data()), &size, FALSE);
    }
    if (result != NO_ERROR) return false;
    const auto* table = reinterpret_cast<const MIB_TCPTABLE*>(buffer.data());
    for (DWORD i = 0; i < table->dwNumEntries; ++i) {
        const MIB_TCPROW& row = table->table[i];
        // The ports are in network order in the low 16 bits.
        if (row.dwLocalAddr != loopback || row.dwRemoteAddr != loopback) continue;
        if (ntohs(static_cast<u_short>(row.dwLocalPort)) != connection.relayPort) continue;
        if (ntohs(static_cast<u_short>(row.dwRemotePort)) != connection.callerPort) continue;
        return row.dwState != MIB_TCP_STATE_ESTAB;
    }
    return true;
}

#else

// A line of /proc/net/tcp: "  sl  local_address rem_address   st ...", the
// addresses as the kernel holds them (127.0.0.1 is 0100007F on every Linux
// machine this runs on, all little-endian), the ports in hex, the state in
// hex (01: established).
bool callerHungUp(const CallerConnection& connection) {
    std::ifstream table("/proc/net/tcp");
    if (!table) return false;
    char wanted[64];
    std::snprintf(wanted, sizeof wanted, " 0100007F:%04X 0100007F:%04X ", static_cast<unsigned>(connection.relayPort),
                  static_cast<unsigned>(connection.callerPort));
    std::string line;
    while (std::getline(table, line)) {
        const auto at = line.find(wanted);
        if (at == std::string::npos) continue;
        return line.compare(at + std::char_traits<char>::length(wanted), 2, "01") != 0;
    }
    return !table.bad() && table.eof();
}

#endif

}  // namespace relay
