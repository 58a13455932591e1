/*
 * Hands the arguments to cgroupMain, whose result becomes the exit status.
 */
#include "run/command.h"

int main(int argc, char** argv) { return cgroupMain(argc, argv); }
