#include "TreeHandle.h"

namespace sorvancli {

TreeHandle::TreeHandle(EventCallback callback, bool joliet, bool continueOnError, bool lockFiles)
{
    ErrorReturn error;
    const int32_t status = Sorvan_ISO9660JolietFileTree_Create(&m_tree, error.text, ErrorReturn::TextLength(), &error.osError, callback, 0,
        continueOnError ? 1 : 0, lockFiles ? 1 : 0, joliet ? 1 : 0);
    if (status != EN_SUCCESS || !m_tree) {
        m_tree = nullptr;
        throw ExportFailure("create the image tree", status, error);
    }
}

TreeHandle::~TreeHandle()
{
    if (m_tree)
        Sorvan_Destroy(&m_tree);
}

} // namespace sorvancli
