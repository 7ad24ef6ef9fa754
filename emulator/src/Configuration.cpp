// GET CONFIGURATION, READ CAPACITY and READ FORMAT CAPACITIES.
#include "DriveImpl.h"

namespace sorvanvr {

namespace {
    // Profiles the drive offers, highest first as drives list them.
    constexpr Profile kOffered[] = {
        Profile::DdcdRw,
        Profile::DdcdR,
        Profile::DdcdRom,
        Profile::DvdPlusR,
        Profile::DvdPlusRw,
        Profile::DvdRwSequential,
        Profile::DvdRwRestricted,
        Profile::DvdRam,
        Profile::DvdR,
        Profile::DvdRom,
        Profile::CdRw,
        Profile::CdR,
        Profile::CdRom,
    };

    struct Feature {
        uint16_t code;
        uint8_t version;
        bool persistent;
    };

    void FeatureHeader(wire::ByteWriter& w, uint16_t code, uint8_t version, bool persistent, bool current, uint8_t additional)
    {
        w.be16(code);
        w.u8(uint8_t(version << 2 | (persistent ? 2 : 0) | (current ? 1 : 0)));
        w.u8(additional);
    }
} // namespace

// MMC GET CONFIGURATION. RT 0: every feature from the starting one on; RT 1:
// only current ones; RT 2: the starting feature alone (header only when the
// drive lacks it).
Sense VirtualDrive::Impl::getConfiguration(Command& c)
{
    uint8_t rt = c.at(1) & 0x03;
    if (rt == 3)
        return sense::InvalidFieldInCdb;
    uint16_t start = uint16_t(c.be(2, 2));
    Profile cur = profile();
    bool cd = IsCd(cur), dvd = IsDvd(cur);
    bool medium = cur != Profile::None;

    wire::ByteWriter w;
    size_t lenAt = w.reserve(4);
    w.zeros(2);
    w.be16(uint16_t(cur));

    auto want = [&](uint16_t code, bool current) {
        if (rt == 2)
            return code == start;
        if (code < start)
            return false;
        return rt == 0 || current;
    };

    // 0000h Profile List
    if (want(0x0000, true)) {
        FeatureHeader(w, 0x0000, 0, true, true, uint8_t(4 * std::size(kOffered)));
        for (Profile p : kOffered) {
            w.be16(uint16_t(p));
            w.u8(p == cur ? 1 : 0);
            w.u8(0);
        }
    }
    // 0001h Core: ATAPI, 0002h Morphing, 0003h Removable Medium
    if (want(0x0001, true)) {
        FeatureHeader(w, 0x0001, 2, true, true, 8);
        w.be32(2);
        w.u8(1); // DBE
        w.zeros(3);
    }
    if (want(0x0002, true)) {
        FeatureHeader(w, 0x0002, 1, true, true, 4);
        w.u8(0x02);
        w.zeros(3);
    }
    if (want(0x0003, true)) {
        FeatureHeader(w, 0x0003, 0, true, true, 4);
        w.u8(uint8_t(0x20 | 0x08 | 0x01)); // tray, eject, lockable (the lock state is page 2Ah's)
        w.zeros(3);
    }
    // 0010h Random Readable
    if (want(0x0010, medium)) {
        FeatureHeader(w, 0x0010, 0, false, medium, 8);
        w.be32(2048);
        w.be16(dvd ? 16 : 1);
        w.u8(1);
        w.u8(0);
    }
    // 001Dh Multi-Read, 001Eh CD Read, 001Fh DVD Read
    if (want(0x001D, cd)) {
        FeatureHeader(w, 0x001D, 0, false, cd, 0);
    }
    if (want(0x001E, cd)) {
        FeatureHeader(w, 0x001E, 2, false, cd, 4);
        w.u8(0x02); // C2 flags
        w.zeros(3);
    }
    if (want(0x001F, dvd)) {
        FeatureHeader(w, 0x001F, 0, false, dvd, 0);
    }
    // 0020h Random Writable: DVD-RAM, formatted DVD+RW and restricted overwrite
    bool random = medium && IsRandomWritable(cur) && layout.formatted;
    if (want(0x0020, random)) {
        FeatureHeader(w, 0x0020, 0, false, random, 12);
        w.be32(uint32_t(std::max(layout.capacity, 1) - 1));
        w.be32(2048);
        w.be16(16);
        w.u8(0);
        w.u8(0);
    }
    // 0021h Incremental Streaming Writable: CD-R/RW, DVD-R, DVD-RW sequential
    bool incremental = cur == Profile::CdR || cur == Profile::CdRw || cur == Profile::DvdR || cur == Profile::DvdRwSequential;
    if (want(0x0021, incremental)) {
        FeatureHeader(w, 0x0021, 1, false, incremental, 8);
        w.be16(0x0001 | 0x0100 | 0x0400 | 0x2000); // block types 0, 8, 10, 13
        w.u8(0x01);                                // BUF
        w.u8(1);                                   // one link size
        w.u8(dvd ? 16 : 7);
        w.zeros(3);
    }
    // 0023h Formattable
    bool formattable = cur == Profile::DvdPlusRw || cur == Profile::DvdRam || cur == Profile::DvdRwSequential
        || cur == Profile::DvdRwRestricted || cur == Profile::CdRw;
    if (want(0x0023, formattable)) {
        FeatureHeader(w, 0x0023, 0, false, formattable, 4);
        w.zeros(4);
    }
    // 0026h Restricted Overwrite
    if (want(0x0026, cur == Profile::DvdRwRestricted)) {
        FeatureHeader(w, 0x0026, 0, false, cur == Profile::DvdRwRestricted, 0);
    }
    // 002Ah DVD+RW (Write bit), 002Bh DVD+R (Write bit)
    if (want(0x002A, cur == Profile::DvdPlusRw)) {
        FeatureHeader(w, 0x002A, 0, false, cur == Profile::DvdPlusRw, 4);
        w.u8(0x01);
        w.u8(0x00);
        w.zeros(2);
    }
    if (want(0x002B, cur == Profile::DvdPlusR)) {
        FeatureHeader(w, 0x002B, 0, false, cur == Profile::DvdPlusR, 4);
        w.u8(0x01);
        w.zeros(3);
    }
    // 002Dh CD Track at Once, 002Eh CD Mastering (session-at-once)
    bool cdWrite = cur == Profile::CdR || cur == Profile::CdRw;
    if (want(0x002D, cdWrite)) {
        FeatureHeader(w, 0x002D, 2, false, cdWrite, 4);
        w.u8(0x40 | 0x04 | 0x02); // BUF, test write, CD-RW
        w.u8(0);
        w.be16(0x0001 | 0x0100 | 0x0400 | 0x2000);
    }
    if (want(0x002E, cdWrite)) {
        FeatureHeader(w, 0x002E, 0, false, cdWrite, 4);
        w.u8(0x40 | 0x20 | 0x04 | 0x02); // BUF, SAO, test write, CD-RW
        w.be24(1616);                    // maximum cue sheet length
    }
    // 002Fh DVD-R/-RW Write
    bool dvdDash = cur == Profile::DvdR || cur == Profile::DvdRwSequential;
    if (want(0x002F, dvdDash)) {
        FeatureHeader(w, 0x002F, 1, false, dvdDash, 4);
        w.u8(0x40 | 0x04 | 0x02); // BUF, test write, DVD-RW
        w.zeros(3);
    }
    w.patchBe(lenAt, 4, w.size() - 4);
    return reply(c, w.bytes(), c.be(7, 2));
}

// READ CAPACITY: last readable LBA and the 2048-byte block length; 0 on a
// blank or unformatted medium.
Sense VirtualDrive::Impl::readCapacity(Command& c)
{
    if (!(c.at(8) & 0x01) && c.be(2, 4) != 0)
        return sense::InvalidFieldInCdb; // an address only with PMI
    int32_t end = layout.readableEnd();
    wire::ByteWriter w;
    w.be32(uint32_t(end > 0 ? end - 1 : 0));
    w.be32(2048);
    return reply(c, w.bytes(), 8);
}

// READ FORMAT CAPACITIES: the current/maximum capacity descriptor, then the
// format types the medium accepts.
Sense VirtualDrive::Impl::readFormatCapacities(Command& c)
{
    Profile cur = profile();
    wire::ByteWriter w;
    w.zeros(3);
    size_t lenAt = w.reserve(1);
    auto descriptor = [&](uint32_t blocks, uint8_t typeByte, uint32_t param) {
        w.be32(blocks);
        w.u8(typeByte);
        w.be24(param);
    };
    if (cur == Profile::None) {
        descriptor(uint32_t(DefaultCapacity(Profile::DvdR)), 0x03, 2048); // no medium
    } else if (IsRandomWritable(cur) || cur == Profile::DvdRwSequential || cur == Profile::CdRw) {
        bool formatted = layout.formatted || cur == Profile::DvdRwSequential || cur == Profile::CdRw;
        descriptor(uint32_t(layout.capacity), formatted ? 0x02 : 0x01, 2048);
        if (cur == Profile::DvdPlusRw)
            descriptor(uint32_t(layout.capacity), 0x26 << 2, 0);
        else if (cur == Profile::DvdRam)
            descriptor(uint32_t(layout.capacity), 0x00 << 2, 2048);
        else if (cur == Profile::DvdRwSequential || cur == Profile::DvdRwRestricted) {
            // Full format (block length), full format and quick format
            // (ECC block of 16), as DVD-RW drives list them.
            descriptor(uint32_t(layout.capacity), 0x00 << 2, 2048);
            descriptor(uint32_t(layout.capacity), 0x10 << 2, 16);
            descriptor(uint32_t(layout.capacity), 0x15 << 2, 16);
        }
    } else {
        descriptor(uint32_t(layout.capacity), 0x02, 2048);
    }
    w.patchBe(lenAt, 1, w.size() - 4);
    return reply(c, w.bytes(), c.be(7, 2));
}

} // namespace sorvanvr
