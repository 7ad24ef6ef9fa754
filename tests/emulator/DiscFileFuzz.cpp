#include "DiscFileFuzz.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "sorvanvr/CueSheet.h"
#include "sorvanvr/DiscFile.h"
#include "sorvanvr/DiscTransfer.h"
#include "sorvanvr/VirtualDrive.h"

namespace discfuzz {

namespace {

    // A private folder for the files of this process, on tmpfs when there is
    // one, removed with what it holds when the process ends (libFuzzer ends a
    // bounded run through exit()), by the process that made it only.
    class ScratchFolder {
    public:
        ScratchFolder()
        {
            std::string base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path().string();
            std::string tmpl = base + "/sorvanvr-fuzz-XXXXXX";
            std::vector<char> b(tmpl.begin(), tmpl.end());
            b.push_back('\0');
            if (!::mkdtemp(b.data()))
                std::abort();
            path = b.data();
            owner = ::getpid();
        }
        ~ScratchFolder()
        {
            std::error_code ignored;
            if (::getpid() == owner)
                std::filesystem::remove_all(path, ignored);
        }
        std::string path;
        pid_t owner = 0;
    };

    const std::string& Scratch()
    {
        static const ScratchFolder folder;
        return folder.path;
    }

    class Input {
    public:
        Input(const uint8_t* d, size_t n)
            : d_(d)
            , n_(n)
        {
        }
        size_t left() const { return n_ - at_; }
        uint8_t u8() { return at_ < n_ ? d_[at_++] : 0; }
        uint32_t le(size_t k)
        {
            uint32_t v = 0;
            for (size_t i = 0; i < k; ++i)
                v |= uint32_t(u8()) << (8 * i);
            return v;
        }
        std::vector<uint8_t> bytes(size_t k)
        {
            k = std::min(k, left());
            std::vector<uint8_t> v(d_ + at_, d_ + at_ + k);
            at_ += k;
            return v;
        }

    private:
        const uint8_t* d_;
        size_t n_;
        size_t at_ = 0;
    };

    void Put(std::vector<uint8_t>& b, size_t at, size_t n, uint64_t v)
    {
        for (size_t i = 0; i < n; ++i)
            b[at + i] = uint8_t(v >> (8 * i));
    }

    bool WriteAll(const std::string& path, const std::vector<uint8_t>& header, uint64_t journalAt, const std::vector<uint8_t>& record)
    {
        FILE* f = std::fopen(path.c_str(), "wb");
        if (!f)
            return false;
        bool ok = std::fwrite(header.data(), 1, header.size(), f) == header.size();
        ok = ok && ::fseeko(f, off_t(journalAt), SEEK_SET) == 0;
        ok = ok && std::fwrite(record.data(), 1, record.size(), f) == record.size();
        return std::fclose(f) == 0 && ok;
    }

    void Require(bool condition)
    {
        if (!condition)
            __builtin_trap();
    }
} // namespace

// Input: a flags byte (bits 0-1: the slots as the layout's medium needs
// them, CD slots or DVD slots; bit 2: export afterwards), the layout
// payload's length (2 bytes) and payload (after "LAY1"), then commands:
// CDB length (mod 17), CDB, direction (mod 3), data length (2 bytes) and,
// for data-out, that many bytes.
int RunOneDiscInput(const uint8_t* data, size_t size, bool* opened)
{
    Input in(data, size);
    uint8_t flags = in.u8();
    size_t payloadLength = in.le(2);
    std::vector<uint8_t> payload = { 'L', 'A', 'Y', '1' };
    auto rest = in.bytes(payloadLength);
    payload.insert(payload.end(), rest.begin(), rest.end());

    // Slots for the capacity the layout names, kept small so that the
    // exports stay quick.
    uint32_t profile = payload.size() >= 6 ? uint32_t(payload[4] | payload[5] << 8) : 0;
    int64_t capacity
        = payload.size() >= 10 ? int32_t(uint32_t(payload[6] | payload[7] << 8 | payload[8] << 16 | uint32_t(payload[9]) << 24)) : 0;
    if (capacity < 1 || capacity > 20000)
        capacity = (capacity & 0xFFF) + 1;
    bool cd = (flags & 3) == 1 || ((flags & 3) == 0 && sorvanvr::IsCd(sorvanvr::Profile(profile)));
    sorvanvr::SlotGeometry g { cd ? 2352u : 2048u, cd ? -150 : 0, uint32_t(capacity + (cd ? 150 : 0)) };

    std::vector<uint8_t> header(4096, 0);
    std::memcpy(header.data(), "SVRDISC", 8);
    Put(header, 8, 4, 1);
    Put(header, 12, 4, g.slotSize);
    Put(header, 16, 4, uint32_t(g.slotBase));
    Put(header, 20, 4, g.slotCount);
    Put(header, 24, 8, 4096);
    uint64_t journal = 4096 + uint64_t(g.slotCount) * g.slotSize;
    Put(header, 32, 8, journal);
    Put(header, 40, 4, sorvanvr::Crc32(header.data(), 40));
    std::vector<uint8_t> record(20 + payload.size(), 0);
    std::memcpy(record.data(), "SVRJ", 4);
    Put(record, 4, 8, 1);
    Put(record, 12, 4, payload.size());
    std::memcpy(record.data() + 20, payload.data(), payload.size());
    Put(record, 16, 4, sorvanvr::Crc32(payload.data(), payload.size(), sorvanvr::Crc32(record.data() + 4, 12)));

    const std::string disc = Scratch() + "/disc.svd";
    ::unlink(disc.c_str());
    if (!WriteAll(disc, header, journal, record))
        return 0;
    {
        sorvanvr::VirtualDrive drive;
        std::string error;
        if (!drive.InsertDisc(disc, &error)) {
            Require(!error.empty());
            ::unlink(disc.c_str());
            return 0;
        }
        if (opened)
            *opened = true;
        for (int n = 0; n < 48 && in.left() > 0; ++n) {
            uint8_t cdbLength = uint8_t(in.u8() % 17);
            std::vector<uint8_t> cdb = in.bytes(cdbLength);
            uint8_t direction = uint8_t(in.u8() % 3);
            uint32_t length = in.le(2);
            // Exactly the length asked for, on the heap: any access past it
            // is a sanitizer finding.
            std::unique_ptr<uint8_t[]> buffer(new uint8_t[length ? length : 1]());
            if (direction == 2) {
                auto out = in.bytes(length);
                if (!out.empty())
                    std::memcpy(buffer.get(), out.data(), out.size());
            }
            auto dir = direction == 0 ? sorvanvr::Direction::None : direction == 1 ? sorvanvr::Direction::In : sorvanvr::Direction::Out;
            sorvanvr::Answer a = drive.Execute(cdb.empty() ? nullptr : cdb.data(), uint8_t(cdb.size()), dir,
                dir == sorvanvr::Direction::None ? nullptr : buffer.get(), dir == sorvanvr::Direction::None ? 0 : length);
            Require(a.status == 0x00 || a.status == 0x02 || a.status == 0x08);
            Require(a.transferred <= length);
        }
    }
    if (flags & 4) {
        std::string error;
        const std::string iso = Scratch() + "/out.iso", cue = Scratch() + "/out.cue";
        if (!sorvanvr::ExportIso(disc, iso, &error))
            Require(!error.empty());
        if (!sorvanvr::ExportCue(disc, cue, &error))
            Require(!error.empty());
        ::unlink(iso.c_str());
        ::unlink(cue.c_str());
        ::unlink((Scratch() + "/out.bin").c_str());
    }
    ::unlink(disc.c_str());
    return 0;
}

// Input: two size bytes for the files a.bin and b.bin beside the sheet (in
// sectors of 2352 bytes, plus one stray byte when bit 7 is set), then the
// cue sheet's text. A sheet that parses is written and read back to the
// same text; then it is imported and the disc exported again.
int RunOneCueInput(const uint8_t* data, size_t size, bool* imported)
{
    Input in(data, size);
    uint8_t sizes[2] = { in.u8(), in.u8() };
    auto textBytes = in.bytes(in.left());
    std::string text(textBytes.begin(), textBytes.end());

    sorvanvr::cue::Sheet sheet;
    std::string why;
    if (sorvanvr::cue::Parse(text, &sheet, &why)) {
        try {
            std::string written = sorvanvr::cue::Write(sheet);
            sorvanvr::cue::Sheet again;
            Require(sorvanvr::cue::Parse(written, &again, &why));
            Require(sorvanvr::cue::Write(again) == written);
        } catch (const std::invalid_argument&) {
        }
    } else {
        Require(!why.empty());
    }

    const std::string& dir = Scratch();
    const char* names[2] = { "a.bin", "b.bin" };
    for (int i = 0; i < 2; ++i) {
        std::vector<uint8_t> bin(size_t(sizes[i] & 0x3F) * 2352 + ((sizes[i] & 0x80) ? 1 : 0));
        for (size_t k = 0; k < bin.size(); ++k)
            bin[k] = uint8_t(k * 7 + i);
        FILE* f = std::fopen((dir + "/" + names[i]).c_str(), "wb");
        if (!f)
            return 0;
        if (!bin.empty())
            std::fwrite(bin.data(), 1, bin.size(), f);
        std::fclose(f);
    }
    const std::string cuePath = dir + "/in.cue", disc = dir + "/cue.svd";
    FILE* f = std::fopen(cuePath.c_str(), "wb");
    if (!f)
        return 0;
    if (!text.empty())
        std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    ::unlink(disc.c_str());
    std::string error;
    if (sorvanvr::ImportCue(cuePath, disc, &error)) {
        if (imported)
            *imported = true;
        auto file = sorvanvr::DiscFile::Open(disc, &error);
        Require(file != nullptr);
        // Long gaps make long discs: those are not exported, to keep each
        // run short.
        bool small = file->layout().capacity <= 20000;
        file.reset();
        const std::string out = dir + "/again.cue";
        if (small && !sorvanvr::ExportCue(disc, out, &error))
            Require(!error.empty());
        ::unlink(out.c_str());
        ::unlink((dir + "/again.bin").c_str());
    } else {
        Require(!error.empty());
        Require(!std::filesystem::exists(disc));
    }
    ::unlink(disc.c_str());
    return 0;
}

} // namespace discfuzz

#ifdef SORVANVR_FUZZ_DISC
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return discfuzz::RunOneDiscInput(data, size); }
#endif
#ifdef SORVANVR_FUZZ_CUE
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return discfuzz::RunOneCueInput(data, size); }
#endif
