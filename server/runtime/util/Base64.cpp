#include "util/Base64.h"

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int Sextet(char c)
{
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

bool IsBreak(char c) { return c == '\r' || c == '\n'; }

}  // namespace

std::string Base64Encode(const unsigned char* data, unsigned length)
{
    std::string out;
    if (!data || length == 0)
        return out;
    out.reserve((length + 2) / 3 * 4);
    unsigned i = 0;
    for (; i + 3 <= length; i += 3) {
        const unsigned v = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    const unsigned left = length - i;
    if (left == 1) {
        const unsigned v = data[i] << 16;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += "==";
    } else if (left == 2) {
        const unsigned v = (data[i] << 16) | (data[i + 1] << 8);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

std::string Base64Decode(const char* text, unsigned length)
{
    std::string out;
    if (!text)
        return out;
    unsigned pos = 0;
    unsigned end = length;

    // Whole groups while more than one group is left.
    while (end - pos >= 8) {
        int s[4];
        for (int k = 0; k < 4; ++k) {
            s[k] = Sextet(text[pos + k]);
            if (s[k] < 0)
                return std::string();
        }
        out += static_cast<char>((s[0] << 2) | (s[1] >> 4));
        out += static_cast<char>(((s[1] & 15) << 4) | (s[2] >> 2));
        out += static_cast<char>(((s[2] & 3) << 6) | s[3]);
        pos += 4;
        if (pos < end && IsBreak(text[pos])) {
            ++pos;
            if (pos < end && IsBreak(text[pos]))
                ++pos;
        }
    }

    // A trailing line break is dropped.
    if (end > pos && IsBreak(text[end - 1])) {
        --end;
        if (end > pos && IsBreak(text[end - 1]))
            --end;
    }
    if (end - pos != 4)
        return std::string();

    const char* g = text + pos;
    const int a = Sextet(g[0]);
    const int b = Sextet(g[1]);
    if (a < 0 || b < 0)
        return std::string();
    out += static_cast<char>((a << 2) | (b >> 4));
    if (g[2] == '=') {
        if (g[3] != '=')
            return std::string();
        return out;
    }
    const int c = Sextet(g[2]);
    if (c < 0)
        return std::string();
    out += static_cast<char>(((b & 15) << 4) | (c >> 2));
    if (g[3] == '=')
        return out;
    const int d = Sextet(g[3]);
    if (d < 0)
        return std::string();
    out += static_cast<char>(((c & 3) << 6) | d);
    return out;
}
