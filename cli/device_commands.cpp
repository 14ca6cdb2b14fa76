#include "commands.h"

#include <cstdio>

static int unavailable(const char *what)
{
    std::fprintf(stderr, "qonc: %s is not available in this build\n", what);
    return 1;
}

int runPorts(const QoncOptions &) { return unavailable("--ports"); }
int runDetect(const QoncOptions &) { return unavailable("--detect"); }
int runLoad(const QoncOptions &) { return unavailable("--load"); }
