// The window's settings file: what it reads, what it refuses, how it is
// written, and how the command line wins over it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "host/options.h"
#include "host/settings_file.h"
#include "util/platform.h"

namespace {

// A file that cannot be opened gives "", the same as an empty one.
std::string Slurp(const std::filesystem::path& p) {
    std::ifstream in(p);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The text mixes what a hand-written file may hold: a comment line, an empty line, blanks around a
// line, no blanks around `=`, a comment after a value and a negative coordinate.
TEST(Settings, AFileAPersonWroteIsReadAndWhatIsWrittenReadsBackTheSame) {
    host::Remembered r;
    std::string error;
    ASSERT_TRUE(host::ParseSettings("# mine\n\n  window = 1067x800  \nposition=-20,140 # left of the screen\n"
                                    "fullscreen = yes\nlook = crt\nscale = integer\nvolume = 0\n",
                                    r, error))
        << error;
    // These ask whether each setting is present, not what it holds, so the volume of 0 passes.
    // ASSERT stops the test here, before the dereferences below could touch an empty optional.
    ASSERT_TRUE(r.window && r.position && r.fullscreen && r.look && r.scale && r.volume);
    EXPECT_EQ(r.window->w, 1067);
    EXPECT_EQ(r.window->h, 800);
    EXPECT_EQ(*r.position, (std::pair{-20, 140}));
    EXPECT_TRUE(*r.fullscreen);
    EXPECT_EQ(*r.look, host::Look::Crt);
    EXPECT_EQ(*r.scale, host::ScaleMode::Integer);
    EXPECT_EQ(*r.volume, 0);
    host::Remembered again;
    // The round trip ties FormatSettings to ParseSettings: a name or word changed in one of them
    // alone fails here.
    ASSERT_TRUE(host::ParseSettings(host::FormatSettings(r), again, error)) << error;
    EXPECT_EQ(again, r);
    // An empty file (or only some lines) remembers only what it says.
    ASSERT_TRUE(host::ParseSettings("volume = 35\n", again, error));
    // `again` held all six settings from the round trip, so this also shows that a successful
    // parse clears what the new text leaves out.
    EXPECT_FALSE(again.window || again.look || again.fullscreen);
    EXPECT_EQ(again.volume, 35);
}

// Each text goes through ParseSettings directly and then through ReadSettings from a real file,
// because the two treat their output differently on failure: the first leaves it alone, the second
// empties it.
TEST(Settings, ABrokenFileIsSaidInOneLineWithItsLineAndNeitherUsedNorChanged) {
    const struct {
        const char* text;
        const char* said;
    } cases[] = {
        {"window = 1067x800\nvolume = 8O\n", "line 2: volume takes a percent from 0 to 100, not \"8O\""},
        {"volume = 101\n", "line 1: volume takes"},
        {"window = 0x800\n", "line 1: window takes WIDTHxHEIGHT"},
        {"window = 1067 x 800\n", "line 1: window takes"},
        {"look = vhs\n", "line 1: look takes sharp or crt, not \"vhs\""},
        {"fullscreen = true\n", "line 1: fullscreen takes yes or no"},
        {"position = 10\n", "line 1: position takes X,Y"},
        {"volum = 50\n", "line 1: no setting \"volum\""},
        {"\n\njust words\n", "line 3: \"just words\" is not NAME = VALUE"},
    };
    // The process id keeps test processes running at the same time out of each other's folder.
    const auto dir = std::filesystem::temp_directory_path() / ("veldra-settings-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        host::Remembered r;
        // A value set beforehand, to tell "left alone" from "emptied" in the checks below.
        r.volume = 20;
        std::string error;
        EXPECT_FALSE(host::ParseSettings(c.text, r, error));
        EXPECT_NE(error.find(c.said), std::string::npos) << error;
        EXPECT_EQ(r.volume, 20);  // nothing taken from it
        const auto path = dir / "settings.conf";
        // The unnamed stream closes at the end of this statement, so the text is on file before
        // ReadSettings opens it.
        std::ofstream(path) << c.text;
        EXPECT_FALSE(host::ReadSettings(path.string(), r, error));
        EXPECT_EQ(error.find('\n'), std::string::npos);
        EXPECT_NE(error.find(path.string()), std::string::npos) << error;
        EXPECT_NE(error.find("not used (nor changed)"), std::string::npos) << error;
        // ReadSettings resets its output before it reads, so the 20 that survived ParseSettings is
        // gone now.
        EXPECT_FALSE(r.volume);
        EXPECT_EQ(Slurp(path), c.text);
    }
    // No file yet: nothing remembered, nothing wrong.
    host::Remembered none;
    std::string error;
    // A missing file counts as success, so a first start gives the user no error line.
    EXPECT_TRUE(host::ReadSettings((dir / "none.conf").string(), none, error));
    EXPECT_EQ(none, host::Remembered{});
    std::filesystem::remove_all(dir);
}

TEST(Settings, TheCommandLineWinsOverWhatIsRemembered) {
    // Each value differs from what the second command line below gives, so a wrong winner shows.
    // No position is set, as ApplyRemembered does not use it.
    host::Remembered kept;
    kept.window = host::Size{1200, 900};
    kept.fullscreen = true;
    kept.look = host::Look::Crt;
    kept.scale = host::ScaleMode::Nearest;
    kept.volume = 40;
    auto parse = [](std::vector<const char*> args) {
        // The program's name takes the place of argv[0], ahead of the options.
        args.insert(args.begin(), "veldra");
        host::Options o;
        std::string error;
        EXPECT_TRUE(host::ParseOptions(int(args.size()), const_cast<char**>(args.data()), o, error)) << error;
        return o;
    };
    host::Options o = parse({});
    host::ApplyRemembered(kept, o);
    EXPECT_EQ(o.window_w, 1200);
    EXPECT_EQ(o.window_h, 900);
    // The remembered size and fullscreen apply together: a size that came from the file does not
    // count as a --window.
    EXPECT_TRUE(o.fullscreen);
    EXPECT_EQ(o.look, host::Look::Crt);
    EXPECT_EQ(o.scale, host::ScaleMode::Nearest);
    EXPECT_EQ(o.volume, 40);
    // Each option given wins, even when it says the default; a size keeps
    // the window out of the remembered fullscreen.
    o = parse({"--window", "800x600", "--look", "sharp", "--scale", "sharp", "--volume", "100"});
    host::ApplyRemembered(kept, o);
    EXPECT_EQ(o.window_w, 800);
    // --window made window_w 800 before ApplyRemembered ran, so the remembered `fullscreen = yes`
    // is passed over.
    EXPECT_FALSE(o.fullscreen);
    EXPECT_EQ(o.look, host::Look::Sharp);
    EXPECT_EQ(o.scale, host::ScaleMode::Sharp);
    EXPECT_EQ(o.volume, 100);
    o = parse({"--fullscreen", "--window", "800x600"});
    host::ApplyRemembered(kept, o);
    // ApplyRemembered leaves a fullscreen that is already on, so --fullscreen holds even beside a
    // --window size.
    EXPECT_TRUE(o.fullscreen);
}

TEST(Settings, TheFileLivesInTheUsersSettingsFolderAndIsReplacedWhole) {
    // Three environments: an absolute XDG folder, a relative one that must give way to HOME, and
    // neither variable set.
    const std::map<std::string, std::string> env1{{"XDG_CONFIG_HOME", "/cfg"}, {"HOME", "/home/u"}};
    const std::map<std::string, std::string> env2{{"XDG_CONFIG_HOME", "relative"}, {"HOME", "/home/u"}};
    const std::map<std::string, std::string> env3{};
    auto from = [](const std::map<std::string, std::string>& env) {
        // Answers as getenv does, with nullptr for an unset name. The pointer leads into the map,
        // which outlives the call.
        return host::SettingsPath([&env](const char* name) -> const char* {
            const auto it = env.find(name);
            return it == env.end() ? nullptr : it->second.c_str();
        });
    };
#if defined(_WIN32)
    // Windows names the folder itself (the roaming application data): the
    // XDG variables are not asked.
    const std::string known = platform::ConfigHome([](const char*) -> const char* { return nullptr; });
    ASSERT_FALSE(known.empty());
    EXPECT_EQ(from(env1), known + "/veldra/settings.conf");
    EXPECT_EQ(from(env3), known + "/veldra/settings.conf");
#else
    EXPECT_EQ(from(env1), "/cfg/veldra/settings.conf");
    EXPECT_EQ(from(env2), "/home/u/.config/veldra/settings.conf");  // only an absolute path counts
    EXPECT_EQ(from(env3), "");
#endif
    const auto dir = std::filesystem::temp_directory_path() / ("veldra-replace-" + std::to_string(getpid()));
    const auto path = dir / "veldra" / "settings.conf";
    std::string why;
    // Nothing has made `dir` or its `veldra` folder yet, so the first call has to create both; the
    // second has to replace a file that exists.
    ASSERT_TRUE(platform::ReplaceWholeFile(path.string(), "volume = 10\n", why)) << why;
    ASSERT_TRUE(platform::ReplaceWholeFile(path.string(), "volume = 20\n", why)) << why;
    EXPECT_EQ(Slurp(path), "volume = 20\n");
    // Nothing left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "veldra"), {}), 1);
    // A folder where the file's folder should be: refused, with the reason.
    std::filesystem::create_directories(dir / "blocked");
    // `veldra` is an ordinary file here, so no folder of that name can be made to hold
    // settings.conf.
    std::ofstream(dir / "blocked" / "veldra") << "a file";
    EXPECT_FALSE(platform::ReplaceWholeFile((dir / "blocked" / "veldra" / "settings.conf").string(), "x", why));
    EXPECT_FALSE(why.empty());
    std::filesystem::remove_all(dir);
}

TEST(Settings, AWindowLargerThanTheScreenIsClampedWithALine) {
    std::string note;
    const host::Size fits = host::ClampWindowSize({960, 720}, 1920, 1050, note);
    EXPECT_EQ(fits.w, 960);
    EXPECT_TRUE(note.empty());
    const host::Size big = host::ClampWindowSize({3000, 2000}, 1920, 1050, note);
    EXPECT_EQ(big.w, 1920);
    EXPECT_EQ(big.h, 1050);
    EXPECT_EQ(note, "--window 3000x2000 is larger than the screen (1920x1050 free); the window opens at 1920x1050");
    // Just the height is over the limit, 1400 against 1050, so the width of 800 has to stay.
    const host::Size tall = host::ClampWindowSize({800, 1400}, 1920, 1050, note);
    EXPECT_EQ(tall.w, 800);
    EXPECT_EQ(tall.h, 1050);
    // The text from the call before cannot satisfy this check, because ClampWindowSize clears
    // `note` first.
    EXPECT_FALSE(note.empty());
}

}  // namespace
