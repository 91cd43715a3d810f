// Makes a program listen on one IPv4 address instead of every address: loaded into FlightGear with
// LD_PRELOAD by scripts/flightgear-headless, since FlightGear's property and web servers listen on
// every address of the computer whatever address their options name. VEMI_BIND_ADDRESS names the
// address; a bind to 0.0.0.0 becomes a bind to it, every other bind is left as it is.
//   c++ -shared -fPIC -O2 -o bind_address.so bind_address.cpp -ldl
#include <arpa/inet.h>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/socket.h>

extern "C" int bind(int socket, const sockaddr* address, socklen_t length) {
    using Bind = int (*)(int, const sockaddr*, socklen_t);
    static const Bind original = reinterpret_cast<Bind>(dlsym(RTLD_NEXT, "bind"));
    const char* wanted = std::getenv("VEMI_BIND_ADDRESS");
    if (wanted != nullptr && address != nullptr && address->sa_family == AF_INET &&
        length >= sizeof(sockaddr_in)) {
        sockaddr_in moved;
        std::memcpy(&moved, address, sizeof moved);
        if (moved.sin_addr.s_addr == htonl(INADDR_ANY) && inet_pton(AF_INET, wanted, &moved.sin_addr) == 1)
            return original(socket, reinterpret_cast<const sockaddr*>(&moved), sizeof moved);
    }
    return original(socket, address, length);
}
