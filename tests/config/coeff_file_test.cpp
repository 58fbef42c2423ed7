// Pins the coefficient import: record splitting on ';' with CR/LF dropped,
// the field mapping, later records winning, the 65535-byte limit, and the
// skipping of records that do not parse or are out of range.
#include "config/coeff_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include "tests/support/comma_locale.h"

namespace ostrel {
namespace {

using testing::HasSubstr;

struct Expect {
    int module, channel, count;
    double c0, c1, low, high;
    int unit;
};

struct Case {
    const char* what;
    std::string text;
    std::vector<Expect> imported;
    std::vector<std::string> skipped;  // substrings of the log lines, in order
};

std::unique_ptr<ConfigState> FreshState() {
    auto s = std::make_unique<ConfigState>();
    FerrunClear(*s);
    return s;
}

void CheckImported(const ConfigState& s, const Expect& e) {
    SCOPED_TRACE(testing::Message() << "module " << e.module << " channel " << e.channel);
    const ChannelRecord& r = s.table[e.module][e.channel];
    EXPECT_EQ(r.phys_coef_count, e.count);
    EXPECT_DOUBLE_EQ(r.phys_coef[0], e.c0);
    EXPECT_DOUBLE_EQ(r.phys_coef[1], e.c1);
    EXPECT_DOUBLE_EQ(r.phys_low, e.low);
    EXPECT_DOUBLE_EQ(r.phys_high, e.high);
    EXPECT_EQ(r.phys_unit, e.unit);
}

TEST(CoeffFile, RecordsAsTheImportReadsThem) {
    const Expect k03{0, 3, 2, -50, 25, -50, 200, 23};
    const Case cases[] = {
        {"one record", "0 3 2 -50 25 -50 200 23;", {k03}, {}},
        {"split between blanks", "0 3 2 -50\r\n 25 -50 200 23;\n", {k03}, {}},
        {"a break inside a number joins its halves", "0 3 2 -50 2\n5 -50 200 23;", {k03}, {}},
        {"tabs, signs and exponents", "1\t31\t2\t+1.5e-3\t-2E2\t-1e1\t.5\t16;",
         {{1, 31, 2, 1.5e-3, -200, -10, 0.5, 16}}, {}},
        {"two records on one line", "0 3 2 -50 25 -50 200 23; 7 0 1 1 2 3 4 32;",
         {k03, {7, 0, 1, 1, 2, 3, 4, 32}}, {}},
        {"the last record lacks its semicolon", "0 3 2 -50 25 -50 200 23;\n7 0 1 1 2 3 4 32\n",
         {k03}, {}},
        {"the later record wins", "0 3 2 1 1 1 1 1;0 3 2 -50 25 -50 200 23;", {k03}, {}},
        // Mended: records the import cannot trust are skipped, never stored.
        {"seven numbers", "0 3 2 -50 25 -50 200;0 4 2 -50 25 -50 200 23;",
         {{0, 4, 2, -50, 25, -50, 200, 23}}, {"record 1 at byte 0 skipped: does not hold eight"}},
        {"a word for a number", "0 3 two -50 25 -50 200 23;", {}, {"does not hold eight"}},
        // One sign per number: a doubled one is no number at all, and must
        // not flip the sign back (module 0 and coefficient 50 here).
        {"a doubled minus", "--0 3 2 -50 25 -50 200 23;", {}, {"does not hold eight"}},
        {"plus then minus", "0 3 2 +-50 25 -50 200 23;", {}, {"does not hold eight"}},
        {"minus then plus", "0 3 2 -+50 25 -50 200 23;", {}, {"does not hold eight"}},
        {"a doubled minus on the lowest int", "--2147483648 3 2 -50 25 -50 200 23;", {},
         {"does not hold eight"}},
        {"the lowest int", "-2147483648 3 2 -50 25 -50 200 23;", {}, {"module outside 0..7"}},
        {"module 8", "8 3 2 -50 25 -50 200 23;", {}, {"module outside 0..7"}},
        {"module -1", "-1 3 2 -50 25 -50 200 23;", {}, {"module outside 0..7"}},
        {"channel 32", "0 32 2 -50 25 -50 200 23;", {}, {"channel outside 0..31"}},
        {"count 17", "0 3 17 -50 25 -50 200 23;", {}, {"count outside 0..16"}},
        {"unit 33", "0 3 2 -50 25 -50 200 33;", {}, {"unit outside 0..32"}},
        {"100 characters", "0 3 2 -50 25 -50 200 23" + std::string(77, ' ') + ";", {},
         {"longer than 99 characters"}},
        {"99 characters", "0 3 2 -50 25 -50 200 23" + std::string(76, ' ') + ";", {k03}, {}},
        {"empty record between two", "0 3 2 -50 25 -50 200 23;;", {k03},
         {"record 2 at byte 24 skipped"}},
        // Numbers that are no values: the record is skipped as any other.
        {"nan coefficient", "0 3 2 nan 25 -50 200 23;", {}, {"not a finite number"}},
        {"infinite coefficient", "0 3 2 -50 inf -50 200 23;", {}, {"not a finite number"}},
        {"infinite limit", "0 3 2 -50 25 -INF 200 23;", {}, {"not a finite number"}},
        {"nan limit beside a good record", "0 3 2 -50 25 -50 NaN 23;0 3 2 -50 25 -50 200 23;",
         {k03}, {"record 1 at byte 0 skipped: a coefficient or limit is not a finite number"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto s = FreshState();
        auto lines = ApplyCoeffText(c.text, "Coeff-T.txt", *s);
        for (const auto& e : c.imported) CheckImported(*s, e);
        ASSERT_EQ(lines.size(), c.skipped.size());
        for (std::size_t i = 0; i < lines.size(); ++i) {
            EXPECT_THAT(lines[i], HasSubstr("Coeff-T.txt: record"));
            EXPECT_THAT(lines[i], HasSubstr(c.skipped[i]));
        }
        if (c.imported.empty()) {
            // Nothing of a skipped record reaches the table.
            auto fresh = FreshState();
            EXPECT_EQ(std::memcmp(s.get(), fresh.get(), sizeof *s), 0);
        }
    }
}

TEST(CoeffFile, OnlyTheNamedFieldsChange) {
    auto s = FreshState();
    ChannelRecord& r = s->table[0][3];
    r.phys_coef[2] = 9.0;
    r.conversion = 0;
    r.unit = 16;
    r.rate = 100.0;
    ChannelRecord before = r;
    ApplyCoeffText(std::string_view("0 3 2 -50 25 -50 200 23;"), "c", *s);
    before.phys_coef_count = 2;
    before.phys_coef[0] = -50;
    before.phys_coef[1] = 25;
    before.phys_low = -50;
    before.phys_high = 200;
    before.phys_unit = 23;
    EXPECT_EQ(std::memcmp(&before, &r, sizeof r), 0);
}

TEST(CoeffFile, NumbersIgnoreTheProcessLocale) {
    // A desktop session may run with a decimal comma; the file never does.
    test_support::CommaLocale comma;
    ASSERT_TRUE(comma.ok()) << comma.why();
    auto s = FreshState();
    EXPECT_THAT(ApplyCoeffText(std::string_view("0 3 2 -0.5 2.25 -50 200 23;"), "c", *s),
                testing::IsEmpty());
    CheckImported(*s, {0, 3, 2, -0.5, 2.25, -50, 200, 23});
}

TEST(CoeffFile, OnlyTheFirst65535BytesAreRead) {
    // Padding of line breaks, then a record that straddles the limit: it
    // loses its semicolon and is not taken, which one line says, with where
    // reading stopped. One inside the limit imports.
    std::string text = "0 1 2 1 2 3 4 5;";
    text += std::string(65535 - text.size() - 10, '\n');
    const std::size_t cut_at = text.size();
    text += "0 2 2 1 2 3 4 5;";  // ends past byte 65535
    ASSERT_GT(text.size(), 65535u);
    const std::string said = "longer than 65535 bytes: reading stopped at byte 65535; record 2 at "
                             "byte " +
                             std::to_string(cut_at) + " is cut there and not taken";
    auto s = FreshState();
    auto lines = ApplyCoeffText(text, "c", *s);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "c: " + said);
    EXPECT_EQ(s->table[0][1].phys_coef_count, 2);
    EXPECT_EQ(s->table[0][2].phys_coef_count, 0);

    // The same through a real file.
    auto path = std::filesystem::temp_directory_path() /
                ("ostrel-coeff-" + std::to_string(::getpid()) + ".txt");
    std::ofstream(path, std::ios::binary) << text;
    auto f = FreshState();
    lines = ImportCoeffFile(path.string(), *f);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], path.filename().string() + ": " + said);
    EXPECT_EQ(f->table[0][1].phys_coef_count, 2);
    EXPECT_EQ(f->table[0][2].phys_coef_count, 0);

    // Exactly 65535 bytes: nothing beyond, nothing said; longer with only
    // blanks beyond the last record: where reading stopped, no record cut.
    std::string exact = "0 1 2 1 2 3 4 5;" + std::string(65535 - 16, '\n');
    ASSERT_EQ(exact.size(), 65535u);
    auto e = FreshState();
    EXPECT_THAT(ApplyCoeffText(exact, "c", *e), testing::IsEmpty());
    std::ofstream(path, std::ios::binary) << exact << "\n\n";
    auto g = FreshState();
    lines = ImportCoeffFile(path.string(), *g);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], path.filename().string() +
                            ": longer than 65535 bytes: reading stopped at byte 65535");
    std::filesystem::remove(path);

    // A missing file imports nothing and says nothing.
    auto m = FreshState();
    EXPECT_THAT(ImportCoeffFile("/nonexistent/Coeff-X.txt", *m), testing::IsEmpty());
    auto fresh = FreshState();
    EXPECT_EQ(std::memcmp(m.get(), fresh.get(), sizeof *m), 0);
}

}  // namespace
}  // namespace ostrel
