#pragma once

namespace kiv {

// Writes the same text as std::to_chars(out, out + 32, value) for a finite double: the shortest
// digits that read back to the same value, in plain or exponent form, whichever is shorter. Returns
// the end of the text; at most 24 bytes are written.
char* writeShortestDouble(char* out, double value);

}  // namespace kiv
