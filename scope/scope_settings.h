// The scope and spectrum settings kept per crate across program runs, in a
// file of their own beside the crate's settings file ("Ostrel-<serial>.ini"
// gives "Ostrel-<serial>-scope.ini"; the settings file itself is not
// touched): time base, trigger slot, edge, level and mode, position, per
// slot its channel with its scale and offset, and the spectrum's frame
// length, window, unit, peak hold and frequency span.
//
// The file is plain "key = value" lines. Loading keeps the settings aside
// (TheScope().saved); the frame length takes effect at once, the rest when the
// channels are attached again (osc_init_chan): a slot whose channel is the
// one saved for it gets its scale and offset back, and the first channel
// attached, when it is the one saved for its slot, brings back the time
// base, position and trigger instead of the time base for its rate (the
// trigger slot when its channel is the saved one). Each is restored once
// per run, so a detach and attach later in the run keeps what the user set.
//
// No Qt here. User-interface thread only.
#pragma once

#include <string>
#include <string_view>

#include "scope/fft_view.h"
#include "scope/scope.h"

namespace ostrel {

// "<name without .ini>-scope.ini".
std::string ScopeSettingsFileName(std::string_view settings_name);

// The settings in force (a slot holds its channel while one is attached).
ScopeSavedSettings CurrentScopeSettings();

// The file's text, and back. Parsing takes the keys it knows and a value
// that makes sense for it (a time base among the steps, a slot -1..3, a
// positive scale, a frame length the spectrum offers); anything else keeps
// its default. False when the text holds no key at all. The spectrum's
// keys (a file written before them has none: the defaults):
//   fft_window = blackman-harris | hann | flat-top | rectangular
//   fft_unit = dBFS | dBV | Vrms
//   fft_peak_hold = on | off
//   fft_span = <start Hz> <stop Hz>   (0 0: the whole spectrum)
// Without `spectrum` they are read over (and count as keys).
std::string FormatScopeSettings(const ScopeSavedSettings& s, const SpectrumSettings& spectrum = {});
bool ParseScopeSettings(std::string_view text, ScopeSavedSettings* s,
                        SpectrumSettings* spectrum = nullptr);

// Writes CurrentScopeSettings() to `path` as the settings file is written
// (ReplaceFileWith: a new file renamed over the old one, so a full disk
// leaves the old file whole); the reason when it failed, else empty.
std::string SaveScopeSettings(const std::string& path);
// Reads `path` into TheScope().saved and applies the spectrum's settings
// (OscFftApplySettings); false (and
// nothing kept) when the file is missing or holds nothing. A file that is
// there but cannot be read, is empty or holds no setting is logged ("Scope
// settings: ... is empty; the scope starts from its defaults.").
bool LoadScopeSettings(const std::string& path);

}  // namespace ostrel
