// What a user can do about a serial device that would not open.
//
// The two common cases on Linux get a sentence of their own: the user may not use
// the device (EACCES: the device belongs to a group, usually "dialout", that the
// user has not joined, or joined after logging in), and another program has the
// device (EBUSY: a modem manager or a terminal holds it). The loader, the
// terminal window and qonc all show the same text.
#pragma once

#include <string>

// The advice for `device` after an open failed with errno `reason`; empty for any
// other reason (the device is missing, or is no serial device).
std::string PortOpenAdvice(const std::string &device, int reason);
