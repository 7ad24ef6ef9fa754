// The general exports: the library's version and the release of every object
// the library hands to a caller.

#include "sorvan.h"

#include "core/CSorvan_Object.h"
#include "core/CSorvan_ObjectRegister.h"

extern "C" {

SORVAN_API uint32_t SORVAN_CDECL Sorvan_GetVersion(void) { return SORVAN_VERSION; }

// Device handles and file trees reach the caller as the address of their
// CSorvan_Object base, so one virtual destructor call releases either kind.
SORVAN_API void SORVAN_CDECL Sorvan_Destroy(void** object)
{
    // A null address holds no object: there is nothing to release and no
    // variable to clear.
    if (!object)
        return;
    // Only a live device handle or file tree is released, once: a value
    // destroyed before (or copied and destroyed through the copy), a tree
    // node or anything else is left alone, and so is the caller's variable.
    // Leaving the register waits for a Cancel that holds the object.
    if (CSorvan_ObjectRegister::Remove(*object) == CSorvan_ObjectKind::None)
        return;
    CSorvan_Object* l__PCSorvan_Object = static_cast<CSorvan_Object*>(*object);
    *object = nullptr;
    delete l__PCSorvan_Object;
}

} // extern "C"
