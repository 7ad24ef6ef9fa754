// Mode pages (MODE SENSE(10) / MODE SELECT(10)) and the write parameters
// they carry.
#include <cstring>

#include "DriveImpl.h"

namespace sorvanvr {

namespace {
    // Page 01h, read/write error recovery (10 bytes after the header).
    std::vector<uint8_t> ErrorRecoveryPage() { return { 0x01, 0x0A, 0x00, 0x20, 0, 0, 0, 0, 0x20, 0, 0, 0 }; }
    std::vector<uint8_t> ErrorRecoveryChangeable() { return { 0x00, 0x00, 0xFF, 0xFF, 0, 0, 0, 0, 0xFF, 0, 0, 0 }; }

    // Page 05h, write parameters (page length 32h): track-at-once, Mode 1 data
    // track, data block type 8, audio pause 150 blocks.
    std::vector<uint8_t> WriteParametersDefault(Profile media)
    {
        std::vector<uint8_t> p(0x32 + 2, 0);
        p[0] = 0x05;
        p[1] = 0x32;
        p[2] = 0x01;  // write type 1: track-at-once
        p[3] = 0x04;  // track mode 4: data, uninterrupted
        p[4] = 0x08;  // data block type 8: Mode 1, 2048 bytes
        p[14] = 0x00; // audio pause length 150
        p[15] = 0x96;
        if (media == Profile::DvdR || media == Profile::DvdRwSequential) {
            p[2] = 0x00; // incremental
            p[3] = 0x05;
        }
        return p;
    }
    std::vector<uint8_t> WriteParametersChangeable()
    {
        std::vector<uint8_t> p(0x32 + 2, 0);
        p[2] = 0x7F; // BUFE, LS_V, test write, write type
        p[3] = 0xFF; // multi-session, FP, copy, track mode
        p[4] = 0x0F; // data block type
        p[5] = 0xFF; // link size
        p[7] = 0x3F; // host application code
        p[8] = 0xFF; // session format
        for (int i = 10; i < 52; ++i)
            p[size_t(i)] = 0xFF; // packet size, pause, MCN, ISRC, sub-header
        return p;
    }

    // Page 30h: buffer-underrun protection, supported (byte 2 bit 0) and
    // enabled (byte 3 bit 0).
    std::vector<uint8_t> UnderrunPage() { return { 0x30, 0x06, 0x01, 0x01, 0, 0, 0, 0 }; }
    std::vector<uint8_t> UnderrunChangeable() { return { 0x00, 0x00, 0x00, 0x01, 0, 0, 0, 0 }; }
} // namespace

// Page 2Ah, CD/DVD capabilities and mechanical status, with one write speed
// descriptor. Byte positions are those of the page itself.
static std::vector<uint8_t> CapabilitiesPage(const DriveKnobs& k, uint16_t readSpeed, uint16_t writeSpeed, bool locked)
{
    std::vector<uint8_t> p(36, 0);
    p[0] = 0x2A;
    p[1] = uint8_t(p.size() - 2);
    p[2] = 0x3B;                                // reads CD-R, CD-RW, DVD-ROM, DVD-R, DVD-RAM (no method 2: no fixed packets on CD)
    p[3] = 0x37;                                // writes CD-R, CD-RW, DVD-R, DVD-RAM; test write
    p[4] = 0xF0;                                // BUF, multi-session, Mode 2 Form 2, Form 1
    p[5] = 0x17;                                // C2 pointers, R-W, CD-DA accurate, CD-DA commands
    p[6] = uint8_t(0x29 | (locked ? 0x02 : 0)); // tray, eject, lock; lock state
    uint16_t maxRead = uint16_t(std::min<uint32_t>(k.maxReadSpeedKBps, 0xFFFF));
    uint16_t maxWrite = uint16_t(std::min<uint32_t>(k.maxWriteSpeedKBps, 0xFFFF));
    uint16_t curRead = readSpeed == 0xFFFF ? maxRead : readSpeed;
    uint16_t curWrite = writeSpeed == 0xFFFF ? maxWrite : writeSpeed;
    wire::PutBe(&p[8], 2, maxRead);
    wire::PutBe(&p[10], 2, 256); // volume levels
    wire::PutBe(&p[12], 2, std::min<uint32_t>(k.bufferKiB, 0xFFFF));
    wire::PutBe(&p[14], 2, curRead);
    wire::PutBe(&p[18], 2, maxWrite);
    wire::PutBe(&p[20], 2, curWrite);
    wire::PutBe(&p[28], 2, curWrite);
    wire::PutBe(&p[30], 2, 1); // one write speed descriptor
    wire::PutBe(&p[34], 2, maxWrite);
    return p;
}

void VirtualDrive::Impl::resetPages()
{
    pages.clear();
    pages[0x01] = ModePage { ErrorRecoveryPage(), ErrorRecoveryPage(), ErrorRecoveryChangeable() };
    pages[0x05] = ModePage { WriteParametersDefault(profile()), WriteParametersDefault(profile()), WriteParametersChangeable() };
    refreshCapabilities();
}

// A new medium brings the write parameters that suit it.
void VirtualDrive::Impl::resetWriteParameters()
{
    auto& p = pages[0x05];
    p.defaults = WriteParametersDefault(profile());
    p.current = p.defaults;
}

void VirtualDrive::Impl::refreshCapabilities()
{
    if (knobs.capabilitiesPage) {
        auto p = CapabilitiesPage(knobs, readSpeed, writeSpeed, locked);
        pages[0x2A] = ModePage { p, CapabilitiesPage(knobs, 0xFFFF, 0xFFFF, false), std::vector<uint8_t>(p.size(), 0) };
    } else {
        pages.erase(0x2A);
    }
    if (knobs.bufferUnderrunPage) {
        if (!pages.count(0x30))
            pages[0x30] = ModePage { UnderrunPage(), UnderrunPage(), UnderrunChangeable() };
    } else {
        pages.erase(0x30);
    }
}

uint8_t VirtualDrive::Impl::writeType() const { return pages.at(0x05).current[2] & 0x0F; }
bool VirtualDrive::Impl::testWrite() const { return pages.at(0x05).current[2] & 0x10; }
uint8_t VirtualDrive::Impl::trackMode() const { return pages.at(0x05).current[3] & 0x0F; }
uint8_t VirtualDrive::Impl::multiSession() const { return pages.at(0x05).current[3] >> 6; }
uint8_t VirtualDrive::Impl::dataBlockType() const { return pages.at(0x05).current[4] & 0x0F; }
uint8_t VirtualDrive::Impl::sessionFormat() const { return pages.at(0x05).current[8]; }
void VirtualDrive::Impl::subHeader(uint8_t out[4]) const { std::memcpy(out, &pages.at(0x05).current[48], 4); }

// MODE SENSE(10): 8-byte header (mode data length, no block descriptors),
// then the page or, for page code 3Fh, every page.
Sense VirtualDrive::Impl::modeSense10(Command& c)
{
    uint8_t pc = c.at(2) >> 6;
    uint8_t code = c.at(2) & 0x3F;
    if (c.at(3) != 0 && c.at(3) != 0xFF)
        return sense::InvalidFieldInCdb; // no subpages
    if (code == 0x2A || code == 0x3F)
        refreshCapabilities(); // speeds and lock state as they are now
    wire::ByteWriter w;
    size_t lenAt = w.reserve(2);
    w.zeros(6);
    auto emit = [&](uint8_t pageCode, const ModePage& p) {
        const auto& v = pc == 1 ? p.changeable : pc == 2 ? p.defaults : p.current;
        size_t at = w.size();
        w.raw(v.data(), v.size());
        w.bytes()[at] = pageCode; // PS clear: nothing is saved
        w.bytes()[at + 1] = uint8_t(v.size() - 2);
    };
    if (code == 0x3F) {
        for (const auto& [k, p] : pages)
            emit(k, p);
    } else {
        auto it = pages.find(code);
        if (it == pages.end())
            return sense::InvalidFieldInCdb;
        emit(code, it->second);
    }
    w.patchBe(lenAt, 2, w.size() - 2);
    return reply(c, w.bytes(), c.be(7, 2));
}

// MODE SELECT(10): PF must be set; each page must have the drive's length
// and change only changeable bits. Write parameters are checked against
// the medium in the tray.
Sense VirtualDrive::Impl::modeSelect10(Command& c)
{
    if (!(c.at(1) & 0x10) || (c.at(1) & 0x01))
        return sense::InvalidFieldInCdb; // PF required, SP (save) not offered
    uint32_t len = c.be(7, 2);
    if (len == 0)
        return sense::NoSense;
    if (len > c.dataLength || !c.data || c.direction != Direction::Out)
        return sense::ParameterListLengthError;
    if (len < 8)
        return sense::ParameterListLengthError;
    const uint8_t* d = c.data;
    uint32_t bdl = wire::GetBe(d + 6, 2);
    uint32_t at = 8 + bdl;
    if (at > len)
        return sense::ParameterListLengthError;
    std::map<uint8_t, std::vector<uint8_t>> staged;
    while (at < len) {
        if (at + 2 > len)
            return sense::ParameterListLengthError;
        uint8_t code = d[at] & 0x3F;
        uint32_t plen = d[at + 1];
        if (at + 2 + plen > len)
            return sense::ParameterListLengthError;
        auto it = pages.find(code);
        if (it == pages.end() || plen + 2 != it->second.current.size())
            return sense::InvalidFieldInParameterList;
        const auto& cur = it->second.current;
        const auto& mask = it->second.changeable;
        std::vector<uint8_t> next(cur);
        for (size_t i = 2; i < cur.size(); ++i) {
            uint8_t v = d[at + i];
            if ((v ^ cur[i]) & ~mask[i])
                return sense::InvalidFieldInParameterList;
            next[i] = v;
        }
        staged[code] = std::move(next);
        at += 2 + plen;
    }
    if (auto it = staged.find(0x05); it != staged.end()) {
        const auto& p = it->second;
        uint8_t wt = p[2] & 0x0F;
        uint8_t dbt = p[4] & 0x0F;
        uint8_t tm = p[3] & 0x0F;
        bool test = p[2] & 0x10;
        Profile prof = profile();
        if (wt > 4 || wt == 3 || wt == 4)
            return sense::InvalidFieldInParameterList; // raw and layer jump not offered
        if (p[8] != 0x00 && p[8] != 0x10 && p[8] != 0x20)
            return sense::InvalidFieldInParameterList; // session formats: CD-DA/CD-ROM, CD-I, CD-ROM XA
        bool dataBlock = dbt >= 8 && dbt <= 13;
        bool audioBlock = dbt <= 3;
        if (!dataBlock && !audioBlock)
            return sense::InvalidFieldInParameterList;
        if (dbt == 1 || dbt == 2 || dbt == 3 || dbt == 9 || dbt == 11 || dbt == 12)
            return sense::InvalidFieldInParameterList; // raw / sub-channel / unsupported forms
        if ((tm & 0x04) ? !dataBlock : !audioBlock)
            return sense::InvalidFieldInParameterList; // track mode disagrees with the block type
        if (prof == Profile::DvdR || prof == Profile::DvdRwSequential) {
            if (wt != 0 && wt != 2)
                return sense::InvalidFieldInParameterList;
            if (!dataBlock || dbt != 8)
                return sense::InvalidFieldInParameterList;
        } else if (IsCd(prof)) {
            if (wt == 0)
                return sense::InvalidFieldInParameterList; // packet writing not offered on CD
        } else if (prof == Profile::DvdPlusR || prof == Profile::DvdPlusRw || prof == Profile::DvdRam) {
            if (test)
                return sense::InvalidFieldInParameterList; // no test write on these media
        }
    }
    for (auto& [code, bytes] : staged)
        pages[code].current = std::move(bytes);
    return sense::NoSense;
}

} // namespace sorvanvr
