#pragma once
// The file that reserves one user id at Signalling for the program that
// runs it (the receiver): only a login that proves it holds the file's
// secret may use that id. Two lines of text, in any order among others:
//
//   UserId=<the reserved id>
//   Secret=<the secret>
//
// A line may end in "\r\n"; the first line of a key counts. The file is
// taken only when it is a regular file of this process's own user that
// nobody else may read or write (a secret others can read protects
// nothing), not reached through a link, and at most kMaxBytes long. The
// server reads it once, at its start; the receiver reads it to know
// whether the server will find its own id and secret there.
#include <string>

class COwnerLoginFile {
public:
    enum class Result {
        Loaded,
        Missing,     // no such file: nothing is reserved
        NotPrivate,  // not a regular file of our user, or others may use it
        Unreadable,
        Malformed,   // a line missing or empty or with a control character, or too long a file
    };

    // Fills userId and secret only with Loaded.
    static Result Load(const std::string& path, std::string& userId, std::string& secret);

    // The text of a file for userId and secret, as Load reads it back.
    static std::string Text(const std::string& userId, const std::string& secret);

    // Whether value can stand on a line of the file: not empty, and no
    // control character (a line end in an id would make a line of its own).
    static bool Usable(const std::string& value);

    // The most a file may hold; anything longer is malformed.
    static constexpr size_t kMaxBytes = 4096;
};
