// A name or a value taken from the input (a file name, a label, an entity's
// name) as a log line shows it: it cannot end the line or write one of its
// own, and a long one is cut to a readable length.
#pragma once

#include <cstddef>
#include <string>

// The text with its control characters (below 0x20, and 0x7F) written as
// "\n", "\r", "\t" or "\xHH"; past max bytes it is cut at a character's
// start and ends with "... (N bytes)", N the whole text's length.
std::string logName(const std::string& text, size_t max = 512);
