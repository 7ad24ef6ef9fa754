/* The routines of a stand-in kernel image. Only the export table matters:
 * the simulated kernel maps the image and points each routine at its own.
 * Every body is long enough to hold the jump it writes there. */
#define ROUTINE(name)                                                                                                                      \
    void name(void) { __asm__ volatile(".fill 48, 1, 0x90"); }

ROUTINE(IoGetAttachedDeviceReference)
ROUTINE(PoStartNextPowerIrp)
ROUTINE(PoCallDriver)
ROUTINE(PoSetPowerState)
ROUTINE(IoCreateDevice)
ROUTINE(KeSetEvent)
ROUTINE(pocalldriver)
ROUTINE(PoCallDriverEx)
ROUTINE(PoCallDrive)
