#include "ProgressLines.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace sorvancli {

ProgressLines::ProgressLines()
    : m_terminal(isatty(STDERR_FILENO) != 0)
{
}

ProgressLines::~ProgressLines() { EndBar(); }

void ProgressLines::Say(const std::string& line)
{
    EndBar();
    fprintf(stderr, "%s\n", line.c_str());
}

void ProgressLines::Bar(int percent, const std::string& text)
{
    if (!m_terminal)
        return;
    constexpr int width = 30;
    percent = std::clamp(percent, 0, 100);
    std::string bar(size_t(percent * width / 100), '#');
    bar.resize(width, '-');
    fprintf(stderr, "\r[%s] %3d%% %s   ", bar.c_str(), percent, text.c_str());
    fflush(stderr);
    m_barShown = true;
}

void ProgressLines::EndBar()
{
    if (m_barShown) {
        fputc('\n', stderr);
        m_barShown = false;
    }
}

} // namespace sorvancli
