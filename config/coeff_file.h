// The coefficient file "Coeff-<serial>.txt": ';'-ended text records of eight
// numbers "module channel count c0 c1 low high unit" that set a channel's
// linear physical conversion, its physical limits and unit.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/channel_table.h"

namespace ostrel {

inline constexpr std::size_t kCoeffFileMaxBytes = 65535;
inline constexpr std::size_t kCoeffRecordMaxChars = 99;

// Applies every well-formed record of `text` (at most the first 65535 bytes
// are looked at) to the table. CR and LF are dropped, so records may span
// lines; text after the last ';' is ignored; later records win. Only
// phys_coef_count, phys_coef[0..1], phys_low, phys_high and phys_unit change.
// A record that does not hold eight numbers, names a module outside 0..7, a
// channel outside 0..31, a count outside 0..16 or a unit outside 0..32, holds
// a coefficient or limit that is not finite ("nan", "inf"), or is longer than
// 99 characters, is skipped; the returned lines say which and why. Text
// beyond the first 65535 bytes is not read: one line says that reading
// stopped there, and which record the limit cut. `source` names the file in
// those lines.
std::vector<std::string> ApplyCoeffText(std::span<const char> text, std::string_view source,
                                        ConfigState& state);

// Reads the file at `path` and applies it. A missing or unreadable file
// imports nothing and returns no lines.
std::vector<std::string> ImportCoeffFile(const std::string& path, ConfigState& state);

}  // namespace ostrel
