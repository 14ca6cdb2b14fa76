// The whole life of the qon process, from the instance check to the
// deletion of the lock file.  main() only calls this, so tests can run the
// same start-up in a child process.
#pragma once

int qonMain(int argc, char **argv);
