#pragma once
// The steps of a save on a POSIX system, over a descriptor of the target's
// folder and names in it: one implementation for the libraries' saves
// (NativeFolder, native_file.h), the patch runner's (ReplacingFile) and the
// PE loader's ReplaceFileW and MoveFileExW. A save writes a new file beside its target and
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
// it is in), its mode with the set-id bits, and its access ACL. After a save
// no user and no group has more access than the old file gave them; where
// part of the old access cannot be carried over, the people it covered fall
// into another class, which then gives them no more (file_access.h):
// - the group cannot be given (the file takes the saver's): the others get
//   at most what the old group and the others both had, the saver's group
//   at most that too (and no more than any named group); the set-group-id
//   bit goes;
// - the owner cannot be given (the saver owns the file): every class the
//   old owner may fall into gets at most what the old owner had; the
//   set-user-id bit goes;
// - an id the process sees only as the overflow id (in a user namespace
//   that does not map every id, the kernel shows any id it does not map so,
//   /proc/sys/kernel/overflowuid and overflowgid) is never given, nor taken
//   as equal to another: an owner or group shown so counts as one that
//   cannot be given, and a named entry of that id goes, as does one an ACL
//   shows as -1 (how it shows an id the namespace does not map), the
//   people it covered falling into another class as above;
// - the ACL cannot be copied because the file system cannot hold it
//   (EOPNOTSUPP, ENOSPC, EDQUOT, E2BIG, or EINVAL for an id it will not
//   take): no ACL, the group and the others getting the least any entry
//   gave; any other failure to set it (EIO, ...) fails the save;
// - whether the old file has an ACL cannot be read: the owner alone keeps
//   access.
// A new name gets exactly what a plain create (mode 0666) in the folder
// gives: the mode and access ACL the kernel gives an unnamed probe file
// created there (the folder's default ACL, or else the umask); where the
// file system has no unnamed files, what the folder's default ACL gives, or
// 0666 less the umask where it has none; 0600 where neither can be known.
// The owner, group, mode and ACL are all given before the file is put in
// place, so that only an I/O error or another process can make that step
// fail.
//
// What cannot be replaced is refused by kindAt() before anything is
// created: a link (never followed), anything but a regular file, a file
// this process may not write (as opening it for writing would judge; root
// may write a file of mode 0444), an append-only or immutable file, a file
// mounted over the name (a bind mount), a file in a sticky folder where the
// process owns neither the folder nor the file and may not override that
// (CAP_FOWNER), and any name in an append-only folder. These are read with
// statx where it answers; where it is refused (EPERM or ENOSYS, as some
// container profiles answer), with fstatat, the FS_IOC_GETFLAGS ioctl and
// the mount id of /proc/self/fdinfo or name_to_handle_at; where no call can
// tell, the name is refused as unreplaceable rather than passed.
//
// putInPlace() is told what the target was when its access was given (a
// Replaced: its fstatat and access ACL) or that the name was free. Where it
// was a file, the two names are exchanged (renameat2 RENAME_EXCHANGE) and
// what came out under the temporary's name is looked at: anything but that
// same file with the same mode, owner, group and access ACL (a link, a
// FIFO, a folder planted at the last moment, another file, the file given
// another mode or ACL) is exchanged back and the save refused; a link is
// never replaced, never followed. The old file is then removed. Where the
// name was free, it is taken only if it still is (RENAME_NOREPLACE);
// anything that appeared meanwhile refuses the save. Nothing is ever
// removed but the old file right after the exchange, and a temporary that
// still is the save's own file (removeOwn: its device and inode are the
// open file's). A step after the exchange that fails, or a look that cannot
// tell what a name holds, is reported (Placement's faults), never taken
// for success.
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

#include <vector>

namespace save_steps {

// What is at a name, not following a link. Writable: a regular file this
// process may write and replace. Protected: a regular file it may not
// write, judged as opening it for writing would (root may write a file of
// mode 0444). Unreplaceable: a name that cannot be given a new file though
// what is there may be written (an append-only or immutable file, a sticky
// folder's file of another owner, an append-only folder, or any of these
// where it cannot be told). Where `why` is given, it receives for those two
// a short reason ("it is append-only").
enum class Kind { Missing, Writable, Protected, Unreplaceable, Link, Other, Unknown };
Kind kindAt(int folder, const char* name, struct stat* info = nullptr, const char** why = nullptr);

// An ACL attribute ("system.posix_acl_access" or "_default") as read: none
// (or a file system without ACLs), its bytes, or not known (a failed read).
enum class Acl { None, Read, Unknown };
// Of the open file `fd` (any descriptor but O_PATH).
Acl readAcl(int fd, const char* attribute, std::vector<unsigned char>& bytes);
// Of the regular file `name` in `folder`, or of the folder itself for ".":
// by getxattrat, or where the kernel has none (or a system-call filter
// refuses it) through the file opened for reading.
Acl readAcl(int folder, const char* name, const char* attribute, std::vector<unsigned char>& bytes);

// The regular file a save replaces, as read before its access is given:
// what putInPlace() must find again under the temporary's name after the
// exchange for the save to stand.
struct Replaced {
    struct stat info {};  // its fstatat
    Acl acl = Acl::Unknown;
    std::vector<unsigned char> aclBytes;  // Read: the access ACL attribute
};
// `target` in `folder`, whose fstatat (kindAt) is `info`.
Replaced readReplaced(int folder, const char* target, const struct stat& info);

// Creates `name` (for reading and writing, mode 0600, close-on-exec); the
// descriptor, or -1 with errno (EEXIST when anything is at the name, a
// link included).
int createPrivate(int folder, const char* name);

// Gives the open file `fd` the access described above: that of `replaced`,
// or with none what a new file at a free name in `folder` gets. A change of
// owner or group the system refuses to this process (EPERM, or EINVAL for
// an id its user namespace does not map) is not a failure; the access is
// narrowed instead. 0, or the errno of the call that failed.
int giveAccess(int fd, int folder, const Replaced* replaced);

enum class Placed {
    Yes,      // the target's name holds the new file; the temporary's name is gone (but see the faults)
    Refused,  // the target is not a regular file: both names as they were
    Taken,    // the name was free when checked and a regular file took it meanwhile: both names as they were
    Changed,  // the target is not the file whose access was given (another file, another mode, owner,
              // group or access ACL, or gone): both names as they were
    Failed,   // a call failed (error): both names as they were
    Moved,    // another process moved names in the folder meanwhile: the temporary's name no longer
              // holds the new file, and nothing was removed
};
struct Placement {
    Placed placed = Placed::Failed;
    int error = 0;           // Failed: the errno
    // Yes, and a step after the exchange failed (each an errno):
    int oldKept = 0;         // the removal of what the target held, which was left under the temporary's
                             // name...
    struct stat oldFile {};  // ...as this file (its device and inode tell whether the name still holds it)
    int oldUnseen = 0;       // the look at what came out under the temporary's name (not ENOENT): what
                             // the target held may be left there, and was neither checked nor removed
    int notPutBack = 0;      // what another process put at the target at the last moment could not be put
                             // back and has the temporary's name
    int notSynced = 0;       // the folder sync: in place, but may not survive a crash
    bool faulty() const { return oldKept || oldUnseen || notPutBack || notSynced; }
};
// The exchange described above, then the folder synced. `file`: the new
// file, still open (its identity, and a way to sync a folder this process
// may not read). `replaced`: the regular file the target was when the new
// file's access was given; null for a free name.
Placement putInPlace(int folder, const char* temporary, const char* target, int file, const Replaced* replaced);

// The two ways in, without the folder sync: for a target that was the
// regular file `replaced`, and for a name that was free. putInPlace() uses
// them; the tests call them with the name already taken by what a
// last-moment change would plant there.
Placement exchangeWithRegular(int folder, const char* temporary, const char* target, int file,
                              const Replaced& replaced);
Placement takeFreeName(int folder, const char* temporary, const char* target);

// Syncs the folder's entries: fsync of the folder opened for reading, or,
// in a folder this process may not read, syncfs of the file system through
// `file`, an open file in it. 0 or an errno.
int syncFolder(int folder, int file);

// Removes `name` only while it still is the file whose fstat is `own`
// (device and inode). 0 once removed; ENOENT where the name is gone;
// EEXIST where another file stands there (the save's own may lie under a
// mount, or have been moved); otherwise the errno of the look or the
// removal that failed.
int removeOwn(int folder, const char* name, const struct stat& own);

}  // namespace save_steps
