// Stand-ins for peers in the tests: a listening socket on a free port of a loopback address.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

// A socket listening on `address` (127.0.0.1 unless given; any of 127.0.0.0/8 is this computer's) at a
// port the system chose, written to `port`.
inline int ListenOnLoopback(int& port, const char* address = "127.0.0.1") {
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in bound{};
    bound.sin_family = AF_INET;
    inet_pton(AF_INET, address, &bound.sin_addr);
    bind(listener, reinterpret_cast<sockaddr*>(&bound), sizeof bound);
    listen(listener, 4);
    socklen_t length = sizeof bound;
    getsockname(listener, reinterpret_cast<sockaddr*>(&bound), &length);
    port = ntohs(bound.sin_port);
    return listener;
}
