#pragma once
// Writes a file in chunks on a thread of its own: the next chunk is made
// while the last one is copied into the page cache and its writeback is
// started (sync_file_range), so that the flush at the end waits for little
// more than the last chunk.
//
//     sorvancli::BackgroundFileWriter writer(fd, 1 << 20, onWritten);
//     while (more) {
//         char* buffer = writer.Next();   // waits until a buffer is free
//         if (writer.Error()) ...         // an earlier chunk failed
//         ... put n bytes into buffer ...
//         writer.Hand(n);
//     }
//     if (const int error = writer.Wait()) ...
//
// The chunks go out in the order handed over, each written whole (a short
// write continues, EINTR is retried); after a failed one nothing more is
// written. onWritten is called on the writing thread after each chunk with
// the bytes written so far.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace sorvancli {

class BackgroundFileWriter {
public:
    BackgroundFileWriter(int fd, size_t chunkSize, std::function<void(uint64_t)> onWritten = {});
    // Stops after the chunk being written; the file descriptor stays open.
    ~BackgroundFileWriter();
    BackgroundFileWriter(const BackgroundFileWriter&) = delete;
    BackgroundFileWriter& operator=(const BackgroundFileWriter&) = delete;

    size_t ChunkSize() const { return m_chunkSize; }
    // A buffer of ChunkSize bytes to fill: waits until its last chunk is
    // written (or a write has failed).
    char* Next();
    // Hands over the buffer Next gave, with n bytes in it.
    void Hand(size_t n);
    // The errno of the first failed write, 0 while none failed.
    int Error();
    // Waits until every chunk handed over is written (or one failed);
    // returns Error().
    int Wait();

private:
    struct Slot {
        std::unique_ptr<char[]> data;
        size_t size = 0;
        bool full = false;
    };
    void Run();
    void WriteChunk(const Slot& slot);

    const int m_fd;
    const size_t m_chunkSize;
    const std::function<void(uint64_t)> m_onWritten;
    Slot m_slots[2];
    size_t m_filling = 0; // the slot Next gives
    uint64_t m_written = 0;
    int m_error = 0;
    bool m_stop = false;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::thread m_thread; // not running: chunks are written as handed over
};

} // namespace sorvancli
