/*
 * list_drives: prints every CD/DVD drive with its address and identity.
 *
 *   SORVAN_DEVICES="virtual:disc.vdisc?media=cd-r" ./list_drives
 */
#include <stdio.h>
#include <string.h>

#include <sorvan.h>

/*
 * The callback's context is 32 bits wide: it carries an index into the
 * caller's own table, never a pointer.
 */
typedef struct Found {
    DEVICE_ADDRESS addresses[16];
    int count;
} Found;

static Found g_searches[1];

static void SORVAN_CDECL on_event(int32_t code, uint32_t context, void* first, void* second)
{
    (void)second;
    Found* found = &g_searches[context];
    if (code == SORVAN_EVENT_DEVICE_FOUND && found->count < 16)
        memcpy(&found->addresses[found->count++], first, sizeof(DEVICE_ADDRESS));
}

int main(void)
{
    Sorvan_FindDevice(5, 0, on_event, 0);
    for (int i = 0; i < g_searches[0].count; ++i) {
        const DEVICE_ADDRESS* a = &g_searches[0].addresses[i];
        void* drive = NULL;
        char text[512] = { 0 };
        int32_t osError = 0;
        ScsiFailureInfo failure;
        if (Sorvan_CdvdBurnerGrabber_Create(
                &drive, text, sizeof text - 1, &osError, &failure, NULL, 0, a->portId, a->pathId, a->targetId, a->lun, 1)
            != EN_SUCCESS) {
            printf("%u:%u  cannot be opened: %s\n", a->portId, a->targetId, text);
            continue;
        }
        char vendor[9] = { 0 }, product[17] = { 0 }, revision[5] = { 0 };
        int32_t buffer = 0;
        Sorvan_CdvdBurnerGrabber_GetDeviceInformation(drive, vendor, product, revision, &buffer);
        printf("%u:%u  %s %s %s, %d KiB buffer\n", a->portId, a->targetId, vendor, product, revision, (int)(buffer / 1024));
        Sorvan_Destroy(&drive);
    }
    printf("%d drive(s)\n", g_searches[0].count);
    return g_searches[0].count > 0 ? 0 : 1;
}
