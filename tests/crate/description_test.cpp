// Pins the crate description: the shipped crates parse and together hold all
// eleven kinds, the built-in default equals crates/default.json and gives
// each unit a serial number of its own (a description file keeps its own),
// mistakes are refused with a text naming the entry, and the thermocouple
// voltages the server puts on its inputs match the published reference
// tables.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "platform/ferrun_ds/description.h"
#include "platform/ferrun_ds/thermocouple.h"
#include "tvk/tvk.h"

namespace ostrel::ferrun {
namespace {

using ::testing::HasSubstr;

// Gathers the module kinds of each .json file in OSTREL_CRATES_DIR into one set. Duplicates
// collapse there, so the final size counts distinct kinds across the files together, and no single
// crate has to hold them all.
TEST(Description, ShippedCratesParseAndCoverEveryKind) {
    std::set<int> kinds;
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(OSTREL_CRATES_DIR)) {
        if (entry.path().extension() != ".json") continue;
        SCOPED_TRACE(entry.path().string());
        CrateDescription crate;
        std::string error;
        // Ends the test at the first file that doesn't load, since the slots of a crate that
        // failed to parse would say nothing about coverage. The trace above adds the path to the
        // failure.
        ASSERT_TRUE(LoadDescriptionFile(entry.path().string(), &crate, &error)) << error;
        for (const ModuleDesc& m : crate.slots) {
            // An unoccupied slot carries a kind value too, and counting it would make the total
            // twelve.
            if (m.kind != TVK_KIND_EMPTY) kinds.insert(m.kind);
        }
        ++files;
    }
    // Checked apart from the kinds, because one crate file could in principle reach the full count
    // by itself.
    EXPECT_GE(files, 2);
    // The match is exact: dropping the last module of a kind fails here, and so does shipping a
    // new kind until this number is raised.
    EXPECT_EQ(kinds.size(), 11u);
}

// The texts are compared character for character, so even a change of spacing in default.json has
// to be made in the built-in text as well. The checks after that look at the parsed result, to
// show that the text also yields the wiring intended.
TEST(Description, BuiltInDefaultIsTheShippedDefault) {
    std::ifstream in(std::string(OSTREL_CRATES_DIR) + "/default.json");
    std::ostringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), DefaultDescriptionText());
    const CrateDescription crate = DefaultDescription();
    EXPECT_EQ(crate.serial, "FR17-4410");
    const ModuleDesc& lumbo = crate.slots[7];
    // The channel checks that follow only make sense on a Lumbo module, so any other kind in slot
    // 7 stops the test here.
    ASSERT_EQ(lumbo.kind, TVK_KIND_LUMBO);
    EXPECT_EQ(lumbo.channels[14].submodule, TVK_LUMBO_TEMP_SENSOR);
    EXPECT_EQ(lumbo.channels[14].source.type, SourceType::kJunction);
    EXPECT_EQ(lumbo.channels[0].source.type, SourceType::kThermocouple);
    EXPECT_EQ(crate.slots[0].channels[4].source.type, SourceType::kLoopback);
    // Follows the loopback: the source of slot 0, channel 4 names a slot, and that slot must hold
    // a Folt, the kind the parser demands of a loopback's target.
    EXPECT_EQ(crate.slots[crate.slots[0].channels[4].source.slot].kind, TVK_KIND_FOLT);
}

// Each unit goes through CrateForUnit three times in the same temporary folder: with no
// description file, with a valid one, and with one that must be refused.
TEST(Description, EachUnitsDefaultCrateHasItsOwnSerial) {
    // Unit 0 keeps the serial its settings files have always been named by.
    const char* const serials[] = {"FR17-4410", "FR17-4411", "FR17-4412", "FR17-4413"};
    const CrateDescription unit0 = DefaultDescription(0);
    std::string tmpl = (std::filesystem::temp_directory_path() / "ostrel-serial-XXXXXX").string();
    // mkdtemp overwrites the X's in place, which is why it gets the string's own buffer and why
    // dir is built from tmpl only after this call.
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    const std::filesystem::path dir = tmpl;
    std::set<std::string> seen;
    for (int unit = 0; unit < 4; ++unit) {
        SCOPED_TRACE(unit);
        EXPECT_EQ(DefaultSerial(unit), serials[unit]);
        // What a server started for the unit in a folder without a
        // description file simulates.
        CrateDescription crate;
        std::string source, error;
        // No description file exists at this point, because the end of each round removes the one
        // it wrote.
        ASSERT_TRUE(CrateForUnit(unit, dir.string(), &crate, &source, &error)) << error;
        EXPECT_EQ(source, "built-in default");
        EXPECT_EQ(crate.serial, serials[unit]);
        seen.insert(crate.serial);
        // Only the serial differs from unit to unit.
        for (int s = 0; s < 8; ++s) EXPECT_EQ(crate.slots[s].kind, unit0.slots[s].kind);
        // One value deep inside a channel is compared along with the kinds, as a sample that the
        // channel settings are the same for each unit too.
        EXPECT_EQ(crate.slots[7].channels[3].source.temperature,
                  unit0.slots[7].channels[3].source.temperature);

        // A description file in the folder names its own serial, whatever
        // the unit.
        const auto file = dir / DescriptionFileName(unit);
        // The unnamed stream is destroyed at the end of the statement, which flushes and closes
        // the file before CrateForUnit reads it. Keeping a named stream open could leave the text
        // in its buffer.
        std::ofstream(file) << R"({"serial": "LAB-7", "modules": [{"slot": 2, "kind": "Esko"}]})";
        ASSERT_TRUE(CrateForUnit(unit, dir.string(), &crate, &source, &error)) << error;
        EXPECT_EQ(source, DescriptionFileName(unit));
        EXPECT_EQ(crate.serial, "LAB-7");
        EXPECT_EQ(crate.slots[2].kind, TVK_KIND_ESKO);
        // A broken one is refused, naming the file.
        std::ofstream(file) << R"({"serial": ""})";
        // An existing file with a mistake is an error; the built-in default is not used in its
        // place.
        EXPECT_FALSE(CrateForUnit(unit, dir.string(), &crate, &source, &error));
        // The file name stands in front of the parser's own text, so the user learns both which
        // file and which entry to correct.
        EXPECT_THAT(error, HasSubstr(DescriptionFileName(unit) + ": crate.serial"));
        std::filesystem::remove(file);
    }
    std::filesystem::remove_all(dir);
    EXPECT_EQ(seen.size(), 4u);
}

TEST(Description, MistakesAreRefusedWithTheirPlace) {
    struct Case {
        const char* what;
        const char* json;
        const char* error;
    };
    // Ranges are probed just past their end: slot 8 against 0..7, and channel 4 of a Cirra against
    // 0..3. In the last row the C++ literal yields a backslash and an n, which JSON decodes to a
    // newline, so the text parses and it is the serial check that refuses it.
    const Case cases[] = {
        {"not JSON", "{", "parse error"},
        {"unknown top-level entry", R"({"serail": "x"})", "unknown entry \"serail\""},
        {"unknown kind", R"({"modules": [{"slot": 1, "kind": "Zeta"}]})",
         "modules[0].kind: unknown module kind \"Zeta\""},
        {"slot out of range", R"({"modules": [{"slot": 8, "kind": "Alvo"}]})",
         "modules[0].slot: 8 is out of range (0..7)"},
        {"slot twice", R"({"modules": [{"slot": 1, "kind": "Alvo"}, {"slot": 1, "kind": "Bemo"}]})",
         "slot 1 is taken twice"},
        {"channel beyond the kind",
         R"({"modules": [{"slot": 0, "kind": "Cirra", "channels": [{"channel": 4}]}]})",
         "channels[0].channel: 4 is out of range (0..3)"},
        {"unknown source",
         R"({"modules": [{"slot": 0, "kind": "Alvo", "channels": [{"channel": 0, "source": "ramp"}]}]})",
         "unknown source \"ramp\""},
        {"entry of another source",
         R"({"modules": [{"slot": 0, "kind": "Alvo", "channels": [{"channel": 0, "source": "dc", "frequency": 5}]}]})",
         "unknown entry \"frequency\""},
        {"text for a number",
         R"({"modules": [{"slot": 0, "kind": "Alvo", "channels": [{"channel": 0, "source": "dc", "value": "1"}]}]})",
         "value: expected a number"},
        {"loopback without an output module",
         R"({"modules": [{"slot": 0, "kind": "Alvo", "channels": [{"channel": 0, "source": "loopback", "slot": 3, "output": 0}]}]})",
         "slot 3, which holds no Folt module"},
        {"Lumbo channel without a sub-module",
         R"({"modules": [{"slot": 0, "kind": "Lumbo", "channels": [{"channel": 0}]}]})",
         "\"submodule\" is missing"},
        {"counter fed by a sine",
         R"({"modules": [{"slot": 0, "kind": "Lumbo", "channels": [{"channel": 0, "submodule": "counter", "source": "sine"}]}]})",
         "a counter input takes a \"pulse\" source"},
        {"junction on a voltage input",
         R"({"modules": [{"slot": 0, "kind": "Alvo", "channels": [{"channel": 0, "source": "junction"}]}]})",
         "needs a Lumbo temperature-sensor input"},
        {"sensor power on a module without it",
         R"({"modules": [{"slot": 0, "kind": "Alvo", "channels": [{"channel": 0, "sensor": true}]}]})",
         "only Cirra inputs power sensors"},
        {"thermocouple type",
         R"({"modules": [{"slot": 0, "kind": "Alvo", "channels": [{"channel": 0, "source": "thermocouple", "type": "Q"}]}]})",
         "type must be K, J or T"},
        {"outputs with sources",
         R"({"modules": [{"slot": 0, "kind": "Folt", "channels": [{"channel": 0}]}]})",
         "Folt channels are outputs"},
        {"odd ring", R"({"ring_words": 2047})", "must be 0 or an even number"},
        {"serial with a control character", "{\"serial\": \"a\\nb\"}", "printable ASCII"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CrateDescription crate;
        // A marker value: finding it again after the call shows that a failed parse leaves the
        // caller's crate as it was.
        crate.serial = "untouched";
        std::string error;
        EXPECT_FALSE(ParseDescription(c.json, &crate, &error));
        // Only a fragment is matched, so the wording around it may change without touching the
        // table.
        EXPECT_THAT(error, HasSubstr(c.error));
        EXPECT_EQ(crate.serial, "untouched");
    }
}

TEST(Thermocouple, MatchesTheReferenceTables) {
    struct Case {
        TcType type;
        double celsius;
        // Millivolts with the reference junction at 0 degrees Celsius, hence 0.000 for type K at
        // 0.
        double mv;  // published ITS-90 table values
    };
    const Case cases[] = {
        {TcType::kK, -100, -3.554}, {TcType::kK, 0, 0.000},     {TcType::kK, 100, 4.096},
        {TcType::kK, 250, 10.153},  {TcType::kK, 800, 33.275},  {TcType::kK, 1000, 41.276},
        {TcType::kJ, -100, -4.633}, {TcType::kJ, 100, 5.269},   {TcType::kJ, 500, 27.393},
        {TcType::kJ, 800, 45.494},  {TcType::kT, -100, -3.379}, {TcType::kT, 100, 4.279},
        {TcType::kT, 300, 14.862},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(1, static_cast<char>(c.type)) + " " + std::to_string(c.celsius));
        // The table values are rounded to 0.001 mV, which accounts for up to 0.0005 of the
        // tolerance and leaves 0.001 for the calculation.
        EXPECT_NEAR(ThermocoupleEmf(c.type, c.celsius), c.mv, 0.0015);
    }
    // With the cold junction at 23.5 degrees the terminals show the difference of two table
    // voltages: 10.153 - 0.940 = 9.213 mV. Two rounded values enter, so the tolerance is twice
    // that of the loop.
    EXPECT_NEAR(ThermocoupleVoltage(TcType::kK, 250, 23.5), 10.153 - 0.940, 0.003);
}

}  // namespace
}  // namespace ostrel::ferrun
