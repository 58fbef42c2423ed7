// The live values that `ostrel-record -i` prints, read back: the last line
// under the header "time,m<M>c<C> [unit],...", by column name.
#pragma once

#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace ostrel::test_support {

struct LiveValue {
    std::string unit;
    double value = NAN;  // NaN: the cell was empty
};
struct LiveValues {
    std::map<std::string, LiveValue> columns;
    std::string error;  // why the text did not read as live values; empty when it did
};

inline LiveValues LastLiveValues(const std::string& text) {
    LiveValues r;
    std::istringstream out(text);
    std::string header, line, last;
    if (!std::getline(out, header)) {
        r.error = "no header";
        return r;
    }
    while (std::getline(out, line)) last = line;
    std::vector<std::string> heads, cells;
    for (std::istringstream h(header); std::getline(h, line, ',');) heads.push_back(line);
    for (std::istringstream l(last); std::getline(l, line, ',');) cells.push_back(line);
    if (heads.size() != cells.size()) {
        r.error = "header and last line differ in their columns:\n" + header + "\n" + last;
        return r;
    }
    for (std::size_t i = 1; i < heads.size(); ++i) {
        const std::size_t open = heads[i].find(" [");
        if (open == std::string::npos || heads[i].back() != ']') {
            r.error = "a column without its unit: " + heads[i];
            return r;
        }
        r.columns[heads[i].substr(0, open)] = {
            heads[i].substr(open + 2, heads[i].size() - open - 3),
            cells[i].empty() ? NAN : std::stod(cells[i])};
    }
    return r;
}

}  // namespace ostrel::test_support
