// Pins the start-up decisions: command-line messages and exit codes, the
// single-shot memory budget, settings and coefficient file names (with
// crate text made safe for a file name) and the window titles.
#include "app/startup_logic.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ostrel {
namespace {

// ParseCommandLine sorts its refusals in two: -1 when the number or order of arguments is wrong,
// -2 when an argument itself is not accepted. A number out of range is still stored, so "-u4"
// gives -2 with unit_number 4, while text that is no option at all is quoted in the message.
TEST(CommandLine, OptionsMessagesAndExitCodes) {
    struct Case {
        std::vector<const char*> args;  // after the program name
        int exit_code;
        const char* message;
        int unit, instances;
    };
    // The place of --side-by-side matters: after -u2 it is accepted, before it the pair is -1, and
    // alone it is -2 and named in the message.
    const Case cases[] = {
        {{}, 0, "", 0, 0},
        {{"-u3"}, 0, "", 3, 0},
        {{"-u0"}, 0, "", 0, 0},
        {{"-m4"}, 0, "", 0, 4},
        {{"-u4"}, -2, "Invalid argument\n", 4, 0},
        {{"-m5"}, -2, "Invalid argument\n", 0, 5},
        {{"-u-1"}, -2, "Invalid argument\n", -1, 0},
        {{"-u1", "-m2"}, -1, "Invalid number of arguments\n", 0, 0},
        {{"-u2", "--side-by-side"}, 0, "", 2, 0},
        {{"-m2", "--side-by-side"}, -1, "Invalid number of arguments\n", 0, 0},
        {{"--side-by-side", "-u2"}, -1, "Invalid number of arguments\n", 0, 0},
        {{"--side-by-side"}, -2, "Invalid argument --side-by-side\n", 0, 0},
        {{"junk"}, -2, "Invalid argument junk\n", 0, 0},
        {{"-u"}, -2, "Invalid argument -u\n", 0, 0},
        {{"-x3"}, -2, "Invalid argument -x3\n", 0, 0},
        {{"-help"}, -2, "Invalid argument -help\n", 0, 0},
        {{"--h"}, -2, "Invalid argument --h\n", 0, 0},
    };
    for (const auto& c : cases) {
        // The program name goes first because argc counts it. No null pointer ends this vector, so
        // the parser has to stop at argc.
        std::vector<const char*> argv{"ostrel"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(testing::Message() << "args: " << (c.args.empty() ? "(none)" : c.args[0]));
        CommandLine cl = ParseCommandLine(static_cast<int>(argv.size()), argv.data());
        EXPECT_EQ(cl.exit_code, c.exit_code);
        EXPECT_EQ(cl.message, c.message);
        EXPECT_FALSE(cl.help);
        // After -1 the numbers are not pinned, so the zeros in those rows of the table are only
        // fillers.
        if (c.exit_code != -1) {
            EXPECT_EQ(cl.unit_number, c.unit);
            EXPECT_EQ(cl.instance_count, c.instances);
        }
    }
}

// -m4 sets side_by_side without the extra option, since the instance that starts the copies runs
// beside them; a copy given only -u2 counts as alone.
TEST(CommandLine, CopiesSideBySideAreToldApartFromACopyAlone) {
    const struct {
        std::vector<const char*> args;
        bool side_by_side;
    } cases[] = {
        {{}, false}, {{"-u2"}, false}, {{"-u2", "--side-by-side"}, true}, {{"-m4"}, true},
    };
    for (const auto& c : cases) {
        std::vector<const char*> argv{"ostrel"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const CommandLine cl = ParseCommandLine(static_cast<int>(argv.size()), argv.data());
        EXPECT_EQ(cl.side_by_side, c.side_by_side) << argv.size();
    }
}

// The argument after --review is taken as it stands, even when it looks like an option. An empty
// name counts as a missing one and gives -1.
TEST(CommandLine, ReviewTakesExactlyOneFile) {
    const struct {
        std::vector<const char*> args;
        int exit_code;
        std::string path;
    } cases[] = {
        {{"--review", "/data/run 1.bin"}, 0, "/data/run 1.bin"},
        {{"--review", "-u1"}, 0, "-u1"},  // a file of that name: the only argument is the file
        {{"--review"}, -1, ""},
        {{"--review", ""}, -1, ""},
        {{"--review", "a.bin", "b.bin"}, -1, ""},
        {{"-u1", "--review"}, -1, ""},
    };
    for (const auto& c : cases) {
        std::vector<const char*> argv{"ostrel"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(testing::Message() << "arguments: " << c.args.size());
        const CommandLine cl = ParseCommandLine(static_cast<int>(argv.size()), argv.data());
        EXPECT_EQ(cl.exit_code, c.exit_code);
        // Checked on refused rows too: a failed parse must leave review_path empty, even when file
        // names were given.
        EXPECT_EQ(cl.review_path, c.path);
        // Only the presence of a message is pinned here, not its wording.
        if (c.exit_code != 0) {
            EXPECT_FALSE(cl.message.empty());
        }
    }
}

// The --mqtt pair is taken off the end and what stands before it is parsed as usual, so "-u2
// --mqtt URL" still gives unit 2. An empty URL is -2, unlike the empty --review name, which is -1.
TEST(CommandLine, MqttComesLastWithAnyOtherOption) {
    const struct {
        std::vector<const char*> args;
        int exit_code;
        std::string mqtt;
        int unit;
        std::string review;
    } cases[] = {
        {{"--mqtt", "mqtt://lab"}, 0, "mqtt://lab", 0, ""},
        {{"-u2", "--mqtt", "mqtt://lab:1884/room"}, 0, "mqtt://lab:1884/room", 2, ""},
        {{"--review", "a.bin", "--mqtt", "mqtt://lab"}, 0, "mqtt://lab", 0, "a.bin"},
        {{"--mqtt", ""}, -2, "", 0, ""},
        {{"--mqtt"}, -2, "", 0, ""},  // no broker: an argument it does not know
    };
    for (const auto& c : cases) {
        std::vector<const char*> argv{"ostrel"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(testing::Message() << "arguments: " << c.args.size());
        const CommandLine cl = ParseCommandLine(static_cast<int>(argv.size()), argv.data());
        EXPECT_EQ(cl.exit_code, c.exit_code) << cl.message;
        EXPECT_EQ(cl.mqtt, c.mqtt);
        if (c.exit_code == 0) {
            EXPECT_EQ(cl.unit_number, c.unit);
            EXPECT_EQ(cl.review_path, c.review);
        }
    }
}

// Exit code 0 also means a normal start, so the help flag is what tells the two apart; the usage
// text travels in message.
TEST(CommandLine, HelpPrintsTheUsageAndExitsZero) {
    for (const char* option : {"-h", "--help"}) {
        SCOPED_TRACE(option);
        const char* argv[] = {"ostrel", option};
        const CommandLine cl = ParseCommandLine(2, argv);
        EXPECT_TRUE(cl.help);
        EXPECT_EQ(cl.exit_code, 0);
        EXPECT_EQ(cl.message, UsageText());
    }
    // With a second argument it is one too many, as for any option.
    const char* argv[] = {"ostrel", "--help", "-u1"};
    const CommandLine cl = ParseCommandLine(3, argv);
    EXPECT_FALSE(cl.help);
    EXPECT_EQ(cl.exit_code, -1);
    // The usage names every option.
    const std::string usage = UsageText();
    // The strings are searched for as written, so the ranges must appear in the usage in exactly
    // this form.
    for (const char* option :
         {"-u0 .. -u3", "--side-by-side", "-m0 .. -m4", "--review FILE", "--mqtt URL", "-h, --help"})
        EXPECT_NE(usage.find(option), std::string::npos) << option;
}

// M in the rows is the physical size plus a quarter. The budget is the largest power of two whose
// double fits in M, at most 1 GiB: for 1 GiB, M is 1280 MiB, twice 512 MiB fits and twice 1 GiB
// does not. With 615 MiB more, M is 2048.75 MiB, just enough for the full 1 GiB.
TEST(SingleShotBudget, LargestPowerOfTwoWhoseDoubleFits) {
    // The constants are 64 bits wide because 16 * GiB is 2^34, beyond a 32-bit integer.
    constexpr std::uint64_t GiB = 1ull << 30, MiB = 1ull << 20;
    struct Case {
        // An empty optional stands for a failed query and is distinct from a size of 0, though
        // both give a budget of 0.
        std::optional<std::uint64_t> physical;
        std::int64_t budget;
    };
    const Case cases[] = {
        {16 * GiB, 1 << 30},         // capped at 1 GiB
        {GiB + GiB / 2, 512 * MiB},  // M = 1.875 GiB: 2 GiB would not fit
        {GiB + 615 * MiB, 1 << 30},  // M just above 2 GiB
        {GiB, 512 * MiB},            // M = 1.25 GiB
        {std::nullopt, 0},           // the query failed
        {0, 0},
        {3, 1},  // M = 3: 2 x 1 fits
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.physical ? std::to_string(*c.physical) : "no size");
        EXPECT_EQ(SingleShotBudget(c.physical), c.budget);
    }
}

// Letters, digits, '-' and '_' stay; each other character in these names becomes one '_', so the
// length is kept. Dots and slashes are replaced too: the six characters of "../../" turn into six
// underscores, and the name cannot lead out of the directory.
TEST(FileNamesAndTitles, CrateTextIsMadeSafe) {
    // Without a crate the hyphen goes as well, leaving the plain name.
    EXPECT_EQ(SettingsFileName(std::nullopt), "Ostrel.ini");
    EXPECT_EQ(SettingsFileName("FX-1042_A"), "Ostrel-FX-1042_A.ini");
    EXPECT_EQ(SettingsFileName("../../etc/x"), "Ostrel-______etc_x.ini");
    EXPECT_EQ(SettingsFileName("a b*?\\"), "Ostrel-a_b___.ini");
    EXPECT_EQ(CoeffFileName("FX 7/2"), "Coeff-FX_7_2.txt");
    EXPECT_EQ(MainTitle(std::nullopt), "Ostrel v3.17");
    EXPECT_EQ(MainTitle("FX1042"), "Ostrel v3.17        Ferrun FX1042");
}

}  // namespace
}  // namespace ostrel
