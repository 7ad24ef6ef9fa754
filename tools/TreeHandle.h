#pragma once
// An image tree made by the library for one command, released on every way
// out; its exports are called with fresh ErrorReturn parameters whose
// failure becomes the command's.

#include <cstdint>
#include <string>

#include "ErrorDescription.h"
#include "sorvan.h"

namespace sorvancli {

class TreeHandle {
public:
    TreeHandle(EventCallback callback, bool joliet, bool continueOnError, bool lockFiles);
    ~TreeHandle();
    TreeHandle(const TreeHandle&) = delete;
    TreeHandle& operator=(const TreeHandle&) = delete;

    void* Get() const { return m_tree; }

    // Calls call(tree, text, length, osError); returns its status.
    template <typename Call> int32_t Try(Call&& call)
    {
        m_lastError = ErrorReturn();
        m_lastStatus = call(m_tree, m_lastError.text, ErrorReturn::TextLength(), &m_lastError.osError);
        return m_lastStatus;
    }

    // The same; a failure throws ExportFailure(action, ...).
    template <typename Call> void Run(const std::string& action, Call&& call)
    {
        if (Try(call) != EN_SUCCESS)
            throw ExportFailure(action, m_lastStatus, m_lastError);
    }

    const ErrorReturn& LastError() const { return m_lastError; }
    int32_t LastStatus() const { return m_lastStatus; }

private:
    void* m_tree = nullptr;
    ErrorReturn m_lastError;
    int32_t m_lastStatus = EN_SUCCESS;
};

} // namespace sorvancli
