// The main program of the demo: tables, menu, music, the six parts in order,
// the exit text screen.
#pragma once

void VeldraProgram();
