// The mosquitto broker of the lab's end-to-end tests: the one .ci/run
// starts for the suite (OSTREL_TEST_MQTT_PORT, and OSTREL_TEST_MQTT_WS_PORT
// for its websocket listener, which serves the lab page's folder), else one
// started here on free loopback ports in a folder of the test's. Each test
// takes a topic prefix of its own, so that tests sharing a broker never see
// each other's (retained) messages. A subscriber (mosquitto_sub) writes
// "<unix time> <topic> <payload>" lines, read back by Messages. What a
// test starts ends with it (app_test::EndGroup).
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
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

// The broker a test uses, and its topic prefix.
struct TestBroker {
    int port = -1, ws_port = -1;  // ws_port -1: no websocket listener
    std::string prefix;
    app_test::Proc own;  // the broker started here (pid <= 0: the suite's)
    ~TestBroker() { app_test::EndGroup(own); }
};

// The suite's broker when .ci/run started one (with its websocket listener
// when `websockets`), else one started in `dir` (serving `http_dir` on its
// websocket listener when `websockets`); the prefix is `name` and this
// process's number. port <= 0 when no broker answers.
inline void UseBroker(TestBroker& b, const fs::path& dir, const std::string& name, bool websockets,
                      const std::string& http_dir = {}) {
    static std::atomic<int> serial{0};
    b.prefix = name + "-" + std::to_string(::getpid()) + "-" + std::to_string(++serial);
    const char* port = std::getenv("OSTREL_TEST_MQTT_PORT");
    const char* ws_port = std::getenv("OSTREL_TEST_MQTT_WS_PORT");
    if (port && *port && (!websockets || (ws_port && *ws_port))) {
        b.port = std::atoi(port);
        b.ws_port = websockets ? std::atoi(ws_port) : -1;
    } else {
        b.port = FreePort();
        b.ws_port = websockets ? FreePort() : -1;
        b.own = StartBroker(dir, b.port, b.ws_port, http_dir);
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!Accepts(b.port) && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (!Accepts(b.port)) b.port = -1;
}

// Ends a started program (its process group) when the test leaves.
struct EndWhenDone {
    app_test::Proc& p;
    ~EndWhenDone() { app_test::EndGroup(p); }
};

// mosquitto_sub on `topics` of the broker on `port`; its lines in .out.
inline app_test::Proc StartSubscriber(const fs::path& dir, int port, const std::string& topics) {
    const std::string sub = Which("mosquitto_sub");
    return app_test::Start(sub, {sub, "-h", "127.0.0.1", "-p", std::to_string(port), "-t", topics, "-F", "%U %t %p"},
                           dir, dir, false, true);
}

}  // namespace ostrel::broker_test
