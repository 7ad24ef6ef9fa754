#include "AnswerParserFuzz.h"

#include <cstring>
#include <memory>

#include "core/CSorvan_Exception.h"
#include "scsi/InformationRecords.h"
#include "scsi/ModePages.h"
#include "scsi/ScsiAnswer.h"
#include "scsi/TocInformation.h"

namespace answerfuzz {
namespace {

    ULONG ReadBigEndianForFuzz(const uint8_t* p) { return ULONG(p[0]) << 24 | ULONG(p[1]) << 16 | ULONG(p[2]) << 8 | p[3]; }

} // namespace

int RunOneInput(const uint8_t* data, size_t size)
{
    int violations = 0;
    // Exactly the input's bytes, on the heap, so that any read past them is
    // a sanitizer finding.
    const size_t answerSize = size < sorvan::FullTocBufferLength ? size : sorvan::FullTocBufferLength;
    std::unique_ptr<uint8_t[]> answer(new uint8_t[answerSize ? answerSize : 1]);
    if (answerSize)
        memcpy(answer.get(), data, answerSize);

    auto record = std::make_unique<TOC_INFORMATION>();
    memset(record.get(), 0, sizeof(*record));
    size_t sectorReads = 0;
    try {
        sorvan::ParseFullToc(answer.get(), static_cast<ULONG>(answerSize), record.get(), [&](LONG, PUCHAR sector) {
            // The sector header is hostile too: it is the input read backwards.
            for (size_t i = 0; i < 24 && i < size; ++i)
                sector[i] = data[size - 1 - i];
            ++sectorReads;
        });
        violations += record->isValid != 1;
        violations += record->numberOfTracks > 100;
        violations += record->numberOfDescriptors > 100;
        violations += sectorReads > record->numberOfTracks;
        for (int n = 0; n < record->numberOfTracks && n < 100; ++n) {
            const TOC_TRACK_ENTRY& t = record->tracks[n];
            violations += t.isValid != 1;
            // Every track lies on a CD: a grab never sets out past one.
            violations += t.firstLBA < -sorvan::PregapBlocks || t.lastLBA >= sorvan::MaxCdBlocks || t.lastLBA < t.firstLBA - 1;
            violations += t.trackNumber < 1 || t.trackNumber > 100;
            violations += t.blockSize != 0 && t.blockSize != 2048 && t.blockSize != 2324 && t.blockSize != 2352;
        }
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(record.get());
        for (size_t i = 12 + 30u * record->numberOfTracks; i < 3012; ++i)
            violations += bytes[i] != 0;
        for (size_t i = 4112 + 11u * record->numberOfDescriptors; i < sizeof(TOC_INFORMATION); ++i)
            violations += bytes[i] != 0;
    } catch (CSorvan_Exception* e) {
        violations += !e || e->GetStatus() != EN_UNEXPECTED_RESULT;
        CSorvan_Exception::Discard(e);
    }

    // The fixed-size queries read into 4096-byte buffers.
    uint8_t query[4096] = {};
    if (size)
        memcpy(query, data, size < sizeof(query) ? size : sizeof(query));
    TRACK_INFORMATION track;
    sorvan::TrackInformationFromAnswer(query, &track);
    violations += track.isValid != 1 || track.trackMode > 15 || track.dataMode > 15 || track.isBlank > 1;
    DISC_INFORMATION disc;
    sorvan::DiscInformationFromAnswer(query, &disc);
    violations += disc.isValid != 1 || disc.discStatus > 3 || disc.lastSessionState > 3;
    const sorvan::CapabilitiesPage page(sorvan::ModePageOf(query));
    violations += page.BufferSizeInUCHARs() < 0 || page.BufferSizeInUCHARs() > 65535 * 1024;
    violations += sorvan::ModeSelectLengthOf(query) > 8 + 2 + 255;

    // READ CAPACITY and sector 16 of a DVD: the last block lies on a DVD.
    try {
        const LONG last = sorvan::DvdLastLba(query, size > 8 ? query + 8 : nullptr);
        violations += last < 0 || last >= sorvan::MaxDvdBlocks;
        violations += last > static_cast<LONG>(ReadBigEndianForFuzz(query));
    } catch (CSorvan_Exception* e) {
        violations += !e || e->GetStatus() != EN_UNEXPECTED_RESULT || ReadBigEndianForFuzz(query) < ULONG(sorvan::MaxDvdBlocks);
        CSorvan_Exception::Discard(e);
    }

    for (ULONG width = 1; width <= 4; ++width)
        violations += sorvan::BoundedAnswerLength(answer.get(), static_cast<ULONG>(answerSize), width, width) > answerSize;
    return violations;
}

} // namespace answerfuzz

#ifdef SORVAN_LIBFUZZER
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (answerfuzz::RunOneInput(data, size))
        __builtin_trap();
    return 0;
}
#endif
