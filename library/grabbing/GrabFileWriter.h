#pragma once
// The output file of a grab, written on a thread of its own: the readers
// read each chunk straight into one of a few large buffers, in the place
// its bytes take in the file, and go on reading while the buffers filled
// before are written and their writeback to the medium is started, so that
// the flush at the end waits for little more than the last buffer.
//
//     GrabFileWriter l__Writer(l__HANDLE__File);
//     PUCHAR p = l__Writer.Room(GrabBufferLength); // null: a write failed
//     ... read into p, n bytes of it are the file's next bytes ...
//     l__Writer.Take(n);
//     ...
//     if (!l__Writer.Finish()) ... l__Writer.Failure() says what failed
//
// The bytes reach the file in the order taken, at its position when the
// writer was made. Memory is the buffers alone, whatever the length of the
// file: a reader that gets ahead waits for a buffer to be written. After a
// failed write nothing more is written and every later Room is null. A
// writer destroyed without Finish writes out what was taken and stops; it
// does not flush. Where no thread can be started, each buffer is written on
// the caller's thread when it is full.

#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/WinTypes.h"

namespace sorvan {

class GrabFileWriter {
public:
    static constexpr ULONG BufferLength = 1u << 20;
    static constexpr ULONG Buffers = 3;

    // What ended the writing; m__DWORD__Error is the OS error of a failed
    // write or flush (0 for a short write).
    enum class Step : UCHAR { None, Write, ShortWrite, Flush };
    struct Fault {
        Step m__Step = Step::None;
        DWORD m__DWORD__Error = 0;
        DWORD m__DWORD__Written = 0;
        DWORD m__DWORD__Asked = 0;
    };

    explicit GrabFileWriter(HANDLE p__HANDLE__File);
    ~GrabFileWriter();
    GrabFileWriter(const GrabFileWriter&) = delete;
    GrabFileWriter& operator=(const GrabFileWriter&) = delete;

    // FALSE when the buffers could not be allocated.
    BOOLEAN IsReady() const { return m__BOOLEAN__Ready; }
    // Room for up to length bytes (at most BufferLength) after those taken so
    // far; waits for a buffer when the one being filled lacks the room. Null
    // after a failed write. The room stays the caller's until Take or the
    // next Room.
    PUCHAR Room(ULONG p__ULONG__Length);
    // The first length bytes of the last room are the file's next bytes.
    void Take(ULONG p__ULONG__Length);
    // Writes out everything taken, waits for it and flushes the file: TRUE
    // when all of it reached the file (a device or pipe that cannot be
    // flushed has nothing to flush), FALSE with Failure() set otherwise.
    BOOLEAN Finish();
    Fault Failure();

private:
    struct Buffer {
        PUCHAR m__PUCHAR__Bytes = nullptr;
        ULONG m__ULONG__Filled = 0;
        bool m__Queued = false;
    };
    void HandOver();
    void Run();
    // Writes one buffer; FALSE (the fault recorded) when that failed.
    bool WriteBuffer(Buffer& p__Buffer);
    bool Drain(std::unique_lock<std::mutex>& p__Lock);

    const HANDLE m__HANDLE__File;
    BOOLEAN m__BOOLEAN__Ready = FALSE;
    Buffer m__Buffers[Buffers];
    ULONG m__ULONG__Filling = 0; // the buffer Room gives
    ULONG m__ULONG__Writing = 0; // the next buffer the thread writes
    ULONGLONG m__ULONGLONG__Offset = 0;
    Fault m__Fault;
    bool m__Stop = false;
    std::mutex m__Mutex;
    std::condition_variable m__Changed;
    std::thread m__Thread;
};

} // namespace sorvan
