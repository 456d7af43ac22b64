// The closing picture with its drifting window of holes; ends in text mode.
#pragma once

void RunClosingPicture();
