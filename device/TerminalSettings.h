// The serial terminal's own settings and their one-line text form.
//
// The text is seven fields joined by ",": font name, font size, "E" when echo
// is on else "N", data bits, parity character, baud rate, port. The main
// window stores it unchanged in the settings file; applying a text sets only
// the fields it has, except the rate, which falls back to 115200 (the
// Propeller's usual speed) when the text carries none.
#pragma once

#include <array>
#include <string>
#include <string_view>

struct TTerminalSettings {
    std::string fontName = "courier";
    int fontSize = 12;
    bool echo = false;
    int dataBits = 8;   // 8 or 7
    char parity = 'N';  // 'N', 'E' or 'O'
    int baudRate = 9600;
    std::string port;   // device path, empty until one is chosen
};

// The rates the terminal offers, in menu order.
inline constexpr std::array<int, 12> kTerminalBaudRates{300,   600,   1200,  2400,   4800,   9600,
                                                        19200, 38400, 57600, 115200, 230400, 460800};

bool isTerminalBaudRate(int rate);
std::string readSetting(const TTerminalSettings &settings);
// Applies the fields present in `text`; fields that do not parse keep their value.
void writeSetting(TTerminalSettings &settings, std::string_view text);
