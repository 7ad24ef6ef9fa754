/*
 * read_toc: prints the table of contents of the disc in the first drive.
 *
 *   SORVAN_DEVICES="virtual:disc.vdisc" ./read_toc
 */
#include <stdio.h>
#include <stdlib.h>

#include <sorvan.h>

int main(void)
{
    char text[1024] = { 0 };
    int32_t osError = 0;
    ScsiFailureInfo failure;
    void* drive = NULL;
    if (Sorvan_CdvdBurnerGrabber_Create(&drive, text, sizeof text - 1, &osError, &failure, NULL, 0, 0, 0, 0, 0, 1) != EN_SUCCESS) {
        fprintf(stderr, "read_toc: %s\n", text);
        return 1;
    }
    TOC_INFORMATION* toc = calloc(1, sizeof *toc);
    int status = 1;
    if (!toc) {
        fprintf(stderr, "read_toc: out of memory\n");
    } else if (Sorvan_CdvdBurnerGrabber_GetTOCInformation(drive, text, sizeof text - 1, &osError, &failure, toc) != EN_SUCCESS) {
        fprintf(stderr, "read_toc: %s (sense %X/%02X/%02X)\n", text, failure.sense[2] & 0x0F, failure.sense[12], failure.sense[13]);
    } else {
        printf("%u session(s), %u track(s)\n", toc->numberOfSessions, toc->numberOfTracks);
        for (int i = 0; i < toc->numberOfTracks && i < 100; ++i)
            printf("track %2u  session %u  %s  %d-%d\n", toc->tracks[i].trackNumber, toc->tracks[i].sessionNumber,
                toc->tracks[i].isAudio ? "audio" : "data ", (int)toc->tracks[i].firstLBA, (int)toc->tracks[i].lastLBA);
        status = 0;
    }
    free(toc);
    Sorvan_Destroy(&drive);
    return status;
}
