/*
 * A C program that calls every export declared in sorvan.h: it links only
 * when the library carries them all. With no handle each export that takes
 * one refuses (EN_INVALID_PARAMETER, or nothing done for those without a
 * status); exports not built yet answer EN_NOT_IMPLEMENTED.
 */
#include <stdio.h>
#include <string.h>

#include "sorvan.h"

static int failures = 0;

static void expect(const char* name, int32_t status, int32_t wanted)
{
    if (status != wanted) {
        printf("%s returned %d, expected %d\n", name, (int)status, (int)wanted);
        ++failures;
    }
}

/* A refusal for a missing handle, or "not built yet". */
static void expect_refused(const char* name, int32_t status)
{
    if (status != EN_INVALID_PARAMETER && status != EN_NOT_IMPLEMENTED) {
        printf("%s returned %d for a NULL handle\n", name, (int)status);
        ++failures;
    }
}

int main(void)
{
    char text[256];
    int32_t os = 0;
    ScsiFailureInfo failure;
    uint8_t f[10];
    int32_t n[4];
    uint32_t high = 0;
    char path[SORVAN_PATH_BUFFER_SIZE], longName[SORVAN_PATH_BUFFER_SIZE], shortName[SORVAN_PATH_BUFFER_SIZE];
    TRACK_INFORMATION track;
    DISC_INFORMATION disc;
    static TOC_INFORMATION toc;
    static SESSION_AT_ONCE_TRACK_LIST list;
    void* object = NULL;
    void* node = NULL;
    char vendor[9], product[17], revision[5];
    const int t = (int)sizeof(text);

    expect("Sorvan_GetVersion", (int32_t)(Sorvan_GetVersion() == SORVAN_VERSION), 1);
    (void)Sorvan_FindDevice(5, 1, NULL, 0);
    Sorvan_Destroy(&object);
    Sorvan_Destroy(NULL);
    {
        char text[64];
        ScsiFailureInfo none;
        memset(&none, 0, sizeof none);
        expect("Sorvan_GetStatusName", (int32_t)(strcmp(Sorvan_GetStatusName(EN_CANCELLED), "EN_CANCELLED") == 0), 1);
        expect(
            "Sorvan_DescribeSense", (int32_t)(Sorvan_DescribeSense(2, 0x3A, 0, SORVAN_SENSE_TEXT_FULL, text, (int32_t)sizeof text) > 0), 1);
        expect("Sorvan_GetStatusMeaning", (int32_t)(Sorvan_GetStatusMeaning(EN_SUCCESS) != NULL), 1);
        expect("Sorvan_GetCommandName", (int32_t)(Sorvan_GetCommandName(0x43) != NULL), 1);
        expect("Sorvan_GetAdapterProblem", (int32_t)(Sorvan_GetAdapterProblem(200, text, (int32_t)sizeof text) == 0), 1);
        expect("Sorvan_DescribeFailure", Sorvan_DescribeFailure(&none, text, (int32_t)sizeof text), 0);
    }

    expect_refused("Sorvan_ISO9660JolietFileTree_Create", Sorvan_ISO9660JolietFileTree_Create(NULL, text, t, &os, NULL, 0, 0, 0, 1));
    expect_refused("Sorvan_ISO9660JolietFileTree_Add", Sorvan_ISO9660JolietFileTree_Add(NULL, text, t, &os, NULL, "D", 2, &node));
    expect("Sorvan_ISO9660JolietFileTree_GetLevel", Sorvan_ISO9660JolietFileTree_GetLevel(NULL), 0);
    expect("Sorvan_ISO9660JolietFileTree_GetRoot", Sorvan_ISO9660JolietFileTree_GetRoot(NULL) == NULL, 1);
    expect("Sorvan_ISO9660JolietFileTree_GetFirstKid", Sorvan_ISO9660JolietFileTree_GetFirstKid(NULL, NULL) == NULL, 1);
    expect("Sorvan_ISO9660JolietFileTree_GetNextKid", Sorvan_ISO9660JolietFileTree_GetNextKid(NULL, NULL, NULL) == NULL, 1);
    expect("Sorvan_ISO9660JolietFileTree_GetParent", Sorvan_ISO9660JolietFileTree_GetParent(NULL, NULL) == NULL, 1);
    expect("Sorvan_ISO9660JolietFileTree_GetAttributes", (int32_t)Sorvan_ISO9660JolietFileTree_GetAttributes(NULL, NULL), 0);
    expect("Sorvan_ISO9660JolietFileTree_GetNodePowerInUCHARs",
        (int32_t)Sorvan_ISO9660JolietFileTree_GetNodePowerInUCHARs(NULL, NULL, &high), 0);
    Sorvan_ISO9660JolietFileTree_GetNames(NULL, NULL, path, longName, shortName);
    expect("Sorvan_ISO9660JolietFileTree_SetNames", Sorvan_ISO9660JolietFileTree_SetNames(NULL, NULL, NULL, "a", "A"), 0);
    expect("Sorvan_ISO9660JolietFileTree_Remove", Sorvan_ISO9660JolietFileTree_Remove(NULL, &node), 0);
    expect_refused(
        "Sorvan_ISO9660JolietFileTree_BuildImage", Sorvan_ISO9660JolietFileTree_BuildImage(NULL, text, t, &os, 0, 0, 0, "L", "P", "A"));
    expect_refused("Sorvan_ISO9660JolietFileTree_BuildImageEx",
        Sorvan_ISO9660JolietFileTree_BuildImageEx(NULL, text, t, &os, 0, 0, 0, "L", "P", "A", "S", "C", "B", "", "", "", ""));
    expect("Sorvan_ISO9660JolietFileTree_GetSizeInUCHARs", (int32_t)Sorvan_ISO9660JolietFileTree_GetSizeInUCHARs(NULL, &high), 0);
    expect_refused("Sorvan_ISO9660JolietFileTree_Read", Sorvan_ISO9660JolietFileTree_Read(NULL, text, t, &os, 1, path));
    expect_refused("Sorvan_ISO9660JolietFileTree_SeekToBegin", Sorvan_ISO9660JolietFileTree_SeekToBegin(NULL, text, t, &os));
    Sorvan_ISO9660JolietFileTree_Cancel(NULL);

    expect_refused(
        "Sorvan_CdvdBurnerGrabber_Create", Sorvan_CdvdBurnerGrabber_Create(NULL, text, t, &os, &failure, NULL, 0, 0, 0, 0, 0, 0));
    expect("Sorvan_CdvdBurnerGrabber_GetInsertedDiscType", Sorvan_CdvdBurnerGrabber_GetInsertedDiscType(NULL), SORVAN_DISC_NONE);
    Sorvan_CdvdBurnerGrabber_Cancel(NULL);
    Sorvan_CdvdBurnerGrabber_GetDeviceInformation(NULL, vendor, product, revision, n);
    Sorvan_CdvdBurnerGrabber_GetSupportedMediaFormats(NULL, f, f + 1, f + 2, f + 3, f + 4, f + 5, f + 6, f + 7, f + 8, f + 9);
    Sorvan_CdvdBurnerGrabber_GetSupportedMediaFormatsEx(NULL, f, f + 1, f + 2, f + 3);
    expect_refused("Sorvan_CdvdBurnerGrabber_TestUnitReady", Sorvan_CdvdBurnerGrabber_TestUnitReady(NULL, text, t, &os, &failure));
    expect_refused("Sorvan_CdvdBurnerGrabber_GetBUP", Sorvan_CdvdBurnerGrabber_GetBUP(NULL, text, t, &os, &failure, f, f + 1));
    expect_refused("Sorvan_CdvdBurnerGrabber_SetBUP", Sorvan_CdvdBurnerGrabber_SetBUP(NULL, text, t, &os, &failure, 1));
    expect_refused(
        "Sorvan_CdvdBurnerGrabber_GetSpeeds", Sorvan_CdvdBurnerGrabber_GetSpeeds(NULL, text, t, &os, &failure, n, n + 1, n + 2, n + 3));
    expect_refused("Sorvan_CdvdBurnerGrabber_SetSpeeds", Sorvan_CdvdBurnerGrabber_SetSpeeds(NULL, text, t, &os, &failure, 1, 1));
    expect_refused("Sorvan_CdvdBurnerGrabber_SendOPC", Sorvan_CdvdBurnerGrabber_SendOPC(NULL, text, t, &os, &failure));
    expect_refused("Sorvan_CdvdBurnerGrabber_CloseSession", Sorvan_CdvdBurnerGrabber_CloseSession(NULL, text, t, &os, &failure));
    expect_refused("Sorvan_CdvdBurnerGrabber_Eject", Sorvan_CdvdBurnerGrabber_Eject(NULL, text, t, &os, &failure));
    expect_refused("Sorvan_CdvdBurnerGrabber_Load", Sorvan_CdvdBurnerGrabber_Load(NULL, text, t, &os, &failure));
    expect_refused("Sorvan_CdvdBurnerGrabber_Blank", Sorvan_CdvdBurnerGrabber_Blank(NULL, text, t, &os, &failure, 1));
    expect_refused("Sorvan_CdvdBurnerGrabber_GetTrackInformation",
        Sorvan_CdvdBurnerGrabber_GetTrackInformation(NULL, text, t, &os, &failure, 1, &track));
    expect_refused(
        "Sorvan_CdvdBurnerGrabber_GetDiscInformation", Sorvan_CdvdBurnerGrabber_GetDiscInformation(NULL, text, t, &os, &failure, &disc));
    expect_refused(
        "Sorvan_CdvdBurnerGrabber_GetTOCInformation", Sorvan_CdvdBurnerGrabber_GetTOCInformation(NULL, text, t, &os, &failure, &toc));
    expect_refused("Sorvan_CdvdBurnerGrabber_ProbeSupportedReadModes",
        Sorvan_CdvdBurnerGrabber_ProbeSupportedReadModes(NULL, text, t, &os, &failure, f, f + 1, f + 2, f + 3, f + 4, f + 5));
    expect_refused("Sorvan_CdvdBurnerGrabber_ProbeSupportedWriteModes",
        Sorvan_CdvdBurnerGrabber_ProbeSupportedWriteModes(NULL, text, t, &os, &failure, f, f + 1, f + 2, f + 3));
    expect_refused("Sorvan_CdvdBurnerGrabber_Lock", Sorvan_CdvdBurnerGrabber_Lock(NULL, text, t, &os, &failure));
    expect_refused("Sorvan_CdvdBurnerGrabber_Release", Sorvan_CdvdBurnerGrabber_Release(NULL, text, t, &os, &failure));
    expect_refused("Sorvan_CdvdBurnerGrabber_TrackAtOnceFromTree",
        Sorvan_CdvdBurnerGrabber_TrackAtOnceFromTree(NULL, text, t, &os, &failure, NULL, 0, 1, 0, 0, 0));
    expect_refused("Sorvan_CdvdBurnerGrabber_TrackAtOnceFromFile",
        Sorvan_CdvdBurnerGrabber_TrackAtOnceFromFile(NULL, text, t, &os, &failure, "x.iso", 0, 1, 0, 0, 0));
    expect_refused("Sorvan_CdvdBurnerGrabber_TrackAtOnceFromPipe",
        Sorvan_CdvdBurnerGrabber_TrackAtOnceFromPipe(NULL, text, t, &os, &failure, (void*)(intptr_t)0, 2048, 0, 0, 1, 0, 0, 0));
    expect_refused("Sorvan_CdvdBurnerGrabber_SessionAtOnce",
        Sorvan_CdvdBurnerGrabber_SessionAtOnce(NULL, text, t, &os, &failure, &list, 0, 1, 0, 0, 0));
    expect_refused("Sorvan_CdvdBurnerGrabber_SessionAtOnceFromCueSheet",
        Sorvan_CdvdBurnerGrabber_SessionAtOnceFromCueSheet(NULL, text, t, &os, &failure, "x.cue", 1, 0, 0, 0));
    expect_refused("Sorvan_CheckCueSheet", Sorvan_CheckCueSheet(text, t, &os, NULL, NULL));
    expect_refused(
        "Sorvan_CdvdBurnerGrabber_BurnImage", Sorvan_CdvdBurnerGrabber_BurnImage(NULL, text, t, &os, &failure, "x.xmd", 1, 0, 0, 0));
    expect_refused("Sorvan_CheckImage", Sorvan_CheckImage(text, t, &os, NULL, NULL, NULL));
    expect_refused(
        "Sorvan_CdvdBurnerGrabber_GrabTrack", Sorvan_CdvdBurnerGrabber_GrabTrack(NULL, text, t, &os, &failure, 1, "t.wav", 0, 0, 0, 0));
    expect_refused(
        "Sorvan_CdvdBurnerGrabber_GrabCD", Sorvan_CdvdBurnerGrabber_GrabCD(NULL, text, t, &os, &failure, "cd", 1, 0, 0, 0, 0, 0));
    expect_refused(
        "Sorvan_CdvdBurnerGrabber_GrabDVD", Sorvan_CdvdBurnerGrabber_GrabDVD(NULL, text, t, &os, &failure, "dvd", 0, 0, 0, 0, 0));
    expect_refused("Sorvan_CdvdBurnerGrabber_VCD", Sorvan_CdvdBurnerGrabber_VCD(NULL, text, t, &os, &failure, "m.mpg", "L", 1, 1, 1, 0, 0));
    expect_refused(
        "Sorvan_CdvdBurnerGrabber_VCDEx", Sorvan_CdvdBurnerGrabber_VCDEx(NULL, text, t, &os, &failure, 0, "m.mpg", "L", 1, 1, 1, 0, 0));
    expect_refused(
        "Sorvan_CdvdBurnerGrabber_SVCD", Sorvan_CdvdBurnerGrabber_SVCD(NULL, text, t, &os, &failure, "m.mpg", "L", 1, 1, 1, 0, 0));
    expect_refused(
        "Sorvan_CdvdBurnerGrabber_SVCDEx", Sorvan_CdvdBurnerGrabber_SVCDEx(NULL, text, t, &os, &failure, 0, "m.mpg", "L", 1, 1, 1, 0, 0));

    if (failures)
        return 1;
    puts("every export links and refuses a missing handle");
    return 0;
}
