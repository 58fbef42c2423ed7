// What a review window's statistics table must read: every channel's row
// against ostrel-dump --csv's rows of the same file whose times lie in
// [t0, t1], each number equal to the last of the seven digits it shows.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/uirt/uirt.h"
#include "tests/support/dump_run.h"
#include "ui/panel_ids.h"

namespace ostrel::test_support {

inline void ExpectReviewStatsRows(int panel, const std::string& path, double t0, double t1,
                                  const std::vector<std::string>& names) {
    const DumpOut dump = RunDump({"--csv", path});
    ASSERT_EQ(dump.status, 0) << dump.err;
    const CsvChannels csv = CsvByChannel(dump.out);
    ASSERT_TRUE(csv.ok) << csv.bad;
    int row = 2;
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        ASSERT_EQ(uirt::CellText(panel, ui::REVIEW_STATS, {1, row}), name);
        const CsvSeries& rows = csv.channels.at(name);
        std::uint64_t n = 0;
        double sum = 0, sq = 0, lo = INFINITY, hi = -INFINITY;
        for (std::size_t k = 0; k < rows.time.size(); ++k) {
            if (!(rows.time[k] >= t0 && rows.time[k] <= t1)) continue;
            const double x = rows.value[k];
            ++n;
            sum += x;
            sq += x * x;
            lo = std::min(lo, x);
            hi = std::max(hi, x);
        }
        ASSERT_GT(n, 0u);
        EXPECT_EQ(uirt::CellText(panel, ui::REVIEW_STATS, {10, row}), std::to_string(n));
        const double want[] = {sum / static_cast<double>(n), lo, hi,
                               std::sqrt(sq / static_cast<double>(n)), hi - lo};
        for (int col = 5; col <= 9; ++col) {
            const std::string text = uirt::CellText(panel, ui::REVIEW_STATS, {col, row});
            const double w = want[col - 5];
            // Seven significant digits: half a unit of the last one, and
            // the rows' own rounding to nine digits (at most 5e-10 of the
            // channel's largest value in each row, so in their mean too).
            const double unit =
                std::abs(w) < 1e-300 ? 0.0
                                     : std::pow(10.0, std::floor(std::log10(std::abs(w))) - 6);
            const double rows_rounding = 5e-10 * std::max(std::abs(lo), std::abs(hi));
            EXPECT_LE(std::abs(std::stod(text) - w), 0.5 * unit * 1.001 + rows_rounding + 1e-300)
                << "column " << col << ": " << text << " for " << w;
        }
        ++row;
    }
}

}  // namespace ostrel::test_support
