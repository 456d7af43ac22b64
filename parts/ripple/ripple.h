// The rippling picture.
#pragma once

void RunRipplePicture();
