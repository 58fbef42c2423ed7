// A mosquitto broker for the lab's end-to-end tests: started on free
// loopback ports in a folder of the test's (a TCP listener, and a
// websocket listener serving a folder when one is given), a subscriber
// (mosquitto_sub) writing "<unix time> <topic> <payload>" lines, and the
// lines read back. Both end with the test (app_test::EndGroup).
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/app/app_process.h"

namespace ostrel::broker_test {

namespace fs = std::filesystem;

inline bool OnPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path ? path : "/usr/bin:/bin");
    for (std::string d; std::getline(dirs, d, ':');)
        if (!d.empty() && ::access((d + "/" + program).c_str(), X_OK) == 0) return true;
    for (const char* d : {"/usr/sbin", "/sbin"})
        if (::access((std::string(d) + "/" + program).c_str(), X_OK) == 0) return true;
    return false;
}

inline std::string Which(const std::string& program) {
    for (const char* d : {"/usr/sbin", "/usr/bin", "/sbin", "/bin", "/usr/local/bin"}) {
        const std::string p = std::string(d) + "/" + program;
        if (::access(p.c_str(), X_OK) == 0) return p;
    }
    return program;
}

// A loopback port no one listens on now.
inline int FreePort() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    socklen_t len = sizeof a;
    int port = -1;
    if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    ::close(s);
    return port;
}

inline bool Accepts(int port) {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    const bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(s);
    return ok;
}

inline double UnixNow() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The subscriber's lines: "<unix time> <topic> <payload>".
struct Message {
    double time;
    std::string topic, payload;
};
inline std::vector<Message> Messages(const fs::path& file) {
    std::vector<Message> out;
    std::istringstream in(app_test::ReadFile(file));
    for (std::string line; std::getline(in, line);) {
        std::istringstream f(line);
        Message m;
        if (!(f >> m.time >> m.topic)) continue;
        std::getline(f, m.payload);
        if (!m.payload.empty() && m.payload[0] == ' ') m.payload.erase(0, 1);
        out.push_back(m);
    }
    return out;
}

// "" when mosquitto and mosquitto_sub are there, else what is missing.
inline std::string Missing() {
    for (const char* p : {"mosquitto", "mosquitto_sub"})
        if (!OnPath(p)) return std::string(p) + " is not installed (scripts/install-deps.sh installs it)";
    return {};
}

// A broker on `port` (and a websocket listener on `ws_port` serving
// `http_dir`, when given), written and started in `dir`; the pid is in
// the returned Proc (pid <= 0: it did not start).
inline app_test::Proc StartBroker(const fs::path& dir, int port, int ws_port = 0,
                                  const std::string& http_dir = {}) {
    {
        std::ofstream conf(dir / "broker.conf");
        conf << "listener " << port << " 127.0.0.1\nallow_anonymous true\npersistence false\n";
        if (ws_port > 0)
            conf << "listener " << ws_port << " 127.0.0.1\nprotocol websockets\nhttp_dir " << http_dir << "\n";
    }
    const std::string mosquitto = Which("mosquitto");
    return app_test::Start(mosquitto, {mosquitto, "-c", (dir / "broker.conf").string()}, dir, dir, false,
                           true);
}

// mosquitto_sub on `topics` of the broker on `port`; its lines in .out.
inline app_test::Proc StartSubscriber(const fs::path& dir, int port, const std::string& topics) {
    const std::string sub = Which("mosquitto_sub");
    return app_test::Start(sub, {sub, "-h", "127.0.0.1", "-p", std::to_string(port), "-t", topics, "-F", "%U %t %p"},
                           dir, dir, false, true);
}

}  // namespace ostrel::broker_test
