// The lab's broker address and topics, and its payloads against the
// channel table and a display frame: the broker's URL in its forms and
// what it refuses, a serial made a safe topic level, a birth with each
// channel's name, kind, unit and view, and data with every value.
#include "lab/lab_payloads.h"
#include "lab/lab_publisher.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace ostrel {
namespace {

TEST(LabUrl, TheBrokersAddressInItsFormsAndWhatItRefuses) {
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
    EXPECT_EQ(TopicLevel("a/b+c#d e"), "a_b_c_d_e");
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
    v.range_scale[0] = 1.0;
    v.range_low[0] = -10;
    v.range_high[0] = 10;
    ChannelRecord& off = cfg->table[0][2];
    off.flags = 0;
    ChannelRecord& other = cfg->table[3][0];  // a module that sits out
    other.flags |= kFlagOn;
    bool takes_part[kModules] = {true};
    std::array<std::string, kModules> kinds;
    kinds[0] = "Alvo";
    const auto birth = nlohmann::json::parse(
        BirthPayload(*cfg, 16, "FR17-4410", "ostrel-record", kinds, takes_part));
    EXPECT_EQ(birth["serial"], "FR17-4410");
    const auto& channels = birth["channels"];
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
    frame.value_set[0][1] = true;
    frame.value[0][1] = 1.2501;
    DataState st;
    st.time = 2.5;
    st.running = true;
    st.lost = 3;
    const auto data = nlohmann::json::parse(DataPayload(*cfg, 16, frame, st, takes_part));
    EXPECT_EQ(data["values"]["m0c1"], 1.2501);
    EXPECT_EQ(data["values"].size(), 1u);
    EXPECT_EQ(data["run"], "running");
    EXPECT_EQ(data["lost"], 3);
    EXPECT_EQ(data["recording"]["on"], false);
    const auto event = nlohmann::json::parse(EventPayload(4.0, "overrun", "12 samples lost"));
    EXPECT_EQ(event["event"], "overrun");
}

}  // namespace
}  // namespace ostrel
