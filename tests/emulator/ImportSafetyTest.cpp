// Importing images into disc files: a cue sheet names only files in its own
// folder, and an import killed half-way leaves no disc that claims to be
// complete.
#include "DriveHarness.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <functional>
#include <sys/resource.h>
#include <sys/wait.h>

#include "sorvanvr/DiscFile.h"
#include "sorvanvr/DiscTransfer.h"

using namespace vrtest;
using sorvanvr::Profile;

namespace {

class ImportSafety : public DriveTest {
protected:
    void WriteText(const std::filesystem::path& p, const std::string& text)
    {
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << text;
    }
    void WriteZeros(const std::filesystem::path& p, size_t bytes)
    {
        std::filesystem::create_directories(p.parent_path());
        std::ofstream out(p, std::ios::binary);
        out << std::string(bytes, '\0');
    }
};

struct CueFileCase {
    const char* name;
    std::string fileName; // what the FILE line says, $OUT standing for the folder outside
};

void PrintTo(const CueFileCase& c, std::ostream* os) { *os << c.name; }

class CueFilePaths : public ImportSafety, public ::testing::WithParamInterface<CueFileCase> { };

TEST_P(CueFilePaths, OutsideTheCueFolderIsRefusedNamingOnlyTheLine)
{
    // A secret outside the cue's folder, and a link beside the cue that
    // leads to it.
    WriteZeros(dir / "outside" / "secret.bin", 2352 * 10);
    std::filesystem::create_directories(dir / "cue");
    std::filesystem::create_symlink(dir / "outside" / "secret.bin", dir / "cue" / "link.bin");
    std::string name = GetParam().fileName;
    if (auto at = name.find("$OUT"); at != std::string::npos)
        name.replace(at, 4, (dir / "outside").string());
    WriteText(dir / "cue" / "disc.cue", "REM a disc\nFILE \"" + name + "\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n");
    std::string err;
    EXPECT_FALSE(sorvanvr::ImportCue((dir / "cue" / "disc.cue").string(), Path("disc.svd"), &err));
    EXPECT_NE(err.find("line 2"), std::string::npos) << err;
    EXPECT_EQ(err.find("secret"), std::string::npos) << "names nothing of the file: " << err;
    EXPECT_EQ(err.find("outside"), std::string::npos) << err;
    EXPECT_FALSE(std::filesystem::exists(Path("disc.svd")));
}

INSTANTIATE_TEST_SUITE_P(Cases, CueFilePaths,
    ::testing::Values(CueFileCase { "Climbing", "../outside/secret.bin" }, CueFileCase { "ClimbingDeeper", "sub/../../outside/secret.bin" },
        CueFileCase { "Absolute", "$OUT/secret.bin" }, CueFileCase { "LinkLeadingOut", "link.bin" },
        CueFileCase { "MissingOutside", "../outside/nothing.bin" }),
    [](const ::testing::TestParamInfo<CueFileCase>& i) { return std::string(i.param.name); });

TEST_F(ImportSafety, CueFilesInTheFolderAndBelowAreImported)
{
    WriteZeros(dir / "cue" / "data" / "track.bin", 2352 * 10);
    WriteText(dir / "cue" / "disc.cue", "FILE \"data/../data/track.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n");
    std::string err;
    EXPECT_TRUE(sorvanvr::ImportCue((dir / "cue" / "disc.cue").string(), Path("disc.svd"), &err)) << err;
}

// The child imports with a file size limit: the write that crosses it kills
// the process (SIGXFSZ), as a crash half-way through would.
int ImportKilledHalfWay(const std::function<bool()>& import)
{
    pid_t child = ::fork();
    if (child == 0) {
        struct rlimit limit { };
        limit.rlim_cur = limit.rlim_max = 4096 + 2352 * 2000;
        ::setrlimit(RLIMIT_FSIZE, &limit);
        ::_exit(import() ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFSIGNALED(status) ? WTERMSIG(status) : -1;
}

// An import killed half-way leaves nothing under the disc's name: its
// sectors went to a staging file beside it. The next import of that name
// removes the dead one's staging file and succeeds; a live one's (its lock
// held) is left alone and the import refuses to start.
TEST_F(ImportSafety, AnIsoImportKilledHalfWayLeavesNoDiscAndTheNextOneWorks)
{
    WriteZeros(Path("image.iso"), 2048 * 5000);
    std::string disc = Path("disc.svd");
    const std::string staging = Path(".disc.svd.partial");
    ASSERT_EQ(ImportKilledHalfWay([&] {
        std::string err;
        return sorvanvr::ImportIso(Path("image.iso"), Profile::CdRom, disc, &err);
    }),
        SIGXFSZ);
    EXPECT_FALSE(std::filesystem::exists(disc)) << "no disc under its name";
    ASSERT_TRUE(std::filesystem::exists(staging)) << "the import got as far as the sectors";
    std::string err;
    EXPECT_FALSE(sorvanvr::DiscFile::Open(staging, &err)) << "no layout claims the missing sectors";
    EXPECT_NE(err.find("no readable state"), std::string::npos) << err;

    {
        // A live import holds its staging file's lock.
        const int held = ::open(staging.c_str(), O_RDWR);
        ASSERT_GE(held, 0);
        ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
        EXPECT_FALSE(sorvanvr::ImportIso(Path("image.iso"), Profile::CdRom, disc, &err));
        EXPECT_TRUE(std::filesystem::exists(staging)) << "a live import's file is kept";
        EXPECT_FALSE(std::filesystem::exists(disc));
        ::close(held);
    }
    ASSERT_TRUE(sorvanvr::ImportIso(Path("image.iso"), Profile::CdRom, disc, &err)) << err;
    EXPECT_FALSE(std::filesystem::exists(staging));
    EXPECT_TRUE(sorvanvr::DiscFile::Open(disc, &err)) << err;
    EXPECT_FALSE(sorvanvr::ImportIso(Path("image.iso"), Profile::CdRom, disc, &err)) << "an existing disc is not replaced";
    EXPECT_NE(err.find("File exists"), std::string::npos) << err;
}

TEST_F(ImportSafety, ACueImportKilledHalfWayLeavesNoDisc)
{
    WriteZeros(dir / "bin" / "track.bin", 2352 * 5000);
    WriteText(dir / "bin" / "disc.cue", "FILE \"track.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n");
    std::string disc = Path("disc.svd");
    ASSERT_EQ(ImportKilledHalfWay([&] {
        std::string err;
        return sorvanvr::ImportCue((dir / "bin" / "disc.cue").string(), disc, &err);
    }),
        SIGXFSZ);
    EXPECT_FALSE(std::filesystem::exists(disc));
    std::string err;
    EXPECT_FALSE(sorvanvr::DiscFile::Open(Path(".disc.svd.partial"), &err));
    EXPECT_NE(err.find("no readable state"), std::string::npos) << err;
    EXPECT_TRUE(sorvanvr::ImportCue((dir / "bin" / "disc.cue").string(), disc, &err)) << err;
}

} // namespace
