#pragma once
// Makes an object the one a callback finds through a global pointer for as
// long as the guard lives (the library's callback context is only 32 bits,
// so a command's progress state is found this way), and clears the pointer
// at the end, whichever way the command leaves.
//
//     Progress progress;
//     sorvancli::ScopedCurrent<Progress> current(g_progress, progress);

namespace sorvancli {

template <typename T> class ScopedCurrent {
public:
    ScopedCurrent(T*& current, T& object)
        : m_current(current)
    {
        m_current = &object;
    }
    ~ScopedCurrent() { m_current = nullptr; }
    ScopedCurrent(const ScopedCurrent&) = delete;
    ScopedCurrent& operator=(const ScopedCurrent&) = delete;

private:
    T*& m_current;
};

} // namespace sorvancli
