#pragma once
// The file that reserves one user id for the program that runs this server
// (the receiver): only a login that proves it holds the file's secret may
// use that id. Two lines of text:
//
//   UserId=<the reserved id>
//   Secret=<the secret>
//
// The file is taken only when it is a regular file of the server's own
// user that nobody else may read or write (a secret others can read
// protects nothing). It is read once, at start.
#include <string>

class COwnerLoginFile {
public:
    enum class Result {
        Loaded,
        Missing,     // no such file: nothing is reserved
        NotPrivate,  // not a regular file of our user, or others may use it
        Unreadable,
        Malformed,   // a line missing or empty, or longer than a reserved id may be
    };

    // Fills userId and secret only with Loaded.
    static Result Load(const std::string& path, std::string& userId, std::string& secret);

    // The most a file may hold; anything longer is malformed.
    static constexpr size_t kMaxBytes = 4096;
};
