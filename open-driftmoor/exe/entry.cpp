/*
 * Passes the command line to `process_entry`, whose result becomes the exit status.
 */
#include "open_driftmoor/main.hpp"

int main(int argc, char** argv) { return open_driftmoor::main::process_entry(argc, argv); }
