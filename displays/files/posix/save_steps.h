#pragma once
// The steps of a save on a POSIX system, over a descriptor of the target's
// folder and names in it: one implementation for the libraries' saves
// (NativeFolder, native_file.h) and the patch runner's (ReplacingFile). A
// save writes a new file beside its target and puts it in the target's
// place only once complete:
//
//   createPrivate()  the new file, created exclusively, following no link,
//                    readable and writable by its owner alone (0600), so
//                    that no one else reads a partial file;
//   (every byte written; then)
//   giveAccess()     the target's owner and group (the group alone where
//                    the owner cannot be given back, as for a user who is not
//                    root), then its mode, set-id bits included: after the
//                    last write, since a write by a user who is not root
//                    clears them; a missing target's name gets the mode of a
//                    new file (0666 less the umask);
//   fsync()          the file's bytes and access on the disk (the caller's);
//   putInPlace()     the file under the target's name, atomically, then the
//                    folder synced so that the new name survives a crash.
//
// putInPlace() checks the target right before the exchange and again after
// it. Where the target existed, the two names are exchanged
// (renameat2 RENAME_EXCHANGE) and what came out under the temporary's name
// is looked at: anything but a regular file (a link, a FIFO, a folder
// planted at the last moment) is exchanged back and the save refused; a
// link is never replaced, never followed. The old file is then removed.
// Where the name was missing, it is taken only if it is still free
// (RENAME_NOREPLACE); anything that appeared meanwhile refuses the save.
//
// The window that remains: where the kernel or the file system has no such
// flags (renameat2 answers ENOSYS, before Linux 3.15, or EINVAL, e.g. some
// network and FUSE file systems), the save falls back to a check of the
// target and a plain renameat: something planted between that check and the
// rename (microseconds) is replaced by the new file. It is never followed,
// and what a planted link points at is never touched.
//
// Not real-time: file I/O.
#include <sys/stat.h>
#include <sys/types.h>

namespace save_steps {

// What is at a name, not following a link. Writable and Protected are
// regular files this process may or may not write, judged as opening them
// for writing would (root may write a file of mode 0444).
enum class Kind { Missing, Writable, Protected, Link, Other, Unknown };
Kind kindAt(int folder, const char* name, struct stat* info = nullptr);

// Creates `name` (for reading and writing, mode 0600, close-on-exec); the
// descriptor, or -1 with errno (EEXIST when anything is at the name, a
// link included).
int createPrivate(int folder, const char* name);

// Gives the open file `fd` the owner, group and mode of `model` (the
// target's fstatat), or with no model the mode of a new file. A change the
// system refuses to this process (EPERM: another owner, a group it is not
// in, a file system without owners) is not a failure. 0, or the errno of
// the call that failed.
int giveAccess(int fd, const struct stat* model);

enum class Placed {
    Yes,      // the target's name holds the new file; the temporary's name is gone
    Refused,  // the target is not a regular file (or a name appeared); both names as they were
    Failed,   // a call failed (errno in *error); both names as they were
};
// The check and the exchange described above, then the folder synced.
Placed putInPlace(int folder, const char* temporary, const char* target, int* error);

// The two ways in, without the check before: for a target that was a
// regular file, and for a name that was free. putInPlace() uses them; the
// tests call them with the name already taken by what a last-moment change
// would plant there.
Placed exchangeWithRegular(int folder, const char* temporary, const char* target, int* error);
Placed takeFreeName(int folder, const char* temporary, const char* target, int* error);

// fsync of the folder itself (its entries), through a descriptor opened for
// reading; a folder this process may not read is not synced. 0 or an errno.
int syncFolder(int folder);

}  // namespace save_steps
