// What the pin view window shows of a snapshot of the simulated chip, as text:
// one cell per pin and a status line. The window only lays these out.
#pragma once

#include "SimDevice.h"

#include <string>

enum class TPinRole { InputLow, InputHigh, OutputLow, OutputHigh };

TPinRole PinRole(const TSimSnapshot &snapshot, int pin);

// "P30 out 1", "P5 in 0".
std::string PinCellText(const TSimSnapshot &snapshot, int pin);

// "Cogs 0 1 - - - - - -   Time 12.345678 s   Speed 0.98 x real time", or
// "Stopped   Time ..." when no program runs.
std::string PinViewStatus(const TSimSnapshot &snapshot);
