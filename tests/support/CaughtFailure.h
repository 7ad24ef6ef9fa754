#pragma once
// What a thrown CSorvan_Exception said, copied out so that the exception can
// be released at once: Catch(work) runs work and returns what it threw (a
// default CaughtFailure, thrown false, when it returned normally).

#include <cstring>
#include <string>

#include "core/CSorvan_Exception.h"

namespace sorvantest {

struct CaughtFailure {
    bool thrown = false;
    bool null = false;
    LONG status = 0;
    std::string text;
    ULONG_PTR extra = 0;
    bool hasRecord = false;
    ScsiFailureInfo record {};
};

template <typename Work> CaughtFailure Catch(Work&& work)
{
    CaughtFailure f;
    try {
        work();
    } catch (CSorvan_Exception* e) {
        f.thrown = true;
        if (!e) {
            f.null = true;
            return f;
        }
        f.status = e->GetStatus();
        f.text = e->GetText();
        f.extra = e->m__ULONG_PTR__Extra;
        if (f.status == EN_SCSI_COMMAND_FAILED && e->m__ULONG_PTR__Extra) {
            f.hasRecord = true;
            memcpy(&f.record, reinterpret_cast<void*>(e->m__ULONG_PTR__Extra), sizeof(f.record));
        }
        CSorvan_Exception::Discard(e);
    }
    return f;
}

} // namespace sorvantest
