/* Load and unload: the kernel version, the routines looked up by name in the
 * kernel image, and the registration of the dispatch routines.
 *
 * IoGetAttachedDeviceReference and the Po routines are not imported: an
 * import that a kernel lacks keeps the whole image from loading, and
 * Windows NT 4.0 has none of the Po routines. */
#include "QvxBus.h"

ULONG QvxMajorVersion;
ULONG QvxMinorVersion;
QvxIoGetAttachedDeviceReferenceRoutine QvxIoGetAttachedDeviceReference;
QvxPoStartNextPowerIrpRoutine QvxPoStartNextPowerIrp;
QvxPoCallDriverRoutine QvxPoCallDriver;
QvxPoSetPowerStateRoutine QvxPoSetPowerState;

static CHAR QvxAsciiLower(CHAR c) { return (c >= 'A' && c <= 'Z') ? (CHAR)(c - 'A' + 'a') : c; }

/* Compares at most Limit characters of Text (which need not be terminated
 * within them) with the terminated Name. */
static BOOLEAN QvxNameEquals(const CHAR* Text, ULONG Limit, PCSTR Name, BOOLEAN IgnoreCase)
{
    ULONG i;
    for (i = 0; i < Limit; ++i) {
        CHAR a = Text[i], b = Name[i];
        if (IgnoreCase) {
            a = QvxAsciiLower(a);
            b = QvxAsciiLower(b);
        }
        if (a != b)
            return FALSE;
        if (a == 0)
            return TRUE;
    }
    return FALSE;
}

PVOID FindKernelModuleBase(PCSTR Name)
{
    for (;;) {
        ULONG needed = 0, returned = 0, length, count, i;
        QvxModuleList* list;
        const UCHAR* entry;
        PVOID found = NULL, kernel = NULL;
        BOOLEAN kernelSeen = FALSE;
        NTSTATUS status = ZwQuerySystemInformation(QVX_SYSTEM_MODULE_INFORMATION, NULL, 0, &needed);
        if (status != STATUS_INFO_LENGTH_MISMATCH || needed <= sizeof(ULONG))
            return NULL;

        list = (QvxModuleList*)ExAllocatePoolWithTag(PagedPool, needed, QVX_TAG_MODULE_LIST);
        if (list == NULL)
            return NULL;
        status = ZwQuerySystemInformation(QVX_SYSTEM_MODULE_INFORMATION, list, needed, &returned);
        if (status == STATUS_INFO_LENGTH_MISMATCH) {
            /* The list grew between the two questions: ask again. */
            ExFreePool(list);
            continue;
        }
        if (!NT_SUCCESS(status)) {
            ExFreePool(list);
            return NULL;
        }

        /* Only what the kernel wrote is walked. */
        length = (returned != 0 && returned < needed) ? returned : needed;
        count = list->Count;
        entry = (const UCHAR*)list->Modules;
        for (i = 0; i < count && (ULONG)(entry - (const UCHAR*)list) + sizeof(QvxModuleEntry) <= length;
             ++i, entry += sizeof(QvxModuleEntry)) {
            const QvxModuleEntry* module = (const QvxModuleEntry*)entry;
            if (module->NameOffset < sizeof(module->ImageName)
                && QvxNameEquals(module->ImageName + module->NameOffset, sizeof(module->ImageName) - module->NameOffset, Name, TRUE)
                && module->Base != NULL) {
                found = module->Base;
                break;
            }
            if (module->Index == 0 && !kernelSeen) {
                kernel = module->Base;
                kernelSeen = TRUE;
            }
        }
        /* The kernel may be listed under the name of one of its variants; it is
         * always the module loaded first. */
        if (found == NULL && QvxNameEquals("ntoskrnl.exe", sizeof("ntoskrnl.exe"), Name, TRUE))
            found = kernel;
        ExFreePool(list);
        return found;
    }
}

/* Offsets within a PE image. */
#define QVX_PE_LFANEW 0x3C
#define QVX_PE_HEADER_LIMIT 0x1000        /* the headers lie in the first page */
#define QVX_PE_SIZE_OF_OPTIONAL_HEADER 20 /* from the signature */
#define QVX_PE_OPTIONAL_HEADER 24         /* from the signature */
#define QVX_PE_SIZE_OF_IMAGE 56           /* from the optional header */
#ifdef QVX_64BIT
#define QVX_PE_MAGIC 0x20B
#define QVX_PE_RVA_COUNT 108
#define QVX_PE_DATA_DIRECTORY 112
#else
#define QVX_PE_MAGIC 0x10B
#define QVX_PE_RVA_COUNT 92
#define QVX_PE_DATA_DIRECTORY 96
#endif
#define QVX_EXPORT_DIRECTORY_SIZE 40

static ULONG QvxRead32(const UCHAR* p) { return (ULONG)p[0] | ((ULONG)p[1] << 8) | ((ULONG)p[2] << 16) | ((ULONG)p[3] << 24); }

static USHORT QvxRead16(const UCHAR* p) { return (USHORT)(p[0] | (p[1] << 8)); }

/* TRUE when Count elements of Size bytes from Rva lie within the image. */
static BOOLEAN QvxWithinImage(ULONG Rva, ULONG Count, ULONG Size, ULONG ImageSize)
{
    return (ULONGLONG)Rva + (ULONGLONG)Count * Size <= ImageSize;
}

NTSTATUS FindKernelExport(PVOID ImageBase, PCSTR Name, PVOID* Address)
{
    const UCHAR* image = (const UCHAR*)ImageBase;
    const UCHAR *nt, *optional, *directory;
    ULONG lfanew, optionalSize, imageSize, directoryRva, directorySize;
    ULONG functionCount, nameCount, functions, names, ordinals, i;

    *Address = NULL;
    /* The image is checked before every read instead of relying on an
     * exception handler: a malformed image fails the search. */
    if (QvxRead16(image) != 0x5A4D)
        return STATUS_INVALID_IMAGE_FORMAT;
    lfanew = QvxRead32(image + QVX_PE_LFANEW);
    if (lfanew < 0x40 || lfanew > QVX_PE_HEADER_LIMIT - QVX_PE_OPTIONAL_HEADER - QVX_PE_DATA_DIRECTORY - 8)
        return STATUS_INVALID_IMAGE_FORMAT;
    nt = image + lfanew;
    if (QvxRead32(nt) != 0x00004550)
        return STATUS_INVALID_IMAGE_FORMAT;
    optional = nt + QVX_PE_OPTIONAL_HEADER;
    optionalSize = QvxRead16(nt + QVX_PE_SIZE_OF_OPTIONAL_HEADER);
    if (QvxRead16(optional) != QVX_PE_MAGIC || optionalSize < QVX_PE_DATA_DIRECTORY + 8)
        return STATUS_INVALID_IMAGE_FORMAT;
    imageSize = QvxRead32(optional + QVX_PE_SIZE_OF_IMAGE);
    if (imageSize < lfanew + QVX_PE_OPTIONAL_HEADER + QVX_PE_DATA_DIRECTORY + 8)
        return STATUS_INVALID_IMAGE_FORMAT;
    if (QvxRead32(optional + QVX_PE_RVA_COUNT) < 1)
        return STATUS_NOT_FOUND;
    directoryRva = QvxRead32(optional + QVX_PE_DATA_DIRECTORY);
    directorySize = QvxRead32(optional + QVX_PE_DATA_DIRECTORY + 4);
    if (directoryRva == 0 || directorySize == 0)
        return STATUS_NOT_FOUND;
    if (!QvxWithinImage(directoryRva, 1, QVX_EXPORT_DIRECTORY_SIZE, imageSize)
        || !QvxWithinImage(directoryRva, 1, directorySize, imageSize))
        return STATUS_INVALID_IMAGE_FORMAT;

    directory = image + directoryRva;
    functionCount = QvxRead32(directory + 20);
    nameCount = QvxRead32(directory + 24);
    functions = QvxRead32(directory + 28);
    names = QvxRead32(directory + 32);
    ordinals = QvxRead32(directory + 36);
    if (!QvxWithinImage(functions, functionCount, 4, imageSize) || !QvxWithinImage(names, nameCount, 4, imageSize)
        || !QvxWithinImage(ordinals, nameCount, 2, imageSize))
        return STATUS_INVALID_IMAGE_FORMAT;

    for (i = 0; i < nameCount; ++i) {
        ULONG nameRva = QvxRead32(image + names + 4 * i);
        USHORT ordinal = QvxRead16(image + ordinals + 2 * i);
        ULONG routine;
        if (nameRva >= imageSize || ordinal >= functionCount)
            return STATUS_INVALID_IMAGE_FORMAT;
        routine = QvxRead32(image + functions + 4 * ordinal);
        /* An address within the export directory names a forwarder. */
        if (routine >= directoryRva && routine - directoryRva < directorySize)
            continue;
        if (!QvxNameEquals((const CHAR*)image + nameRva, imageSize - nameRva, Name, FALSE))
            continue;
        if (routine == 0 || routine >= imageSize)
            return STATUS_INVALID_IMAGE_FORMAT;
        *Address = (PVOID)(image + routine);
        return STATUS_SUCCESS;
    }
    return STATUS_NOT_FOUND;
}

PDEVICE_OBJECT GetAttachedDeviceReference(PDEVICE_OBJECT DeviceObject)
{
    PDEVICE_OBJECT top;
    if (QvxIoGetAttachedDeviceReference != NULL)
        return QvxIoGetAttachedDeviceReference(DeviceObject);
    top = IoGetAttachedDevice(DeviceObject);
    ObfReferenceObject(top);
    return top;
}

/* Looks up one routine; Required says whether its absence fails the load. */
static NTSTATUS QvxLookUp(PVOID Kernel, PCSTR Name, PVOID* Routine, BOOLEAN Required)
{
    NTSTATUS status = FindKernelExport(Kernel, Name, Routine);
    if (status == STATUS_NOT_FOUND && !Required)
        return STATUS_SUCCESS;
    return status;
}

static NTSTATUS QvxFindKernelRoutines(ULONG MajorVersion)
{
    PVOID kernel = FindKernelModuleBase("ntoskrnl.exe");
    PVOID routine = NULL;
    NTSTATUS status;
    if (kernel == NULL)
        return STATUS_NOT_FOUND;

    status = QvxLookUp(kernel, "IoGetAttachedDeviceReference", &routine, FALSE);
    if (!NT_SUCCESS(status))
        return status;
    QvxIoGetAttachedDeviceReference = (QvxIoGetAttachedDeviceReferenceRoutine)routine;
    if (MajorVersion > 4) {
        status = QvxLookUp(kernel, "PoStartNextPowerIrp", &routine, TRUE);
        if (!NT_SUCCESS(status))
            return status;
        QvxPoStartNextPowerIrp = (QvxPoStartNextPowerIrpRoutine)routine;
        status = QvxLookUp(kernel, "PoCallDriver", &routine, TRUE);
        if (!NT_SUCCESS(status))
            return status;
        QvxPoCallDriver = (QvxPoCallDriverRoutine)routine;
        status = QvxLookUp(kernel, "PoSetPowerState", &routine, TRUE);
        if (!NT_SUCCESS(status))
            return status;
        QvxPoSetPowerState = (QvxPoSetPowerStateRoutine)routine;
    }
    return STATUS_SUCCESS;
}

NTSTATUS NTAPI DriverEntry(PDRIVER_OBJECT DriverObject, PUNICODE_STRING RegistryPath)
{
    ULONG major = 0, minor = 0;
    PsGetVersion(&major, &minor, NULL, NULL);
    QvxMajorVersion = major;
    QvxMinorVersion = minor;
    QvxIoGetAttachedDeviceReference = NULL;
    QvxPoStartNextPowerIrp = NULL;
    QvxPoCallDriver = NULL;
    QvxPoSetPowerState = NULL;

    if (!NT_SUCCESS(QvxFindKernelRoutines(major))) {
        QvxIoGetAttachedDeviceReference = NULL;
        QvxPoStartNextPowerIrp = NULL;
        QvxPoCallDriver = NULL;
        QvxPoSetPowerState = NULL;
        return STATUS_DRIVER_INTERNAL_ERROR;
    }

    /* On Windows NT 4.0 the driver loads but serves nothing, and so cannot
     * be unloaded either. */
    if (major > 4) {
        DriverObject->MajorFunction[IRP_MJ_PNP] = BusDispatchPnp;
        DriverObject->MajorFunction[IRP_MJ_POWER] = BusDispatchPower;
        DriverObject->DriverExtension->AddDevice = BusAddDevice;
        DriverObject->DriverUnload = BusUnload;
    }
    return STATUS_SUCCESS;
}

VOID NTAPI BusUnload(PDRIVER_OBJECT DriverObject)
{ /* Every device object is gone by now; nothing else was allocated. */
}

NTSTATUS QvxAnsiToUnicode(PWCHAR Units, const CHAR* Text, ULONG Count)
{
    return RtlMultiByteToUnicodeN(Units, Count * sizeof(WCHAR), NULL, Text, Count);
}
