// Reading a file the tools were given, whatever it turns out to be: never
// more than the format in question can hold, so that a device such as
// /dev/zero or a huge file cannot fill the memory, and a directory is named
// as what it is.
#pragma once

#include <cstddef>
#include <string>

namespace tools {

// Reads all of `path` into *data when it holds at most `limit` bytes. False
// otherwise, with *error a phrase to follow the file's name ("is a
// directory, not a level file", "holds more than 3642 bytes, ...", "cannot
// be read: ..."). `what` names the kind of file ("a level file").
bool ReadBounded(const std::string& path, size_t limit, const char* what, std::string* data,
                 std::string* error);

}  // namespace tools
