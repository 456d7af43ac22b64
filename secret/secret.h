// The hidden program: access word, menu, music and the morphing point tunnel.
#pragma once

void SecretProgram();
