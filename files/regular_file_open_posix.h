// A file opened for reading only once it is known to be a regular file,
// through a handle that reads nothing: a FIFO or a device put in its place
// at any moment is never opened, and a link is never followed.
#pragma once

#include <sys/stat.h>

#include <string>

namespace olvex {

// Opens `name` in `folder` (AT_FDCWD: a path) for reading when it is a
// regular file, and tells its status in `st`. -1 otherwise: errno 0 for
// what is not a regular file or cannot be reopened from its handle (no
// /proc), the system's reason else. Where `look` is given, the handle that
// reads nothing stays open there once the file is opened.
int OpenRegularFileToRead(int folder, const char* name, struct stat& st, int* look = nullptr);

// The name under /proc by which the open descriptor `fd` of the calling
// thread is reached again: a thread that keeps a descriptor table of its own
// (UseOwnDescriptorTable) has its descriptors only under /proc/thread-self.
std::string DescriptorPath(int fd);

// Gives the calling thread a descriptor table of its own, a copy of the
// process's, where /proc shows it: each open and close then takes no lock
// that other threads wait for. A descriptor it opens from then on is its
// own, closed when the thread ends, and must not be handed to another
// thread. False where the system does not allow it; nothing changes then.
bool UseOwnDescriptorTable();

}  // namespace olvex
