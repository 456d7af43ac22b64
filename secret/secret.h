// The hidden program: access word, menu, music and the morphing point tunnel
// paced by the system timer until Escape.
#pragma once

void SecretProgram();
