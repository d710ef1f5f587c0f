/*
 * Hands the command line straight to dravona::run and returns its exit code.
 */
#include "shell/run.h"

int main(int argc, char** argv) { return dravona::run(argc, argv); }
