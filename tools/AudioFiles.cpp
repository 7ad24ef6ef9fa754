/*
 * Gets the tracks of a session ready for burning as CD audio or data. PrepareSessionTrack reads
 * the start of a file and lets SniffAudioFormat judge it: a wave file already in CD form is used
 * in place, other audio is written by DecodeToCdWave as a 44.1 kHz 16-bit stereo wave, and the
 * rest passes as data unless it was declared or named as audio. The copies go to paths handed out
 * by DecodedAudio, whose destructor deletes them, so that object must outlive their use. Failures
 * are thrown as CommandFailure.
 */
#include "AudioFiles.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "CommandRegistry.h"
#include "TerminalText.h"

#if SORVAN_HAVE_SNDFILE
#include <sndfile.h>
#include <soxr.h>
#endif

namespace sorvancli {
namespace {

    // Reads n bytes, at most 4, as a little-endian number; the caller makes sure that b is long
    // enough. The cast to uint8_t stops a negative char from spreading its sign into the higher
    // bits. The bytes 44 AC 00 00 give 0xAC44, which is 44100.
    uint32_t Le(const std::string& b, size_t at, size_t n)
    {
        uint32_t v = 0;
        for (size_t i = 0; i < n; ++i)
            v |= uint32_t(uint8_t(b[at + i])) << (8 * i);
        return v;
    }

    std::string Lower(const std::string& s)
    {
        std::string out;
        for (char c : s)
            out += (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
        return out;
    }

    // Quotes a path for the sox command shown to the user. Nothing can be escaped inside single
    // quotes, so a quote in the path closes the string, adds an escaped quote and opens it again:
    // it's becomes 'it'\''s'.
    std::string ShellWord(const std::string& path)
    {
        std::string out = "'";
        for (char c : path)
            out += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return out + "'";
    }

    // A name for the converted copy that sox is told to write: the source's
    // name with its extension replaced.
    std::string CdCopyName(const std::string& path)
    {
        const size_t slash = path.find_last_of('/');
        const size_t dot = path.find_last_of('.');
        // A dot counts only in the last component: a/b.flac gives a/b-cd.wav, while a.d/b has no
        // extension and gives a.d/b-cd.wav.
        const std::string stem = dot != std::string::npos && (slash == std::string::npos || dot > slash) ? path.substr(0, dot) : path;
        return stem + "-cd.wav";
    }

    void PutLe(uint8_t* p, uint32_t v, int n)
    {
        for (int i = 0; i < n; ++i)
            p[i] = uint8_t(v >> (8 * i));
    }

    // The canonical 44-byte header of CD audio with the data size.
    void CdWaveHeader(uint8_t* h, uint32_t dataSize)
    {
        memcpy(h, "RIFF", 4);
        // The RIFF size leaves out the first 8 bytes of the file, so it is the other 36 header
        // bytes plus the data: one second of audio, 176400 bytes, gives 176436.
        PutLe(h + 4, 36 + dataSize, 4);
        memcpy(h + 8, "WAVEfmt ", 8);
        PutLe(h + 16, 16, 4);
        PutLe(h + 20, 1, 2);
        PutLe(h + 22, 2, 2);
        PutLe(h + 24, 44100, 4);
        PutLe(h + 28, 176400, 4);
        PutLe(h + 32, 4, 2);
        PutLe(h + 34, 16, 2);
        memcpy(h + 36, "data", 4);
        PutLe(h + 40, dataSize, 4);
    }

} // namespace

// Judges by content and not by name. A head shorter than a signature does not match it, so an
// empty one gives None. CdWave means that PrepareSessionTrack will use the file without decoding,
// so its test covers the whole format block, up to byte 35.
AudioFormat SniffAudioFormat(const std::string& head)
{
    if (head.size() >= 12 && head.compare(0, 4, "RIFF") == 0 && head.compare(8, 4, "WAVE") == 0) {
        // The library takes the canonical form: "fmt " first, PCM, 2
        // channels, 44100 Hz, 16 bits.
        if (head.size() >= 36 && head.compare(12, 4, "fmt ") == 0 && Le(head, 16, 4) == 16 && Le(head, 20, 2) == 1 && Le(head, 22, 2) == 2
            && Le(head, 24, 4) == 44100 && Le(head, 28, 4) == 176400 && Le(head, 32, 2) == 4 && Le(head, 34, 2) == 16)
            return AudioFormat::CdWave;
        return AudioFormat::Wave;
    }
    if (head.compare(0, 4, "fLaC") == 0)
        return AudioFormat::Flac;
    if (head.compare(0, 4, "OggS") == 0)
        return AudioFormat::Ogg;
    if (head.compare(0, 3, "ID3") == 0)
        return AudioFormat::Mp3;
    // An MPEG audio frame: 11 sync bits, layer III, a valid bit rate and
    // sample rate.
    if (head.size() >= 4 && uint8_t(head[0]) == 0xFF && (uint8_t(head[1]) & 0xE6) == 0xE2 && (uint8_t(head[2]) >> 4) != 0x0F
        && (uint8_t(head[2]) >> 4) != 0 && ((uint8_t(head[2]) >> 2) & 3) != 3)
        return AudioFormat::Mp3;
    return AudioFormat::None;
}

const char* AudioFormatName(AudioFormat format)
{
    switch (format) {
    case AudioFormat::CdWave:
    case AudioFormat::Wave:
        return "WAV";
    case AudioFormat::Flac:
        return "FLAC";
    case AudioFormat::Ogg:
        return "Ogg";
    case AudioFormat::Mp3:
        return "MP3";
    case AudioFormat::None:
        break;
    }
    return "";
}

bool NamedLikeAudio(const std::string& path)
{
    const std::string lower = Lower(path);
    for (const char* ext : { ".wav", ".wave", ".flac", ".ogg", ".oga", ".mp3" }) {
        const size_t n = strlen(ext);
        // The length is tested first, since size minus n would wrap round for a name shorter than
        // the extension.
        if (lower.size() >= n && lower.compare(lower.size() - n, n, ext) == 0)
            return true;
    }
    return false;
}

// When this is false, DecodeToCdWave throws on every call.
bool CanDecodeAudio() { return SORVAN_HAVE_SNDFILE != 0; }

// Writes the audio of path as a wave file at outputPath and returns the count of audio bytes,
// without the 44 of the header. description must not be null. A throw can leave a partial file
// behind; DecodedAudio deletes it if the name came from there.
uint64_t DecodeToCdWave(const std::string& path, AudioFormat format, bool resample, const std::string& outputPath, std::string* description)
{
    const std::string shown = "'" + TerminalSafe(path) + "'";
    const std::string sox = "sox " + ShellWord(path) + " -r 44100 -c 2 -b 16 " + ShellWord(CdCopyName(path));
#if !SORVAN_HAVE_SNDFILE
    (void)resample;
    (void)outputPath;
    *description = AudioFormatName(format);
    throw CommandFailure(shown + " is " + (format == AudioFormat::Mp3 ? "an " : "a ") + AudioFormatName(format)
        + " file, and this sorvan was built without audio decoding (libsndfile); a CD holds 44.1 kHz 16-bit stereo: convert it with "
        + TerminalSafe(sox));
#else
    SF_INFO info;
    // libsndfile expects the structure cleared before a file is opened for reading.
    memset(&info, 0, sizeof info);
    SNDFILE* in = sf_open(path.c_str(), SFM_READ, &info);
    if (!in)
        throw CommandFailure("cannot decode " + shown + " (" + AudioFormatName(format) + "): " + sf_strerror(nullptr));
    std::unique_ptr<SNDFILE, int (*)(SNDFILE*)> closeIn(in, sf_close);
    const int subtype = info.format & SF_FORMAT_SUBMASK;
    int bits = 0;
    bool lossy = false;
    switch (subtype) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
        bits = 8;
        break;
    case SF_FORMAT_PCM_16:
        bits = 16;
        break;
    case SF_FORMAT_PCM_24:
        bits = 24;
        break;
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT:
        bits = 32;
        break;
    case SF_FORMAT_DOUBLE:
        bits = 64;
        break;
    default:
        lossy = true; // Vorbis, MP3, ADPCM...: decoded to 16 bits as they are
        break;
    }
    char text[160];
    // bits is 0 for the lossy formats, which leaves the depth out: FLAC, 96000 Hz, 2 channels,
    // 24-bit, but MP3, 44100 Hz, 2 channels.
    snprintf(text, sizeof text, "%s, %d Hz, %d channel%s%s", AudioFormatName(format), info.samplerate, info.channels,
        info.channels == 1 ? "" : "s", bits ? (", " + std::to_string(bits) + "-bit").c_str() : "");
    *description = text;
    // Rate, channels and depth must all fit. A 24-bit stereo source at 44100 Hz fails on depth
    // alone and needs --resample, although its rate will not change.
    const bool asCd = info.samplerate == 44100 && info.channels == 2 && (bits == 16 || lossy);
    if (!asCd && !resample)
        throw CommandFailure(
            shown + " is " + text + ": a CD holds 44.1 kHz 16-bit stereo; --resample converts it, or: " + TerminalSafe(sox));
    if (info.channels < 1 || info.samplerate < 1000 || info.samplerate > 768000)
        throw CommandFailure(shown + " is " + text + ", which cannot be made into CD audio");

    FILE* out = fopen(outputPath.c_str(), "wb");
    if (!out)
        throw CommandFailure("cannot write the decoded copy of " + shown + ": " + strerror(errno));
    std::unique_ptr<FILE, int (*)(FILE*)> closeOut(out, fclose);
    uint8_t header[44];
    // Holds the place with a size of 0, since the length is known only after decoding; the final
    // header overwrites it.
    CdWaveHeader(header, 0);
    if (fwrite(header, 1, 44, out) != 44)
        throw CommandFailure("cannot write the decoded copy of " + shown + ": " + strerror(errno));
    uint64_t written = 0;
    auto writeFrames = [&](const int16_t* frames, size_t count) {
        if (count == 0)
            return;
        // Little-endian whatever the host.
        std::vector<uint8_t> bytes(count * 4);
        for (size_t i = 0; i < count * 2; ++i)
            PutLe(&bytes[i * 2], uint16_t(frames[i]), 2);
        if (fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size())
            throw CommandFailure("cannot write the decoded copy of " + shown + ": " + strerror(errno));
        written += bytes.size();
    };
    constexpr size_t Chunk = 16384;
    if (asCd) {
        // Decoded as it is: the samples of a 16-bit source are its own.
        std::vector<int16_t> frames(Chunk * 2);
        for (;;) {
            const sf_count_t got = sf_readf_short(in, frames.data(), sf_count_t(Chunk));
            if (got <= 0)
                break;
            writeFrames(frames.data(), size_t(got));
        }
    } else {
        // Channels: a mono source on both sides, more than two channels
        // give their first two (front left and right); then the rate; then
        // 16 bits, rounded and clipped.
        soxr_error_t error = nullptr;
        const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
        const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_VHQ, 0);
        soxr_t resampler
            = info.samplerate == 44100 ? nullptr : soxr_create(double(info.samplerate), 44100.0, 2, &error, &io, &quality, nullptr);
        if (info.samplerate != 44100 && (!resampler || error))
            throw CommandFailure("cannot resample " + shown + ": " + (error ? error : "libsoxr failed"));
        std::unique_ptr<soxr, void (*)(soxr_t)> closeResampler(resampler, [](soxr_t s) {
            if (s)
                soxr_delete(s);
        });
        std::vector<float> source(Chunk * size_t(info.channels)), stereo(Chunk * 2);
        // Room for the frames one chunk gives at the new rate, with 64 to spare: at 48000 Hz,
        // 16384 * 44100 / 48000 + 64 is 15116 frames of two samples.
        std::vector<float> resampled((Chunk * 44100 / size_t(info.samplerate) + 64) * 2);
        std::vector<int16_t> pcm;
        auto emit = [&](const float* frames, size_t count) {
            pcm.resize(count * 2);
            // A sample of 1.0 scales to 32768, one more than 16 bits hold, and is clipped to
            // 32767; -1.0 gives exactly -32768.
            for (size_t i = 0; i < count * 2; ++i)
                pcm[i] = int16_t(std::lrint(std::clamp(double(frames[i]) * 32768.0, -32768.0, 32767.0)));
            writeFrames(pcm.data(), count);
        };
        for (bool end = false; !end;) {
            const sf_count_t got = sf_readf_float(in, source.data(), sf_count_t(Chunk));
            end = got <= 0;
            const size_t frames = end ? 0 : size_t(got);
            for (size_t f = 0; f < frames; ++f) {
                const float* s = &source[f * size_t(info.channels)];
                stereo[f * 2] = s[0];
                stereo[f * 2 + 1] = info.channels == 1 ? s[0] : s[1];
            }
            // At 44100 Hz only the channels or the depth needed changing, so the frames skip the
            // resampler.
            if (!resampler) {
                emit(stereo.data(), frames);
                continue;
            }
            // At the end, a null input flushes what the resampler holds.
            size_t done = 0;
            // Runs once for a chunk of input. At the end it repeats until a call yields nothing,
            // because what is left may not fit the buffer at once.
            do {
                size_t produced = 0;
                error = soxr_process(
                    resampler, end ? nullptr : stereo.data(), frames, nullptr, resampled.data(), resampled.size() / 2, &produced);
                if (error)
                    throw CommandFailure("cannot resample " + shown + ": " + error);
                emit(resampled.data(), produced);
                done = produced;
            } while (end && done > 0);
        }
    }
    // The RIFF size field has 32 bits and holds the data plus 36; beyond this limit the sum in
    // CdWaveHeader would wrap.
    if (written > 0xFFFFFFFFull - 36)
        throw CommandFailure(shown + " decodes to more audio than a wave file holds");
    CdWaveHeader(header, uint32_t(written));
    // Flushed here because closeOut ignores the result of fclose, and a write that fails this
    // late, as on a full disk, would go unnoticed.
    if (fseek(out, 0, SEEK_SET) != 0 || fwrite(header, 1, 44, out) != 44 || fflush(out) != 0)
        throw CommandFailure("cannot write the decoded copy of " + shown + ": " + strerror(errno));
    return written;
#endif
}

// The files go first, since rmdir removes only an empty folder. Results are ignored: a name handed
// out but never written has nothing to unlink.
DecodedAudio::~DecodedAudio()
{
    for (const std::string& file : m_files)
        unlink(file.c_str());
    if (!m_folder.empty())
        rmdir(m_folder.c_str());
}

// Names the copy for a track, such as 03.wav for track 3, in one folder made at the first call.
// The name is recorded before the file exists, so a copy left half written by a failed decode is
// deleted too.
std::string DecodedAudio::PathFor(int track)
{
    if (m_folder.empty()) {
        const char* tmp = getenv("TMPDIR");
        std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/sorvan-audio-XXXXXX";
        // mkdtemp replaces the six X in place, so folder then holds the real name. m_folder is set
        // only after success, which keeps the destructor from removing a folder that was not made.
        if (!mkdtemp(folder.data()))
            throw CommandFailure("cannot make a folder for the decoded audio in " + TerminalSafe(folder.substr(0, folder.size() - 19))
                + ": " + strerror(errno));
        m_folder = folder;
    }
    char name[16];
    snprintf(name, sizeof name, "/%02d.wav", track);
    m_files.push_back(m_folder + name);
    return m_files.back();
}

// Returns the path to burn and whether it is audio. data wins over the other flags and skips the
// look inside; audio makes an unrecognised header an error. decoded and notes are used only when a
// copy is made and must not be null then. A returned copy lasts as long as the DecodedAudio
// object.
SessionTrackFile PrepareSessionTrack(
    const std::string& path, bool audio, bool data, bool resample, int track, DecodedAudio* decoded, std::vector<std::string>* notes)
{
    if (data)
        return { path, false };
    struct stat status;
    if (stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        return { path, audio }; // the file checks say what is wrong
    std::string head(64, '\0');
    // O_NONBLOCK keeps open from hanging should the path have become a FIFO since stat.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    const ssize_t got = fd >= 0 ? read(fd, head.data(), head.size()) : -1;
    if (fd >= 0)
        close(fd);
    // Cut to the bytes really read, so that the zero padding of a short file is not judged as
    // content.
    head.resize(got > 0 ? size_t(got) : 0);
    const std::string shown = "'" + TerminalSafe(path) + "'";
    const AudioFormat format = SniffAudioFormat(head);
    if (format == AudioFormat::None) {
        if (audio)
            throw CommandFailure(shown
                + " is not an audio file this tool reads (WAV, FLAC, Ogg Vorbis or MP3): its first bytes are none of "
                  "these; a CD-audio WAV starts with RIFF and WAVE");
        // A name that promises audio over other content is refused, so that the file is not burned
        // as data unnoticed.
        if (NamedLikeAudio(path))
            throw CommandFailure(shown + " is named as an audio file but holds no WAV, FLAC, Ogg or MP3 header: --data "
                + TerminalSafe(path) + " burns it as data");
        return { path, false };
    }
    if (format == AudioFormat::CdWave)
        return { path, true };
    const std::string copy = decoded->PathFor(track);
    std::string description;
    DecodeToCdWave(path, format, resample, copy, &description);
    notes->push_back("track " + std::to_string(track) + ": " + shown + " is " + description + ", decoded into CD audio");
    return { copy, true };
}

} // namespace sorvancli
