// Pins ostrel-record's command line: every option in its short, long and
// "--name=value" forms, the refusals with the reason, the channel lists,
// and the live-values column names with the unit of the value shown.
#include "tools/ostrel-record/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ostrel::record {
namespace {

// Puts a program name at argv[0], as main() would receive it. The insertion has to come before the
// pointers are taken, because it moves the strings. The pointers in argv refer to args, so they
// last only until this function returns.
ParseResult Parse(std::vector<std::string> args) {
    args.insert(args.begin(), "ostrel-record");
    std::vector<const char*> argv;
    for (const auto& a : args) argv.push_back(a.c_str());
    return ParseOptions(static_cast<int>(argv.size()), argv.data());
}

TEST(RecordOptions, EveryOptionInEveryForm) {
    // Four spellings of one command line: short options with a separate value, short options with
    // the value attached, long options with a separate value, and long options with "=". Since one
    // set of expectations serves them all, a new option has to be added to each row with the same
    // value.
    const std::vector<std::vector<std::string>> forms = {
        {"-u", "2", "-s", "a.ini", "-d", "2.5", "-o", "out", "-i", "0.25", "-r", "m0c1,m7c31"},
        {"-u2", "-sa.ini", "-d2.5", "-oout", "-i0.25", "-rm0c1,m7c31"},
        {"--unit", "2", "--settings", "a.ini", "--duration", "2.5", "--output-dir", "out",
         "--interval", "0.25", "--record", "m0c1,m7c31"},
        {"--unit=2", "--settings=a.ini", "--duration=2.5", "--output-dir=out", "--interval=0.25",
         "--record=m0c1,m7c31"},
    };
    for (const auto& form : forms) {
        SCOPED_TRACE(form[0]);
        const ParseResult r = Parse(form);
        ASSERT_EQ(r.error, "");
        const Options& o = r.options;
        EXPECT_EQ(o.unit, 2);
        EXPECT_EQ(o.settings, "a.ini");
        ASSERT_TRUE(o.duration.has_value());
        EXPECT_DOUBLE_EQ(*o.duration, 2.5);
        EXPECT_EQ(o.output_dir, "out");
        EXPECT_DOUBLE_EQ(o.interval, 0.25);
        ASSERT_TRUE(o.record.has_value());
        EXPECT_EQ(o.record->count(), 2u);
        // A channel's bit is module * kChannels + channel, so with 32 channels per module m7c31 is
        // bit 255, the last one of eight modules.
        EXPECT_TRUE(o.record->test(0 * kChannels + 1));
        EXPECT_TRUE(o.record->test(7 * kChannels + 31));
    }
    // With no arguments, duration and record stay unset, while interval reads 0.0. That value
    // cannot come from the command line, where an interval of 0 is refused.
    const ParseResult none = Parse({});
    EXPECT_EQ(none.error, "");
    EXPECT_EQ(none.options.unit, 0);
    EXPECT_FALSE(none.options.duration.has_value());
    EXPECT_FALSE(none.options.record.has_value());
    EXPECT_EQ(none.options.interval, 0.0);
    EXPECT_TRUE(Parse({"-h"}).options.help);
    EXPECT_TRUE(Parse({"--version"}).options.version);
    // "none" yields a set that is present but empty, which callers can tell apart from the option
    // being left out.
    ASSERT_TRUE(Parse({"-r", "none"}).options.record.has_value());
    EXPECT_EQ(Parse({"-r", "none"}).options.record->count(), 0u);
}

TEST(RecordOptions, RefusalsSayWhy) {
    struct Case {
        std::vector<std::string> args;
        std::string error;
    };
    // Messages quote the value or option as typed. "-1" after "-d" is taken as its value, not as
    // another option, and "nan" needs its own case because every ordered comparison with NaN is
    // false.
    const Case cases[] = {
        {{"-u", "4"}, "the unit must be 0 to 3, not '4'"},
        {{"--unit=x"}, "the unit must be 0 to 3, not 'x'"},
        {{"-d", "-1"}, "the duration must be a number of seconds above 0, not '-1'"},
        {{"-d", "nan"}, "the duration must be a number of seconds above 0, not 'nan'"},
        {{"-i", "0"}, "the interval must be a number of seconds above 0, not '0'"},
        {{"-d"}, "option '-d' needs a value"},
        {{"--help=yes"}, "option '--help=yes' takes no value"},
        {{"--bogus"}, "unknown option '--bogus'"},
        {{"file.bin"}, "unexpected argument 'file.bin'"},
        {{"-s", ""}, "the settings file name is empty"},
        {{"--output-dir="}, "the output folder name is empty"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        EXPECT_EQ(Parse(c.args).error, c.error);
    }
}

TEST(RecordOptions, ChannelLists) {
    // Signs, spaces, capitals and empty items are all refused, as are module 8 and channel 32,
    // each one past the end. An empty list is an error too.
    for (const char* bad : {"", "m0", "m0c", "mc1", "m8c0", "m0c32", "m-1c0", "m0c+1", "m0c1,",
                            ",m0c1", "m0c1,,m0c2", "M0C1", "m0c1 "}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(ParseChannelList(bad).has_value());
    }
    // A repeated channel sets the same bit again, so three items give a count of 2.
    const auto set = ParseChannelList("m3c4,m3c4,m0c0");
    ASSERT_TRUE(set.has_value());
    EXPECT_EQ(set->count(), 2u);
    EXPECT_TRUE(set->test(3 * kChannels + 4));
    EXPECT_EQ(ChannelName(3, 4), "m3c4");
}

TEST(RecordOptions, ColumnHeaderNamesTheUnitOfTheValueShown) {
    ChannelRecord r{};
    SetChannelDefaults(r);
    r.unit = 16;       // V
    r.phys_unit = 23;  // °C
    r.conversion = 0;
    EXPECT_EQ(ColumnHeader(0, 1, r), "m0c1 []");
    r.conversion = 1;
    EXPECT_EQ(ColumnHeader(2, 15, r), "m2c15 [V]");
    // A value calibrated in mA is labelled so (the unit carries the prefix
    // of the range's scale), in every range of the channel.
    r.unit = 4;  // A
    r.range = 2;
    // The scale multiplies the base unit to give the shown value, so the label carries its
    // inverse: 1000 gives mA, and 2.0 gives 1 / 2 = 0.5 A.
    r.range_scale[2] = 1000.0;
    EXPECT_EQ(ColumnHeader(7, 5, r), "m7c5 [mA]");
    r.range_scale[2] = 1e6;
    EXPECT_EQ(ColumnHeader(7, 5, r), "m7c5 [\u00b5A]");
    r.range_scale[2] = 2.0;  // no prefix: the factor is written out
    EXPECT_EQ(ColumnHeader(7, 5, r), "m7c5 [0.5 A]");
    r.range_scale[2] = 0.0;  // counts as 1
    EXPECT_EQ(ColumnHeader(7, 5, r), "m7c5 [A]");
    r.conversion = 2;
    EXPECT_EQ(ColumnHeader(7, 31, r), "m7c31 [\u00b0C]");
    r.flags |= kFlagPerSecond;
    EXPECT_EQ(ColumnHeader(7, 31, r), "m7c31 [\u00b0C/s]");
    // The per-second flag is still set, so "/s" remains even when the unit has no name.
    r.phys_unit = 99;  // out of the table: no name
    EXPECT_EQ(ColumnHeader(0, 0, r), "m0c0 [/s]");
}

}  // namespace
}  // namespace ostrel::record
