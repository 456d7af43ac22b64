// Every fuzz target over its seeds and over the findings kept in
// tests/fuzz/regressions/TARGET/: what fuzzing once broke stays fixed, and
// the targets themselves keep working in the normal build.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/fuzz/targets.h"
#include "tests/harness.h"

namespace {

namespace fs = std::filesystem;

class FuzzTarget : public testing::TestWithParam<int> {};

TEST_P(FuzzTarget, RunsEverySeedAndEveryKeptFinding) {
    const fuzz::Target& t = fuzz::Targets[GetParam()];
    std::size_t inputs = 0;
    for (const fuzz::Bytes& seed : t.seeds(harness::DemoDir())) {
        ASSERT_FALSE(seed.empty()) << t.name;
        t.run(seed.data(), seed.size());
        ++inputs;
    }
    const fs::path kept = fs::path(VELDRA_FUZZ_REGRESSIONS) / t.name;
    if (fs::is_directory(kept))
        for (const auto& entry : fs::directory_iterator(kept)) {
            if (!entry.is_regular_file() || entry.path().extension() == ".md") continue;
            SCOPED_TRACE(entry.path().string());
            std::ifstream in(entry.path(), std::ios::binary);
            const fuzz::Bytes input{std::istreambuf_iterator<char>(in), {}};
            t.run(input.data(), input.size());
            ++inputs;
        }
    EXPECT_GT(inputs, 0u);
}

INSTANTIATE_TEST_SUITE_P(Inputs, FuzzTarget, testing::Range(0, int(std::size(fuzz::Targets))),
                         [](const testing::TestParamInfo<int>& info) {
                             return std::string(fuzz::Targets[info.param].name);
                         });

}  // namespace
