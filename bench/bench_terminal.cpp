// Throughput of the terminal screen: received text fed in the 1024-byte
// chunks the window reads, as plain text, as hex, and captured quietly.
// The terminal must keep up with well over the 46 KB/s of 460800 baud;
// the target is 1 MB/s or more for each case.
#include "TerminalScreen.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

std::string sampleText(std::size_t size)
{
    std::string text;
    unsigned value = 12345;
    while (text.size() < size) {
        value = value * 1103515245u + 12345u;
        text += "cog " + std::to_string(value % 8) + " sample " + std::to_string(value) + " ok\t\x01 status=" +
                std::to_string(value % 1000) + "\r\n";
    }
    text.resize(size);
    return text;
}

double megabytesPerSecond(TTerminalScreen &screen, const std::string &text)
{
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < text.size(); i += 1024) {
        screen.receive(std::string_view(text).substr(i, 1024));
        screen.takeChanges();
    }
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
    return static_cast<double>(text.size()) / 1e6 / seconds.count();
}

} // namespace

int main()
{
    const std::string text = sampleText(16 * 1024 * 1024);
    char folderTemplate[] = "/tmp/qon-bench-terminal-XXXXXX";
    const char *folder = mkdtemp(folderTemplate);
    if (!folder)
        return 1;

    TTerminalScreen textScreen(folder);
    const double textRate = megabytesPerSecond(textScreen, text);

    TTerminalScreen hexScreen(folder);
    hexScreen.setHexMode(true);
    const double hexRate = megabytesPerSecond(hexScreen, text);

    TTerminalScreen quietScreen(folder);
    quietScreen.receive("*Begin QuietDump:bench.txt\r\n");
    const double quietRate = megabytesPerSecond(quietScreen, text);
    quietScreen.receive("*End Dump\r\n");

    std::filesystem::remove_all(folder);
    std::printf("terminal text display: %8.1f MB/s\n", textRate);
    std::printf("terminal hex display:  %8.1f MB/s\n", hexRate);
    std::printf("terminal quiet dump:   %8.1f MB/s\n", quietRate);
    const bool fastEnough = textRate >= 1.0 && hexRate >= 1.0 && quietRate >= 1.0;
    std::printf("%s (target 1 MB/s)\n", fastEnough ? "ok" : "TOO SLOW");
    return fastEnough ? 0 : 1;
}
