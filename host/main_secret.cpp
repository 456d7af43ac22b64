/*
 * Starts the shared host entry with SecretProgram under the name "secret".
 */
#include "host/host.h"
#include "secret/secret.h"

int main(int argc, char** argv) { return host::Main(argc, argv, SecretProgram, "secret"); }
