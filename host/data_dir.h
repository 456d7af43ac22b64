// Where both programs find veldra.dat, VELDRA.GDM and the driver files: the
// data directory, which becomes the emulated machine's current directory.
#pragma once

#include <string>

namespace host {

// The directory beside the running program when it holds veldra.dat (a
// build's demo directory, or a copy of one); else the installed data
// directory, VELDRA_DATA_RELATIVE ("../share/veldra") from the program's
// real directory, so a moved install tree still finds its data; else the
// program's directory, where the demo then reports the missing file.
// `argv0` serves only where /proc is not mounted.
std::string DataDirectory(const char* argv0);

// The directories DataDirectory looks in, for a message: "BESIDE or
// INSTALLED".
std::string DataDirectoriesLookedIn(const char* argv0);

// Whether `directory` holds veldra.dat (in any case, as DOS finds it).
bool HoldsArchive(const std::string& directory);

}  // namespace host
