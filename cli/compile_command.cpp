#include "commands.h"

#include <cstdio>

int runCompile(const QoncOptions &)
{
    std::fputs("qonc: compiling is not available in this build\n", stderr);
    return 1;
}

int runTokens(const QoncOptions &)
{
    std::fputs("qonc: --tokens is not available in this build\n", stderr);
    return 1;
}
