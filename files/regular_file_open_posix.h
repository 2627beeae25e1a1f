// A file opened for reading only once it is known to be a regular file,
// through a handle that reads nothing: a FIFO or a device put in its place
// at any moment is never opened, and a link is never followed.
#pragma once

#include <sys/stat.h>

namespace olvex {

// Opens `name` in `folder` (AT_FDCWD: a path) for reading when it is a
// regular file, and tells its status in `st`. -1 otherwise: errno 0 for
// what is not a regular file or cannot be reopened from its handle (no
// /proc), the system's reason else.
int OpenRegularFileToRead(int folder, const char* name, struct stat& st);

}  // namespace olvex
