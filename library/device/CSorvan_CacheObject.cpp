#include "device/CSorvan_CacheObject.h"

#include <new>

#include "device/AllocationFailureCountdown.h"

namespace {
AllocationFailureCountdown s__BufferAllocationFailure;
}

CSorvan_CacheObject::CSorvan_CacheObject(LONG p__LONG__Index, LONG p__LONG__SizeInUCHARs)
    : CSorvan_CacheElement(p__LONG__Index)
    , m__LONG__SizeInUCHARs(0)
    , m__LONG__DataInUCHARs(0)
    , m__LONG__DataInBlocks(0)
    , m__PUCHAR__Buffer(nullptr)
{
    // A negative size can never be allocated.
    if (p__LONG__SizeInUCHARs >= 0 && !s__BufferAllocationFailure.Fails())
        m__PUCHAR__Buffer = new (std::nothrow) UCHAR[static_cast<size_t>(p__LONG__SizeInUCHARs)];
    if (!m__PUCHAR__Buffer)
        CSorvan_Exception::Throw(EN_OUT_OF_MEMORY, 0, "CSorvan_CacheObject::CSorvan_CacheObject(): Failed to allocate memory!!!");
    m__LONG__SizeInUCHARs = p__LONG__SizeInUCHARs;
    CSorvan_CacheObject::Reset();
}

CSorvan_CacheObject::~CSorvan_CacheObject() { delete[] m__PUCHAR__Buffer; }

void CSorvan_CacheObject::Reset()
{
    CSorvan_CacheElement::Reset();
    m__LONG__DataInUCHARs = 0;
    m__LONG__DataInBlocks = 0;
}

void CSorvan_CacheObject::InjectBufferAllocationFailure(LONG p__LONG__Successes) { s__BufferAllocationFailure.Arm(p__LONG__Successes); }
