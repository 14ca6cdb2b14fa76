/*
 * Joins the lines with '\n' only between them, so an empty list and a single empty line both give
 * "".
 */
#include "TextLines.h"

std::string joinLines(const std::deque<std::string> &lines)
{
    std::string result;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0)
            result += '\n';
        result += lines[i];
    }
    return result;
}
