// Finding the Propeller: the candidate serial devices, whether one can be
// opened, whether a chip answers on it, and the first device where one does.
//
// This is the logic behind the port configuration window and qonc's --ports
// and --detect; nothing here shows anything.  A device that cannot be opened
// is left out silently; finding a chip costs a full reset and handshake per
// device, and the search stops at the first chip.
#pragma once

#include "Propeller.h"

#include <string>
#include <vector>

// Device name patterns in search order: USB adapters first (ttyUSB, then
// the CDC-ACM ttyACM kind), then built-in ports.  The "tty.usbserial" and
// "tty.PL23" names belong to another system and find nothing on Linux.
extern const std::vector<std::string> kPortPatterns;

// True when `path` opens as a serial port; nothing is configured or sent.
bool CanOpen(const std::string &path);

// Every device in `directory` (with a trailing "/") matching a pattern, in
// pattern order and numerically within a pattern (ttyUSB2 before ttyUSB10),
// that is not a directory and can be opened.
std::vector<std::string> ScanPorts(const std::string &directory = "/dev/");

// What the user can do about the USB serial devices in `directory` that exist but
// would not open (not allowed, or busy; see PortOpenAdvice), one per line; empty
// when there are none. A search that found no chip adds it to its report.
std::string UnusablePortsAdvice(const std::string &directory = "/dev/");

// The chip's version on `path`, 0 when none answered.  `timings` lets tests
// shorten the waits; `errorText`, when given, receives the loader's reason.
int TestComms(const std::string &path, const TPropellerTimings &timings = {},
              std::string *errorText = nullptr);

// The first scanned device with a chip (baud rate 115200), or empty.
std::string FindFirstProp(const std::string &directory = "/dev/",
                          const TPropellerTimings &timings = {});
// The same over a given list of devices, in list order.
std::string FindFirstProp(const std::vector<std::string> &devices,
                          const TPropellerTimings &timings = {});
