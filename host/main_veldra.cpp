/*
 * Starts the shared host entry with VeldraProgram under the name "veldra".
 */
#include "host/host.h"
#include "shell/veldra.h"

int main(int argc, char** argv) { return host::Main(argc, argv, VeldraProgram, "veldra"); }
