#pragma once
// File-name helpers of the server: absolute paths and directory trees.
#include <string>
#include <sys/types.h>

// The absolute form of path (relative to the working directory, "." and ".."
// resolved without touching the file system). True with out set; false with
// out untouched when the result cannot be made (no working directory, or
// longer than 1023 characters).
bool GetFullPath(std::string& out, std::string path);

// Creates the directory path and every missing parent. True when the
// directory exists afterwards; false when path names a file or a creation
// fails (directories made before the failure stay).
bool CreateDirs(std::string path, mode_t mode = 0777);

// Raises the soft limit of open files to the hard limit; 0 or -1.
int RaiseFileLimit();
