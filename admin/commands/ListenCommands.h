#pragma once
// Which codes does the network send? pagora-admin listen (live, from the monitor's sound
// device) and scan --codes FILE (a recording): every five-tone code heard, configured or not.

#include <CLI/CLI.hpp>
#include <iosfwd>
#include <optional>
#include <string>

#include "admin/scan/AudioInput.h"
#include "admin/scan/CodeDecoder.h"
#include "detector/Configuration.h"
#include "detector/DoubleToneDetector.h"

namespace pagora {

void RegisterListenCommand(CLI::App& app);

// "<s>.<ms> s  Code 21534  -18.2 dBFS  Schleife 'Süd'" (UTF-8); a code below -26 dBFS ends
// with a warning that says to turn the receiver up.
std::string FormatHeardCode(const HeardCode& code, const std::optional<Configuration>& loops);

// Every code of a recording of any rate and sample format that scan reads, one line each, to
// out. Returns the number of codes.
// After each code the siren's double tone, or that none came (DoubleToneScan).
int ListCodes(AudioInput& input, const std::optional<Configuration>& loops, std::ostream& out,
              const DoubleToneOptions& doubleTone = {});

// The monitor file of dir when there is one: codes are then matched to its loops.
std::optional<Configuration> OptionalLoops(const std::string& dir);

}  // namespace pagora
