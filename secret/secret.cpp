#include "secret/secret.h"

#include "pc/pc.h"

// Placeholder until the hidden part is built.
void SecretProgram() { pc::Halt(0); }
