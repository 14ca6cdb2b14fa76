// Parsing of the hex input line and the received-bytes log of the hex window.
#include "HexInput.h"
#include "TextLines.h"

namespace {

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

bool isSeparator(char c) { return c == ' ' || c == '\t'; }

// One value: at most eight significant digits fit the 32-bit value the
// input converts through; longer values are refused rather than wrapped.
bool convertValue(std::string_view value, unsigned char &byte)
{
    while (value.size() > 1 && value.front() == '0')
        value.remove_prefix(1);
    if (value.size() > 8)
        return false;
    byte = static_cast<unsigned char>(hexDigit(value.back()) | (value.size() > 1 ? hexDigit(value[value.size() - 2]) << 4 : 0));
    return true;
}

} // namespace

THexInput parseHexInput(std::string_view text)
{
    THexInput result;
    for (char c : text) {
        if (!isSeparator(c) && hexDigit(c) < 0) {
            result.error = std::string(1, c) + "% is not valid in a hexadecimal number";
            return result;
        }
    }
    std::size_t position = 0;
    while (position < text.size()) {
        if (isSeparator(text[position])) {
            ++position;
            continue;
        }
        std::size_t end = position;
        while (end < text.size() && !isSeparator(text[end]))
            ++end;
        const std::string_view value = text.substr(position, end - position);
        unsigned char byte = 0;
        if (!convertValue(value, byte)) {
            result.bytes.clear();
            result.error = std::string(value) + "\" is not a valid hex representation";
            return result;
        }
        result.bytes += static_cast<char>(byte);
        position = end;
    }
    return result;
}

void THexLog::add(std::string_view bytes)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    for (char ch : bytes) {
        auto c = static_cast<unsigned char>(ch);
        if (m_lines.empty() || m_lines.back().size() > 48) {
            m_lines.emplace_back(": ");
            if (m_lines.size() > kMaxLines)
                m_lines.pop_front();
        }
        std::string &line = m_lines.back();
        line += kDigits[c >> 4];
        line += kDigits[c & 15];
        line += ' ';
    }
}

std::string THexLog::text() const { return joinLines(m_lines); }
