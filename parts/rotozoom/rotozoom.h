// The four-corner gradient, then the coarse-cell rotozoomer.
#pragma once

void RunGradientRotozoom();
