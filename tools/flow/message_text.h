// Every message of the tool is one line: control characters in a file name or an option's value (a
// newline, an escape sequence) are shown quoted, as \n or \x1b, never sent to the terminal.
#pragma once

#include <string>

namespace dravix::flow {

std::string one_line(const std::string& message);

} // namespace dravix::flow
