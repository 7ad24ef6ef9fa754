#include "ImageOptions.h"

#include "CommandRegistry.h"

namespace sorvancli {

void AddImageOptions(CLI::App* command, ImageOptions* o, const std::string& note)
{
    command->add_flag("-R,--rock", o->rock, "Add Rock Ridge: POSIX modes, owners, times, full names, symbolic links" + note);
    command->add_flag("-r,--rational-rock", o->rationalRock,
        "Rock Ridge with uid and gid 0 and modes anyone may read, as mkisofs -r" + note);
    command->add_flag("--joliet-long", o->jolietLong,
        "Joliet with names shortened to the 110 characters a record holds, paths up to 255 characters counted in the image (implies --joliet; on with Rock Ridge)" + note);
    command->add_option("--iso-level", o->isoLevel, "ISO 9660 level: 3 stores files of 4 GiB and more in several extents (1 and 2, like no level, refuse them)" + note)
        ->check(CLI::Range(1, 3));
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
    if (o.isoLevel)
        set(SORVAN_IMAGE_OPTION_ISO_LEVEL, o.isoLevel);
    if (o.JolietLong())
        set(SORVAN_IMAGE_OPTION_JOLIET_LONG, 1);
    if (o.rock || o.rationalRock)
        set(SORVAN_IMAGE_OPTION_ROCK_RIDGE, o.rationalRock ? 2 : 1);
}

void BuildImage(TreeHandle& tree, int32_t start, bool xa, const VolumeTexts& t)
{
    const int32_t status = tree.Try([&](void* tr, char* x, int32_t l, int32_t* e) {
        return Sorvan_ISO9660JolietFileTree_BuildImageEx(tr, x, l, e, start, 0, xa ? 1 : 0, t.label.c_str(), t.publisher.c_str(),
            t.application.c_str(), t.systemId.c_str(), t.copyrightFile.c_str(), t.bibliographicFile.c_str(), t.creationDate.c_str(),
            t.modificationDate.c_str(), t.expirationDate.c_str(), t.effectiveDate.c_str());
    });
    if (status == EN_NAME_TOO_LONG)
        throw ExportFailure("build the image",
            "a path of the Joliet hierarchy is longer than the 255 characters Joliet readers take: shorten it, or leave out Joliet",
            status, tree.LastError());
    if (status != EN_SUCCESS)
        throw ExportFailure("build the image", status, tree.LastError());
}

} // namespace sorvancli
