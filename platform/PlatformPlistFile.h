#pragma once
// Property-list files shared by the engine's store and the console: read as a
// dictionary, written atomically as XML readable only by the user.
#include <plist/plist.h>

#include <string>

namespace platform {

// The root dictionary of the file (the caller frees it with plist_free), or
// nullptr when the file is missing (failure, when given, is then empty) or
// cannot be read (failure says why: not a property list, its root not a
// dictionary, no permission...). An empty file is an empty dictionary: there is
// nothing in it to keep. A binary file is read as it would be written back (a
// key twice, texts that are not UTF-8), so that a save never changes what is read.
plist_t PlistDictionaryRead(const std::string& path, std::string* failure = nullptr);

// A text node's characters up to its first zero byte. The library's copying
// getter aborts the process on a text with a zero byte inside, which a binary
// file can hold.
const char* PlistTextGet(plist_t node);

// Replaces the file atomically (a reader sees the old or the new whole file),
// mode 0600, creating missing folders with mode 0700. On failure the old file
// is kept and error (when given) says why.
bool PlistFileWrite(const std::string& path, plist_t root, std::string* error = nullptr);

}  // namespace platform
