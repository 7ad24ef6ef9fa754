/*
 * Writes chunks to a file descriptor from two buffers that the caller and a writing thread use in
 * turn. Next waits for the caller's buffer to be free, Hand marks it full and switches to the
 * other, and Run writes the full ones in the same alternation, which keeps the chunks in order.
 * The full flags, m_error and m_stop are shared under m_mutex, and m_changed tells of their
 * changes. Without a thread, Hand writes the chunk itself.
 */
#include "BackgroundFileWriter.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace sorvancli {

BackgroundFileWriter::BackgroundFileWriter(int fd, size_t chunkSize, std::function<void(uint64_t)> onWritten)
    : m_fd(fd)
    , m_chunkSize(chunkSize)
    , m_onWritten(std::move(onWritten))
{
    for (Slot& slot : m_slots)
        slot.data.reset(new char[chunkSize]);
    try {
        m_thread = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
        // No thread to be had: the chunks are written as they come.
    }
}

BackgroundFileWriter::~BackgroundFileWriter()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Set under the lock, so that Run cannot miss it between its test and its wait.
        m_stop = true;
    }
    m_changed.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

char* BackgroundFileWriter::Next()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // After a failed write Run may return with a slot still full, so the error must end this wait
    // too.
    m_changed.wait(lock, [this] { return !m_slots[m_filling].full || m_error != 0; });
    return m_slots[m_filling].data.get();
}

void BackgroundFileWriter::Hand(size_t n)
{
    Slot& slot = m_slots[m_filling];
    m_filling ^= 1;
    if (!m_thread.joinable()) {
        slot.size = n;
        if (m_error == 0)
            WriteChunk(slot);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        slot.size = n;
        slot.full = true;
    }
    m_changed.notify_all();
}

int BackgroundFileWriter::Error()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_error;
}

int BackgroundFileWriter::Wait()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [this] { return (!m_slots[0].full && !m_slots[1].full) || m_error != 0; });
    return m_error;
}

void BackgroundFileWriter::Run()
{
    size_t writing = 0;
    for (;;) {
        Slot& slot = m_slots[writing];
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_changed.wait(lock, [&] { return slot.full || m_stop; });
            if (!slot.full)
                return; // stopped with nothing left handed over
            // A stop drops a chunk handed over but not begun; call Wait first when it matters.
            if (m_stop || m_error != 0)
                return;
        }
        WriteChunk(slot);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            slot.full = false;
        }
        m_changed.notify_all();
        writing ^= 1;
    }
}

void BackgroundFileWriter::WriteChunk(const Slot& slot)
{
    for (size_t w = 0; w < slot.size;) {
        const ssize_t r = write(m_fd, slot.data.get() + w, slot.size - w);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            // Saved first, since taking the lock may change errno.
            const int error = errno;
            std::lock_guard<std::mutex> lock(m_mutex);
            m_error = error;
            return;
        }
        w += static_cast<size_t>(r);
    }
    // Start writing the chunk out now, while the next one is made.
    sync_file_range(m_fd, static_cast<off_t>(m_written), static_cast<off_t>(slot.size), SYNC_FILE_RANGE_WRITE);
    m_written += slot.size;
    if (m_onWritten)
        m_onWritten(m_written);
}

} // namespace sorvancli
