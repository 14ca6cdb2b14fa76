// The simulated chip as one more port of the IDE.
//
// "Simulator" stands in the port lists beside the real devices; whoever opens a
// port asks DevicePath for the node to open, which for "Simulator" is the
// pseudo-terminal of the one simulated chip of this process (created on first
// use). The loader and the terminal then talk to it exactly as to a chip.
#pragma once

#include <string>
#include <vector>

class TSimDevice;

inline constexpr const char *kSimulatorPort = "Simulator";

bool IsSimulatorPort(const std::string &port);

// The device node to open for `port`.
std::string DevicePath(const std::string &port);

// The simulated chip; null until something used it and `create` is false.
TSimDevice *SimulatorDevice(bool create = true);

// Scanned devices with "Simulator" after them.
std::vector<std::string> WithSimulator(std::vector<std::string> ports);
