// The host's file-system differences between POSIX and Windows, in one place: writability
// checks, binary descriptors, durable writes, replacing a file, temporary directories.
#pragma once

#include "gw_export.h"

#include <cstdio>
#include <string>

// True when the file (or, for a directory, a new file in it) may be written by this process.
GW_HOST_API bool plat_can_write(const std::string& path);

// Puts a descriptor in binary mode, so "\n" is written as one byte everywhere.
GW_HOST_API void plat_set_binary(int fd);

// Opens an existing non-regular file (a device, a pipe) for writing in place; -1 on failure.
GW_HOST_API int plat_open_for_write(const std::string& path);

// Creates a new file from a pattern ending in "XXXXXX" (the X's are replaced in place), open
// for writing in binary mode; -1 on failure.
GW_HOST_API int plat_make_temp_file(std::string* pattern);

// Whether a new regular file can be created at path: it is created (it must not exist) and
// removed again at once. False with errno set.
GW_HOST_API bool plat_try_create_file(const std::string& path);

// While set, the file is removed when SIGINT, SIGTERM or (where there is one) SIGHUP ends the
// process; the signal then ends it as it would have. One file at a time: a new path replaces the
// old, "" forgets it. For a temporary file that must not outlive an interrupted write.
GW_HOST_API void plat_remove_on_signal(const std::string& path);

// Gives the file the permission bits a new file gets (the process's umask applied), or those
// of the old file when old_mode is not negative. Windows keeps its own default.
GW_HOST_API void plat_set_new_file_mode(int fd, int old_mode);

// Flushes a descriptor to the disk; 0 on success, -1 with errno set.
GW_HOST_API int plat_sync(int fd);

// Renames from over to, replacing to when it exists; 0 on success, -1 with errno set.
GW_HOST_API int plat_replace_file(const std::string& from, const std::string& to);

// Creates a new empty directory in the system's temporary directory, named from prefix;
// its path, or "" on failure.
std::string plat_make_temp_dir(const std::string& prefix);

// A new anonymous temporary file, open for reading and writing in binary mode and removed when
// closed; null on failure. (The C library's own lands in the root of the drive on Windows.)
std::FILE* plat_temp_file();
