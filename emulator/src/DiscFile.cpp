#include "sorvanvr/DiscFile.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#if defined(_WIN32)
#include "WindowsFiles.h"
#else
#include <linux/falloc.h>
#include <sys/file.h>
#include <sys/uio.h>
#endif

#include "WireFields.h"

namespace sorvanvr {

// Table-driven CRC-32 of IEEE 802.3: reflected polynomial 0xEDB88320,
// initial value and final XOR all ones. The table entry for byte b is the
// remainder of b shifted through eight rounds of the reflected division.
uint32_t Crc32(const uint8_t* data, size_t length, uint32_t crc)
{
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t {};
        for (uint32_t b = 0; b < 256; ++b) {
            uint32_t r = b;
            for (int k = 0; k < 8; ++k)
                r = (r & 1) ? (r >> 1) ^ 0xEDB88320u : r >> 1;
            t[b] = r;
        }
        return t;
    }();
    crc = ~crc;
    for (size_t i = 0; i < length; ++i)
        crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

namespace {
    constexpr char kMagic[8] = { 'S', 'V', 'R', 'D', 'I', 'S', 'C', '\0' };
    constexpr char kRecordMagic[4] = { 'S', 'V', 'R', 'J' };

    // The file header, at offset 0 (the rest of its 4096 bytes is zero).
    struct FileHeader {
        uint8_t magic[8];         // 0-7    "SVRDISC\0"
        wire::Le32 version;       // 8-11
        wire::Le32 slotSize;      // 12-15  2352 (CD) or 2048 (DVD)
        wire::Le32 slotBase;      // 16-19  LBA of slot 0, two's complement
        wire::Le32 slotCount;     // 20-23
        wire::Le64 dataOffset;    // 24-31
        wire::Le64 journalOffset; // 32-39  dataOffset + slotCount * slotSize
        wire::Le32 crc;           // 40-43  CRC-32 of bytes 0-39
    };
    static_assert(sizeof(FileHeader) == 44);
    static_assert(offsetof(FileHeader, dataOffset) == 24 && offsetof(FileHeader, crc) == 40);

    // One journal record header; the payload follows, padded to 8 bytes.
    struct RecordHeader {
        uint8_t magic[4];    // 0-3    "SVRJ"
        wire::Le64 sequence; // 4-11   1, 2, 3 ... in file order
        wire::Le32 length;   // 12-15  payload bytes
        wire::Le32 crc;      // 16-19  CRC-32 of bytes 4-15 and the payload
    };
    static_assert(sizeof(RecordHeader) == 20);
    constexpr size_t kRecordHeader = sizeof(RecordHeader);
    constexpr uint32_t kMaxPayload = 16u << 20;

    // The drive state block in the second half of the header.
    constexpr char kStateMagic[4] = { 'S', 'V', 'R', 'S' };
    constexpr uint64_t kStateOffset = 2048;
    struct StateHeader {
        uint8_t magic[4];  // 0-3    "SVRS"
        wire::Le32 length; // 4-7    payload bytes
        wire::Le32 crc;    // 8-11   CRC-32 of bytes 4-7 and the payload
    };
    static_assert(sizeof(StateHeader) == 12);
    static_assert(kStateOffset + sizeof(StateHeader) + DiscFile::kMaxDriveState == DiscFile::kHeaderSize);
    static_assert(sizeof(FileHeader) <= kStateOffset);

    bool PreadAll(int fd, uint8_t* p, size_t n, uint64_t off)
    {
        while (n > 0) {
            ssize_t r = ::pread(fd, p, n, off_t(off));
            if (r < 0 && errno == EINTR)
                continue;
            if (r <= 0)
                return false;
            p += r;
            n -= size_t(r);
            off += uint64_t(r);
        }
        return true;
    }

    bool PwriteAll(int fd, const uint8_t* p, size_t n, uint64_t off)
    {
        while (n > 0) {
            ssize_t r = ::pwrite(fd, p, n, off_t(off));
            if (r < 0 && errno == EINTR)
                continue;
            if (r <= 0)
                return false;
            p += r;
            n -= size_t(r);
            off += uint64_t(r);
        }
        return true;
    }

    // preadv/pwritev of every byte the vectors describe; the vectors are used
    // up as the bytes move.
    bool VectorIoAll(bool write, int fd, iovec* iov, int n, uint64_t off)
    {
        while (n > 0) {
            ssize_t r = write ? ::pwritev(fd, iov, n, off_t(off)) : ::preadv(fd, iov, n, off_t(off));
            if (r < 0 && errno == EINTR)
                continue;
            if (r <= 0)
                return false;
            off += uint64_t(r);
            size_t left = size_t(r);
            while (n > 0 && left >= iov->iov_len) {
                left -= iov->iov_len;
                ++iov;
                --n;
            }
            if (n > 0) {
                iov->iov_base = static_cast<uint8_t*>(iov->iov_base) + left;
                iov->iov_len -= left;
            }
        }
        return true;
    }

    // The parts of a 2352-byte slot in a version 2 file.
    constexpr uint32_t kUserAt = 16;
    constexpr uint32_t kUserBytes = 2048;
    constexpr uint32_t kRestBytes = 2352 - kUserBytes; // bytes 0-15 and 2064-2351
    constexpr uint32_t kTailAt = kUserAt + kUserBytes;

    // The end of the last data extent in [from, to) (SEEK_DATA / SEEK_HOLE);
    // from when the range is all holes.
    off_t LastDataEnd(int fd, off_t from, off_t to)
    {
        off_t at = from;
        off_t lastData = from;
        for (;;) {
            off_t data = ::lseek(fd, at, SEEK_DATA);
            if (data < 0 || data >= to)
                break;
            off_t hole = ::lseek(fd, data, SEEK_HOLE);
            if (hole < 0)
                hole = to;
            lastData = std::min(hole, to);
            if (hole >= to)
                break;
            at = hole;
        }
        return lastData;
    }

    std::string OsError(const std::string& what, const std::string& path) { return what + " " + path + ": " + std::strerror(errno); }
} // namespace

// The lock of one disc file (by device and inode) held by this process: one
// descriptor carries the flock, shared while only readers use the file,
// exclusive while a writer does. Every DiscFile of the file holds a share.
struct DiscFile::Lock {
    uint64_t device = 0;
    uint64_t inode = 0;
    int fd = -1;
    int readers = 0;
    int writers = 0;
    ~Lock()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

namespace {
    // Never destroyed: disc files held by static objects close after them.
    std::mutex& LockMutex()
    {
        static auto* m = new std::mutex;
        return *m;
    }
    std::map<std::pair<uint64_t, uint64_t>, std::weak_ptr<DiscFile::Lock>>& LockTable()
    {
        static auto* t = new std::map<std::pair<uint64_t, uint64_t>, std::weak_ptr<DiscFile::Lock>>;
        return *t;
    }

    // A share of the lock of the file open on `fd`, exclusive when `write`.
    // Null with *error set when another process holds a lock that conflicts.
    std::shared_ptr<DiscFile::Lock> TakeLock(int fd, const std::string& path, bool write, std::string* error)
    {
        // The file's identity: its device and inode (on Windows its volume and
        // file index, st_ino being 0 there).
        uint64_t device = 0, inode = 0;
#if defined(_WIN32)
        if (!WindowsFileIdentity(fd, &device, &inode)) {
            *error = OsError("cannot open", path);
            return nullptr;
        }
#else
        struct stat st { };
        if (::fstat(fd, &st) != 0) {
            *error = OsError("cannot open", path);
            return nullptr;
        }
        device = uint64_t(st.st_dev);
        inode = uint64_t(st.st_ino);
#endif
        // A lock refused here is released only after the table's mutex, which
        // its deleter takes.
        std::shared_ptr<DiscFile::Lock> refused;
        std::lock_guard<std::mutex> g(LockMutex());
        auto key = std::make_pair(device, inode);
        std::shared_ptr<DiscFile::Lock> lock = LockTable()[key].lock();
        auto busy = [&] {
            *error = path + " is in use by another process (a virtual disc is written by one process at a time)";
            refused = std::move(lock);
            return nullptr;
        };
        if (!lock) {
            lock = std::shared_ptr<DiscFile::Lock>(new DiscFile::Lock, [](DiscFile::Lock* l) {
                std::lock_guard<std::mutex> g(LockMutex());
                auto it = LockTable().find(std::make_pair(l->device, l->inode));
                if (it != LockTable().end() && it->second.expired())
                    LockTable().erase(it);
                delete l;
            });
            lock->device = device;
            lock->inode = inode;
#if defined(_WIN32)
            lock->fd = -1;
#else
            lock->fd = ::open(("/proc/self/fd/" + std::to_string(fd)).c_str(), O_RDONLY | O_CLOEXEC);
#endif
            if (lock->fd < 0)
                lock->fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0); // no /proc: the open file itself carries the lock
            if (lock->fd < 0) {
                *error = OsError("cannot open", path);
                refused = std::move(lock);
                return nullptr;
            }
            if (::flock(lock->fd, (write ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
                if (errno == EWOULDBLOCK)
                    return busy();
                *error = OsError("cannot lock", path);
                refused = std::move(lock);
                return nullptr;
            }
            LockTable()[key] = lock;
        } else if (write && lock->writers == 0) {
            // Readers of this process hold it shared: make it exclusive. A
            // refused conversion has dropped the shared lock, so take it again.
            if (::flock(lock->fd, LOCK_EX | LOCK_NB) != 0) {
                ::flock(lock->fd, LOCK_SH | LOCK_NB);
                return busy();
            }
        }
        ++(write ? lock->writers : lock->readers);
        return lock;
    }

    void DropLock(std::shared_ptr<DiscFile::Lock>& lock, bool write)
    {
        if (!lock)
            return;
        {
            std::lock_guard<std::mutex> g(LockMutex());
            --(write ? lock->writers : lock->readers);
            if (write && lock->writers == 0 && lock->readers > 0)
                ::flock(lock->fd, LOCK_SH);
        }
        lock.reset();
    }
} // namespace

DiscFile::~DiscFile()
{
    DropLock(lock_, !readOnly_);
    if (fd_ >= 0)
        ::close(fd_);
}

std::unique_ptr<DiscFile> DiscFile::Create(const std::string& path, const DiscLayout& layout, std::string* error, FirstCommit first)
{
    if (layout.capacity <= 0 || layout.capacity > MaximumCapacity(layout.profile)) {
        *error = "a " + MediaName(layout.profile) + " cannot hold " + std::to_string(layout.capacity) + " blocks";
        return nullptr;
    }
    std::unique_ptr<DiscFile> f(new DiscFile);
    f->path_ = path;
    SlotGeometry g = SlotGeometry::For(layout.profile, layout.capacity);
    std::string why;
    if (!layout.Fits(g, &why)) {
        *error = "cannot create " + path + ": " + why;
        return nullptr;
    }
    f->slotSize_ = g.slotSize;
    f->slotBase_ = g.slotBase;
    f->slotCount_ = g.slotCount;
    f->dataOffset_ = kHeaderSize;
    f->journalOffset_ = f->dataOffset_ + uint64_t(f->slotCount_) * f->slotSize_;
    f->journalEnd_ = f->journalOffset_;
    f->fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (f->fd_ < 0) {
        *error = OsError("cannot create", path);
        return nullptr;
    }
    f->lock_ = TakeLock(f->fd_, path, true, error);
    if (!f->lock_) {
        ::unlink(path.c_str());
        return nullptr;
    }
#if defined(_WIN32)
    // The slots stay holes on NTFS too.
    WindowsMarkSparse(f->fd_);
#endif
    uint8_t header[kHeaderSize] = {};
    FileHeader h {};
    std::memcpy(h.magic, kMagic, 8);
    f->version_ = f->slotSize_ == 2352 ? kVersion : kWholeSlotVersion;
    h.version.set(f->version_);
    h.slotSize.set(f->slotSize_);
    h.slotBase.set(uint32_t(f->slotBase_));
    h.slotCount.set(f->slotCount_);
    h.dataOffset.set(f->dataOffset_);
    h.journalOffset.set(f->journalOffset_);
    h.crc.set(Crc32(reinterpret_cast<const uint8_t*>(&h), offsetof(FileHeader, crc)));
    std::memcpy(header, &h, sizeof h);
    // The slots stay holes until written; the first journal record extends
    // the file past them.
    bool ok = PwriteAll(f->fd_, header, sizeof header, 0);
    if (ok && first == FirstCommit::Now)
        ok = f->commit(layout);
    if (!ok) {
        *error = OsError("cannot write", path);
        ::unlink(path.c_str());
        return nullptr;
    }
    if (first == FirstCommit::Deferred)
        f->layout_ = layout;
    return f;
}

std::unique_ptr<DiscFile> DiscFile::Open(const std::string& path, std::string* error, Access access)
{
    std::unique_ptr<DiscFile> f(new DiscFile);
    f->path_ = path;
    f->fd_ = access == Access::ReadOnly ? -1 : ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (f->fd_ < 0 && access != Access::ReadWrite && (access == Access::ReadOnly || errno == EACCES || errno == EROFS || errno == EPERM)) {
        f->fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        f->readOnly_ = true;
    }
    if (f->fd_ < 0) {
        *error = OsError("cannot open", path);
        return nullptr;
    }
    struct stat st { };
    if (::fstat(f->fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
        *error = "not a virtual disc file: " + path;
        return nullptr;
    }
    f->lock_ = TakeLock(f->fd_, path, !f->readOnly_, error);
    if (!f->lock_)
        return nullptr;
    FileHeader h {};
    if (!PreadAll(f->fd_, reinterpret_cast<uint8_t*>(&h), sizeof h, 0) || std::memcmp(h.magic, kMagic, 8) != 0) {
        *error = "not a virtual disc file: " + path;
        return nullptr;
    }
    if (h.crc.get() != Crc32(reinterpret_cast<const uint8_t*>(&h), offsetof(FileHeader, crc))) {
        *error = "damaged virtual disc header: " + path;
        return nullptr;
    }
    uint32_t version = uint32_t(h.version.get());
    if (version != kVersion && version != kWholeSlotVersion) {
        *error = "unsupported virtual disc version " + std::to_string(version) + ": " + path;
        return nullptr;
    }
    f->version_ = version;
    f->slotSize_ = uint32_t(h.slotSize.get());
    f->slotBase_ = int32_t(uint32_t(h.slotBase.get()));
    f->slotCount_ = uint32_t(h.slotCount.get());
    f->dataOffset_ = h.dataOffset.get();
    f->journalOffset_ = h.journalOffset.get();
    if ((f->slotSize_ != 2352 && f->slotSize_ != 2048) || (version == kVersion && f->slotSize_ != 2352)
        || (f->slotBase_ != 0 && f->slotBase_ != -kPregap) || f->slotCount_ == 0
        || f->slotCount_ > uint32_t(MaximumCapacity(Profile::DvdRom)) + kPregap || f->dataOffset_ != kHeaderSize
        || f->journalOffset_ != f->dataOffset_ + uint64_t(f->slotCount_) * f->slotSize_) {
        *error = "damaged virtual disc header: " + path;
        return nullptr;
    }
    if (!f->loadJournal(error))
        return nullptr;
    std::string why;
    if (!f->layout_.Fits(f->geometry(), &why)) {
        *error = "the layout of " + path + " does not fit the disc: " + why;
        return nullptr;
    }
    f->loadDriveState();
    return f;
}

void DiscFile::loadDriveState()
{
    driveState_.clear();
    StateHeader sh {};
    if (!PreadAll(fd_, reinterpret_cast<uint8_t*>(&sh), sizeof sh, kStateOffset) || std::memcmp(sh.magic, kStateMagic, 4) != 0)
        return;
    uint32_t len = uint32_t(sh.length.get());
    if (len > kMaxDriveState)
        return;
    std::vector<uint8_t> payload(len);
    if (len && !PreadAll(fd_, payload.data(), len, kStateOffset + sizeof sh))
        return;
    uint32_t c = Crc32(reinterpret_cast<const uint8_t*>(&sh) + 4, 4);
    if (Crc32(payload.data(), len, c) != uint32_t(sh.crc.get()))
        return;
    driveState_ = std::move(payload);
}

bool DiscFile::saveDriveState(const std::vector<uint8_t>& state)
{
    if (readOnly_ || state.size() > kMaxDriveState)
        return false;
    if (state == driveState_)
        return true;
    std::vector<uint8_t> block(sizeof(StateHeader) + state.size());
    StateHeader sh {};
    std::memcpy(sh.magic, kStateMagic, 4);
    sh.length.set(state.size());
    uint32_t c = Crc32(reinterpret_cast<const uint8_t*>(&sh) + 4, 4);
    sh.crc.set(Crc32(state.data(), state.size(), c));
    std::memcpy(block.data(), &sh, sizeof sh);
    if (!state.empty())
        std::memcpy(block.data() + sizeof sh, state.data(), state.size());
    if (!PwriteAll(fd_, block.data(), block.size(), kStateOffset))
        return false;
    driveState_ = state;
    return true;
}

int32_t DiscFile::lastWrittenSlotEnd() const
{
    // The last data extent before the journal: the file system reports
    // holes and data runs. Every write of a slot of a split file stores its
    // user bytes, so their part alone tells.
    uint32_t stride = split() ? kUserBytes : slotSize_;
    uint64_t end = split() ? dataOffset_ + uint64_t(slotCount_) * kUserBytes : journalOffset_;
    uint64_t last = uint64_t(LastDataEnd(fd_, off_t(dataOffset_), off_t(end)));
    uint64_t slots = (last - dataOffset_ + stride - 1) / stride;
    return int32_t(int64_t(slotBase_) + int64_t(std::min<uint64_t>(slots, slotCount_)));
}

bool DiscFile::loadJournal(std::string* error)
{
    uint64_t at = journalOffset_;
    bool found = false;
    for (;;) {
        RecordHeader rh {};
        const uint8_t* h = reinterpret_cast<const uint8_t*>(&rh);
        if (!PreadAll(fd_, reinterpret_cast<uint8_t*>(&rh), sizeof rh, at) || std::memcmp(rh.magic, kRecordMagic, 4) != 0)
            break;
        uint64_t seq = rh.sequence.get();
        uint32_t len = uint32_t(rh.length.get());
        uint32_t crc = uint32_t(rh.crc.get());
        if (len > kMaxPayload || seq != sequence_ + 1)
            break;
        std::vector<uint8_t> payload(len);
        if (len && !PreadAll(fd_, payload.data(), len, at + kRecordHeader))
            break;
        uint32_t c = Crc32(h + 4, 12);
        c = Crc32(payload.data(), len, c);
        if (c != crc)
            break;
        DiscLayout d;
        if (!DiscLayout::Deserialize(payload, &d))
            break;
        layout_ = std::move(d);
        sequence_ = seq;
        found = true;
        at += (kRecordHeader + len + 7) & ~uint64_t(7);
    }
    journalEnd_ = at;
    if (!found) {
        *error = "virtual disc file has no readable state: " + path_;
        return false;
    }
    return true;
}

bool DiscFile::readSlots(int32_t lba, uint32_t count, uint8_t* out) const
{
    if (!contains(lba) || (count && !contains(int32_t(int64_t(lba) + count - 1))))
        return false;
    if (split())
        return slotIo(false, lba, count, out);
    uint64_t off = dataOffset_ + uint64_t(int64_t(lba) - slotBase_) * slotSize_;
    return PreadAll(fd_, out, size_t(count) * slotSize_, off);
}

bool DiscFile::writeSlots(int32_t lba, uint32_t count, const uint8_t* in)
{
    if (readOnly_)
        return false;
    if (!contains(lba) || (count && !contains(int32_t(int64_t(lba) + count - 1))))
        return false;
    if (!beforeSlotChange())
        return false;
    startWriteback(uint64_t(count) * slotSize_);
    if (split())
        return slotIo(true, lba, count, const_cast<uint8_t*>(in));
    uint64_t off = dataOffset_ + uint64_t(int64_t(lba) - slotBase_) * slotSize_;
    return PwriteAll(fd_, in, size_t(count) * slotSize_, off);
}

void DiscFile::startWriteback(uint64_t bytes)
{
    // The file system would hold the data back until the commit's sync
    // otherwise, and that sync would then write it all while the drive
    // waits. Starting it is asynchronous and changes nothing a reader sees.
    constexpr uint64_t kWritebackStep = 8u << 20;
    notWrittenBack_ += bytes;
    if (notWrittenBack_ < kWritebackStep)
        return;
    notWrittenBack_ = 0;
    ::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
}

bool DiscFile::writeUserBytes(int32_t lba, uint32_t count, const uint8_t* in)
{
    if (readOnly_ || !userBytesContiguous())
        return false;
    if (!contains(lba) || (count && !contains(int32_t(int64_t(lba) + count - 1))))
        return false;
    if (!beforeSlotChange())
        return false;
    startWriteback(uint64_t(count) * kUserBytes);
    uint64_t off = dataOffset_ + uint64_t(int64_t(lba) - slotBase_) * kUserBytes;
    return PwriteAll(fd_, in, size_t(count) * kUserBytes, off);
}

// Whole slots of a split file: the user bytes of the run in one part of the
// file, the rest in the other, each moved with vectored I/O.
bool DiscFile::slotIo(bool write, int32_t lba, uint32_t count, uint8_t* slots) const
{
    constexpr uint32_t kBatch = 512; // slots per call: two vectors each for the rest
    iovec iov[2 * kBatch];
    uint64_t first = uint64_t(int64_t(lba) - slotBase_);
    uint64_t restOffset = dataOffset_ + uint64_t(slotCount_) * kUserBytes;
    for (uint32_t done = 0; done < count;) {
        uint32_t n = std::min(kBatch, count - done);
        uint8_t* base = slots + size_t(done) * 2352;
        for (uint32_t i = 0; i < n; ++i)
            iov[i] = iovec { base + size_t(i) * 2352 + kUserAt, kUserBytes };
        if (!VectorIoAll(write, fd_, iov, int(n), dataOffset_ + (first + done) * kUserBytes))
            return false;
        for (uint32_t i = 0; i < n; ++i) {
            iov[2 * i] = iovec { base + size_t(i) * 2352, kUserAt };
            iov[2 * i + 1] = iovec { base + size_t(i) * 2352 + kTailAt, 2352 - kTailAt };
        }
        if (!VectorIoAll(write, fd_, iov, int(2 * n), restOffset + (first + done) * kRestBytes))
            return false;
        done += n;
    }
    return true;
}

bool DiscFile::zeroRange(uint64_t offset, uint64_t length)
{
    off_t off = off_t(offset);
    off_t len = off_t(length);
    if (::fallocate(fd_, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, off, len) == 0)
        return true;
    // No hole punching here: overwrite with zeros instead.
    std::vector<uint8_t> zeros(1 << 20);
    while (len > 0) {
        size_t chunk = size_t(std::min<off_t>(len, off_t(zeros.size())));
        if (!PwriteAll(fd_, zeros.data(), chunk, uint64_t(off)))
            return false;
        off += off_t(chunk);
        len -= off_t(chunk);
    }
    return true;
}

void DiscFile::discard(int32_t lba, uint32_t count)
{
    if (readOnly_ || !contains(lba) || count == 0 || !beforeSlotChange())
        return;
    uint64_t first = uint64_t(int64_t(lba) - slotBase_);
    uint64_t n = std::min<uint64_t>(count, slotCount_ - first);
    if (split()) {
        uint64_t restOffset = dataOffset_ + uint64_t(slotCount_) * kUserBytes;
        if (zeroRange(dataOffset_ + first * kUserBytes, n * kUserBytes))
            zeroRange(restOffset + first * kRestBytes, n * kRestBytes);
        return;
    }
    zeroRange(dataOffset_ + first * slotSize_, n * slotSize_);
}

bool DiscFile::beforeSlotChange()
{
    // Until the first record, the maker of the file is storing the sectors
    // that record will describe, their parity among them.
    if (sequence_ == 0)
        return true;
    slotsChanged_ = true;
    if (!layout_.parityStored)
        return true;
    DiscLayout without = layout_;
    without.parityStored = false;
    return commit(without);
}

bool DiscFile::commit(const DiscLayout& given, std::string* why)
{
    DiscLayout layout = given;
    if (slotsChanged_)
        layout.parityStored = false; // slots were changed after their parity was stored

    if (readOnly_) {
        if (why)
            *why = path_ + " is read-only";
        return false;
    }
    if (!layout.Fits(geometry(), why))
        return false;
    if (::fdatasync(fd_) != 0)
        return false;
    std::vector<uint8_t> payload = layout.Serialize();
    uint64_t seq = sequence_ + 1;
    size_t total = (kRecordHeader + payload.size() + 7) & ~size_t(7);
    std::vector<uint8_t> rec(total, 0);
    RecordHeader rh {};
    std::memcpy(rh.magic, kRecordMagic, 4);
    rh.sequence.set(seq);
    rh.length.set(payload.size());
    uint32_t c = Crc32(reinterpret_cast<const uint8_t*>(&rh) + 4, 12);
    rh.crc.set(Crc32(payload.data(), payload.size(), c));
    std::memcpy(rec.data(), &rh, sizeof rh);
    std::memcpy(rec.data() + kRecordHeader, payload.data(), payload.size());
    if (!PwriteAll(fd_, rec.data(), rec.size(), journalEnd_) || ::fdatasync(fd_) != 0)
        return false;
    journalEnd_ += total;
    sequence_ = seq;
    layout_ = layout;
    return true;
}

} // namespace sorvanvr
