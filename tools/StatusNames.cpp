#include "StatusNames.h"

#include "sorvan.h"

namespace sorvancli {

const char* StatusSymbol(int32_t status) { return Sorvan_GetStatusName(status); }

const char* StatusMeaning(int32_t status) { return Sorvan_GetStatusMeaning(status); }

} // namespace sorvancli
