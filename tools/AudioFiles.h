#pragma once
// What an audio file is, told from its first bytes and never from its
// name, and its decoding into the CD audio the library burns (a canonical
// wave file of 44.1 kHz 16-bit stereo). Decoding is libsndfile's (WAV in
// any chunk order, FLAC, Ogg Vorbis and MP3); a file in another sample
// rate, channel count or sample size is converted only when asked
// (resampling with libsoxr), and refused otherwise with what it is and the
// sox command that converts it.

#include <cstdint>
#include <string>
#include <vector>

namespace sorvancli {

enum class AudioFormat {
    None,   // not an audio file this tool knows by its header
    CdWave, // a WAV of 16-bit stereo PCM at 44100 Hz whose "fmt " chunk comes first: burned as it is
    Wave,   // any other WAV
    Flac,
    Ogg,
    Mp3,
};

// The format of a file from its first bytes (at least 64 of them when the
// file has them).
AudioFormat SniffAudioFormat(const std::string& head);

// "WAV", "FLAC", "Ogg", "MP3" ("" for None).
const char* AudioFormatName(AudioFormat format);

// TRUE when the name ends as audio files' names do (.wav, .wave, .flac,
// .ogg, .oga, .mp3), any case: such a file without an audio header is
// refused rather than burned as data.
bool NamedLikeAudio(const std::string& path);

// True when this build decodes audio files (libsndfile).
bool CanDecodeAudio();

// Decodes path (its format as sniffed) into a canonical wave file at
// outputPath. Without resample, a source that is not 44.1 kHz stereo with
// 16-bit (or lossy) samples is refused (CommandFailure, exit 1) naming what
// it is, 44.1 kHz 16-bit stereo and the sox command; so is any file when
// this build cannot decode. *description receives what the source is
// ("FLAC, 48000 Hz, 1 channel, 24-bit"); returns the sample bytes written.
uint64_t DecodeToCdWave(
    const std::string& path, AudioFormat format, bool resample, const std::string& outputPath, std::string* description);

// The folder of the decoded copies of one burn, made when the first is
// needed and removed with them when the burn is over.
class DecodedAudio {
public:
    DecodedAudio() = default;
    DecodedAudio(const DecodedAudio&) = delete;
    DecodedAudio& operator=(const DecodedAudio&) = delete;
    ~DecodedAudio();
    // The path of track's decoded copy ("NN.wav" in the folder).
    std::string PathFor(int track);

private:
    std::string m_folder;
    std::vector<std::string> m_files;
};

// What a session track burns: the file itself, or its decoded copy.
struct SessionTrackFile {
    std::string path;
    bool audio = false;
};

// The track's file as the user gave it: data when asked (--data); audio
// when asked (--audio, refused when the file is no audio this tool reads)
// or when its header says so; a name of an audio file without such a
// header is refused rather than burned as data. Audio that is not a
// CD-audio WAV is decoded into decoded's folder; notes say so.
SessionTrackFile PrepareSessionTrack(
    const std::string& path, bool audio, bool data, bool resample, int track, DecodedAudio* decoded, std::vector<std::string>* notes);

} // namespace sorvancli
