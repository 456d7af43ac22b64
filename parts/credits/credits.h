// The credits: particle tunnel, credit lines, hidden code and finale.
#pragma once

void RunCredits();
