// The lab through a real MQTT broker: mosquitto on a free loopback port
// (started here), two ostrel-record on units 1 and 2 publishing to it, and
// a subscriber (mosquitto_sub) that sees both births, data whose values
// are the crate description's (Alvo channel 1: 1.25 V), each crate
// "online", and "offline" for the one killed with SIGKILL within its
// keep-alive (the broker's last will) while the other goes on. A high
// limit below the value of one crate's channel is in its birth, its
// crossing an event, and its cell marked on the page. The lab
// page (web/lab), served by the same broker's websocket listener and
// opened in headless Chromium (web/lab/test/page_state.mjs), shows both crates with their values, then
// the killed one offline.
//
// Skipped, saying why, where mosquitto or mosquitto_sub is missing; the
// page's part is left out, saying why, where chromium or the page's MQTT
// library is missing (scripts/install-deps.sh installs them all).
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/os/os.h"
#include "tests/app/app_process.h"
#include "tests/e2e/broker.h"

namespace ostrel {
namespace {

using app_test::Proc;
using app_test::ReadFile;
using app_test::TempDir;
using json = nlohmann::json;
namespace fs = std::filesystem;
using namespace broker_test;

const std::string kRecord = os::ExecutableDir() + "/ostrel-record";

// What the lab page shows (web/lab/test/page_state.mjs: headless Chromium
// driven by playwright-core) once the crates named are in their states, or
// after `wait` seconds: per serial its "state" and its "values" by channel.
json PageState(const TestBroker& broker, const std::vector<std::string>& want, const fs::path& dir,
               double wait) {
    std::vector<std::string> argv = {Which("node"), std::string(OSTREL_WEB_LAB_DIR) + "/test/page_state.mjs",
                                     "http://127.0.0.1:" + std::to_string(broker.ws_port) +
                                         "/index.html?prefix=" + broker.prefix,
                                     "--wait", std::to_string(wait)};
    argv.insert(argv.end(), want.begin(), want.end());
    Proc p = app_test::Start(argv[0], argv, dir, dir, false, true);
    if (p.pid <= 0) return {};
    app_test::Wait(p, wait + 30);
    app_test::EndGroup(p);
    json shown = json::parse(ReadFile(p.out), nullptr, false);
    if (!shown.is_object()) return {{"error", ReadFile(p.out) + ReadFile(p.err)}};
    return shown;
}

TEST(LabE2e, TwoRecordersPublishAndOneKilledIsSeenOffline) {
    if (const std::string missing = Missing(); !missing.empty()) GTEST_SKIP() << missing;
    // The page needs Chromium and its MQTT library (from npm).
    const std::string page_dir = OSTREL_WEB_LAB_DIR;
    std::string no_page;
    if (!OnPath("chromium"))
        no_page = "chromium is not installed";
    else if (!OnPath("node"))
        no_page = "node is not installed";
    else if (!fs::exists(page_dir + "/node_modules/playwright-core"))
        no_page = "playwright-core is not installed in " + page_dir + "/node_modules";
    else if (!fs::exists(page_dir + "/node_modules/mqtt/dist/mqtt.min.js"))
        no_page = "the page's MQTT library is not installed in " + page_dir + "/node_modules";
    if (!no_page.empty())
        std::cout << "The lab page is not checked: " << no_page
                  << " (scripts/install-deps.sh installs it)\n";
    TempDir broker_dir, page_run;
    TestBroker broker;
    UseBroker(broker, broker_dir.path, "lab-e2e", no_page.empty(), page_dir);
    ASSERT_GT(broker.port, 0) << ReadFile(broker.own.err);
    const std::string& prefix = broker.prefix;
    Proc sub = StartSubscriber(broker_dir.path, broker.port, prefix + "/#");
    EndWhenDone end_sub{sub};
    ASSERT_GT(sub.pid, 0);
    const fs::path seen = sub.out;

    TempDir cwd1, run1, cwd2, run2;
    // Unit 1's crate (FR17-4411, the simulated default of unit 1) has a high
    // limit on Alvo channel 1, below its 1.25 V, in its lab settings.
    const std::string limited = "FR17-4411";
    {
        std::ofstream lab(cwd1.path / ("Ostrel-" + limited + "-lab.ini"));
        lab << "limit m0c1 = - 1.2\n";
    }
    const std::string url = "mqtt://127.0.0.1:" + std::to_string(broker.port) + "/" + prefix;
    Proc a = app_test::Start(kRecord, {kRecord, "-u1", "-r", "none", "-d", "30", "--mqtt", url},
                             cwd1.path, run1.path, false, true);
    Proc b = app_test::Start(kRecord, {kRecord, "-u2", "-r", "none", "-d", "30", "--mqtt", url},
                             cwd2.path, run2.path, false, true);
    ASSERT_GT(a.pid, 0);
    ASSERT_GT(b.pid, 0);

    // Both crates' births and data.
    std::map<std::string, json> births;
    std::map<std::string, json> data;
    auto serial_of = [](const std::string& topic) {
        const std::size_t s = topic.find('/'), e = topic.rfind('/');
        return topic.substr(s + 1, e - s - 1);
    };
    const bool both = app_test::WaitFor(
        [&] {
            for (const Message& m : Messages(seen)) {
                const std::string leaf = m.topic.substr(m.topic.rfind('/') + 1);
                if (leaf == "birth") births[serial_of(m.topic)] = json::parse(m.payload, nullptr, false);
                if (leaf == "data") data[serial_of(m.topic)] = json::parse(m.payload, nullptr, false);
            }
            return births.size() == 2 && data.size() == 2;
        },
        30);
    ASSERT_TRUE(both) << ReadFile(seen) << ReadFile(a.err) << ReadFile(b.err);
    for (const auto& [serial, birth] : births) {
        SCOPED_TRACE(serial);
        ASSERT_TRUE(birth.is_object());
        EXPECT_EQ(birth["serial"], serial);
        bool found = false;
        for (const json& c : birth["channels"])
            if (c["name"] == "m0c1") {
                found = true;
                EXPECT_EQ(c["unit"], "V");
                EXPECT_EQ(c["kind"], "Alvo");
            }
        EXPECT_TRUE(found);
        const json& d = data[serial];
        ASSERT_TRUE(d.is_object());
        EXPECT_EQ(d["run"], "running");
        EXPECT_EQ(d["lost"], 0);
        // The crate description: Alvo channel 1 is 1.25 V with 1 mV of noise.
        EXPECT_NEAR(d["values"]["m0c1"].get<double>(), 1.25, 0.005);
    }
    // The limit is in the birth, and its crossing is an event.
    ASSERT_TRUE(births.contains(limited)) << ReadFile(seen);
    for (const auto& [serial, birth] : births)
        for (const json& c : birth["channels"])
            if (c["name"] == "m0c1") {
                if (serial == limited)
                    EXPECT_EQ(c["limits"], json::parse("[null, 1.2]")) << c.dump();
                else
                    EXPECT_FALSE(c.contains("limits")) << c.dump();
            }
    json limit_event;
    EXPECT_TRUE(app_test::WaitFor(
        [&] {
            for (const Message& m : Messages(seen))
                if (m.topic == prefix + "/" + limited + "/event") {
                    limit_event = json::parse(m.payload, nullptr, false);
                    if (limit_event.is_object() && limit_event["event"] == "limit") return true;
                }
            return false;
        },
        10))
        << ReadFile(seen);
    EXPECT_EQ(limit_event["channel"], "m0c1");
    EXPECT_EQ(limit_event["side"], "high");
    EXPECT_NEAR(limit_event["value"].get<double>(), 1.25, 0.005);

    // Both online (retained state).
    int online = 0;
    for (const Message& m : Messages(seen))
        if (m.topic.ends_with("/state") && m.payload == "online") ++online;
    EXPECT_GE(online, 2);

    // The lab page shows both crates online, Alvo channel 1 at 1.25 V.
    if (no_page.empty()) {
        std::vector<std::string> want;
        for (const auto& [serial, birth] : births) want.push_back(serial + "=online");
        const json page = PageState(broker, want, page_run.path, 20);
        EXPECT_EQ(page.size(), 2u) << page.dump();
        for (const auto& [serial, birth] : births) {
            SCOPED_TRACE(serial);
            ASSERT_TRUE(page.contains(serial)) << page.dump();
            EXPECT_EQ(page[serial]["state"], "online");
            const std::string text = page[serial]["values"].value("m0c1", "");
            char* stop = nullptr;
            const double v = std::strtod(text.c_str(), &stop);
            EXPECT_TRUE(stop != text.c_str() && *stop == '\0') << text;
            EXPECT_NEAR(v, 1.25, 0.005) << text;
            // The value above its limit is marked, and nothing else.
            EXPECT_EQ(page[serial]["marked"],
                      serial == limited ? json::parse(R"(["m0c1"])") : json::array())
                << page.dump();
        }
    }

    // The first is killed: the broker says it is offline within 1.5 times
    // its keep-alive of 5 s; the second goes on.
    std::string killed;
    for (const Message& m : Messages(seen))
        if (m.topic.ends_with("/birth") && killed.empty()) killed = serial_of(m.topic);
    // Which process is which: the unit's serial is in its own log.
    const bool a_is_killed = ReadFile(a.err).find(killed) != std::string::npos;
    Proc& dead = a_is_killed ? a : b;
    Proc& alive = a_is_killed ? b : a;
    const double t_kill = UnixNow();
    ::kill(dead.pid, SIGKILL);
    double t_offline = 0;
    const bool offline = app_test::WaitFor(
        [&] {
            for (const Message& m : Messages(seen))
                if (m.topic == prefix + "/" + killed + "/state" && m.payload == "offline" &&
                    m.time > t_kill) {
                    t_offline = m.time;
                    return true;
                }
            return false;
        },
        15);
    EXPECT_TRUE(offline) << ReadFile(seen);
    EXPECT_LT(t_offline - t_kill, 1.5 * 5 + 1.5);
    EXPECT_TRUE(app_test::WaitFor(
        [&] {
            for (const Message& m : Messages(seen))
                if (m.time > t_kill && m.topic.ends_with("/data") && serial_of(m.topic) != killed)
                    return true;
            return false;
        },
        10))
        << "the other crate published nothing after the kill";
    // The page shows the killed crate offline and the other online.
    if (no_page.empty()) {
        std::vector<std::string> want;
        for (const auto& [serial, birth] : births)
            want.push_back(serial + (serial == killed ? "=offline" : "=online"));
        const json page = PageState(broker, want, page_run.path, 20);
        for (const auto& [serial, birth] : births) {
            SCOPED_TRACE(serial);
            ASSERT_TRUE(page.contains(serial)) << page.dump();
            EXPECT_EQ(page[serial]["state"], serial == killed ? "offline" : "online") << page.dump();
        }
    }
    app_test::EndGroup(alive);
    app_test::EndGroup(dead);
    app_test::EndGroup(sub);
}

}  // namespace
}  // namespace ostrel
