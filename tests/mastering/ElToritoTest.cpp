// Bootable images made with sorvan master: a BIOS entry (no emulation, load
// size, boot information table) and a UEFI entry in one catalogue, checked
// by xorriso's El Torito report, by the bytes of the table, and by QEMU
// booting the BIOS entry to its message on the serial port.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <sstream>

#include "MasteringTestSupport.h"
#include "ShellCommand.h"

using namespace mastering_test;

namespace {

std::string RunTool(const std::string& p__Command, int* p__Status = nullptr)
{
    return sorvantest::RunShell("LANG=C.UTF-8 LC_ALL=C.UTF-8 timeout 60 " + p__Command + " 2>&1", p__Status);
}

struct Result {
    int status;
    std::string err;
};

Result Master(const std::string& p__Arguments, const std::string& p__Directory)
{
    const std::string l__Err = p__Directory + "/.stderr";
    Result r { -1, "" };
    sorvantest::RunShell(
        "cd '" + p__Directory + "' && timeout 60 " SORVAN_CLI " master " + p__Arguments + " 2>'" + l__Err + "'", &r.status);
    r.err = ReadWholeFile(l__Err);
    remove(l__Err.c_str());
    return r;
}

// A boot sector that jumps over the boot information table, writes its
// message to COM1 and leaves QEMU through its debug exit port (status
// 0x10 * 2 + 1 = 33).
std::string BootSector()
{
    std::string l__Code(64, '\0');
    l__Code[0] = '\xEB'; // jmp short 64
    l__Code[1] = '\x3E';
    const unsigned char k__Body[] = {
        0xFA,             // 64 cli
        0x31, 0xC0,       // 65 xor ax, ax
        0x8E, 0xD8,       // 67 mov ds, ax
        0xBE, 0x5A, 0x7C, // 69 mov si, 7C00h + 90
        0xAC,             // 72 lodsb
        0x84, 0xC0,       // 73 test al, al
        0x74, 0x06,       // 75 jz 83
        0xBA, 0xF8, 0x03, // 77 mov dx, 3F8h
        0xEE,             // 80 out dx, al
        0xEB, 0xF5,       // 81 jmp 72
        0xB0, 0x10,       // 83 mov al, 10h
        0xE6, 0xF4,       // 85 out 0F4h, al
        0xF4,             // 87 hlt
        0xEB, 0xFD,       // 88 jmp 87
    };
    l__Code.append(reinterpret_cast<const char*>(k__Body), sizeof(k__Body));
    l__Code += "SORVAN BOOT OK\r\n";
    l__Code.resize(2048, '\0');
    return l__Code;
}

class ElToritoImage : public ::testing::Test {
protected:
    void SetUp() override
    {
        d.MakeDir("src");
        d.MakeDir("src/boot");
        std::ofstream(d / "src/boot/boot.bin", std::ios::binary) << BootSector();
        d.MakeFile("src/boot/efi.img", 1440 * 1024, 3);
        d.MakeFile("src/readme.txt", 100, 5);
    }
    ScratchDir d;
};

TEST_F(ElToritoImage, BiosAndUefiEntriesAreReportedWithTheirSettings)
{
    const Result r = Master("--rock --joliet -b boot/boot.bin -c boot/boot.cat --no-emul-boot --boot-load-size 4 --boot-info-table"
                            " -e boot/efi.img -o boot.iso src",
        d.Path());
    ASSERT_EQ(r.status, 0) << r.err;
    if (!ToolAvailable("xorriso"))
        GTEST_SKIP() << "xorriso not installed";
    const std::string l__Report = RunTool("xorriso -indev '" + (d / "boot.iso") + "' -report_el_torito plain");
    EXPECT_NE(l__Report.find("El Torito cat path : /boot/boot.cat"), std::string::npos) << l__Report;
    unsigned l__BiosBlock = 0, l__EfiBlock = 0, l__BiosLoad = 0, l__EfiLoad = 0;
    std::istringstream l__Lines(l__Report);
    for (std::string l__Line; std::getline(l__Lines, l__Line);) {
        char l__Platform[8] = {};
        unsigned l__Number = 0, l__Load = 0, l__Block = 0;
        if (sscanf(l__Line.c_str(), "El Torito boot img : %u %7s y none 0x0000 0x00 %u %u", &l__Number, l__Platform, &l__Load, &l__Block)
            == 4) {
            (std::string(l__Platform) == "BIOS" ? l__BiosLoad : l__EfiLoad) = l__Load;
            (std::string(l__Platform) == "BIOS" ? l__BiosBlock : l__EfiBlock) = l__Block;
        }
    }
    EXPECT_EQ(l__BiosLoad, 4u) << l__Report;
    EXPECT_EQ(l__EfiLoad, 2880u) << l__Report;
    EXPECT_NE(l__Report.find("El Torito img opts :   1  boot-info-table"), std::string::npos) << l__Report;
    EXPECT_NE(l__Report.find("El Torito img path :   2  /boot/efi.img"), std::string::npos) << l__Report;

    // The table as isolinux reads it: the volume, the image and a checksum
    // of the image from byte 64 on.
    const std::string l__Image = ReadWholeFile(d / "boot.iso");
    ASSERT_GT(l__Image.size(), (l__BiosBlock + 1) * 2048u);
    const std::vector<uint8_t> l__Sector(l__Image.begin() + long(l__BiosBlock) * 2048, l__Image.begin() + long(l__BiosBlock + 1) * 2048);
    const std::string l__Source = BootSector();
    uint32_t l__Sum = 0;
    for (size_t i = 64; i < l__Source.size(); i += 4)
        l__Sum += Le32At(std::vector<uint8_t>(l__Source.begin() + long(i), l__Source.begin() + long(i) + 4), 0);
    EXPECT_EQ(Le32At(l__Sector, 8), 16u);
    EXPECT_EQ(Le32At(l__Sector, 12), l__BiosBlock);
    EXPECT_EQ(Le32At(l__Sector, 16), 2048u);
    EXPECT_EQ(Le32At(l__Sector, 20), l__Sum);
    EXPECT_EQ(std::string(l__Sector.begin() + 64, l__Sector.end()), l__Source.substr(64));
    // The file on disk is left as it was; the UEFI image is recorded as it is.
    EXPECT_EQ(ReadWholeFile(d / "src/boot/boot.bin"), l__Source);
    EXPECT_EQ(l__Image.substr(size_t(l__EfiBlock) * 2048, 1440 * 1024), ReadWholeFile(d / "src/boot/efi.img"));
    // The files, the catalogue among them, read as before.
    EXPECT_NE(RunTool("xorriso -indev '" + (d / "boot.iso") + "' -find / -exec lsdl --").find("'/readme.txt'"), std::string::npos);
}

TEST_F(ElToritoImage, QemuBootsTheBiosEntry)
{
    const Result r = Master("-b boot/boot.bin --no-emul-boot --boot-load-size 4 --boot-info-table -o boot.iso src", d.Path());
    ASSERT_EQ(r.status, 0) << r.err;
    if (!ToolAvailable("qemu-system-x86_64"))
        GTEST_SKIP() << "qemu-system-x86_64 not installed (package qemu-system-x86, kept out of CI for its size)";
    int l__Status = -1;
    const std::string l__Out = RunTool("qemu-system-x86_64 -cdrom '" + (d / "boot.iso")
            + "' -boot d -m 32 -display none -serial stdio -no-reboot -device isa-debug-exit,iobase=0xf4,iosize=0x04",
        &l__Status);
    EXPECT_NE(l__Out.find("SORVAN BOOT OK"), std::string::npos) << l__Out;
    EXPECT_EQ(l__Status, 33) << l__Out;
}

TEST_F(ElToritoImage, TheCatalogueCanBeLeftOutOfTheDirectories)
{
    ASSERT_EQ(Master("--rock -b boot/boot.bin -o plain.iso src", d.Path()).status, 0);
    ASSERT_EQ(Master("--rock -b boot/boot.bin --hide-boot-catalog -o hidden.iso src", d.Path()).status, 0);
    if (!ToolAvailable("xorriso"))
        GTEST_SKIP() << "xorriso not installed";
    EXPECT_NE(RunTool("xorriso -indev '" + (d / "plain.iso") + "' -find / -exec lsdl --").find("'/boot.catalog'"), std::string::npos);
    const std::string l__Hidden = RunTool("xorriso -indev '" + (d / "hidden.iso") + "' -find / -exec lsdl --");
    EXPECT_EQ(l__Hidden.find("catalog"), std::string::npos) << l__Hidden;
    const std::string l__Report = RunTool("xorriso -indev '" + (d / "hidden.iso") + "' -report_el_torito plain");
    EXPECT_NE(l__Report.find("El Torito boot img :   1  BIOS  y   none"), std::string::npos) << l__Report;
}

TEST_F(ElToritoImage, WrongBootOptionsAreRefused)
{
    struct Case {
        const char* arguments;
        int status;
        const char* message;
    };
    const Case l__Cases[] = {
        { "-b boot/none.bin -o x.iso src", 1, "is not a file of the image" },
        { "-b boot -o x.iso src", 1, "is not a file of the image" },
        { "-b boot/boot.bin -c readme.txt -o x.iso src", 1, "the boot catalog cannot take its place" },
        { "--boot-info-table -o x.iso src", 2, "the boot options need a boot image" },
        { "-b boot/boot.bin --boot-load-size 0 -o x.iso src", 2, "" },
    };
    for (const Case& c : l__Cases) {
        const Result r = Master(c.arguments, d.Path());
        EXPECT_EQ(r.status, c.status) << c.arguments << "\n" << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.arguments << "\n" << r.err;
        EXPECT_TRUE(ReadWholeFile(d / "x.iso").empty()) << c.arguments;
    }
}

} // namespace

namespace {

TEST(BootEntryExport, RefusesWhatACatalogueCannotHold)
{
    Tree t(false);
    auto l__Add = [&](int32_t p__Platform, const char* p__Path, int32_t p__Load) {
        return Sorvan_ISO9660JolietFileTree_AddBootEntry(
            t.Get(), t.m__Text, sizeof(t.m__Text), &t.m__OsError, p__Platform, p__Path, p__Load, 0);
    };
    EXPECT_EQ(l__Add(1, "a", 0), EN_INVALID_PARAMETER);
    EXPECT_EQ(l__Add(0x100, "a", 0), EN_INVALID_PARAMETER);
    EXPECT_EQ(l__Add(SORVAN_BOOT_PLATFORM_BIOS, nullptr, 0), EN_INVALID_PARAMETER);
    EXPECT_EQ(l__Add(SORVAN_BOOT_PLATFORM_BIOS, "", 0), EN_INVALID_PARAMETER);
    EXPECT_EQ(l__Add(SORVAN_BOOT_PLATFORM_BIOS, "a", 0x10000), EN_INVALID_PARAMETER);
    EXPECT_EQ(l__Add(SORVAN_BOOT_PLATFORM_BIOS, "a", -1), EN_INVALID_PARAMETER);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(l__Add(i % 2 ? SORVAN_BOOT_PLATFORM_EFI : SORVAN_BOOT_PLATFORM_BIOS, "a", 4), EN_SUCCESS) << i;
    EXPECT_EQ(l__Add(SORVAN_BOOT_PLATFORM_BIOS, "a", 4), EN_INVALID_PARAMETER);
    EXPECT_EQ(
        Sorvan_ISO9660JolietFileTree_SetBootCatalog(nullptr, t.m__Text, sizeof(t.m__Text), &t.m__OsError, "b.cat"), EN_INVALID_PARAMETER);
    // A catalogue entry for a file the tree does not have stops the build.
    ScratchDir d;
    d.MakeFile("f", 3);
    ASSERT_EQ(t.Add((d / "f").c_str()), EN_SUCCESS);
    EXPECT_EQ(t.Build(), EN_INVALID_PARAMETER);
    EXPECT_NE(std::string(t.m__Text).find("the boot image 'a' is not a file of the image"), std::string::npos) << t.m__Text;
}

} // namespace
