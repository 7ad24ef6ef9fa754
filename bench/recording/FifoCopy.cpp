// fifo_copy SOURCE TARGET OBJECTS: the burn's write cache without the
// library and without a recorder, for the burn process bench to run beside
// `sorvan burn` and dd.
//
// A reader thread reads SOURCE in chunks of 61,440 bytes into a pool of
// OBJECTS buffers of that size, each its own allocation; while no buffer is
// free it sleeps 4 ms and tries again. The main thread waits until the pool
// is full (or the whole file is in it), then writes the buffers to TARGET in
// the order they were filled and hands each back, and ends with fdatasync.
// These are the write cache's rules; with 1,092 objects (64 MB, the default
// cache) every buffer written was filled 64 MB earlier, so it has left the
// processor's caches, and every buffer is touched for the first time while
// the pool fills. Run with a few objects, the same copy keeps its buffers
// warm: the difference between the two is what the deep cache costs.
//
// Exit status 0 when every byte was copied and flushed.

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr size_t ObjectBytes = 61440;
constexpr auto FreePoll = std::chrono::milliseconds(4);

struct Buffer {
    std::unique_ptr<unsigned char[]> bytes;
    size_t used = 0;
    bool last = false;
};

class Fifo {
public:
    explicit Fifo(size_t objects)
        : pool_(objects)
    {
        for (auto& b : pool_) {
            b.bytes.reset(new unsigned char[ObjectBytes]);
            free_.push_back(&b);
        }
    }

    Buffer* TakeFree()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (free_.empty())
            return nullptr;
        Buffer* b = free_.front();
        free_.pop_front();
        return b;
    }
    void GiveBack(Buffer* b)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        b->used = 0;
        b->last = false;
        free_.push_back(b);
    }
    void Queue(Buffer* b)
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            filled_.push_back(b);
        }
        changed_.notify_one();
    }
    void MarkFull()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            full_ = true;
        }
        changed_.notify_one();
    }
    void WaitFull()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return full_; });
    }
    Buffer* NextFilled()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return !filled_.empty(); });
        Buffer* b = filled_.front();
        filled_.pop_front();
        return b;
    }

private:
    std::vector<Buffer> pool_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Buffer*> free_;
    std::deque<Buffer*> filled_;
    bool full_ = false;
};

// Reads the whole source into the FIFO; a read failure ends the data early,
// marked last, and is reported through `failed`.
void Reader(int source, Fifo& fifo, bool& failed)
{
    bool fullSignalled = false;
    for (;;) {
        Buffer* b = nullptr;
        while (!(b = fifo.TakeFree())) {
            if (!fullSignalled) {
                fullSignalled = true;
                fifo.MarkFull();
            }
            std::this_thread::sleep_for(FreePoll);
        }
        size_t got = 0;
        while (got < ObjectBytes) {
            const ssize_t r = ::read(source, b->bytes.get() + got, ObjectBytes - got);
            if (r < 0) {
                failed = true;
                break;
            }
            if (r == 0)
                break;
            got += size_t(r);
        }
        b->used = got;
        b->last = got < ObjectBytes;
        fifo.Queue(b);
        if (b->last)
            break;
    }
    if (!fullSignalled)
        fifo.MarkFull();
}

bool WriteAll(int fd, const unsigned char* p, size_t n)
{
    while (n > 0) {
        const ssize_t r = ::write(fd, p, n);
        if (r <= 0)
            return false;
        p += r;
        n -= size_t(r);
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: fifo_copy SOURCE TARGET OBJECTS\n");
        return 2;
    }
    const size_t objects = std::strtoul(argv[3], nullptr, 10);
    const int source = ::open(argv[1], O_RDONLY);
    const int target = ::open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (source < 0 || target < 0 || objects == 0)
        return 1;

    Fifo fifo(objects);
    bool readFailed = false;
    std::thread reader(Reader, source, std::ref(fifo), std::ref(readFailed));
    fifo.WaitFull();
    bool ok = true;
    for (;;) {
        Buffer* b = fifo.NextFilled();
        const bool last = b->last;
        ok = WriteAll(target, b->bytes.get(), b->used) && ok;
        fifo.GiveBack(b);
        if (last)
            break;
    }
    reader.join();
    ok = ::fdatasync(target) == 0 && ok && !readFailed;
    ::close(target);
    ::close(source);
    return ok ? 0 : 1;
}
