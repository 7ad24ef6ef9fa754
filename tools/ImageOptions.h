#pragma once
// The options of the image that master and burn --tree share beyond the
// volume texts: Rock Ridge, the ISO 9660 level, and El Torito boot entries
// as mkisofs users write them (-b, -c, -no-emul-boot, -boot-load-size,
// -boot-info-table, -e).

#include <cstdint>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "ImageSources.h"
#include "TreeHandle.h"

namespace sorvancli {

struct ImageOptions {
    bool rock = false;
    bool rationalRock = false;
    // Joliet names longer than a record holds shortened, Joliet paths
    // limited in the image rather than on disk; always with Rock Ridge,
    // which keeps the whole name.
    bool jolietLong = false;
    bool JolietLong() const { return jolietLong || rock || rationalRock; }
    int isoLevel = 0; // 0: not given (one extent per file)
    // El Torito.
    std::string biosBoot;    // -b: path of the boot image in the image
    std::string efiBoot;     // -e: path of the EFI system partition image
    std::string bootCatalog; // -c: path of the catalogue in the image
    bool noEmulBoot = false; // -no-emul-boot (the only emulation there is)
    int bootLoadSize = 0;    // -boot-load-size: 512-byte sectors, 0 default
    bool bootInfoTable = false;
    bool hideBootCatalog = false;

    bool Boots() const { return !biosBoot.empty() || !efiBoot.empty(); }
};

// Adds the options to a command; note ends each help text (" (--tree)").
void AddImageOptions(CLI::App* command, ImageOptions* options, const std::string& note = "");

// Sets the tree's image options; before anything is added. The options of
// today's users are always on: source paths as long as the system takes,
// Joliet paths counted in the image, a 32-character label.
void ApplyImageOptions(TreeHandle& tree, const ImageOptions& options);

// Adds the boot entries and the catalogue, once the tree has its files.
void ApplyBootOptions(TreeHandle& tree, const ImageOptions& options);

// Builds the image with the volume texts.
void BuildImage(TreeHandle& tree, int32_t start, bool xa, const VolumeTexts& texts);

} // namespace sorvancli
