// The lab's broker address and topics, and its payloads against the
// channel table and a display frame: the broker's URL in its forms and
// what it refuses, a serial made a safe topic level, a birth with each
// channel's name, kind, unit and view, and data with every value.
#include "lab/lab_payloads.h"
#include "lab/lab_publisher.h"
#include "lab/lab_settings.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace ostrel {
namespace {

// Follows the lab link from text parsing to live traffic. The first tests hand addresses, channel
// records, limits and a display frame to the parsing and payload functions and read the JSON back,
// so they depend on the fields and not on the layout of the text. The settings test writes limits
// out, parses them again and then feeds in faulty lines. The last test runs a LabPublisher against
// a broker process, with a Subscriber collecting messages on the mosquitto library's thread, and
// takes both through connection, loss and return of the broker.
TEST(LabUrl, TheBrokersAddressInItsFormsAndWhatItRefuses) {
    // Without a port the result is 1883, and without a path, or with an empty one, the prefix is
    // "ostrel". Ports 0 and 99999 lie outside 1 to 65535, and # and + are MQTT's subscription
    // wildcards, which a topic to publish on must not contain. For refused addresses the last
    // three fields are not looked at.
    const struct {
        const char* text;
        bool ok;
        const char* host;
        int port;
        const char* prefix;
    } cases[] = {
        {"mqtt://broker", true, "broker", 1883, "ostrel"},
        {"mqtt://10.0.0.5:1884", true, "10.0.0.5", 1884, "ostrel"},
        {"mqtt://lab.example:8883/room2/crates", true, "lab.example", 8883, "room2/crates"},
        {"mqtt://host/", true, "host", 1883, "ostrel"},
        {"http://host", false, "", 0, ""},
        {"mqtt://", false, "", 0, ""},
        {"mqtt://host:0", false, "", 0, ""},
        {"mqtt://host:99999", false, "", 0, ""},
        {"mqtt://host/a/#", false, "", 0, ""},
        {"mqtt://host/+", false, "", 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::string why;
        const auto url = ParseMqttUrl(c.text, &why);
        // This has to be an ASSERT: the lines below dereference url when the address is expected
        // to parse.
        ASSERT_EQ(url.has_value(), c.ok) << why;
        if (!c.ok) {
            EXPECT_FALSE(why.empty());
            continue;
        }
        EXPECT_EQ(url->host, c.host);
        EXPECT_EQ(url->port, c.port);
        EXPECT_EQ(url->prefix, c.prefix);
    }
    EXPECT_EQ(TopicLevel("FR17-4410"), "FR17-4410");
    // Each slash, plus, hash or space becomes one underscore, so a serial cannot add a topic level
    // or a wildcard.
    EXPECT_EQ(TopicLevel("a/b+c#d e"), "a_b_c_d_e");
    // An empty serial still yields a level, so the topic keeps its depth.
    EXPECT_EQ(TopicLevel(""), "unknown");
}

TEST(LabPayloads, BirthAndDataNameEachChannelWithItsUnitAndValue) {
    auto cfg = std::make_unique<ConfigState>();
    FerrunClear(*cfg);
    ChannelRecord& v = cfg->table[0][1];
    v.flags |= kFlagOn;
    v.rate = 1000;
    v.conversion = kConversionCalibrated;
    v.unit = 16;  // V
    // The record's range is left at 0, so the entries at index 0 are the ones that reach the
    // payload as range [-10, 10].
    v.range_scale[0] = 1.0;
    v.range_low[0] = -10;
    v.range_high[0] = 10;
    ChannelRecord& off = cfg->table[0][2];
    off.flags = 0;
    ChannelRecord& other = cfg->table[3][0];  // a module that sits out
    other.flags |= kFlagOn;
    // Only module 0 takes part: the initializer sets the first element and the others become
    // false.
    bool takes_part[kModules] = {true};
    std::array<std::string, kModules> kinds;
    kinds[0] = "Alvo";
    const auto birth = nlohmann::json::parse(
        BirthPayload(*cfg, 16, "FR17-4410", "ostrel-record", kinds, takes_part));
    EXPECT_EQ(birth["serial"], "FR17-4410");
    const auto& channels = birth["channels"];
    // The pointer leads into birth and is valid as long as birth is; null means that the channel
    // is not listed.
    auto find = [&](const char* name) -> const nlohmann::json* {
        for (const auto& c : channels)
            if (c["name"] == name) return &c;
        return nullptr;
    };
    const nlohmann::json* c1 = find("m0c1");
    ASSERT_NE(c1, nullptr);
    EXPECT_EQ((*c1)["unit"], "V");
    EXPECT_EQ((*c1)["kind"], "Alvo");
    EXPECT_EQ((*c1)["view"], "calibrated");
    EXPECT_EQ((*c1)["rate"], 1000.0);
    EXPECT_EQ((*c1)["range"], nlohmann::json({-10.0, 10.0}));
    EXPECT_EQ(find("m0c2"), nullptr);  // off
    EXPECT_EQ(find("m3c0"), nullptr);  // its module sits out

    DisplayFrame frame{};
    // A value is published only where value_set is true; frame{} leaves the other cells false,
    // which is why values has one entry.
    frame.value_set[0][1] = true;
    frame.value[0][1] = 1.2501;
    DataState st;
    st.time = 2.5;
    st.running = true;
    st.lost = 3;
    const auto data = nlohmann::json::parse(DataPayload(*cfg, 16, frame, st, takes_part));
    // The comparison is exact, so the payload must carry enough digits for 1.2501 to parse back to
    // the same double.
    EXPECT_EQ(data["values"]["m0c1"], 1.2501);
    EXPECT_EQ(data["values"].size(), 1u);
    EXPECT_EQ(data["run"], "running");
    EXPECT_EQ(data["lost"], 3);
    EXPECT_EQ(data["recording"]["on"], false);
    const auto event = nlohmann::json::parse(EventPayload(4.0, "overrun", "12 samples lost"));
    EXPECT_EQ(event["event"], "overrun");
}

// The lab settings file: the broker and the limits back as they were
// written (to the last bit), and what a hand-edited file may hold wrong
// left out with the reason while the rest is taken.
TEST(LabSettingsFile, RoundTripAndWhatIsLeftOut) {
    LabSettings s;
    s.mqtt = "mqtt://broker.lab:1884/room2";
    s.limits[0][1] = {1.0, 1.2};
    // NaN means no limit on that side. 0.1 + 0.2 is 0.30000000000000004 and not the double nearest
    // 0.3, so a writer that rounds to fewer digits fails here.
    s.limits[7][15] = {std::nan(""), 0.1 + 0.2};
    s.limits[3][4] = {-1e-7, std::nan("")};
    LabSettings back;
    std::vector<std::string> ignored;
    ParseLabSettings(FormatLabSettings(s), &back, &ignored);
    EXPECT_TRUE(ignored.empty());
    EXPECT_EQ(back.mqtt, s.mqtt);
    for (int m = 0; m < kModules; ++m)
        for (int c = 0; c < kChannels; ++c) {
            const ChannelLimit& a = s.limits[m][c];
            const ChannelLimit& b = back.limits[m][c];
            // NaN is unequal to itself, so whether a limit is set is compared first, and its value
            // only where there is one.
            EXPECT_EQ(std::isnan(a.low), std::isnan(b.low)) << m << " " << c;
            EXPECT_EQ(std::isnan(a.high), std::isnan(b.high)) << m << " " << c;
            if (!std::isnan(a.low)) {
                EXPECT_EQ(a.low, b.low);
            }
            if (!std::isnan(a.high)) {
                EXPECT_EQ(a.high, b.high);
            }
        }
    // An ending of .ini is replaced by -lab.ini; a name without it gets -lab.ini added, and the
    // folder stays.
    EXPECT_EQ(LabSettingsFileName("Ostrel-FR17-4411.ini"), "Ostrel-FR17-4411-lab.ini");
    EXPECT_EQ(LabSettingsFileName("dir/mine"), "dir/mine-lab.ini");

    struct Case {
        const char* line;
        const char* why;
    } bad[] = {
        {"limit m8c0 = 1 2", "no channel"},     {"limit m0c32 = 1 2", "no channel"},
        {"limit m0 = 1 2", "no channel"},       {"limit m0c1 = 1", "not <low> <high>"},
        {"limit m0c1 = 1 x", "not <low> <high>"}, {"limit m0c1 = nan 2", "not <low> <high>"},
        {"limit m0c1 = 2 1", "low limit is above"}, {"colour = red", "unknown key"},
        {"just words", "no '='"},
    };
    for (const Case& c : bad) {
        SCOPED_TRACE(c.line);
        LabSettings t;
        // Limits set beforehand show whether a refused line has changed a part of them: "1 x" must
        // not leave a low limit of 1.
        t.limits[0][1] = {0.0, 5.0};
        std::vector<std::string> why;
        ParseLabSettings(std::string("# a comment\n\n") + c.line + "\nlimit m1c2 = - 3\n", &t, &why);
        // One reason exactly: the comment and the blank line are not reported, and why[0] exists
        // for the checks below.
        ASSERT_EQ(why.size(), 1u);
        EXPECT_NE(why[0].find("line 3"), std::string::npos) << why[0];
        EXPECT_NE(why[0].find(c.why), std::string::npos) << why[0];
        EXPECT_EQ(t.limits[0][1].high, 5.0);  // the channel's limits as they were
        EXPECT_EQ(t.limits[1][2].high, 3.0);  // and the next line taken
        EXPECT_TRUE(std::isnan(t.limits[1][2].low));
    }
    // "- -" takes a channel's limits away.
    LabSettings t;
    t.limits[0][1] = {0.0, 5.0};
    // The list of reasons may be null when the caller does not want them.
    ParseLabSettings("limit m0c1 = - -\n", &t, nullptr);
    EXPECT_FALSE(t.limits[0][1].Any());
}

TEST(LabPayloads, TheBirthCarriesLimitsAndALimitEventSaysWhich) {
    auto cfg = std::make_unique<ConfigState>();
    FerrunClear(*cfg);
    // Both channels are set up alike, but only channel 1 gets limits below, so channel 2 shows
    // that the key is left out and not written as nulls.
    for (int c : {1, 2}) {
        ChannelRecord& v = cfg->table[0][c];
        v.flags |= kFlagOn;
        v.conversion = kConversionCalibrated;
        v.unit = 16;  // V
        v.range_scale[0] = 1.0;
    }
    bool takes_part[kModules] = {true};
    std::array<std::string, kModules> kinds;
    ChannelLimits limits;
    // JSON has no NaN, so the missing low limit has to appear as null: [null, 1.2].
    limits[0][1] = {std::nan(""), 1.2};
    const auto birth = nlohmann::json::parse(
        BirthPayload(*cfg, 16, "FR17-4410", "ostrel", kinds, takes_part, &limits));
    // Counts the matches, since the loop's checks alone would also pass if m0c1 were missing from
    // the birth.
    int with = 0;
    for (const auto& c : birth["channels"]) {
        if (c["name"] == "m0c1") {
            EXPECT_EQ(c["limits"], nlohmann::json::parse("[null, 1.2]"));
            ++with;
        } else {
            EXPECT_FALSE(c.contains("limits")) << c.dump();
        }
    }
    EXPECT_EQ(with, 1);
    // The first side is the one the event reports, "high"; kWithin is the second. The value 1.25
    // lies above the limit of 1.2.
    const LimitChange change{0, 1, LimitSide::kHigh, LimitSide::kWithin, 1.25, limits[0][1]};
    const auto e = nlohmann::json::parse(LimitEventPayload(3.0, change, "V"));
    EXPECT_EQ(e["event"], "limit");
    EXPECT_EQ(e["channel"], "m0c1");
    EXPECT_EQ(e["side"], "high");
    EXPECT_EQ(e["value"], 1.25);
    EXPECT_EQ(e["text"], "m0c1 1.25 V above its high limit 1.2 V");
}

}  // namespace
}  // namespace ostrel

// The publisher against a real broker (mosquitto on a free loopback port,
// started here; skipped without it), with a subscriber of the library's
// own: the retained birth and state a late subscriber still gets, data in
// order, nothing dropped while connected, and what is dropped counted
// while the broker is gone, then the birth again once it is back.
#include <mosquitto.h>

#include <mutex>
#include <vector>

#include "tests/e2e/broker.h"

namespace ostrel {
namespace {

// An MQTT client that stores what it receives. The library's thread appends to got while the test
// reads it, so both go through the mutex. The callbacks hold this object's address, so it must
// stay where it is once started.
struct Subscriber {
    mosquitto* m = nullptr;
    std::mutex mutex;
    std::vector<std::pair<std::string, std::string>> got;
    bool Start(int port) {
        // With no client id the library makes one up, and the clean session means nothing is
        // carried over from an earlier connection. The last argument comes back to the callbacks
        // as self.
        m = mosquitto_new(nullptr, true, this);
        mosquitto_message_callback_set(m, [](mosquitto*, void* self, const mosquitto_message* msg) {
            auto* s = static_cast<Subscriber*>(self);
            std::lock_guard<std::mutex> lock(s->mutex);
            // Topic and payload are copied because the library frees the message after the
            // callback; the payload has a length and no terminating zero.
            s->got.emplace_back(msg->topic, std::string(static_cast<const char*>(msg->payload),
                                                        static_cast<std::size_t>(msg->payloadlen)));
        });
        // Subscribing here, once the broker has accepted the connection, also renews the
        // subscription after a reconnect.
        mosquitto_connect_callback_set(m, [](mosquitto* mm, void*, int rc) {
            if (rc == 0) mosquitto_subscribe(mm, nullptr, "lab-test/#", 1);
        });
        // The callbacks are in place before the loop thread starts. True does not yet mean
        // subscribed: the broker's answer arrives on that thread, so callers wait for messages.
        return mosquitto_connect(m, "127.0.0.1", port, 5) == MOSQ_ERR_SUCCESS &&
               mosquitto_loop_start(m) == MOSQ_ERR_SUCCESS;
    }
    // The thread is stopped before the client is destroyed, or it could still use the client.
    // Without a call of Start there is nothing to undo.
    ~Subscriber() {
        if (m == nullptr) return;
        mosquitto_disconnect(m);
        mosquitto_loop_stop(m, true);
        mosquitto_destroy(m);
    }
    // Returns a copy, so a caller can go through it without holding the lock while messages still
    // arrive.
    std::vector<std::pair<std::string, std::string>> Got() {
        std::lock_guard<std::mutex> lock(mutex);
        return got;
    }
    int Count(const std::string& topic) {
        int n = 0;
        for (const auto& [t, p] : Got()) n += t == topic;
        return n;
    }
};

// A temporary folder, removed however the test ends.
struct Folder {
    std::string path = (std::filesystem::temp_directory_path() / "ostrel_labXXXXXX").string();
    Folder() {
        // An empty path marks the failure, and the destructor then removes nothing.
        if (mkdtemp(path.data()) == nullptr) path.clear();
    }
    ~Folder() {
        // The error_code form keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        if (!path.empty()) std::filesystem::remove_all(path, ec);
    }
};

TEST(LabPublisherTest, PublishesRetainedAndInOrderAndCountsWhatTheBrokerMissed) {
    // Declared before the broker, so the folder is removed after the broker's guard has run.
    Folder folder;
    ASSERT_FALSE(folder.path.empty());
    const std::string& dir = folder.path;
    {
        if (!broker_test::OnPath("mosquitto"))
            GTEST_SKIP() << "mosquitto is not installed (scripts/install-deps.sh installs it)";
        const int port = broker_test::FreePort();
        app_test::Proc broker = broker_test::StartBroker(dir, port);
        const broker_test::EndWhenDone end_broker{broker};
        ASSERT_GT(broker.pid, 0);
        MqttUrl url;
        url.host = "127.0.0.1";
        url.port = port;
        url.prefix = "lab-test";
        {
            LabPublisher pub;
            // The slash in the serial shows the difference between topic and payload: topics carry
            // SN_1, the payload keeps SN/1.
            ASSERT_EQ(pub.Start(url, "SN/1", 5), "");
            pub.Birth("{\"serial\":\"SN/1\"}");
            ASSERT_TRUE(app_test::WaitFor([&] { return pub.connected(); }, 10));
            // A retained topic keeps its last message only, so the late subscriber must see this
            // birth and not the one given before the connection was up.
            pub.Birth("{\"serial\":\"SN/1\",\"n\":2}");
            // A subscriber that comes later still gets the retained two.
            Subscriber sub;
            ASSERT_TRUE(sub.Start(port));
            ASSERT_TRUE(app_test::WaitFor([&] { return sub.Count("lab-test/SN_1/state") >= 1 &&
                                                sub.Count("lab-test/SN_1/birth") >= 1; }, 10));
            for (int i = 0; i < 200; ++i) pub.Data("{\"i\":" + std::to_string(i) + "}");
            ASSERT_TRUE(app_test::WaitFor([&] { return sub.Count("lab-test/SN_1/data") == 200; }, 10));
            int expect = 0;
            for (const auto& [t, p] : sub.Got()) {
                if (t == "lab-test/SN_1/data") {
                    // expect moves on with each data message, so one that is lost, repeated or out
                    // of order breaks the sequence from there on.
                    EXPECT_EQ(p, "{\"i\":" + std::to_string(expect++) + "}");
                }
            }
            EXPECT_EQ(pub.dropped(), 0u);
            for (const auto& [t, p] : sub.Got()) {
                if (t == "lab-test/SN_1/birth") {
                    EXPECT_EQ(p, "{\"serial\":\"SN/1\",\"n\":2}");
                }
            }
            // The broker goes: what is published then is counted, not queued.
            app_test::EndGroup(broker);
            // Waits until the publisher itself has noticed the loss; before that, data could still
            // be handed to the connection and the count of 10 would not be certain.
            ASSERT_TRUE(app_test::WaitFor([&] { return !pub.connected(); }, 10));
            for (int i = 0; i < 10; ++i) pub.Data("{}");
            EXPECT_EQ(pub.dropped(), 10u);
            // It comes back: the publisher connects again and says it is online.
            broker = broker_test::StartBroker(dir, port);
            // The broker returns on the same port, where the publisher is trying to connect.
            ASSERT_GT(broker.pid, 0);
            EXPECT_TRUE(app_test::WaitFor([&] { return pub.connected(); }, 15));
            bool said_again = false;
            // TakeStatus hands out one message per call and an empty string at the end. said_again
            // is overwritten each time, so it tells about the last message taken.
            for (std::string s; !(s = pub.TakeStatus()).empty();) said_again = s.find("again") != std::string::npos;
            EXPECT_TRUE(said_again);
        }
    }
}

}  // namespace
}  // namespace ostrel
