// Reading and writing the terminal's settings text.
#include "TerminalSettings.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <vector>

namespace {

// An empty text gives no fields at all; otherwise every comma ends a field, so "a,,b" gives three
// fields with an empty middle one and a trailing comma adds an empty last field.
std::vector<std::string_view> splitFields(std::string_view text)
{
    std::vector<std::string_view> fields;
    if (text.empty())
        return fields;
    for (;;) {
        std::size_t comma = text.find(',');
        fields.push_back(text.substr(0, comma));
        if (comma == std::string_view::npos)
            return fields;
        text.remove_prefix(comma + 1);
    }
}

// Only spaces at both ends are trimmed, and from_chars must then consume everything left: " 12 "
// gives 12, while "12x", "" or an out-of-range number fails and leaves value untouched.
bool parseInt(std::string_view field, int &value)
{
    while (!field.empty() && field.front() == ' ')
        field.remove_prefix(1);
    while (!field.empty() && field.back() == ' ')
        field.remove_suffix(1);
    int parsed = 0;
    auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), parsed);
    if (error != std::errc() || end != field.data() + field.size())
        return false;
    value = parsed;
    return true;
}

} // namespace

bool isTerminalBaudRate(int rate)
{
    return std::find(kTerminalBaudRates.begin(), kTerminalBaudRates.end(), rate) != kTerminalBaudRates.end();
}

// The fields come out in the order writeSetting reads them back, with echo written as the single
// letter 'E' or 'N'.
std::string readSetting(const TTerminalSettings &settings)
{
    return settings.fontName + ',' + std::to_string(settings.fontSize) + ',' + (settings.echo ? 'E' : 'N') + ',' +
           std::to_string(settings.dataBits) + ',' + settings.parity + ',' + std::to_string(settings.baudRate) +
           ',' + settings.port;
}

void writeSetting(TTerminalSettings &settings, std::string_view text)
{
    // The rate is reset before parsing, so a text with no rate field, or one that is not in
    // kTerminalBaudRates, yields 115200 rather than the rate held before.
    settings.baudRate = 115200;
    const std::vector<std::string_view> fields = splitFields(text);
    // Indexes past the end read as empty views, so a short text leaves the later settings as they
    // were, since an empty field never parses.
    auto field = [&](std::size_t index) { return index < fields.size() ? fields[index] : std::string_view(); };
    int number = 0;
    if (!field(0).empty())
        settings.fontName = std::string(field(0));
    if (parseInt(field(1), number) && number >= 1)
        settings.fontSize = number;
    if (field(2) == "E" || field(2) == "N")
        settings.echo = field(2) == "E";
    if (parseInt(field(3), number) && (number == 7 || number == 8))
        settings.dataBits = number;
    if (field(4).size() == 1) {
        // Parity is accepted in either case: "e" is stored as 'E'.
        char parity = static_cast<char>(std::toupper(static_cast<unsigned char>(field(4).front())));
        if (parity == 'N' || parity == 'E' || parity == 'O')
            settings.parity = parity;
    }
    if (parseInt(field(5), number) && isTerminalBaudRate(number))
        settings.baudRate = number;
    // The port is taken whenever a seventh field exists, even an empty one, so a text ending in
    // "115200," clears the port while a six-field text keeps it.
    if (fields.size() > 6)
        settings.port = std::string(field(6));
}
