/* Computes the checksum of a PE image and writes it into the optional
 * header (the kernel's loader refuses drivers whose checksum is wrong), or
 * with --check verifies it. The checksum is the ones'-complement style sum
 * of the file's 16-bit little-endian words, the checksum field itself
 * counted as zero, folded to 16 bits, plus the file's length. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static uint32_t Checksum(const unsigned char* image, size_t length, size_t field)
{
    uint64_t sum = 0;
    size_t i;
    for (i = 0; i < length; i += 2) {
        uint32_t word = image[i] | (i + 1 < length ? image[i + 1] << 8 : 0);
        if (i >= field && i < field + 4)
            word = 0;
        sum += word;
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    sum = (sum & 0xFFFF) + (sum >> 16);
    return (uint32_t)(sum + length);
}

int main(int argc, char** argv)
{
    int check = argc == 3 && strcmp(argv[1], "--check") == 0;
    const char* path = argv[argc - 1];
    FILE* file;
    unsigned char* image;
    long length;
    size_t field;
    uint32_t sum, stored;
    if (argc != 2 && !check) {
        fprintf(stderr, "usage: pechecksum [--check] IMAGE\n");
        return 2;
    }
    file = fopen(path, "rb");
    if (file == NULL || fseek(file, 0, SEEK_END) != 0 || (length = ftell(file)) < 0x100) {
        fprintf(stderr, "pechecksum: cannot read %s\n", path);
        return 1;
    }
    rewind(file);
    image = malloc((size_t)length);
    if (image == NULL || fread(image, 1, (size_t)length, file) != (size_t)length)
        return 1;
    fclose(file);
    field = (size_t)(image[0x3C] | image[0x3D] << 8 | image[0x3E] << 16 | (uint32_t)image[0x3F] << 24) + 24 + 64;
    if (field + 4 > (size_t)length)
        return 1;
    sum = Checksum(image, (size_t)length, field);
    stored = image[field] | image[field + 1] << 8 | image[field + 2] << 16 | (uint32_t)image[field + 3] << 24;
    if (check) {
        if (stored != sum) {
            fprintf(stderr, "pechecksum: %s: stored checksum %08x, computed %08x\n", path, stored, sum);
            return 1;
        }
        return 0;
    }
    image[field] = (unsigned char)sum;
    image[field + 1] = (unsigned char)(sum >> 8);
    image[field + 2] = (unsigned char)(sum >> 16);
    image[field + 3] = (unsigned char)(sum >> 24);
    file = fopen(path, "r+b");
    if (file == NULL || fwrite(image, 1, (size_t)length, file) != (size_t)length || fclose(file) != 0)
        return 1;
    free(image);
    return 0;
}
