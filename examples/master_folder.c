/*
 * master_folder: builds an ISO 9660 + Joliet image of a folder and writes
 * it to a file.
 *
 *   ./master_folder /absolute/path/to/folder out.iso
 */
#include <stdio.h>
#include <stdlib.h>

#include <sorvan.h>

int main(int argc, char** argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: master_folder ABSOLUTE_FOLDER OUT.iso\n");
        return 2;
    }
    void* tree = NULL;
    char text[1024] = { 0 };
    int32_t osError = 0;
    if (Sorvan_ISO9660JolietFileTree_Create(&tree, text, sizeof text - 1, &osError, NULL, 0, 0, 0, 1) != EN_SUCCESS
        || Sorvan_ISO9660JolietFileTree_Add(tree, text, sizeof text - 1, &osError, argv[1], NULL, 2, NULL) != EN_SUCCESS
        || Sorvan_ISO9660JolietFileTree_BuildImage(tree, text, sizeof text - 1, &osError, 0, 0, 0, "EXAMPLE", "", "") != EN_SUCCESS) {
        fprintf(stderr, "master_folder: %s\n", text);
        Sorvan_Destroy(&tree);
        return 1;
    }
    uint32_t high = 0;
    const uint32_t low = Sorvan_ISO9660JolietFileTree_GetSizeInUCHARs(tree, &high);
    unsigned long long left = ((unsigned long long)high << 32) | low;
    FILE* out = fopen(argv[2], "wb");
    char* chunk = malloc(1 << 20);
    int status = out && chunk ? 0 : 1;
    while (status == 0 && left > 0) {
        const int32_t n = left < (1u << 20) ? (int32_t)left : (int32_t)(1 << 20);
        if (Sorvan_ISO9660JolietFileTree_Read(tree, text, sizeof text - 1, &osError, n, chunk) != EN_SUCCESS
            || fwrite(chunk, 1, (size_t)n, out) != (size_t)n) {
            fprintf(stderr, "master_folder: %s\n", text);
            status = 1;
        }
        left -= (unsigned long long)n;
    }
    if (out && fclose(out) != 0)
        status = 1;
    free(chunk);
    Sorvan_Destroy(&tree);
    if (status == 0)
        printf("%s: %llu bytes\n", argv[2], ((unsigned long long)high << 32) | low);
    return status;
}
