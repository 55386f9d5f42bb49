#pragma once
// Standard base64 (RFC 4648 alphabet, '=' padding, no line breaks on output).
#include <string>

std::string Base64Encode(const unsigned char* data, unsigned length);

// Bytes of a base64 text; empty for any text it does not accept. Line breaks
// (CR, LF or CRLF) are accepted between 4-character groups and at the end.
std::string Base64Decode(const char* text, unsigned length);
