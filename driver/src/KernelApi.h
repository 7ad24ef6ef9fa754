/* The kernel interface the driver is written against.
 *
 * The real image includes the WDM headers of the cross compiler's DDK; the
 * tests build the very same sources against our simulated kernel, which
 * offers the same routines, structures and constants in user mode. */
#ifndef QVXBUS_KERNEL_API_H
#define QVXBUS_KERNEL_API_H

#if defined(QVXBUS_SIMULATED_KERNEL)
#include "SimKernel.h"
#else
#include <ntddk.h>

/* Exported by every NT kernel, but declared only by headers this driver
 * does not otherwise need. */
NTSYSAPI NTSTATUS NTAPI ZwQuerySystemInformation(
    ULONG SystemInformationClass, PVOID SystemInformation, ULONG SystemInformationLength, PULONG ReturnLength);
NTSYSAPI NTSTATUS NTAPI RtlMultiByteToUnicodeN(PWCH UnicodeString, ULONG MaxBytesInUnicodeString, PULONG BytesInUnicodeString,
    const CHAR* MultiByteString, ULONG BytesInMultiByteString);
int __cdecl _snprintf(char* Buffer, size_t Count, const char* Format, ...);
#endif

#endif
