// The Gouraud-shaded 3D object.
#pragma once

void RunObjectPart();
