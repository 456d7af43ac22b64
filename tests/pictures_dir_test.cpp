// Where F12 puts its screenshots when the user has no pictures folder: the
// directory the program started in, unless the user cannot write there (a
// program started from the desktop menu starts in /), then home.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>

#include "host/host.h"
#include "tests/harness.h"

// Each case runs in a process of its own; the web build's tests have none
// (and its page downloads screenshots instead). Windows always names a
// pictures folder, and has no users to drop to.
#if GTEST_HAS_DEATH_TEST && !defined(_WIN32)
namespace {

// PicturesDirectory in `dir` with only HOME set (and a config folder that
// holds no user-dirs file), as an unprivileged user: root writes anywhere.
std::string PicturesIn(const std::string& dir, const std::string& home) {
    std::map<std::string, std::string> env{{"HOME", home}, {"XDG_CONFIG_HOME", home + "/none"}};
    auto getenv = [&](const char* name) -> const char* {
        auto it = env.find(name);
        return it == env.end() ? nullptr : it->second.c_str();
    };
    if (getuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return "cannot drop root";
    if (chdir(dir.c_str()) != 0) return "cannot enter " + dir;
    return host::PicturesDirectory(getenv);
}

TEST(Screenshots, WithoutAPicturesFolderGoToTheStartingDirectoryOrElseHome) {
    const std::string root = harness::TempDir();
    const std::string home = root + "/home", open = root + "/open", locked = root + "/locked";
    for (const auto& [dir, mode] : {std::pair{home, 0777}, {open, 0777}, {locked, 0555}}) {
        ASSERT_EQ(mkdir(dir.c_str(), mode_t(mode)), 0) << dir;
        ASSERT_EQ(chmod(dir.c_str(), mode_t(mode)), 0) << dir;  // past the umask
    }
    ASSERT_EQ(chmod(root.c_str(), 0755), 0);
    struct Case {
        std::string dir, expected;
    };
    for (const Case& c : {Case{open, "."}, Case{locked, home}})
        EXPECT_EXIT(_exit(PicturesIn(c.dir, home) == c.expected ? 0 : 1), ::testing::ExitedWithCode(0), "")
            << "started in " << c.dir;
}

}  // namespace
#endif
