/*
 * Offers the image options on a command and carries them over to the library's file tree, then
 * builds the image from that tree. AddImageOptions binds the options to an ImageOptions object,
 * ApplyImageOptions and ApplyBootOptions turn its values into calls on the tree, and BuildImage
 * lays out the result. The tree holds the state between these steps, so options and boot entries
 * have to be in place before the build. Failures come out as exceptions, with some of the build's
 * errors reworded for the user.
 */
#include "ImageOptions.h"

#include "CommandRegistry.h"
#include "TerminalText.h"

namespace sorvancli {

// The parser fills o after this function has returned, so o has to live until the command has run.
// The note is appended to each help text, so a caller can add a remark that applies to them all.
void AddImageOptions(CLI::App* command, ImageOptions* o, const std::string& note)
{
    command->add_flag("-R,--rock", o->rock, "Add Rock Ridge: POSIX modes, owners, times, full names, symbolic links" + note);
    command->add_flag(
        "-r,--rational-rock", o->rationalRock, "Rock Ridge with uid and gid 0 and modes anyone may read, as mkisofs -r" + note);
    command->add_flag("--joliet-long", o->jolietLong,
        "Joliet with names shortened to the 110 characters a record holds, paths up to 255 characters counted in the image (implies "
        "--joliet; on with Rock Ridge)"
            + note);
    command
        ->add_option("--iso-level", o->isoLevel,
            "ISO 9660 level: 3 stores files of 4 GiB and more in several extents (1 and 2, like no level, refuse them)" + note)
        ->check(CLI::Range(1, 3));
    command->add_option("-b,--boot", o->biosBoot, "El Torito BIOS boot image (no emulation), by its path in the image" + note)
        ->type_name("PATH");
    command
        ->add_option(
            "-e,--efi-boot", o->efiBoot, "El Torito UEFI boot image (an EFI system partition image), by its path in the image" + note)
        ->type_name("PATH");
    command->add_option("-c,--boot-catalog", o->bootCatalog, "Path of the boot catalogue in the image (default boot.catalog)" + note)
        ->type_name("PATH");
    command->add_flag("--hide-boot-catalog", o->hideBootCatalog, "Leave the boot catalogue out of the directories" + note);
    command->add_flag(
        "--no-emul-boot", o->noEmulBoot, "The BIOS image is loaded as it is (the only mode there is; accepted as mkisofs takes it)" + note);
    command->add_option("--boot-load-size", o->bootLoadSize, "512-byte sectors the BIOS loads (default 4)" + note)
        ->check(CLI::Range(1, 65535));
    command->add_flag(
        "--boot-info-table", o->bootInfoTable, "Patch the boot information table into the BIOS image, as isolinux needs" + note);
}

void ApplyImageOptions(TreeHandle& tree, const ImageOptions& o)
{
    auto set = [&](int32_t option, int32_t value) {
        tree.Run("set the image options", [&](void* t, char* x, int32_t l, int32_t* e) {
            return Sorvan_ISO9660JolietFileTree_SetImageOption(t, x, l, e, option, value);
        });
    };
    set(SORVAN_IMAGE_OPTION_LONG_PATHS, 1);
    set(SORVAN_IMAGE_OPTION_FULL_FIELD_TEXTS, 1);
    // 0 means that no level was given, as the option takes only 1 to 3; the library then keeps its
    // own setting.
    if (o.isoLevel)
        set(SORVAN_IMAGE_OPTION_ISO_LEVEL, o.isoLevel);
    // Asks the method and not the jolietLong flag, as long names can also come on without it, with
    // Rock Ridge.
    if (o.JolietLong())
        set(SORVAN_IMAGE_OPTION_JOLIET_LONG, 1);
    // With both flags given, -r wins and the value is 2; -R alone gives 1.
    if (o.rock || o.rationalRock)
        set(SORVAN_IMAGE_OPTION_ROCK_RIDGE, o.rationalRock ? 2 : 1);
}

void ApplyBootOptions(TreeHandle& tree, const ImageOptions& o)
{
    if (!o.Boots()) {
        // Boot settings without a boot image are refused rather than silently dropped.
        // --no-emul-boot is not among them, as it changes nothing.
        if (!o.bootCatalog.empty() || o.hideBootCatalog || o.bootLoadSize || o.bootInfoTable)
            throw CommandFailure("the boot options need a boot image: give -b PATH (BIOS) or -e PATH (UEFI)", ExitUsage);
        // Leaves before SetBootCatalog, so an image that does not boot is given no catalogue.
        return;
    }
    // When both images are given, the BIOS entry is added before the UEFI one.
    if (!o.biosBoot.empty())
        tree.Run("add the BIOS boot entry", [&](void* t, char* x, int32_t l, int32_t* e) {
            return Sorvan_ISO9660JolietFileTree_AddBootEntry(
                t, x, l, e, SORVAN_BOOT_PLATFORM_BIOS, o.biosBoot.c_str(), o.bootLoadSize, o.bootInfoTable ? 1 : 0);
        });
    if (!o.efiBoot.empty())
        tree.Run("add the UEFI boot entry", [&](void* t, char* x, int32_t l, int32_t* e) {
            // The load size and the information table are options of the BIOS image, so both are
            // passed as 0 here.
            return Sorvan_ISO9660JolietFileTree_AddBootEntry(t, x, l, e, SORVAN_BOOT_PLATFORM_EFI, o.efiBoot.c_str(), 0, 0);
        });
    // --hide-boot-catalog takes precedence even if -c names a path; without either the catalogue
    // is placed at boot.catalog.
    const std::string catalog = o.hideBootCatalog ? "" : (o.bootCatalog.empty() ? "boot.catalog" : o.bootCatalog);
    tree.Run("place the boot catalogue",
        [&](void* t, char* x, int32_t l, int32_t* e) { return Sorvan_ISO9660JolietFileTree_SetBootCatalog(t, x, l, e, catalog.c_str()); });
}

void BuildImage(TreeHandle& tree, int32_t start, bool xa, const VolumeTexts& t)
{
    // Try returns the status instead of leaving the failure to the tree handle, so the cases below
    // can choose their own wording.
    const int32_t status = tree.Try([&](void* tr, char* x, int32_t l, int32_t* e) {
        return Sorvan_ISO9660JolietFileTree_BuildImageEx(tr, x, l, e, start, 0, xa ? 1 : 0, t.label.c_str(), t.publisher.c_str(),
            t.application.c_str(), t.systemId.c_str(), t.copyrightFile.c_str(), t.bibliographicFile.c_str(), t.creationDate.c_str(),
            t.modificationDate.c_str(), t.expirationDate.c_str(), t.effectiveDate.c_str());
    });
    if (status == EN_NAME_TOO_LONG)
        throw ExportFailure("build the image",
            "a path of the Joliet hierarchy is longer than the 255 characters Joliet readers take: shorten it, or leave out Joliet", status,
            tree.LastError());
    // What the build refuses in the boot options, said as the library
    // says it, without its method and marks.
    const std::string text = tree.LastError().text;
    const std::string method = "CSorvan_ISO9660FileTree::BuildImage(): ";
    // All three tests are needed: other invalid parameters also give this status, and the prefix
    // must be there before it is cut off below.
    if (status == EN_INVALID_PARAMETER && text.compare(0, method.size(), method) == 0 && text.find("boot") != std::string::npos) {
        std::string sentence = text.substr(method.size());
        // Removes all the closing exclamation marks, so "no boot image!!" becomes "no boot image".
        // The test for empty comes first because back() on an empty string is undefined.
        while (!sentence.empty() && sentence.back() == '!')
            sentence.pop_back();
        // The sentence may quote a path from the image, so it is made fit for the terminal first.
        throw ExportFailure("build the image", TerminalSafe(sentence), status, tree.LastError());
    }
    // Takes the failures left over, including an invalid parameter that has nothing to do with
    // booting.
    if (status != EN_SUCCESS)
        throw ExportFailure("build the image", status, tree.LastError());
}

} // namespace sorvancli
