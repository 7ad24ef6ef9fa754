#include "device/CSorvan_CdvdBurnerGrabber.h"

#include <cstring>
#include <new>

#include "core/CSorvan_CriticalSectionLock.h"
#include "core/CSorvan_Exception.h"
#include "core/CSorvan_ObjectRegister.h"
#include "platform/Event.h"
#include "platform/LastError.h"
#include "scsi/DiscType.h"
#include "scsi/TocInformation.h"

namespace {

constexpr LONG DefaultCacheSizeInMB = 64;
constexpr LONGLONG UCHARsPerMB = 1048576;

// The cache size in bytes: the caller's megabytes (0: the default), at least
// twice the drive's buffer. Sizes beyond what the 32-bit field holds are
// held at its largest value; the pool is capped far below that anyway.
LONG CacheSizeInUCHARs(LONG p__LONG__CacheSizeInMB, LONG p__LONG__DriveBufferInUCHARs)
{
    const LONG l__LONG__MB = p__LONG__CacheSizeInMB == 0 ? DefaultCacheSizeInMB : p__LONG__CacheSizeInMB;
    LONGLONG l__LONGLONG__Size = static_cast<LONGLONG>(l__LONG__MB) * UCHARsPerMB;
    const LONGLONG l__LONGLONG__Twice = 2 * static_cast<LONGLONG>(p__LONG__DriveBufferInUCHARs);
    if (l__LONGLONG__Size < l__LONGLONG__Twice)
        l__LONGLONG__Size = l__LONGLONG__Twice;
    if (l__LONGLONG__Size > 0x7FFFFFFF)
        l__LONGLONG__Size = 0x7FFFFFFF;
    return static_cast<LONG>(l__LONGLONG__Size);
}

} // namespace

CSorvan_CdvdBurnerGrabber::CSorvan_CdvdBurnerGrabber(EventCallback p__EventCallback__Callback, ULONG p__ULONG__Context,
    UCHAR p__UCHAR__PortId, UCHAR p__UCHAR__PathId, UCHAR p__UCHAR__TargetId, UCHAR p__UCHAR__Lun, LONG p__LONG__CacheSizeInMB)
    : CSorvan_ScsiDeviceCdvdBurner(p__UCHAR__PortId, p__UCHAR__PathId, p__UCHAR__TargetId, p__UCHAR__Lun)
    , CSorvan_LockedCacheList()
    , CSorvan_SectorEncoder()
    , m__UCHAR__WriteMode(WriteTypeTrackAtOnce)
    , m__BOOLEAN__IsCancel(0)
    , m__BOOLEAN__IsBUFE(0)
    , m__PCSorvan_CacheManager(nullptr)
    , m__PCSorvan_FileChain__Source(nullptr)
    , m__HANDLE__CacheFull(nullptr)
    , m__HANDLE__CacheThreadDead(nullptr)
    , m__LONG__StopCacheThread(0)
    , m__LONG__CacheSizeInUCHARs(0)
    , m__LONG__BlockSizeInUCHARs(0)
    , m__EventCallback__Callback(nullptr)
    , m__ULONG__Context(0)
{
    m__LONG__CacheSizeInUCHARs = CacheSizeInUCHARs(p__LONG__CacheSizeInMB, GetBufferSizeInUCHARs());
    m__PCSorvan_CacheManager = new (std::nothrow) CSorvan_CacheManager(
        m__LONG__CacheSizeInUCHARs / static_cast<LONG>(m__ULONG__MaxTransferInUCHARs), static_cast<LONG>(m__ULONG__MaxTransferInUCHARs));
    if (!m__PCSorvan_CacheManager)
        CSorvan_Exception::Throw(
            EN_OUT_OF_MEMORY, 0, "CSorvan_CdvdBurnerGrabber::CSorvan_CdvdBurnerGrabber(): Failed to create cache manager!!!");

    m__HANDLE__CacheFull = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (!m__HANDLE__CacheFull) {
        const DWORD l__DWORD__Error = GetLastError();
        delete m__PCSorvan_CacheManager;
        m__PCSorvan_CacheManager = nullptr;
        CSorvan_Exception::Throw(EN_WIN32_ERROR, l__DWORD__Error,
            "CSorvan_CdvdBurnerGrabber::CSorvan_CdvdBurnerGrabber(): CreateEvent( cache full ) failed, status %ld!!!",
            static_cast<LONG>(l__DWORD__Error));
    }
    m__HANDLE__CacheThreadDead = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (!m__HANDLE__CacheThreadDead) {
        const DWORD l__DWORD__Error = GetLastError();
        delete m__PCSorvan_CacheManager;
        m__PCSorvan_CacheManager = nullptr;
        CloseHandle(m__HANDLE__CacheFull);
        m__HANDLE__CacheFull = nullptr;
        CSorvan_Exception::Throw(EN_WIN32_ERROR, l__DWORD__Error,
            "CSorvan_CdvdBurnerGrabber::CSorvan_CdvdBurnerGrabber(): CreateEvent( cache thread dead ) failed, status %ld!!!",
            static_cast<LONG>(l__DWORD__Error));
    }

    m__EventCallback__Callback = p__EventCallback__Callback;
    m__ULONG__Context = p__ULONG__Context;
    InitializeCriticalSection(&m__CRITICAL_SECTION__DeviceLock);
}

CSorvan_CdvdBurnerGrabber::~CSorvan_CdvdBurnerGrabber()
{
    // A failed burn may leave cache objects in the filled queue: unlink them
    // before the pool that owns them goes.
    CSorvan_LockedCacheList::RemoveAll();
    delete m__PCSorvan_CacheManager;
    CloseHandle(m__HANDLE__CacheFull);
    CloseHandle(m__HANDLE__CacheThreadDead);
    DeleteCriticalSection(&m__CRITICAL_SECTION__DeviceLock);
}

CSorvan_CdvdBurnerGrabber* CSorvan_CdvdBurnerGrabber::FromLiveCallerHandle(PVOID p__PVOID__Handle)
{
    return CSorvan_ObjectRegister::IsLive(p__PVOID__Handle, CSorvan_ObjectKind::DeviceHandle) ? FromCallerHandle(p__PVOID__Handle)
                                                                                              : nullptr;
}

CSorvan_CdvdBurnerGrabber* CSorvan_CdvdBurnerGrabber::FromLiveCallerHandle(PVOID p__PVOID__Handle, PCSTR p__PCSTR__Export)
{
    CSorvan_CdvdBurnerGrabber* l__Handle = FromLiveCallerHandle(p__PVOID__Handle);
    if (!l__Handle) {
        if (!p__PVOID__Handle)
            CSorvan_Exception::Throw(EN_INVALID_PARAMETER, 0, "Sorvan.dll:%s(): handle is NULL!!!", p__PCSTR__Export);
        CSorvan_Exception::Throw(EN_INVALID_PARAMETER, 0, "Sorvan.dll:%s(): handle is not a live device handle!!!", p__PCSTR__Export);
    }
    return l__Handle;
}

void CSorvan_CdvdBurnerGrabber::RaiseEvent(LONG p__LONG__Event, PVOID p__PVOID__First, PVOID p__PVOID__Second)
{
    if (m__EventCallback__Callback)
        m__EventCallback__Callback(p__LONG__Event, m__ULONG__Context, p__PVOID__First, p__PVOID__Second);
}

LONG CSorvan_CdvdBurnerGrabber::GetDiscType() { return sorvan::QueryDiscType(*this); }

void CSorvan_CdvdBurnerGrabber::ReadTOCInformation(TOC_INFORMATION* p__Record)
{
    CSorvan_CriticalSectionLock l__Lock(&m__CRITICAL_SECTION__DeviceLock);
    memset(p__Record, 0, sizeof(*p__Record));
    if (sorvan::AnswersDvdStructure(*this))
        ReadTOCForDVD(p__Record);
    else
        ReadTOCForCD(p__Record);
}

void CSorvan_CdvdBurnerGrabber::ReadTOCForCD(TOC_INFORMATION* p__Record) { sorvan::ReadTocForCd(*this, p__Record); }

void CSorvan_CdvdBurnerGrabber::ReadTOCForDVD(TOC_INFORMATION* p__Record) { sorvan::ReadTocForDvd(*this, p__Record); }
