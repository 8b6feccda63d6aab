#pragma once
// The steps of a save on a POSIX system, over a descriptor of the target's
// folder and names in it: one implementation for the libraries' saves
// (NativeFolder, native_file.h), the patch runner's (ReplacingFile) and the
// PE loader's ReplaceFileW. A save writes a new file beside its target and
// puts it in the target's place only once complete:
//
//   kindAt()         what is at the name: only a regular file the process
//                    may write and replace, or a free name, is saved;
//   createPrivate()  the new file, created exclusively, following no link,
//                    readable and writable by its owner alone (0600), so
//                    that no one else reads a partial file;
//   (every byte written; then)
//   giveAccess()     what the target gave, and to no one more (below);
//   fsync()          the file's bytes and access on the disk (the caller's);
//   putInPlace()     the file under the target's name, atomically, then the
//                    folder synced so that the new name survives a crash.
//
// What a save keeps of the file it replaces: its owner and group where the
// process may give them (root may; a user who is not root may give a group
// it is in), its mode with the set-id bits, and its access ACL. It gives no
// one access the old file did not give: where the owner cannot be given the
// set-user-id bit goes; where the group cannot be given the
// set-group-id bit goes and the group's permissions become at most the
// others' (in an ACL, the owning group's entry); where the ACL cannot be
// copied the new file has none, its group bits those of the ACL's owning
// group entry and its other bits those of its other entry; where whether
// the old file has an ACL cannot be read the group's permissions become at
// most the others'. A folder's default ACL, which the new file inherits,
// is removed where the old file had no ACL. A free name gets what a plain
// create in the folder gives: 0666 less the umask, or where the umask
// cannot be read (no /proc) the mode of an unnamed probe file created in the
// folder, or 0600 where even that is refused.
//
// What cannot be replaced is refused by kindAt() before anything is
// created: a link (never followed), anything but a regular file, a file
// this process may not write (as opening it for writing would judge; root
// may write a file of mode 0444), an append-only or immutable file, a file
// in a sticky folder where the process owns neither the folder nor the file
// and may not override that (CAP_FOWNER), and any name in an append-only
// folder.
//
// putInPlace() checks the target right before the exchange and again after
// it. Where the target existed, the two names are exchanged
// (renameat2 RENAME_EXCHANGE) and what came out under the temporary's name
// is looked at: anything but a regular file (a link, a FIFO, a folder
// planted at the last moment) is exchanged back and the save refused; a
// link is never replaced, never followed. The old file is then removed.
// Where the name was missing, it is taken only if it is still free
// (RENAME_NOREPLACE); anything that appeared meanwhile refuses the save.
// Nothing is ever removed but the old file right after the exchange, and a
// temporary that still is the save's own file (removeOwn: its device and
// inode are the open file's).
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

// What is at a name, not following a link. Writable: a regular file this
// process may write and replace. Protected: a regular file it may not
// write, judged as opening it for writing would (root may write a file of
// mode 0444). Unreplaceable: a name that cannot be given a new file though
// what is there may be written (an append-only or immutable file, a sticky
// folder's file of another owner, an append-only folder). Where `why` is
// given, it receives for those two a short reason ("it is append-only").
enum class Kind { Missing, Writable, Protected, Unreplaceable, Link, Other, Unknown };
Kind kindAt(int folder, const char* name, struct stat* info = nullptr, const char** why = nullptr);

// Creates `name` (for reading and writing, mode 0600, close-on-exec); the
// descriptor, or -1 with errno (EEXIST when anything is at the name, a
// link included).
int createPrivate(int folder, const char* name);

// Gives the open file `fd` the access described above: that of the regular
// file `target` in `folder`, whose fstatat is `model`, or with no model
// what a new file at a free name gets. A change of owner or group the
// system refuses to this process (EPERM) is not a failure; the access is
// narrowed instead. 0, or the errno of the call that failed.
int giveAccess(int fd, int folder, const char* target, const struct stat* model);

enum class Placed {
    Yes,      // the target's name holds the new file; the temporary's name is gone (but see oldKept)
    Refused,  // the target is not a regular file: both names as they were
    Taken,    // the name was free when checked and a regular file took it meanwhile: both names as they were
    Failed,   // a call failed (error): both names as they were
    Moved,    // another process moved names in the folder meanwhile: the temporary's name no longer
              // holds the new file, and nothing was removed
};
struct Placement {
    Placed placed = Placed::Failed;
    int error = 0;      // Failed: the errno
    int oldKept = 0;    // Yes: the errno of the failed removal of what the target held, which keeps the
                        // temporary's name
    int notSynced = 0;  // Yes: the errno of the failed folder sync: in place, but may not survive a crash
};
// The check and the exchange described above, then the folder synced.
// `file`: the new file, still open (its identity, and a way to sync a
// folder this process may not read).
Placement putInPlace(int folder, const char* temporary, const char* target, int file);

// The two ways in, without the check before: for a target that was a
// regular file, and for a name that was free. putInPlace() uses them; the
// tests call them with the name already taken by what a last-moment change
// would plant there. Neither syncs the folder.
Placement exchangeWithRegular(int folder, const char* temporary, const char* target, int file);
Placement takeFreeName(int folder, const char* temporary, const char* target, int file);

// Syncs the folder's entries: fsync of the folder opened for reading, or,
// in a folder this process may not read, syncfs of the file system through
// `file`, an open file in it. 0 or an errno.
int syncFolder(int folder, int file);

// Removes `name` only while it still is the file whose fstat is `own`
// (device and inode); false when something else stands there or the
// removal fails.
bool removeOwn(int folder, const char* name, const struct stat& own);

}  // namespace save_steps
