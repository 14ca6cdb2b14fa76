// The actions of qonc; each returns the process exit code
// (0 success, 1 failure, 2 usage error).
#pragma once

#include "options.h"

int runCompile(const QoncOptions &options);
int runTokens(const QoncOptions &options);
int runPorts(const QoncOptions &options);
int runDetect(const QoncOptions &options);
int runLoad(const QoncOptions &options);
int runSimulation(const QoncOptions &options);
