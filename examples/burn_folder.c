/*
 * burn_folder: masters a folder and burns it track-at-once onto the disc of
 * the first drive, then closes the session. Progress arrives through the
 * event callback; its 32-bit context indexes the caller's table of burns.
 * What was burned is counted from the size event (the track's sectors) and
 * the finished event: a burn shorter than the progress interval raises no
 * progress event at all.
 *
 *   SORVAN_DEVICES="virtual:disc.vdisc?media=cd-r" ./burn_folder /absolute/folder
 */
#include <stdio.h>

#include <sorvan.h>

typedef struct Burn {
    long long bytes;
    long long sectors;
    long long written;
    int finished;
} Burn;

/* The caller's own state, found through the context (an index). */
static Burn g_burns[4];

static void SORVAN_CDECL on_event(int32_t code, uint32_t context, void* first, void* second)
{
    Burn* burn = &g_burns[context];
    switch (code) {
    case SORVAN_EVENT_SIZE_KNOWN: /* int64 bytes, int64 sectors */
        burn->bytes = *(const int64_t*)first;
        burn->sectors = *(const int64_t*)second;
        break;
    case SORVAN_EVENT_WRITE_PROGRESS: /* int64 track sectors, int64 written */
        burn->sectors = *(const int64_t*)first;
        burn->written = *(const int64_t*)second;
        break;
    case SORVAN_EVENT_FINISHED: /* the whole track is on the disc */
        burn->written = burn->sectors;
        burn->finished = 1;
        break;
    default:
        break;
    }
}

static int fail(const char* what, const char* text)
{
    fprintf(stderr, "burn_folder: %s: %s\n", what, text);
    return 1;
}

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: burn_folder ABSOLUTE_FOLDER\n");
        return 2;
    }
    char text[1024] = { 0 };
    int32_t osError = 0;
    ScsiFailureInfo failure;
    void* tree = NULL;
    void* drive = NULL;
    const uint32_t slot = 0;
    int status = 1;
    if (Sorvan_ISO9660JolietFileTree_Create(&tree, text, sizeof text - 1, &osError, NULL, 0, 0, 0, 1) != EN_SUCCESS
        || Sorvan_ISO9660JolietFileTree_Add(tree, text, sizeof text - 1, &osError, argv[1], NULL, 2, NULL) != EN_SUCCESS
        || Sorvan_ISO9660JolietFileTree_BuildImage(tree, text, sizeof text - 1, &osError, 0, 0, 0, "BURNED", "", "") != EN_SUCCESS)
        status = fail("mastering", text);
    else if (Sorvan_CdvdBurnerGrabber_Create(&drive, text, sizeof text - 1, &osError, &failure, on_event, slot, 0, 0, 0, 0, 0)
        != EN_SUCCESS)
        status = fail("opening the drive", text);
    else if (Sorvan_CdvdBurnerGrabber_TrackAtOnceFromTree(drive, text, sizeof text - 1, &osError, &failure, tree, 0, 0, 0, 1, 0)
        != EN_SUCCESS)
        status = fail("burning", text);
    else if (Sorvan_CdvdBurnerGrabber_CloseSession(drive, text, sizeof text - 1, &osError, &failure) != EN_SUCCESS)
        status = fail("closing the session", text);
    else if (!g_burns[slot].finished || g_burns[slot].sectors <= 0)
        status = fail("burning", "the burn succeeded without its size and finished events");
    else {
        printf("burned %lld of %lld sectors (%lld bytes)\n", g_burns[slot].written, g_burns[slot].sectors, g_burns[slot].bytes);
        status = 0;
    }
    Sorvan_Destroy(&drive);
    Sorvan_Destroy(&tree);
    return status;
}
