/* The bus FDO: AddDevice, the two dispatch routines and the FDO's Plug and
 * Play and power handling. */
#include "QvxBus.h"

static NTSTATUS QvxCompleteRequest(PIRP Irp, NTSTATUS Status)
{
    Irp->IoStatus.Status = Status;
    IoCompleteRequest(Irp, IO_NO_INCREMENT);
    return Status;
}

NTSTATUS NTAPI BusAddDevice(PDRIVER_OBJECT DriverObject, PDEVICE_OBJECT PhysicalDeviceObject)
{
    PDEVICE_OBJECT fdo = NULL;
    BusFdoExtension* fdoExtension;
    /* The description of the one child: its header, then the two IDs and
     * the empty string that ends them. */
    struct {
        ChildDescription Header;
        WCHAR Rest[sizeof("*" QVX_CHILD_ID) + sizeof(QVX_CHILD_DEVICE_ID)];
    } description;
    CHAR ids[sizeof("*" QVX_CHILD_ID) + sizeof(QVX_CHILD_DEVICE_ID) + 1];
    ULONG idsLength;
    int written;
    NTSTATUS status;

    status = IoCreateDevice(DriverObject, sizeof(BusFdoExtension), NULL, FILE_DEVICE_BUS_EXTENDER, FILE_DEVICE_SECURE_OPEN, TRUE, &fdo);
    if (!NT_SUCCESS(status))
        return status;

    fdoExtension = (BusFdoExtension*)fdo->DeviceExtension;
    RtlZeroMemory(fdoExtension, sizeof(BusFdoExtension));
    fdoExtension->Header.Self = fdo;
    fdoExtension->Header.IsFdo = TRUE;
    fdoExtension->Header.PnpState = NotStarted;
    fdoExtension->Header.PreviousPnpState = NotStarted;
    fdoExtension->Header.SystemPowerState = PowerSystemWorking;
    fdoExtension->Header.DevicePowerState = PowerDeviceUnspecified;
    fdoExtension->UnderlyingPdo = PhysicalDeviceObject;
    InitializeListHead(&fdoExtension->ChildList);
    fdoExtension->ChildCount = 0;
    ExInitializeFastMutex(&fdoExtension->ChildListMutex);
    fdoExtension->OutstandingIo = 1;
    KeInitializeEvent(&fdoExtension->RemoveEvent, SynchronizationEvent, FALSE);
    KeInitializeEvent(&fdoExtension->StopEvent, SynchronizationEvent, TRUE);

    fdoExtension->NextLowerDevice = IoAttachDeviceToDeviceStack(fdo, PhysicalDeviceObject);
    if (fdoExtension->NextLowerDevice == NULL) {
        IoDeleteDevice(fdo);
        return STATUS_NO_SUCH_DEVICE;
    }

    /* "*QVXSC108", "QVX\QVXSC108", then the empty string. */
    written = _snprintf(ids, sizeof(ids), "*%s", QVX_CHILD_ID);
    idsLength = (ULONG)written + 1;
    written = _snprintf(ids + idsLength, sizeof(ids) - idsLength, "%s", QVX_CHILD_DEVICE_ID);
    idsLength += (ULONG)written + 1;
    ids[idsLength++] = 0;

    RtlZeroMemory(&description, sizeof(description));
    description.Header.SerialNo = 0;
    description.Header.Size = FIELD_OFFSET(ChildDescription, HardwareIDs) + idsLength * sizeof(WCHAR);
    if (NT_SUCCESS(QvxAnsiToUnicode(description.Header.HardwareIDs, ids, idsLength))) {
        /* The FDO stays even when its child cannot be created. */
        (VOID) PlugInChild(&description.Header, description.Header.Size, fdoExtension);
    }

    fdo->Flags &= ~DO_DEVICE_INITIALIZING;
    return STATUS_SUCCESS;
}

VOID IncrementIo(BusFdoExtension* FdoExtension)
{
    LONG result = InterlockedIncrement(&FdoExtension->OutstandingIo);
    if (result == 2)
        KeClearEvent(&FdoExtension->StopEvent);
}

VOID DecrementIo(BusFdoExtension* FdoExtension)
{
    LONG result = InterlockedDecrement(&FdoExtension->OutstandingIo);
    if (result == 1)
        KeSetEvent(&FdoExtension->StopEvent, IO_NO_INCREMENT, FALSE);
    if (result == 0)
        KeSetEvent(&FdoExtension->RemoveEvent, IO_NO_INCREMENT, FALSE);
}

static NTSTATUS NTAPI QvxSignalCompletion(PDEVICE_OBJECT DeviceObject, PIRP Irp, PVOID Context)
{
    KeSetEvent((PKEVENT)Context, IO_NO_INCREMENT, FALSE);
    return STATUS_MORE_PROCESSING_REQUIRED;
}

NTSTATUS SendIrpSynchronously(PDEVICE_OBJECT DeviceObject, PIRP Irp)
{
    KEVENT event;
    NTSTATUS status;
    KeInitializeEvent(&event, NotificationEvent, FALSE);
    IoCopyCurrentIrpStackLocationToNext(Irp);
    IoSetCompletionRoutine(Irp, QvxSignalCompletion, &event, TRUE, TRUE, TRUE);
    status = IoCallDriver(DeviceObject, Irp);
    if (status == STATUS_PENDING) {
        KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, NULL);
        status = Irp->IoStatus.Status;
    }
    return status;
}

static NTSTATUS QvxPassDown(BusFdoExtension* FdoExtension, PIRP Irp)
{
    IoSkipCurrentIrpStackLocation(Irp);
    return IoCallDriver(FdoExtension->NextLowerDevice, Irp);
}

/* Waits until no request but the caller's is in progress. The event may
 * be set by a request that finished just as another began, so the count
 * is looked at again after every wake-up. */
static VOID QvxWaitForIdle(BusFdoExtension* FdoExtension)
{
    do {
        KeWaitForSingleObject(&FdoExtension->StopEvent, Executive, KernelMode, FALSE, NULL);
    } while (InterlockedCompareExchange(&FdoExtension->OutstandingIo, 0, 0) > 1);
}

/* Frees a relations list, releasing the references it holds. */
static VOID QvxFreeRelations(PDEVICE_RELATIONS Relations)
{
    ULONG i;
    for (i = 0; i < Relations->Count; ++i)
        ObfDereferenceObject(Relations->Objects[i]);
    ExFreePool(Relations);
}

static NTSTATUS QvxQueryBusRelations(BusFdoExtension* FdoExtension, PIRP Irp)
{
    PDEVICE_RELATIONS prior, relations;
    ULONG priorCount, present = 0, length;
    PLIST_ENTRY entry;

    ExAcquireFastMutex(&FdoExtension->ChildListMutex);
    prior = (PDEVICE_RELATIONS)Irp->IoStatus.Information;
    priorCount = prior != NULL ? prior->Count : 0;
    if (prior != NULL && FdoExtension->ChildCount == 0) {
        ExReleaseFastMutex(&FdoExtension->ChildListMutex);
        return QvxPassDown(FdoExtension, Irp);
    }

    for (entry = FdoExtension->ChildList.Flink; entry != &FdoExtension->ChildList; entry = entry->Flink) {
        ChildPdoExtension* child = CONTAINING_RECORD(entry, ChildPdoExtension, Link);
        if (child->Present)
            ++present;
    }
    length = FIELD_OFFSET(DEVICE_RELATIONS, Objects) + (priorCount + present) * sizeof(PDEVICE_OBJECT);
    relations = (PDEVICE_RELATIONS)ExAllocatePoolWithTag(PagedPool, length, QVX_TAG_BUS);
    if (relations == NULL) {
        ExReleaseFastMutex(&FdoExtension->ChildListMutex);
        /* The IRP fails and nobody will read the relations of the drivers
         * above: release them rather than leak them. */
        if (prior != NULL) {
            QvxFreeRelations(prior);
            Irp->IoStatus.Information = 0;
        }
        return QvxCompleteRequest(Irp, STATUS_INSUFFICIENT_RESOURCES);
    }

    relations->Count = 0;
    if (prior != NULL) {
        RtlCopyMemory(relations->Objects, prior->Objects, priorCount * sizeof(PDEVICE_OBJECT));
        relations->Count = priorCount;
    }
    for (entry = FdoExtension->ChildList.Flink; entry != &FdoExtension->ChildList; entry = entry->Flink) {
        ChildPdoExtension* child = CONTAINING_RECORD(entry, ChildPdoExtension, Link);
        if (child->Present) {
            relations->Objects[relations->Count++] = child->Header.Self;
            ObfReferenceObject(child->Header.Self);
        } else {
            child->ReportedMissing = TRUE;
        }
    }
    if (prior != NULL)
        ExFreePool(prior);
    Irp->IoStatus.Information = (ULONG_PTR)relations;
    ExReleaseFastMutex(&FdoExtension->ChildListMutex);

    Irp->IoStatus.Status = STATUS_SUCCESS;
    return QvxPassDown(FdoExtension, Irp);
}

/* Called with a count taken by the dispatch routine; releases it except
 * on removal. */
static NTSTATUS QvxFdoDispatchPnp(PDEVICE_OBJECT DeviceObject, PIRP Irp, PIO_STACK_LOCATION Stack, BusFdoExtension* FdoExtension)
{
    NTSTATUS status;

    switch (Stack->MinorFunction) {
    case IRP_MN_START_DEVICE:
        status = SendIrpSynchronously(FdoExtension->NextLowerDevice, Irp);
        if (NT_SUCCESS(status)) {
            FdoExtension->Header.DevicePowerState = PowerDeviceD0;
            QvxSetPnpState(&FdoExtension->Header, Started);
        }
        QvxCompleteRequest(Irp, status);
        break;

    case IRP_MN_QUERY_STOP_DEVICE:
        QvxSetPnpState(&FdoExtension->Header, StopPending);
        Irp->IoStatus.Status = STATUS_SUCCESS;
        status = QvxPassDown(FdoExtension, Irp);
        break;

    case IRP_MN_CANCEL_STOP_DEVICE:
        if (QvxGetPnpState(&FdoExtension->Header) == StopPending)
            QvxRestorePnpState(&FdoExtension->Header);
        Irp->IoStatus.Status = STATUS_SUCCESS;
        status = QvxPassDown(FdoExtension, Irp);
        break;

    case IRP_MN_STOP_DEVICE:
        DecrementIo(FdoExtension);
        QvxWaitForIdle(FdoExtension);
        IncrementIo(FdoExtension);
        QvxSetPnpState(&FdoExtension->Header, Stopped);
        Irp->IoStatus.Status = STATUS_SUCCESS;
        status = QvxPassDown(FdoExtension, Irp);
        break;

    case IRP_MN_QUERY_REMOVE_DEVICE:
        QvxSetPnpState(&FdoExtension->Header, RemovePending);
        Irp->IoStatus.Status = STATUS_SUCCESS;
        status = QvxPassDown(FdoExtension, Irp);
        break;

    case IRP_MN_CANCEL_REMOVE_DEVICE:
        if (QvxGetPnpState(&FdoExtension->Header) == RemovePending)
            QvxRestorePnpState(&FdoExtension->Header);
        Irp->IoStatus.Status = STATUS_SUCCESS;
        status = QvxPassDown(FdoExtension, Irp);
        break;

    case IRP_MN_SURPRISE_REMOVAL:
        QvxSetPnpState(&FdoExtension->Header, SurpriseRemovePending);
        ExAcquireFastMutex(&FdoExtension->ChildListMutex);
        while (!IsListEmpty(&FdoExtension->ChildList)) {
            ChildPdoExtension* child = CONTAINING_RECORD(RemoveHeadList(&FdoExtension->ChildList), ChildPdoExtension, Link);
            InitializeListHead(&child->Link);
            --FdoExtension->ChildCount;
            child->ParentFdo = NULL;
            child->ReportedMissing = TRUE;
        }
        ExReleaseFastMutex(&FdoExtension->ChildListMutex);
        Irp->IoStatus.Status = STATUS_SUCCESS;
        status = QvxPassDown(FdoExtension, Irp);
        break;

    case IRP_MN_REMOVE_DEVICE:
        QvxSetPnpState(&FdoExtension->Header, Deleted);
        /* This request's count and the initial one. */
        DecrementIo(FdoExtension);
        DecrementIo(FdoExtension);
        KeWaitForSingleObject(&FdoExtension->RemoveEvent, Executive, KernelMode, FALSE, NULL);

        ExAcquireFastMutex(&FdoExtension->ChildListMutex);
        while (!IsListEmpty(&FdoExtension->ChildList)) {
            ChildPdoExtension* child = CONTAINING_RECORD(RemoveHeadList(&FdoExtension->ChildList), ChildPdoExtension, Link);
            InitializeListHead(&child->Link);
            --FdoExtension->ChildCount;
            child->ParentFdo = NULL;
            if (QvxGetPnpState(&child->Header) == SurpriseRemovePending) {
                /* Its own removal deletes it. */
                child->ReportedMissing = TRUE;
            } else {
                /* Whoever still holds a reference sees a deleted device from now
                 * on, never the FDO that is going away. */
                QvxSetPnpState(&child->Header, Deleted);
                DestroyChildPdo(child->Header.Self, child);
            }
        }
        ExReleaseFastMutex(&FdoExtension->ChildListMutex);

        Irp->IoStatus.Status = STATUS_SUCCESS;
        status = QvxPassDown(FdoExtension, Irp);
        IoDetachDevice(FdoExtension->NextLowerDevice);
        IoDeleteDevice(DeviceObject);
        return status;

    case IRP_MN_QUERY_DEVICE_RELATIONS:
        if (Stack->Parameters.QueryDeviceRelations.Type == BusRelations) {
            status = QvxQueryBusRelations(FdoExtension, Irp);
            break;
        }
        status = QvxPassDown(FdoExtension, Irp);
        break;

    default:
        status = QvxPassDown(FdoExtension, Irp);
        break;
    }

    DecrementIo(FdoExtension);
    return status;
}

NTSTATUS NTAPI BusDispatchPnp(PDEVICE_OBJECT DeviceObject, PIRP Irp)
{
    DeviceExtensionHeader* header = (DeviceExtensionHeader*)DeviceObject->DeviceExtension;
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(Irp);

    if (!header->IsFdo) {
        if (QvxGetPnpState(header) == Deleted)
            return QvxCompleteRequest(Irp, STATUS_DELETE_PENDING);
        return ChildDispatchPnp(DeviceObject, Irp, stack, (ChildPdoExtension*)header);
    }

    /* The count is taken before the state is looked at, so that a removal
     * waits for every request that got past the check. */
    IncrementIo((BusFdoExtension*)header);
    if (QvxGetPnpState(header) == Deleted) {
        DecrementIo((BusFdoExtension*)header);
        return QvxCompleteRequest(Irp, STATUS_DELETE_PENDING);
    }
    return QvxFdoDispatchPnp(DeviceObject, Irp, stack, (BusFdoExtension*)header);
}

NTSTATUS NTAPI BusDispatchPower(PDEVICE_OBJECT DeviceObject, PIRP Irp)
{
    DeviceExtensionHeader* header = (DeviceExtensionHeader*)DeviceObject->DeviceExtension;
    BusFdoExtension* fdoExtension;
    NTSTATUS status;

    if (!header->IsFdo) {
        if (QvxGetPnpState(header) == Deleted) {
            QvxPoStartNextPowerIrp(Irp);
            return QvxCompleteRequest(Irp, STATUS_DELETE_PENDING);
        }
        return ChildDispatchPower(DeviceObject, Irp, IoGetCurrentIrpStackLocation(Irp), (ChildPdoExtension*)header);
    }

    fdoExtension = (BusFdoExtension*)header;
    IncrementIo(fdoExtension);
    if (QvxGetPnpState(header) == Deleted) {
        DecrementIo(fdoExtension);
        QvxPoStartNextPowerIrp(Irp);
        return QvxCompleteRequest(Irp, STATUS_DELETE_PENDING);
    }
    QvxPoStartNextPowerIrp(Irp);
    IoSkipCurrentIrpStackLocation(Irp);
    status = QvxPoCallDriver(fdoExtension->NextLowerDevice, Irp);
    DecrementIo(fdoExtension);
    return status;
}
