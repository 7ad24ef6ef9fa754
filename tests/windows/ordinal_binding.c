/*
 * ordinal_binding: a Windows program that loads Sorvan.dll at run time and
 * binds every export it uses by ordinal, as callers of the DLL do, then
 * masters a folder, burns it onto the first drive (a virtual CD-R) and
 * reads the disc's table of contents. Each ordinal must lead to the export
 * of the same name.
 *
 *   ordinal_binding FOLDER
 */
#include <stdio.h>
#include <string.h>
#include <windows.h>

#include <sorvan.h>

/* One export the program uses: ordinal and name are fixed in the table, and address stays NULL
   until main has looked it up. */
typedef struct Binding {
    WORD ordinal;
    const char* name;
    FARPROC address;
} Binding;

/* The rows must keep the order of the enum below, which indexes them: TREE_ADD is 3 and so reaches
   ordinal 2001. If only one of the two lists changed, a call would go to the wrong export. */
static Binding g_bindings[] = {
    { 1000, "Sorvan_GetVersion", NULL },
    { 1002, "Sorvan_Destroy", NULL },
    { 2000, "Sorvan_ISO9660JolietFileTree_Create", NULL },
    { 2001, "Sorvan_ISO9660JolietFileTree_Add", NULL },
    { 2012, "Sorvan_ISO9660JolietFileTree_BuildImage", NULL },
    { 2014, "Sorvan_ISO9660JolietFileTree_GetSizeInUCHARs", NULL },
    { 3000, "Sorvan_CdvdBurnerGrabber_Create", NULL },
    { 3009, "Sorvan_CdvdBurnerGrabber_TrackAtOnceFromTree", NULL },
    { 3015, "Sorvan_CdvdBurnerGrabber_CloseSession", NULL },
    { 3021, "Sorvan_CdvdBurnerGrabber_GetTOCInformation", NULL },
};
enum { GET_VERSION, DESTROY, TREE_CREATE, TREE_ADD, TREE_BUILD, TREE_SIZE, DRIVE_CREATE, BURN_TREE, CLOSE_SESSION, GET_TOC };

/* Gives a stored address the type that sorvan.h declares for the function, so the compiler still
   checks the arguments. __typeof__ does not evaluate its operand, so naming the function here
   needs no import of it. */
#define BOUND(index, function) ((__typeof__(&function))(void*)g_bindings[index].address)

static int fail(const char* what, const char* text)
{
    fprintf(stderr, "ordinal_binding: %s: %s\n", what, text);
    return 1;
}

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: ordinal_binding FOLDER\n");
        return 2;
    }
    HMODULE dll = LoadLibraryA("Sorvan.dll");
    if (!dll) {
        fprintf(stderr, "ordinal_binding: Sorvan.dll cannot be loaded (error %lu)\n", (unsigned long)GetLastError());
        return 1;
    }
    for (size_t i = 0; i < sizeof g_bindings / sizeof g_bindings[0]; ++i) {
        Binding* b = &g_bindings[i];
        /* MAKEINTRESOURCEA puts the ordinal in the low word of the pointer, which is how
           GetProcAddress tells it from a name. The lookup by name must give the same address; a
           missing ordinal or a mismatch ends the program before any export is called. */
        b->address = GetProcAddress(dll, MAKEINTRESOURCEA(b->ordinal));
        FARPROC byName = GetProcAddress(dll, b->name);
        if (!b->address || b->address != byName) {
            fprintf(stderr, "ordinal_binding: ordinal %u is not %s\n", b->ordinal, b->name);
            return 1;
        }
    }
    printf("bound %u exports by ordinal; version %08lX\n", (unsigned)(sizeof g_bindings / sizeof g_bindings[0]),
        (unsigned long)BOUND(GET_VERSION, Sorvan_GetVersion)());

    /* Zeroed, and the calls are told one byte less than its size, so the last byte stays a
       terminator as long as that limit is kept. */
    char text[1024] = { 0 };
    int32_t osError = 0;
    ScsiFailureInfo failure;
    void* tree = NULL;
    void* drive = NULL;
    TOC_INFORMATION toc;
    int status = 1;
    uint32_t high = 0;
    memset(&toc, 0, sizeof toc);
    /* Each step runs only if those before it succeeded; the first failure skips the rest and goes
       on to the release calls. The tree has to be filled and built before it is burned, and the
       session is closed before the contents are read. */
    if (BOUND(TREE_CREATE, Sorvan_ISO9660JolietFileTree_Create)(&tree, text, sizeof text - 1, &osError, NULL, 0, 0, 0, 1) != EN_SUCCESS
        || BOUND(TREE_ADD, Sorvan_ISO9660JolietFileTree_Add)(tree, text, sizeof text - 1, &osError, argv[1], NULL, 2, NULL) != EN_SUCCESS
        || BOUND(TREE_BUILD, Sorvan_ISO9660JolietFileTree_BuildImage)(tree, text, sizeof text - 1, &osError, 0, 0, 0, "ORDINALS", "", "")
            != EN_SUCCESS)
        status = fail("mastering", text);
    else if (printf("mastered %lu bytes\n", (unsigned long)BOUND(TREE_SIZE, Sorvan_ISO9660JolietFileTree_GetSizeInUCHARs)(tree, &high)) < 0)
        status = 1;
    else if (BOUND(DRIVE_CREATE, Sorvan_CdvdBurnerGrabber_Create)(&drive, text, sizeof text - 1, &osError, &failure, NULL, 0, 0, 0, 0, 0, 0)
        != EN_SUCCESS)
        status = fail("opening the drive", text);
    else if (BOUND(BURN_TREE, Sorvan_CdvdBurnerGrabber_TrackAtOnceFromTree)(
                 drive, text, sizeof text - 1, &osError, &failure, tree, 0, 0, 0, 1, 0)
        != EN_SUCCESS)
        status = fail("burning", text);
    else if (BOUND(CLOSE_SESSION, Sorvan_CdvdBurnerGrabber_CloseSession)(drive, text, sizeof text - 1, &osError, &failure) != EN_SUCCESS)
        status = fail("closing the session", text);
    else if (BOUND(GET_TOC, Sorvan_CdvdBurnerGrabber_GetTOCInformation)(drive, text, sizeof text - 1, &osError, &failure, &toc)
        != EN_SUCCESS)
        status = fail("reading the table of contents", text);
    else {
        printf("%u session(s), %u track(s)\n", toc.numberOfSessions, toc.numberOfTracks);
        for (int i = 0; i < toc.numberOfTracks && i < 100; ++i)
            printf("track %2u  session %u  %s  %d-%d\n", toc.tracks[i].trackNumber, toc.tracks[i].sessionNumber,
                toc.tracks[i].isAudio ? "audio" : "data ", (int)toc.tracks[i].firstLBA, (int)toc.tracks[i].lastLBA);
        /* One tree was burned as one track, so another count is a failure even when all the calls
           succeeded. */
        status = toc.numberOfTracks == 1 ? 0 : 1;
    }
    /* Reached after success and failure alike. The DLL is unloaded last, because Sorvan_Destroy is
       code inside it. */
    BOUND(DESTROY, Sorvan_Destroy)(&drive);
    BOUND(DESTROY, Sorvan_Destroy)(&tree);
    FreeLibrary(dll);
    return status;
}
