#pragma once
// Progress of a long command on standard error: on a terminal one bar that
// is redrawn in place, otherwise plain lines that a log keeps. A line said
// while a bar is shown starts below it.
//
//     sorvancli::ProgressLines lines;
//     lines.Say("writing");
//     if (lines.Terminal()) lines.Bar(percent, "12/90 sectors"); else lines.Say("written 12 of 90 sectors");
//     lines.EndBar();

#include <string>

namespace sorvancli {

class ProgressLines {
public:
    ProgressLines();
    ~ProgressLines();
    ProgressLines(const ProgressLines&) = delete;
    ProgressLines& operator=(const ProgressLines&) = delete;

    // Whether standard error is a terminal (and so gets a bar).
    bool Terminal() const { return m_terminal; }

    // One line; a bar being shown is ended first.
    void Say(const std::string& line);

    // "\r[#####-----] NN% text": percent (0-100) of a 30-character bar and
    // what follows it. Only on a terminal; elsewhere nothing is written.
    void Bar(int percent, const std::string& text);

    // Moves below a bar that is shown; nothing when none is.
    void EndBar();

private:
    bool m_terminal;
    bool m_barShown = false;
};

} // namespace sorvancli
