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
#include <sstream>
#include <string>
#endif

namespace relay {

#ifdef _WIN32

namespace {

// The table with each connection's owning process, or empty when it cannot be read.
std::vector<unsigned char> tcpTable() {
    std::vector<unsigned char> buffer(64 * 1024);
    DWORD size = static_cast<DWORD>(buffer.size());
    DWORD result = GetExtendedTcpTable(buffer.data(), &size, FALSE, AF_INET, TCP_TABLE_OWNER_PID_ALL, 0);
    for (int attempt = 0; result == ERROR_INSUFFICIENT_BUFFER && attempt < 3; ++attempt) {
        buffer.resize(size);
        result = GetExtendedTcpTable(buffer.data(), &size, FALSE, AF_INET, TCP_TABLE_OWNER_PID_ALL, 0);
    }
    if (result != NO_ERROR) buffer.clear();
    return buffer;
}

// The row from port `from` to port `to`, both on 127.0.0.1; null when there is none.
const MIB_TCPROW_OWNER_PID* rowOf(const MIB_TCPTABLE_OWNER_PID& table, int from, int to) {
    const DWORD loopback = htonl(INADDR_LOOPBACK);
    for (DWORD i = 0; i < table.dwNumEntries; ++i) {
        const MIB_TCPROW_OWNER_PID& row = table.table[i];
        // The ports are in network order in the low 16 bits.
        if (row.dwLocalAddr != loopback || row.dwRemoteAddr != loopback) continue;
        if (ntohs(static_cast<u_short>(row.dwLocalPort)) == from && ntohs(static_cast<u_short>(row.dwRemotePort)) == to)
            return &row;
    }
    return nullptr;
}

}  // namespace

bool callerHungUp(const CallerConnection& connection) {
    const std::vector<unsigned char> buffer = tcpTable();
    if (buffer.empty()) return false;
    const auto& table = *reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(buffer.data());
    const MIB_TCPROW_OWNER_PID* relaySide = rowOf(table, connection.relayPort, connection.callerPort);
    if (relaySide && relaySide->dwState == MIB_TCP_STATE_ESTAB) return false;
    const MIB_TCPROW_OWNER_PID* callerSide = rowOf(table, connection.callerPort, connection.relayPort);
    return !relaySide || !callerSide || callerSide->dwOwningPid == 0;
}

#else

namespace {

// What the table says of one side of the connection.
struct Side {
    bool found = false;
    bool established = false;
    bool orphan = false;  // no process holds it: its program closed it
};

// A line of /proc/net/tcp: "sl local_address rem_address st tx:rx tr:when
// retrnsmt uid timeout inode ...", the addresses as the kernel holds them
// (127.0.0.1 is 0100007F on every Linux machine this runs on, all
// little-endian), the ports and the state in hex (01: established).
void readSide(const std::string& line, const std::string& local, const std::string& remote, Side& side) {
    std::istringstream fields(line);
    std::string slot, from, to, state, queues, timer, retransmits, uid, timeout, inode;
    if (!(fields >> slot >> from >> to >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode)) return;
    if (from != local || to != remote) return;
    side = {true, state == "01", inode == "0"};
}

std::string address(int port) {
    char text[16];
    std::snprintf(text, sizeof text, "0100007F:%04X", static_cast<unsigned>(port));
    return text;
}

}  // namespace

bool callerHungUp(const CallerConnection& connection) {
    std::ifstream table("/proc/net/tcp");
    if (!table) return false;
    const std::string relayAddress = address(connection.relayPort);
    const std::string callerAddress = address(connection.callerPort);
    Side relaySide, callerSide;
    std::string line;
    while (std::getline(table, line)) {
        readSide(line, relayAddress, callerAddress, relaySide);
        readSide(line, callerAddress, relayAddress, callerSide);
    }
    if (table.bad() || !table.eof()) return false;
    if (relaySide.found && relaySide.established) return false;
    return !relaySide.found || !callerSide.found || callerSide.orphan;
}

#endif

}  // namespace relay
