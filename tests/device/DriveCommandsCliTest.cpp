// The drive commands of the sorvan tool against virtual recorders: exact
// output for the identification, names instead of numbers, JSON, and the
// exit codes of bad arguments and failing drives.

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <ostream>
#include <string>
#include <sys/wait.h>

#include "ScratchDir.h"

namespace {

struct CliRun {
    int exitCode = -1;
    std::string output; // stdout and stderr
};

CliRun Sorvan(const std::string& arguments)
{
    CliRun run;
    const std::string command = std::string(SORVAN_CLI_PATH) + " " + arguments + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return run;
    std::array<char, 4096> chunk;
    size_t n;
    while ((n = fread(chunk.data(), 1, chunk.size(), pipe)) > 0)
        run.output.append(chunk.data(), n);
    const int status = pclose(pipe);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// A fresh disc file for one test: "'virtual:DIR/NAME.disc?OPTIONS'", DIR
// being this program's own scratch directory (the failure table below asks
// for its devices before any test runs).
std::string Device(const std::string& name, const std::string& options)
{
    const std::string path = sorvantest::ProgramScratchDir().Path(name + ".disc");
    std::remove(path.c_str());
    return "'virtual:" + path + "?" + options + "'";
}

TEST(DriveCommands, InfoNamesEverything)
{
    const CliRun run = Sorvan("info -d " + Device("info", "media=cd-r&vendor=TEAC&product=CD-W56S&page30=0"));
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(run.output,
        "Vendor:        TEAC\n"
        "Product:       CD-W56S\n"
        "Revision:      1.00\n"
        "Buffer:        2048 KiB\n"
        "Reads:         CD-R, CD-RW, DVD-ROM, DVD-R, DVD-RAM\n"
        "Writes:        CD-R, CD-RW, DVD-R, DVD-RAM\n"
        "Test write:    yes\n"
        "DVD+ features: DVD+RW, DVD+R (writes: DVD+RW, DVD+R)\n"
        "Read speed:    7056 kB/s (maximum 7056 kB/s)\n"
        "Write speed:   7056 kB/s (maximum 7056 kB/s)\n"
        "Buffer-underrun protection: supported, disabled\n"
        "Inserted disc: CD-R\n");
}

TEST(DriveCommands, InfoAsJson)
{
    const CliRun run = Sorvan("info --json -d " + Device("infojson", "media=dvd+r"));
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(run.output.front(), '{');
    EXPECT_NE(run.output.find("\"vendor\": \"SORVAN\""), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("\"discType\": 13, \"discTypeName\": \"DVD+R\""), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("\"bufferSize\": 2097152"), std::string::npos) << run.output;
}

TEST(DriveCommands, TrackAndDiscInformationOfABlankCd)
{
    const std::string device = Device("blank", "media=cd-r");
    CliRun run = Sorvan("track-info -t 1 -d " + device);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("State:          blank"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("Free blocks:    333000"), std::string::npos) << run.output;
    run = Sorvan("disc-info -d " + device);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("Disc type:          CD-R\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("Disc status:        empty\n"), std::string::npos) << run.output;
    run = Sorvan("disc-info --json -d " + device);
    EXPECT_NE(run.output.find("\"discStatus\": 0, \"discStatusName\": \"empty\""), std::string::npos) << run.output;
}

TEST(DriveCommands, TocOfADvd)
{
    const CliRun run = Sorvan("toc -d " + Device("toc", "media=dvd-r"));
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(run.output,
        "Medium: DVD, 1 session, 1 track\n"
        "TRACK SESSION  KIND              START       END  FROM      TO       BLOCK\n"
        "    1       1  Mode 1                0         0  00:02:00  00:02:00  2048\n");
}

TEST(DriveCommands, ProbeReportsWriteModesEvenWithoutReadableDisc)
{
    const CliRun run = Sorvan("probe --json -d " + Device("probe", "media=cd-r"));
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("\"trackAtOnce\": true"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("\"read\": {\"error\""), std::string::npos) << run.output;
}

TEST(DriveCommands, ControlCommandsSucceed)
{
    const std::string device = Device("control", "media=cd-r");
    for (const char* command : { "speed --read 1764 --write 1411", "bup on", "bup off", "opc", "lock", "unlock", "eject", "load" }) {
        const CliRun run = Sorvan(std::string(command) + " -d " + device);
        EXPECT_EQ(run.exitCode, 0) << command << ": " << run.output;
        EXPECT_EQ(run.output.find("sorvan:"), std::string::npos) << command << ": " << run.output;
    }
    const CliRun json = Sorvan("lock --json -d " + device);
    EXPECT_EQ(json.output, "{\"status\": \"ok\", \"done\": \"Tray locked.\"}\n");
}

// A drive keeps what it was told until it is reset, whichever program told
// it: speeds, buffer-underrun protection and the tray lock set by one
// command are in force for the next.
TEST(DriveCommands, DriveStateOutlivesTheProgramThatSetIt)
{
    const std::string device = Device("state", "media=cd-r");
    for (const char* command : { "speed --read 1764 --write 1411", "bup on", "lock" }) {
        const CliRun run = Sorvan(std::string(command) + " -d " + device);
        ASSERT_EQ(run.exitCode, 0) << command << ": " << run.output;
    }
    const CliRun info = Sorvan("info -d " + device);
    EXPECT_NE(info.output.find("Read speed:    1764 kB/s"), std::string::npos) << info.output;
    EXPECT_NE(info.output.find("Write speed:   1411 kB/s"), std::string::npos) << info.output;
    EXPECT_NE(info.output.find("Buffer-underrun protection: supported, enabled"), std::string::npos) << info.output;
    EXPECT_NE(Sorvan("eject -d " + device).exitCode, 0) << "the tray stays locked";
    EXPECT_EQ(Sorvan("unlock -d " + device).exitCode, 0);
    EXPECT_EQ(Sorvan("eject -d " + device).exitCode, 0);
}

struct FailureCase {
    const char* what;
    std::string arguments;
    int exitCode;
    const char* says;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.what; }

class DriveCommandFailures : public ::testing::TestWithParam<FailureCase> { };

TEST_P(DriveCommandFailures, ExitWithTheRightCodeAndSayWhy)
{
    const FailureCase& c = GetParam();
    const CliRun run = Sorvan(c.arguments);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
    EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
}

INSTANTIATE_TEST_SUITE_P(Cases, DriveCommandFailures,
    ::testing::Values(FailureCase { "track 0", "track-info -t 0 -d 0:0", 2, "--track" },
        FailureCase { "no track", "track-info -d 0:0", 2, "--track" },
        FailureCase { "speed 0", "speed --read 0 -d 0:0", 2, "a speed is 1-65535" },
        FailureCase { "bup maybe", "bup maybe -d 0:0", 2, "state" }, FailureCase { "no device", "info", 2, "no drive was given" },
        FailureCase { "toc of a blank disc", "toc -d " + Device("failtoc", "media=cd-r"), 1,
            "sorvan: the disc is blank: it has no table of contents yet\n  EN_SCSI_COMMAND_FAILED (8)\n" },
        FailureCase { "no disc", "disc-info -d " + Device("nodisc", "media=none"), 1, "sense 2/3A/" },
        FailureCase { "blank type 9", "blank --type 9 -d 0:0", 2, "--type" }));

} // namespace
