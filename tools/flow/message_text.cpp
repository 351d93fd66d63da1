/*
 * Copies the message byte by byte, keeping those from 0x20 up except 0x7f, so UTF-8 text passes
 * unchanged, and spelling out the rest: byte 0x1b becomes the four characters \x1b.
 */
#include "message_text.h"

#include <cstdio>

namespace dravix::flow {

std::string one_line(const std::string& message) {
    std::string out;
    out.reserve(message.size());
    for (const char c : message) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte != 0x7f) {
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else {
            char code[8];
            std::snprintf(code, sizeof code, "\\x%02x", byte);
            out += code;
        }
    }
    return out;
}

} // namespace dravix::flow
