#include "platform/CriticalSection.h"

// The mutex is constructed with the object that embeds the section; the
// Initialize/Delete pair is kept so the owners read as their Win32 selves.
void InitializeCriticalSection(PCRITICAL_SECTION) { }
void DeleteCriticalSection(PCRITICAL_SECTION) { }

void EnterCriticalSection(PCRITICAL_SECTION p__PCRITICAL_SECTION__Section) { p__PCRITICAL_SECTION__Section->Mutex.lock(); }

void LeaveCriticalSection(PCRITICAL_SECTION p__PCRITICAL_SECTION__Section) { p__PCRITICAL_SECTION__Section->Mutex.unlock(); }
