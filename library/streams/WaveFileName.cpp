#include "streams/WaveFileName.h"

#include <cctype>
#include <cstring>

namespace sorvan {

BOOLEAN NamesWaveFile(PCSTR p__PCSTR__Name)
{
    CHAR l__CHAR__Upper[MAX_PATH];
    memset(l__CHAR__Upper, 0, sizeof(l__CHAR__Upper));
    for (size_t l__Index = 0; p__PCSTR__Name[l__Index] != '\0' && l__Index + 1 < sizeof(l__CHAR__Upper); ++l__Index)
        l__CHAR__Upper[l__Index] = static_cast<CHAR>(toupper(static_cast<unsigned char>(p__PCSTR__Name[l__Index])));
    return strstr(l__CHAR__Upper, ".WAV") != nullptr;
}

} // namespace sorvan
