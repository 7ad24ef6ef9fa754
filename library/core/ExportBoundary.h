#pragma once
// The frame every export runs its work in: the caller's failure record is
// zeroed, the work runs in one try block, and a caught CSorvan_Exception
// becomes the status code and the ErrorReturn outputs.

#include <cstring>

#include "core/CSorvan_Exception.h"

namespace sorvan {

struct ErrorReturn {
    char* errorText;
    int32_t errorTextLength;
    int32_t* osError;
    ScsiFailureInfo* failure; // null for exports without a failure parameter
};

// Turns a caught exception into the export's status and outputs, then ends
// the exception's life.
LONG ReportException(CSorvan_Exception* p__PCSorvan_Exception, const ErrorReturn& p__ErrorReturn);

// Throws EN_INVALID_PARAMETER in the name of the export when an output the
// export must write through is null.
inline void RequireOutput(const void* p__PVOID__Output, PCSTR p__PCSTR__Export, PCSTR p__PCSTR__Name)
{
    if (!p__PVOID__Output)
        CSorvan_Exception::Throw(EN_INVALID_PARAMETER, 0, "Sorvan.dll:%s(): %s is NULL!!!", p__PCSTR__Export, p__PCSTR__Name);
}

template <typename Work> LONG RunExport(const ErrorReturn& p__ErrorReturn, Work&& p__Work)
{
    if (p__ErrorReturn.failure)
        memset(p__ErrorReturn.failure, 0, sizeof(ScsiFailureInfo));
    try {
        p__Work();
    } catch (CSorvan_Exception* l__PCSorvan_Exception) {
        return ReportException(l__PCSorvan_Exception, p__ErrorReturn);
    }
    return EN_SUCCESS;
}

} // namespace sorvan
