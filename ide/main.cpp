/*
 * Program entry point; qonMain gets the arguments unchanged and returns the exit code.
 */
#include "qonapp.h"

int main(int argc, char **argv)
{
    return qonMain(argc, argv);
}
