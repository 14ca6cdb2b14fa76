// The line lists the terminal's screen and hex log keep, as one text.
#pragma once

#include <deque>
#include <string>

// The lines joined with '\n', without a line end after the last.
std::string joinLines(const std::deque<std::string> &lines);
