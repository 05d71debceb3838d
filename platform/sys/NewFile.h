// Files the program writes from a message's content (saved attachments,
// "temp1.eml", the listing's and the preview's temporary files) are made
// here, and only here: always a new file of the program's own, under a
// name the program chose, never reached through a link.
#pragma once

#include <cstddef>
#include <string>

// Creates `path` as a new file, open for reading and writing, with mode
// 0600 (O_CREAT|O_EXCL|O_NOFOLLOW|O_CLOEXEC). Whatever already stands at
// the path (a file, a folder, a link, even one that leads nowhere) makes it
// fail with EEXIST: nothing is followed, opened or truncated. Returns the
// descriptor, or -1 with errno set.
int CreateNewFile(const std::string& path);

// Writes all `size` bytes to `fd` (short writes are continued). False with
// errno set on a failure.
bool WriteAll(int fd, const char* data, size_t size);

// Creates `path` with CreateNewFile, writes the bytes and closes it. A file
// it created but could not write whole is removed again. "" on success,
// else the reason: "cannot be created: <error>" or "cannot be written:
// <error>".
std::string WriteNewFile(const std::string& path, const char* data, size_t size);

// The same, for a name the program uses again and again ("temp1.eml"):
// whatever stands at `path` is removed first (a link as a link, never
// followed; a folder is not removed and makes it fail), then the file is
// created new with WriteNewFile. Reasons as there, or "cannot be
// replaced: <error>".
std::string ReplaceWithNewFile(const std::string& path, const char* data, size_t size);
