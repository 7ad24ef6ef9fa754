/* qvxbus: a Plug and Play bus driver whose bus FDO enumerates one child
 * device, a SCSI adapter. Shared declarations of the driver's files. */
#ifndef QVXBUS_QVXBUS_H
#define QVXBUS_QVXBUS_H

#include "KernelApi.h"

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN64) || (defined(QVXBUS_SIMULATED_KERNEL) && defined(__LP64__))
#define QVX_64BIT 1
#endif

/* Pool tags, spelt in the byte order in which they appear in memory. */
#define QVX_POOL_TAG(a, b, c, d) ((ULONG)(a) | ((ULONG)(b) << 8) | ((ULONG)(c) << 16) | ((ULONG)(d) << 24))
#define QVX_TAG_MODULE_LIST QVX_POOL_TAG('D', 'd', 'k', ' ')
#define QVX_TAG_BUS QVX_POOL_TAG('V', '3', '8', '6')

/* The information class of ZwQuerySystemInformation that lists the loaded
 * kernel modules. */
#define QVX_SYSTEM_MODULE_INFORMATION 11

/* The child's identity. */
#define QVX_CHILD_ID "QVXSC108"
#define QVX_CHILD_DEVICE_ID "QVX\\QVXSC108"
#define QVX_CHILD_COMPATIBLE_ID "GEN_SCSIADAPTER"
#define QVX_CHILD_DESCRIPTION "Quendaric SCSI Controller"
/* The instance ID is formatted into a buffer of this many bytes. */
#define QVX_INSTANCE_ID_BYTES 12

/* The bus type GUID reported for the child: {6A1D4C1E-3B5F-4E8C-9A47-51B2C0D8E3F6}. */
extern const GUID QvxBusTypeGuid;

/* Plug and Play states of both kinds of device. */
typedef enum _DEVICE_PNP_STATE {
    NotStarted = 0,
    Started = 1,
    StopPending = 2,
    Stopped = 3,
    RemovePending = 4,
    SurpriseRemovePending = 5,
    Deleted = 6
} DEVICE_PNP_STATE;

typedef struct _DeviceExtensionHeader {
    PDEVICE_OBJECT Self;
    BOOLEAN IsFdo;
    /* Written by the Plug and Play handlers, read by every dispatch routine
     * (power requests run beside Plug and Play): always through
     * QvxGetPnpState / QvxSetPnpState. */
    LONG PnpState;
    LONG PreviousPnpState;
    SYSTEM_POWER_STATE SystemPowerState;
    DEVICE_POWER_STATE DevicePowerState;
} DeviceExtensionHeader;

typedef struct _BusFdoExtension {
    DeviceExtensionHeader Header;
    PDEVICE_OBJECT UnderlyingPdo;
    PDEVICE_OBJECT NextLowerDevice;
    LIST_ENTRY ChildList;
    LONG ChildCount;
    FAST_MUTEX ChildListMutex;
    LONG OutstandingIo;
    KEVENT RemoveEvent;
    KEVENT StopEvent;
} BusFdoExtension;

typedef struct _ChildPdoExtension {
    DeviceExtensionHeader Header;
    PDEVICE_OBJECT ParentFdo;
    PWCHAR HardwareIDs;
    ULONG SerialNo;
    LIST_ENTRY Link;
    BOOLEAN Present;
    BOOLEAN ReportedMissing;
} ChildPdoExtension;

/* The record a child is created from: Size is 8 plus the byte length of
 * HardwareIDs, a multi-string ended by an empty string. */
typedef struct _ChildDescription {
    ULONG Size;
    ULONG SerialNo;
    WCHAR HardwareIDs[1];
} ChildDescription;

/* One entry of the kernel's module list, with the layout of the
 * architecture it runs on (284 bytes on 32-bit kernels). */
typedef struct _QvxModuleEntry {
    ULONG_PTR Reserved[2];
    PVOID Base;
    ULONG Size;
    ULONG Flags;
    USHORT Index;
    USHORT Rank;
    USHORT LoadCount;
    USHORT NameOffset;
    CHAR ImageName[256];
} QvxModuleEntry;

typedef struct _QvxModuleList {
    ULONG Count;
    QvxModuleEntry Modules[1];
} QvxModuleList;

/* Kernel routines looked up by name at load time. */
typedef PDEVICE_OBJECT(NTAPI* QvxIoGetAttachedDeviceReferenceRoutine)(PDEVICE_OBJECT DeviceObject);
typedef VOID(NTAPI* QvxPoStartNextPowerIrpRoutine)(PIRP Irp);
typedef NTSTATUS(NTAPI* QvxPoCallDriverRoutine)(PDEVICE_OBJECT DeviceObject, PIRP Irp);
typedef POWER_STATE(NTAPI* QvxPoSetPowerStateRoutine)(PDEVICE_OBJECT DeviceObject, POWER_STATE_TYPE Type, POWER_STATE State);

/* Driver-wide state, set by DriverEntry. */
extern ULONG QvxMajorVersion;
extern ULONG QvxMinorVersion;
extern QvxIoGetAttachedDeviceReferenceRoutine QvxIoGetAttachedDeviceReference;
extern QvxPoStartNextPowerIrpRoutine QvxPoStartNextPowerIrp;
extern QvxPoCallDriverRoutine QvxPoCallDriver;
extern QvxPoSetPowerStateRoutine QvxPoSetPowerState;

/* Load. */
NTSTATUS NTAPI DriverEntry(PDRIVER_OBJECT DriverObject, PUNICODE_STRING RegistryPath);
VOID NTAPI BusUnload(PDRIVER_OBJECT DriverObject);
PVOID FindKernelModuleBase(PCSTR Name);
/* STATUS_SUCCESS with *Address set, STATUS_NOT_FOUND, or
 * STATUS_INVALID_IMAGE_FORMAT when the export directory does not lie
 * within the image. */
NTSTATUS FindKernelExport(PVOID ImageBase, PCSTR Name, PVOID* Address);
PDEVICE_OBJECT GetAttachedDeviceReference(PDEVICE_OBJECT DeviceObject);

/* The bus FDO. */
NTSTATUS NTAPI BusAddDevice(PDRIVER_OBJECT DriverObject, PDEVICE_OBJECT PhysicalDeviceObject);
NTSTATUS NTAPI BusDispatchPnp(PDEVICE_OBJECT DeviceObject, PIRP Irp);
NTSTATUS NTAPI BusDispatchPower(PDEVICE_OBJECT DeviceObject, PIRP Irp);
NTSTATUS SendIrpSynchronously(PDEVICE_OBJECT DeviceObject, PIRP Irp);
VOID IncrementIo(BusFdoExtension* FdoExtension);
VOID DecrementIo(BusFdoExtension* FdoExtension);

/* The child. */
NTSTATUS PlugInChild(ChildDescription* Description, ULONG Size, BusFdoExtension* FdoExtension);
VOID InitializeChildPdo(PDEVICE_OBJECT Pdo, BusFdoExtension* FdoExtension);
NTSTATUS DestroyChildPdo(PDEVICE_OBJECT Pdo, ChildPdoExtension* PdoExtension);
NTSTATUS ChildDispatchPnp(PDEVICE_OBJECT DeviceObject, PIRP Irp, PIO_STACK_LOCATION Stack, ChildPdoExtension* PdoExtension);
NTSTATUS ChildDispatchPower(PDEVICE_OBJECT DeviceObject, PIRP Irp, PIO_STACK_LOCATION Stack, ChildPdoExtension* PdoExtension);
NTSTATUS GetParentCapabilities(PDEVICE_OBJECT DeviceObject, PDEVICE_CAPABILITIES Capabilities);

static __inline LONG QvxGetPnpState(DeviceExtensionHeader* Header) { return InterlockedCompareExchange(&Header->PnpState, 0, 0); }

/* Moves to a new state, remembering the one to return to when a query is
 * cancelled. */
static __inline VOID QvxSetPnpState(DeviceExtensionHeader* Header, LONG State)
{
    Header->PreviousPnpState = QvxGetPnpState(Header);
    InterlockedExchange(&Header->PnpState, State);
}

static __inline VOID QvxRestorePnpState(DeviceExtensionHeader* Header) { InterlockedExchange(&Header->PnpState, Header->PreviousPnpState); }

/* ANSI text (NULs included) to UTF-16: Count characters into Units. */
NTSTATUS QvxAnsiToUnicode(PWCHAR Units, const CHAR* Text, ULONG Count);

#ifdef __cplusplus
}
#endif

#endif
