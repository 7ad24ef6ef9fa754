#include "passthrough/AbsentBackend.h"

#include <cstring>
#include <utility>

CSorvan_AbsentBackend::CSorvan_AbsentBackend(std::string p__Reason)
    : m__Reason(std::move(p__Reason))
{
}

UCHAR CSorvan_AbsentBackend::Execute(SRB_ExecSCSICmd* p__Srb)
{
    p__Srb->SRB_HaStat = HASTAT_SEL_TO;
    p__Srb->SRB_TargStat = 0;
    memset(p__Srb->SenseArea, 0, sizeof(p__Srb->SenseArea));
    WriteSrbStatus(p__Srb, SS_ERR);
    return SS_ERR;
}
