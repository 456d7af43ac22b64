// The window's settings as the user left them: its size and place,
// fullscreen, the look, the scale and the volume, in a small text file a
// person can edit, $XDG_CONFIG_HOME/veldra/settings.conf (else
// ~/.config/veldra/settings.conf):
//
//   # veldra's window as it was left; the command line wins.
//   window = 1067x800
//   position = 426,140
//   fullscreen = no
//   look = sharp
//   scale = sharp
//   volume = 80
//
// Every line is optional; `#` starts a comment. A file that is not of this
// form is said in one line and neither used nor overwritten. Only the window
// reads and writes it: a headless run never does.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "host/options.h"

namespace host {

// How --help names the file.
inline constexpr const char* SettingsPathShown = "~/.config/veldra/settings.conf";

struct Remembered {
    std::optional<Size> window;  // the size in a window (not fullscreen)
    std::optional<std::pair<int, int>> position;
    std::optional<bool> fullscreen;
    std::optional<Look> look;
    std::optional<ScaleMode> scale;
    std::optional<int> volume;  // percent
    bool operator==(const Remembered& o) const;
};

// The file's path ("" when the user has no settings folder). `env` is getenv
// or a test's own.
std::string SettingsPath(const std::function<const char*(const char*)>& env);

// The file's text read; false with the reason ("line 3: ...") when it is
// not a settings file.
bool ParseSettings(const std::string& text, Remembered& out, std::string& error);
std::string FormatSettings(const Remembered& settings);

// What is remembered, put into `options` where the command line said
// nothing: a --window size keeps the window out of a remembered fullscreen.
void ApplyRemembered(const Remembered& settings, Options& options);

// Reads the file at `path`: false when there is one that is broken, with a
// line for the user saying so in `error`; a missing file is no settings.
bool ReadSettings(const std::string& path, Remembered& out, std::string& error);

// --window's size as the screen allows it: no larger than its usable
// `usable_w` x `usable_h`; `note` says so when it had to shrink.
Size ClampWindowSize(Size asked, int usable_w, int usable_h, std::string& note);

}  // namespace host
