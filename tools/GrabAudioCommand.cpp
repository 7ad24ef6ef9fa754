#include "GrabAudio.h"

#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "AudioFiles.h"
#include "CommandRegistry.h"
#include "DeviceArgument.h"
#include "DeviceHandle.h"
#include "ErrorDescription.h"
#include "JsonText.h"
#include "TerminalText.h"
#include "sorvan.h"

#if SORVAN_HAVE_SNDFILE
#include <sndfile.h>
#endif

namespace sorvancli {
namespace {

    constexpr size_t SectorBytes = 2352;
    constexpr int32_t SectorsPerRead = 26;

    struct AudioOptions {
        std::string device;
        std::string folder = ".";
        int32_t retries = 4;
        bool flac = false;
        bool json = false;
    };

    // The CRC32 of zlib and of rippers (reflected 04C11DB7h), eight bytes a
    // step with eight tables: the byte-wise loop was half of a rip's time.
    uint32_t Crc32(const uint8_t* data, size_t size)
    {
        static const auto tables = [] {
            std::vector<std::array<uint32_t, 256>> t(8);
            for (uint32_t i = 0; i < 256; ++i) {
                uint32_t c = i;
                for (int k = 0; k < 8; ++k)
                    c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
                t[0][i] = c;
            }
            for (uint32_t i = 0; i < 256; ++i)
                for (size_t k = 1; k < 8; ++k)
                    t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
            return t;
        }();
        uint32_t crc = 0xFFFFFFFFu;
        size_t i = 0;
        for (; i + 8 <= size; i += 8) {
            const uint32_t low
                = crc ^ (uint32_t(data[i]) | uint32_t(data[i + 1]) << 8 | uint32_t(data[i + 2]) << 16 | uint32_t(data[i + 3]) << 24);
            crc = tables[7][low & 0xFF] ^ tables[6][(low >> 8) & 0xFF] ^ tables[5][(low >> 16) & 0xFF] ^ tables[4][low >> 24]
                ^ tables[3][data[i + 4]] ^ tables[2][data[i + 5]] ^ tables[1][data[i + 6]] ^ tables[0][data[i + 7]];
        }
        for (; i < size; ++i)
            crc = tables[0][(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
        return crc ^ 0xFFFFFFFFu;
    }

    // "3:25.40" (minutes, seconds, frames) of an address within a track.
    std::string TrackTime(int32_t sectorsIn)
    {
        char text[32];
        snprintf(text, sizeof text, "%d:%02d.%02d", sectorsIn / 4500, sectorsIn / 75 % 60, sectorsIn % 75);
        return text;
    }

    // One sector of a track as the reads gave it.
    struct SectorResult {
        bool agreed = true;
        bool readable = true;
    };

    class Ripper {
    public:
        Ripper(DeviceHandle& handle, int32_t retries)
            : m_handle(handle)
            , m_retries(retries)
        {
        }

        // Reads [from, to) into samples; every sector twice at least, again
        // one by one until two reads agree. Sectors that never agreed or never
        // could be read are appended to *doubtful (unreadable ones as zeros).
        void Read(int32_t from, int32_t to, std::vector<uint8_t>* samples, std::vector<std::pair<int32_t, bool>>* doubtful)
        {
            samples->assign(size_t(to - from) * SectorBytes, 0);
            std::vector<uint8_t> first(SectorsPerRead * SectorBytes), second(SectorsPerRead * SectorBytes);
            for (int32_t lba = from; lba < to; lba += SectorsPerRead) {
                const int32_t count = std::min(SectorsPerRead, to - lba);
                const size_t bytes = size_t(count) * SectorBytes;
                const bool a = ReadSectors(lba, count, first.data()), b = a && ReadSectors(lba, count, second.data());
                uint8_t* out = samples->data() + size_t(lba - from) * SectorBytes;
                if (a && b && memcmp(first.data(), second.data(), bytes) == 0) {
                    memcpy(out, first.data(), bytes);
                    continue;
                }
                // Sector by sector: those the two reads gave alike are taken,
                // the others read again.
                for (int32_t i = 0; i < count; ++i) {
                    const size_t at = size_t(i) * SectorBytes;
                    if (a && b && memcmp(first.data() + at, second.data() + at, SectorBytes) == 0) {
                        memcpy(out + at, first.data() + at, SectorBytes);
                        continue;
                    }
                    std::vector<std::vector<uint8_t>> reads;
                    if (a)
                        reads.emplace_back(first.begin() + long(at), first.begin() + long(at + SectorBytes));
                    if (b)
                        reads.emplace_back(second.begin() + long(at), second.begin() + long(at + SectorBytes));
                    const SectorResult r = ReadAgain(lba + i, &reads, out + at);
                    if (!r.agreed)
                        doubtful->push_back({ lba + i, r.readable });
                }
            }
        }

        int64_t Reads() const { return m_reads; }

    private:
        bool ReadSectors(int32_t lba, int32_t count, uint8_t* buffer)
        {
            ++m_reads;
            return m_handle.Try([&](void* h, char* t, int32_t l, int32_t* e, ScsiFailureInfo* f) {
                return Sorvan_CdvdBurnerGrabber_ReadAudioSectors(h, t, l, e, f, lba, count, buffer);
            }) == EN_SUCCESS;
        }

        SectorResult ReadAgain(int32_t lba, std::vector<std::vector<uint8_t>>* reads, uint8_t* out)
        {
            std::vector<uint8_t> sector(SectorBytes);
            for (int32_t attempt = 0; attempt < m_retries; ++attempt) {
                if (!ReadSectors(lba, 1, sector.data()))
                    continue;
                for (const auto& earlier : *reads)
                    if (earlier == sector) {
                        memcpy(out, sector.data(), SectorBytes);
                        return {};
                    }
                reads->push_back(sector);
            }
            if (reads->empty())
                return { false, false };
            memcpy(out, reads->back().data(), SectorBytes);
            return { false, true };
        }

        DeviceHandle& m_handle;
        int32_t m_retries;
        int64_t m_reads = 0;
    };

    // The first sector of the pre-gap (index 0) that ends at next, or next when
    // the track has none: found from the Q sub-channel, which says index 0 in
    // a pre-gap.
    int32_t PregapStart(DeviceHandle& handle, int32_t from, int32_t next)
    {
        auto inPregap = [&](int32_t lba) {
            uint8_t q[16] = {};
            if (handle.Try([&](void* h, char* t, int32_t l, int32_t* e, ScsiFailureInfo* f) {
                    return Sorvan_CdvdBurnerGrabber_ReadSubChannelQ(h, t, l, e, f, lba, q);
                })
                != EN_SUCCESS)
                return false;
            return (q[0] & 0x0F) == 1 && q[2] == 0;
        };
        if (next <= from || !inPregap(next - 1))
            return next;
        // Index 0 runs without a break up to the next track.
        int32_t low = from, high = next - 1; // high is in the pre-gap
        while (low < high) {
            const int32_t mid = low + (high - low) / 2;
            if (inPregap(mid))
                high = mid;
            else
                low = mid + 1;
        }
        return high;
    }

    void PutLe(std::vector<uint8_t>& b, size_t at, uint32_t v, int n)
    {
        for (int i = 0; i < n; ++i)
            b[at + size_t(i)] = uint8_t(v >> (8 * i));
    }

    // A wave file of the samples, with the CD-TEXT as a LIST INFO chunk after
    // them (INAM title, IART performer, IPRD album).
    void WriteWave(const std::string& path, const std::vector<uint8_t>& samples, const std::map<std::string, std::string>& tags)
    {
        std::vector<uint8_t> header(44);
        memcpy(&header[0], "RIFF", 4);
        memcpy(&header[8], "WAVEfmt ", 8);
        PutLe(header, 16, 16, 4);
        PutLe(header, 20, 1, 2);
        PutLe(header, 22, 2, 2);
        PutLe(header, 24, 44100, 4);
        PutLe(header, 28, 176400, 4);
        PutLe(header, 32, 4, 2);
        PutLe(header, 34, 16, 2);
        memcpy(&header[36], "data", 4);
        PutLe(header, 40, uint32_t(samples.size()), 4);
        std::vector<uint8_t> list;
        if (!tags.empty()) {
            list.assign({ 'L', 'I', 'S', 'T', 0, 0, 0, 0, 'I', 'N', 'F', 'O' });
            for (const auto& [id, text] : tags) {
                const size_t at = list.size();
                list.resize(at + 8);
                memcpy(&list[at], id.data(), 4);
                PutLe(list, at + 4, uint32_t(text.size() + 1), 4);
                list.insert(list.end(), text.begin(), text.end());
                list.push_back(0);
                if (list.size() & 1)
                    list.push_back(0);
            }
            PutLe(list, 4, uint32_t(list.size() - 8), 4);
        }
        PutLe(header, 4, uint32_t(36 + samples.size() + list.size()), 4);
        const std::string part = path + ".part";
        FILE* f = fopen(part.c_str(), "wb");
        if (!f)
            throw CommandFailure("cannot write '" + TerminalSafe(part) + "': " + strerror(errno));
        const bool ok = fwrite(header.data(), 1, header.size(), f) == header.size()
            && fwrite(samples.data(), 1, samples.size(), f) == samples.size() && fwrite(list.data(), 1, list.size(), f) == list.size();
        if (fclose(f) != 0 || !ok || rename(part.c_str(), path.c_str()) != 0) {
            const int error = errno;
            unlink(part.c_str());
            throw CommandFailure("cannot write '" + TerminalSafe(path) + "': " + strerror(error));
        }
    }

#if SORVAN_HAVE_SNDFILE
    void WriteFlac(const std::string& path, const std::vector<uint8_t>& samples, const std::map<std::string, std::string>& tags)
    {
        SF_INFO info;
        memset(&info, 0, sizeof info);
        info.samplerate = 44100;
        info.channels = 2;
        info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
        const std::string part = path + ".part";
        SNDFILE* f = sf_open(part.c_str(), SFM_WRITE, &info);
        if (!f)
            throw CommandFailure("cannot write '" + TerminalSafe(part) + "': " + sf_strerror(nullptr));
        const std::map<std::string, int> ids = { { "INAM", SF_STR_TITLE }, { "IART", SF_STR_ARTIST }, { "IPRD", SF_STR_ALBUM } };
        for (const auto& [id, text] : tags)
            sf_set_string(f, ids.at(id), text.c_str());
        std::vector<int16_t> frames(samples.size() / 2);
        for (size_t i = 0; i < frames.size(); ++i)
            frames[i] = int16_t(uint16_t(samples[2 * i] | (samples[2 * i + 1] << 8)));
        const bool ok = sf_write_short(f, frames.data(), sf_count_t(frames.size())) == sf_count_t(frames.size());
        if (sf_close(f) != 0 || !ok || rename(part.c_str(), path.c_str()) != 0) {
            unlink(part.c_str());
            throw CommandFailure("cannot write '" + TerminalSafe(path) + "'");
        }
    }
#endif

    // ISO 8859-1 from the CD-TEXT to UTF-8 for the tags.
    std::string Utf8(const char* latin)
    {
        std::string out;
        for (const char* p = latin; *p; ++p) {
            const auto u = static_cast<unsigned char>(*p);
            if (u < 0x80) {
                out += *p;
            } else {
                out += char(0xC0 | (u >> 6));
                out += char(0x80 | (u & 0x3F));
            }
        }
        return out;
    }

    int RunAudio(const AudioOptions& o)
    {
        if (o.retries < 0 || o.retries > 100)
            throw CommandFailure("--retries takes 0 to 100", ExitUsage);
#if !SORVAN_HAVE_SNDFILE
        if (o.flac)
            throw CommandFailure("--flac needs libsndfile, which this sorvan was built without: leave it out for wave files");
#endif
        struct stat folder;
        if (stat(o.folder.c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode))
            throw CommandFailure("'" + TerminalSafe(o.folder) + "' is not a folder to write the tracks into");
        DeviceHandle handle(o.device);
        auto toc = std::make_unique<TOC_INFORMATION>();
        memset(toc.get(), 0, sizeof(*toc));
        handle.Run("read the table of contents", [&](void* h, char* t, int32_t l, int32_t* e, ScsiFailureInfo* f) {
            return Sorvan_CdvdBurnerGrabber_GetTOCInformation(h, t, l, e, f, toc.get());
        });
        std::vector<int> audio;
        for (int i = 0; i < toc->numberOfTracks; ++i)
            if (toc->tracks[i].isAudio)
                audio.push_back(i);
        if (audio.empty())
            throw CommandFailure("the disc holds no audio track");
        std::vector<uint8_t> packs(SORVAN_CD_TEXT_MAX_PACKS * 8 * 18);
        int32_t packCount = 0;
        if (handle.Try([&](void* h, char* t, int32_t l, int32_t* e, ScsiFailureInfo* f) {
                return Sorvan_CdvdBurnerGrabber_ReadCdText(h, t, l, e, f, packs.data(), int32_t(packs.size()), &packCount);
            })
            != EN_SUCCESS)
            packCount = 0;
        auto text = [&](uint8_t type, uint8_t track) {
            char buffer[256];
            Sorvan_CdText_GetText(packs.data(), packCount, type, track, buffer, sizeof buffer);
            return Utf8(buffer);
        };
        const std::string album = text(SORVAN_CD_TEXT_TITLE, 0), albumPerformer = text(SORVAN_CD_TEXT_PERFORMER, 0);
        if (!o.json && !album.empty())
            fprintf(stderr, "CD-TEXT: %s%s%s\n", TerminalSafe(album).c_str(), albumPerformer.empty() ? "" : " by ",
                TerminalSafe(albumPerformer).c_str());

        Ripper ripper(handle, o.retries);
        int64_t total = 0, doubtfulTotal = 0;
        std::string json;
        for (size_t k = 0; k < audio.size(); ++k) {
            const TOC_TRACK_ENTRY& t = toc->tracks[audio[k]];
            const bool lastOnDisc = audio[k] + 1 == toc->numberOfTracks;
            int32_t end = t.lastLBA + 1;
            // The next track's pre-gap is no part of this one.
            if (!lastOnDisc)
                end = PregapStart(handle, t.firstLBA, end);
            std::vector<uint8_t> samples;
            std::vector<std::pair<int32_t, bool>> doubtful;
            if (!o.json)
                fprintf(stderr, "track %d: reading %d sectors\n", t.trackNumber, end - t.firstLBA);
            ripper.Read(t.firstLBA, end, &samples, &doubtful);
            for (const auto& [lba, readable] : doubtful)
                fprintf(stderr, "sorvan: track %d at %s (sector %d): %s\n", t.trackNumber, TrackTime(lba - t.firstLBA).c_str(), lba,
                    readable ? "the reads never agreed; the last one is kept" : "unreadable; silence put in its place");
            const TrackChecksums sums = ComputeTrackChecksums(samples, audio[k] == 0, lastOnDisc);
            std::map<std::string, std::string> tags;
            if (const std::string title = text(SORVAN_CD_TEXT_TITLE, t.trackNumber); !title.empty())
                tags["INAM"] = title;
            if (std::string performer = text(SORVAN_CD_TEXT_PERFORMER, t.trackNumber); !performer.empty() || !albumPerformer.empty())
                tags["IART"] = performer.empty() ? albumPerformer : performer;
            if (!album.empty())
                tags["IPRD"] = album;
            char name[16];
            snprintf(name, sizeof name, "%02d.%s", t.trackNumber, o.flac ? "flac" : "wav");
            const std::string path = o.folder + "/" + name;
#if SORVAN_HAVE_SNDFILE
            if (o.flac)
                WriteFlac(path, samples, tags);
            else
#endif
                WriteWave(path, samples, tags);
            total += end - t.firstLBA;
            doubtfulTotal += int64_t(doubtful.size());
            char line[400];
            snprintf(line, sizeof line, "track %d: %s, %s, CRC32 %08X, AccurateRip v1 %08X, v2 %08X%s%s%s", t.trackNumber, name,
                TrackTime(end - t.firstLBA).c_str(), sums.crc32, sums.accurateRipV1, sums.accurateRipV2, tags.count("INAM") ? ", \"" : "",
                tags.count("INAM") ? TerminalSafe(tags["INAM"]).c_str() : "", tags.count("INAM") ? "\"" : "");
            if (!o.json)
                printf("%s%s\n", line, doubtful.empty() ? "" : (", " + std::to_string(doubtful.size()) + " sectors in doubt").c_str());
            char entry[256];
            snprintf(entry, sizeof entry,
                "{\"track\": %d, \"file\": %s, \"sectors\": %d, \"crc32\": \"%08X\", \"accurateRipV1\": \"%08X\", "
                "\"accurateRipV2\": \"%08X\", \"sectorsInDoubt\": %zu}",
                t.trackNumber, JsonQuoted(path).c_str(), end - t.firstLBA, sums.crc32, sums.accurateRipV1, sums.accurateRipV2,
                doubtful.size());
            json += (json.empty() ? "" : ", ") + std::string(entry);
        }
        if (o.json)
            printf("{\"status\": \"%s\", \"tracks\": [%s], \"sectors\": %lld, \"sectorsInDoubt\": %lld, \"reads\": %lld}\n",
                doubtfulTotal ? "doubtful" : "ok", json.c_str(), static_cast<long long>(total), static_cast<long long>(doubtfulTotal),
                static_cast<long long>(ripper.Reads()));
        else
            printf("Ripped %zu audio track%s into %s: %lld sectors, %s.\n", audio.size(), audio.size() == 1 ? "" : "s",
                TerminalSafe(o.folder).c_str(), static_cast<long long>(total),
                doubtfulTotal ? (std::to_string(doubtfulTotal) + " of them never read alike: listed above").c_str()
                              : "every sector read alike at least twice");
        return doubtfulTotal ? ExitFailure : ExitSuccess;
    }

} // namespace

TrackChecksums ComputeTrackChecksums(const std::vector<uint8_t>& samples, bool firstTrack, bool lastTrack)
{
    TrackChecksums sums;
    sums.crc32 = Crc32(samples.data(), samples.size());
    const uint64_t count = samples.size() / 4;
    // Positions count from 1; the first track's first 5 sectors but one
    // sample and the last track's last 5 sectors are left out.
    const uint64_t from = firstTrack ? 5 * 588 : 1;
    const uint64_t to = lastTrack ? (count >= 5 * 588 ? count - 5 * 588 : 0) : count;
    for (uint64_t position = from; position <= to && position <= count; ++position) {
        const size_t at = size_t(position - 1) * 4;
        const uint32_t sample
            = uint32_t(samples[at]) | uint32_t(samples[at + 1]) << 8 | uint32_t(samples[at + 2]) << 16 | uint32_t(samples[at + 3]) << 24;
        const uint64_t product = uint64_t(sample) * uint32_t(position);
        sums.accurateRipV1 += uint32_t(product);
        sums.accurateRipV2 += uint32_t(product) + uint32_t(product >> 32);
    }
    return sums;
}

void AddGrabAudioCommand(CLI::App* grab)
{
    auto o = std::make_shared<AudioOptions>();
    CLI::App* audio = grab->add_subcommand(
        "audio", "Every audio track into DIR/01.wav, 02.wav ... read until two reads agree, with CRC32 and AccurateRip checksums");
    AddDeviceOption(audio, &o->device);
    audio->add_option("DIR", o->folder, "folder for the tracks (default: the current one)");
    audio->add_option("--retries", o->retries, "single-sector reads of a sector whose reads differ, until two agree (default 4)")
        ->type_name("N");
    audio->add_flag("--flac", o->flac, "write FLAC files (lossless) instead of wave files");
    AddJsonFlag(audio, &o->json);
    OnRun(audio, [o] { return RunAudio(*o); });
}

} // namespace sorvancli
