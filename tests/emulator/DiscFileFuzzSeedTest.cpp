// The seeds of the two fuzz targets, run in every build: each is accepted
// (so that fuzzing starts from discs and sheets that reach the commands and
// the import) and passes the targets' checks.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "DiscFileFuzz.h"

namespace {

std::vector<std::filesystem::path> Seeds(const char* kind)
{
    std::vector<std::filesystem::path> v;
    for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(SORVANVR_FUZZ_SEEDS) / kind))
        v.push_back(e.path());
    return v;
}

std::vector<uint8_t> Bytes(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

TEST(FuzzSeeds, DiscFilesOpenAndTakeTheirCommands)
{
    auto seeds = Seeds("disc");
    ASSERT_FALSE(seeds.empty());
    for (const auto& s : seeds) {
        auto b = Bytes(s);
        bool opened = false;
        EXPECT_EQ(discfuzz::RunOneDiscInput(b.data(), b.size(), &opened), 0) << s;
        EXPECT_TRUE(opened) << s.filename();
    }
}

TEST(FuzzSeeds, CueSheetsImport)
{
    auto seeds = Seeds("cue");
    ASSERT_FALSE(seeds.empty());
    for (const auto& s : seeds) {
        auto b = Bytes(s);
        bool imported = false;
        EXPECT_EQ(discfuzz::RunOneCueInput(b.data(), b.size(), &imported), 0) << s;
        EXPECT_TRUE(imported) << s.filename();
    }
}

} // namespace
