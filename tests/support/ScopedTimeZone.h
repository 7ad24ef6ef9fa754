#pragma once
// Sets TZ for as long as the object lives and puts back what was there
// (or unsets it) at the end, also when an assertion leaves the test early.

#include <cstdlib>
#include <ctime>
#include <string>

namespace sorvantest {

class ScopedTimeZone {
public:
    // Keeps the zone in force now, to put back at the end.
    ScopedTimeZone()
    {
        const char* old = getenv("TZ");
        m_had = old != nullptr;
        if (old)
            m_old = old;
    }
    explicit ScopedTimeZone(const char* zone)
        : ScopedTimeZone()
    {
        Use(zone);
    }
    ~ScopedTimeZone()
    {
        if (m_had)
            setenv("TZ", m_old.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

    // Another zone while the guard holds the original.
    void Use(const char* zone)
    {
        setenv("TZ", zone, 1);
        tzset();
    }

private:
    bool m_had = false;
    std::string m_old;
};

} // namespace sorvantest
