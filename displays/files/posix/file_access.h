#pragma once
// Who may do what with a file, as the kernel decides it: a POSIX access
// ACL's entries. A plain mode is the three entries user::, group:: and
// other::; an access ACL adds named users and groups and a mask, which
// limits every entry of the group class (the named users, the owning group
// and the named groups). The kernel keeps an ACL as the attribute
// "system.posix_acl_access": a 4-byte version (2), then 8-byte entries
// {u16 tag, u16 permissions, u32 id}, little-endian on these machines.
//
// A save gives its new file the access of the file it replaces, and where
// part of it cannot be carried over, the people that part covered fall
// into another class; the narrowing steps below make sure that class then
// gives them no more than they had. Permissions are the three bits rwx (4,
// 2, 1) of one entry.
//
// Not real-time: allocates.
#include <sys/types.h>

#include <cstdint>
#include <vector>

namespace file_access {

constexpr const char* kAccessAttribute = "system.posix_acl_access";
constexpr const char* kDefaultAttribute = "system.posix_acl_default";

class Access {
public:
    // user:: u, group:: g, other:: o of a mode's permission bits.
    static Access ofMode(mode_t mode);
    // The entries of an ACL attribute; false for anything but a well-formed
    // version-2 ACL with one user::, group:: and other:: entry.
    static bool parse(const std::vector<unsigned char>& attribute, Access* access);

    // Named entries or a mask: only the attribute can hold it.
    bool extended() const;
    std::vector<unsigned char> attribute() const;
    // The mode's permission bits the kernel shows for it: user::, the mask
    // (or group:: where there is none) and other::.
    mode_t modeBits() const;
    // The mode bits where the attribute cannot be set: the owner keeps
    // user::; the group and the others get the least any other entry gave
    // (each named user, the owning group, each named group, each under the
    // mask, and the others), since a named user or a named group's member
    // may belong to the owning group or be one of the others.
    mode_t flattened() const;

    // The owner could not be given: the saver owns the new file (and, as its
    // owner, may set its mode at will: user:: stays as it was) and the old
    // owner is one of the others, a named user or a member of a group. Every
    // entry that may cover the old owner (a named user of its id, the owning
    // group, the named groups, the others) gets at most what it had.
    void ownerNotGiven(uid_t oldOwner);
    // The group could not be given: the new file has the saver's group.
    // The old group's members fall into the others (or their named
    // entries), so the others get at most what the old group and the others
    // both had; the saver's group's members had the others' access (or that
    // of their named groups), so the owning group gets at most that too.
    void groupNotGiven();
    // A named user's (or group's) entry that cannot be kept: its id is one
    // this process sees only as the overflow id, which stands for anyone its
    // user namespace does not map, so writing it back would give the access
    // to whoever that id is here. Every entry of the id goes; the people it
    // covered fall into another class (a named user into the owning group, a
    // named group or the others; a named group's member into the others, or
    // another of its groups, whose entry it could use already), which then
    // gives at most what the entry gave.
    void userNotKept(uint32_t id);
    void groupNotKept(uint32_t id);
    // What a file created with `mode` gets from this default ACL (a folder's),
    // as the kernel makes it: user:: and other:: limited by the mode's owner
    // and other bits, the mask (or group:: where there is none) by its group
    // bits; the named entries as they are.
    void limitByCreateMode(mode_t mode);

    bool operator==(const Access& other) const;

private:
    struct Entry {
        uint16_t tag;
        uint16_t permissions;
        uint32_t id;  // of a named user or group
        bool operator==(const Entry& e) const { return tag == e.tag && permissions == e.permissions && id == e.id; }
    };
    // The permissions the entry grants, under the mask where it is of the group class.
    uint16_t granted(const Entry& e) const;
    void limit(uint16_t tag, uint16_t most);  // every entry of the tag: at most `most`
    void namedNotKept(uint16_t tag, uint32_t id);
    uint16_t permissionsOf(uint16_t tag) const;  // of the first entry of the tag; 0 where there is none
    bool hasMask() const;

    std::vector<Entry> entries_;  // in the kernel's order: by tag, then id
};

}  // namespace file_access
