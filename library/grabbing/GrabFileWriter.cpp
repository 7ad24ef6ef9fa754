/*
 * Passes a small ring of buffers between the caller and one writing thread. The caller fills the
 * buffer at m__ULONG__Filling through Room and Take; HandOver marks it queued and moves on, and
 * Run writes queued buffers in the same ring order and gives them back empty. The queued flag
 * decides whose a buffer is, the caller's while clear and the thread's while set, so the bytes are
 * copied and written without holding the lock. The flags, the fault and m__Stop change under
 * m__Mutex, and a recorded fault ends the waits as well as the writing.
 */
#include "grabbing/GrabFileWriter.h"

#include <new>
#include <system_error>

#include "platform/File.h"
#include "platform/LastError.h"
#include "platform/OsErrors.h"

namespace sorvan {

GrabFileWriter::GrabFileWriter(HANDLE p__HANDLE__File)
    : m__HANDLE__File(p__HANDLE__File)
{
    m__BOOLEAN__Ready = TRUE;
    for (Buffer& l__Buffer : m__Buffers) {
        l__Buffer.m__PUCHAR__Bytes = new (std::nothrow) UCHAR[BufferLength];
        if (!l__Buffer.m__PUCHAR__Bytes)
            m__BOOLEAN__Ready = FALSE;
    }
    // Where the bytes start, for the writeback ranges only: a file whose
    // position cannot be told is written all the same.
    LONG l__LONG__High = 0;
    const DWORD l__DWORD__Low = SetFilePointer(m__HANDLE__File, 0, &l__LONG__High, FILE_CURRENT);
    // The low half can be 0xFFFFFFFF for a valid position, so that value counts as a failure only
    // when GetLastError reports one. A high half of 1 with a low half of 16 gives 4294967312.
    if (l__DWORD__Low != INVALID_SET_FILE_POINTER || GetLastError() == NO_ERROR)
        m__ULONGLONG__Offset = static_cast<ULONGLONG>(static_cast<ULONG>(l__LONG__High)) << 32 | l__DWORD__Low;
    if (!m__BOOLEAN__Ready)
        return;
    try {
        m__Thread = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
        // No thread to be had: each buffer is written as it fills.
    }
}

GrabFileWriter::~GrabFileWriter()
{
    // The stop flag is set under the lock, so the thread cannot miss it between testing its
    // condition and going to sleep. The join has to come before the buffers are freed, since after
    // a fault the thread may still be dropping queued ones.
    if (m__BOOLEAN__Ready) {
        HandOver();
        std::unique_lock<std::mutex> l__Lock(m__Mutex);
        Drain(l__Lock);
        m__Stop = true;
    }
    m__Changed.notify_all();
    if (m__Thread.joinable())
        m__Thread.join();
    for (Buffer& l__Buffer : m__Buffers)
        delete[] l__Buffer.m__PUCHAR__Bytes;
}

PUCHAR GrabFileWriter::Room(ULONG p__ULONG__Length)
{
    if (!m__BOOLEAN__Ready || p__ULONG__Length > BufferLength)
        return nullptr;
    // With 1000000 bytes taken, a request for 65536 would pass 1048576, so the buffer goes out
    // with its last 48576 bytes unused and the room starts in the next one.
    if (m__Buffers[m__ULONG__Filling].m__ULONG__Filled + p__ULONG__Length > BufferLength)
        HandOver();
    // Tested after the hand-over, whose wait also ends on a fault, when the next buffer may still
    // be queued.
    std::lock_guard<std::mutex> l__Lock(m__Mutex);
    if (m__Fault.m__Step != Step::None)
        return nullptr;
    Buffer& l__Buffer = m__Buffers[m__ULONG__Filling];
    return l__Buffer.m__PUCHAR__Bytes + l__Buffer.m__ULONG__Filled;
}

// Nothing is checked here: the length must not exceed what the last Room was asked for.
void GrabFileWriter::Take(ULONG p__ULONG__Length) { m__Buffers[m__ULONG__Filling].m__ULONG__Filled += p__ULONG__Length; }

// Queues the buffer being filled and waits until the next one is free.
void GrabFileWriter::HandOver()
{
    Buffer& l__Buffer = m__Buffers[m__ULONG__Filling];
    if (l__Buffer.m__ULONG__Filled == 0)
        return;
    if (!m__Thread.joinable()) {
        bool l__Failed;
        {
            // Read in a scope of its own, because WriteBuffer locks the same mutex when it records
            // a fault.
            std::lock_guard<std::mutex> l__Lock(m__Mutex);
            l__Failed = m__Fault.m__Step != Step::None;
        }
        if (!l__Failed)
            WriteBuffer(l__Buffer);
        l__Buffer.m__ULONG__Filled = 0;
        return;
    }
    std::unique_lock<std::mutex> l__Lock(m__Mutex);
    // The fill count stays until Run has written the buffer and clears it. The index wraps from 2
    // back to 0.
    l__Buffer.m__Queued = true;
    m__ULONG__Filling = (m__ULONG__Filling + 1) % Buffers;
    m__Changed.notify_all();
    m__Changed.wait(l__Lock, [this] { return !m__Buffers[m__ULONG__Filling].m__Queued || m__Fault.m__Step != Step::None; });
}

bool GrabFileWriter::Drain(std::unique_lock<std::mutex>& p__Lock)
{
    m__Changed.wait(p__Lock, [this] {
        if (m__Fault.m__Step != Step::None)
            return true;
        for (const Buffer& l__Buffer : m__Buffers)
            if (l__Buffer.m__Queued)
                return false;
        return true;
    });
    return m__Fault.m__Step == Step::None;
}

BOOLEAN GrabFileWriter::Finish()
{
    if (!m__BOOLEAN__Ready)
        return FALSE;
    HandOver();
    {
        std::unique_lock<std::mutex> l__Lock(m__Mutex);
        if (!Drain(l__Lock))
            return FALSE;
    }
    // A device or pipe that keeps nothing to flush (/dev/null, a reader's
    // pipe) refuses the flush as an invalid request: what was written went
    // where it goes.
    if (!FlushFileBuffers(m__HANDLE__File) && GetLastError() != OS_ERROR_INVALID_PARAMETER) {
        std::lock_guard<std::mutex> l__Lock(m__Mutex);
        m__Fault.m__Step = Step::Flush;
        m__Fault.m__DWORD__Error = GetLastError();
        return FALSE;
    }
    return TRUE;
}

GrabFileWriter::Fault GrabFileWriter::Failure()
{
    std::lock_guard<std::mutex> l__Lock(m__Mutex);
    return m__Fault;
}

void GrabFileWriter::Run()
{
    for (;;) {
        Buffer& l__Buffer = m__Buffers[m__ULONG__Writing];
        bool l__Failed;
        {
            std::unique_lock<std::mutex> l__Lock(m__Mutex);
            m__Changed.wait(l__Lock, [&] { return l__Buffer.m__Queued || m__Stop; });
            // Stop alone does not end the loop: buffers still queued are dealt with first, in
            // order.
            if (!l__Buffer.m__Queued)
                return;
            l__Failed = m__Fault.m__Step != Step::None;
        }
        // After a failure the buffers handed over are dropped unwritten.
        if (!l__Failed)
            WriteBuffer(l__Buffer);
        {
            std::lock_guard<std::mutex> l__Lock(m__Mutex);
            l__Buffer.m__ULONG__Filled = 0;
            l__Buffer.m__Queued = false;
            m__ULONG__Writing = (m__ULONG__Writing + 1) % Buffers;
        }
        m__Changed.notify_all();
    }
}

bool GrabFileWriter::WriteBuffer(Buffer& p__Buffer)
{
    const DWORD l__DWORD__Asked = p__Buffer.m__ULONG__Filled;
    DWORD l__DWORD__Written = 0;
    Fault l__Fault;
    if (!WriteFile(m__HANDLE__File, p__Buffer.m__PUCHAR__Bytes, l__DWORD__Asked, &l__DWORD__Written, nullptr)) {
        l__Fault.m__Step = Step::Write;
        l__Fault.m__DWORD__Error = GetLastError();
    } else if (l__DWORD__Written != l__DWORD__Asked)
        l__Fault.m__Step = Step::ShortWrite;
    if (l__Fault.m__Step != Step::None) {
        l__Fault.m__DWORD__Written = l__DWORD__Written;
        l__Fault.m__DWORD__Asked = l__DWORD__Asked;
        std::lock_guard<std::mutex> l__Lock(m__Mutex);
        m__Fault = l__Fault;
        return false;
    }
    // Only a hint: the flush at the end reports what fails.
    StartFileWriteback(m__HANDLE__File, m__ULONGLONG__Offset, l__DWORD__Asked);
    // After construction only the writing side touches the offset, so it needs no lock.
    m__ULONGLONG__Offset += l__DWORD__Asked;
    return true;
}

} // namespace sorvan
