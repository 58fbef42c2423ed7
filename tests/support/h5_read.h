// Reads an HDF5 export back the way an analyst would, with Python's h5py
// (Debian's python3-h5py): the file's attributes, and per group its
// attributes (as Python prints them) and both datasets.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace ostrel::test_support {

struct H5Group {
    std::map<std::string, std::string> attrs;
    std::vector<long long> raw;
    std::vector<double> value;
    std::string raw_dtype, value_dtype;
};
struct H5Contents {
    int status = -1;
    std::map<std::string, std::string> attrs;
    std::map<std::string, H5Group> groups;
};

// Debian's python3 (with python3-h5py), not one a user put first in PATH.
inline constexpr char kPython[] = "/usr/bin/python3";
inline constexpr char kReadH5[] = R"(
import sys, h5py
def text(v):
    if hasattr(v, "tolist"): v = v.tolist()
    if isinstance(v, list): return " ".join(repr(x) for x in v)
    return str(v)
with h5py.File(sys.argv[1], "r") as f:
    for k in sorted(f.attrs): print("F", k + "=" + text(f.attrs[k]))
    for name in sorted(f):
        g = f[name]
        print("G", name, g["raw"].dtype.str, g["value"].dtype.str)
        for k in sorted(g.attrs): print("A", k + "=" + text(g.attrs[k]))
        print("R", *g["raw"][:].tolist())
        print("V", *(repr(x) for x in g["value"][:].tolist()))
)";

// Runs the reader with `dir` for its scratch files; status is the
// shell's status of the Python run (0 when h5py read the file).
inline H5Contents ReadH5(const std::string& dir, const std::string& h5) {
    H5Contents c;
    const std::string script = dir + "/read_h5.py";
    const std::string listing = dir + "/h5.txt";
    std::ofstream(script) << kReadH5;
    const std::string cmd = std::string(kPython) + " " + script + " " + h5 + " > " + listing;
    c.status = std::system(cmd.c_str());
    std::ifstream in(listing);
    H5Group* g = nullptr;
    for (std::string line; std::getline(in, line);) {
        if (line.size() < 2) continue;
        const char kind = line[0];
        std::string rest = line.substr(2);
        if (kind == 'F' || kind == 'A') {
            const std::size_t eq = rest.find('=');
            auto& attrs = kind == 'F' ? c.attrs : g->attrs;
            attrs[rest.substr(0, eq)] = rest.substr(eq + 1);
        } else if (kind == 'G') {
            std::istringstream ss(rest);
            std::string name;
            ss >> name;
            g = &c.groups[name];
            ss >> g->raw_dtype >> g->value_dtype;
        } else if (kind == 'R') {
            std::istringstream ss(rest);
            for (long long v; ss >> v;) g->raw.push_back(v);
        } else if (kind == 'V') {
            std::istringstream ss(rest);
            for (std::string v; ss >> v;) g->value.push_back(std::strtod(v.c_str(), nullptr));
        }
    }
    std::filesystem::remove(script);
    std::filesystem::remove(listing);
    return c;
}

}  // namespace ostrel::test_support
