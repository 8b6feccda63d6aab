/*
 * Converts between a POSIX access ACL's attribute bytes and a list of entries, and narrows those
 * entries where part of a file's access cannot be carried to a new file. parse() and attribute()
 * read and write the same layout, copying each field in the host's byte order. ofMode() builds the
 * three-entry form of a plain mode. Every narrowing step goes through limit(), which ANDs all
 * entries of a tag, and granted(), which applies the mask, so access only ever shrinks.
 */
#include "displays/files/posix/file_access.h"

#include <cstring>

namespace file_access {

namespace {

constexpr uint16_t kUserObj = 0x01, kUser = 0x02, kGroupObj = 0x04, kGroup = 0x08, kMask = 0x10, kOther = 0x20;
constexpr uint32_t kVersion = 2;
constexpr uint32_t kNoId = 0xFFFFFFFFu;
constexpr size_t kHeader = 4, kEntrySize = 8;

bool ofGroupClass(uint16_t tag) { return tag == kUser || tag == kGroupObj || tag == kGroup; }

}  // namespace

Access Access::ofMode(mode_t mode) {
    Access a;
    // Each three-bit field becomes one entry with no id: 0640 gives user:: 6, group:: 4 and
    // other:: 0.
    a.entries_ = {{kUserObj, uint16_t((mode >> 6) & 7), kNoId},
                  {kGroupObj, uint16_t((mode >> 3) & 7), kNoId},
                  {kOther, uint16_t(mode & 7), kNoId}};
    return a;
}

bool Access::parse(const std::vector<unsigned char>& attribute, Access* access) {
    // A plain mode's ACL is 4 + 3 × 8 = 28 bytes; any size that is not the header plus whole
    // 8-byte entries is refused.
    if (attribute.size() < kHeader || (attribute.size() - kHeader) % kEntrySize != 0) return false;
    uint32_t version = 0;
    std::memcpy(&version, attribute.data(), 4);
    if (version != kVersion) return false;
    Access a;
    int users = 0, groups = 0, others = 0, masks = 0;
    for (size_t at = kHeader; at < attribute.size(); at += kEntrySize) {
        Entry e{};
        std::memcpy(&e.tag, &attribute[at], 2);
        std::memcpy(&e.permissions, &attribute[at + 2], 2);
        std::memcpy(&e.id, &attribute[at + 4], 4);
        // Bits above rwx are dropped, so every permission is 0 to 7.
        e.permissions &= 7;
        users += e.tag == kUserObj;
        groups += e.tag == kGroupObj;
        others += e.tag == kOther;
        masks += e.tag == kMask;
        a.entries_.push_back(e);
    }
    // Exactly one of each base entry and at most one mask are required; named entries may be any
    // number.
    if (users != 1 || groups != 1 || others != 1 || masks > 1) return false;
    *access = a;
    return true;
}

bool Access::extended() const {
    for (const Entry& e : entries_)
        if (e.tag == kUser || e.tag == kGroup || e.tag == kMask) return true;
    return false;
}

std::vector<unsigned char> Access::attribute() const {
    std::vector<unsigned char> bytes(kHeader + kEntrySize * entries_.size());
    std::memcpy(bytes.data(), &kVersion, 4);
    size_t at = kHeader;
    for (const Entry& e : entries_) {
        std::memcpy(&bytes[at], &e.tag, 2);
        std::memcpy(&bytes[at + 2], &e.permissions, 2);
        std::memcpy(&bytes[at + 4], &e.id, 4);
        at += kEntrySize;
    }
    return bytes;
}

mode_t Access::modeBits() const {
    // With a mask, the group bits show the mask instead of group::, so user:: 6, group:: 7, mask 5
    // and other:: 4 give 0654.
    const uint16_t group = hasMask() ? permissionsOf(kMask) : permissionsOf(kGroupObj);
    return mode_t(permissionsOf(kUserObj)) << 6 | mode_t(group) << 3 | permissionsOf(kOther);
}

mode_t Access::flattened() const {
    uint16_t least = permissionsOf(kOther);
    // With other:: 4, a named user 6 and group:: 7 under mask 5, the entries grant 4 and 5, so
    // least is 4 and the result is 0644.
    for (const Entry& e : entries_)
        if (ofGroupClass(e.tag)) least &= granted(e);
    return mode_t(permissionsOf(kUserObj)) << 6 | mode_t(least) << 3 | least;
}

void Access::ownerNotGiven(uid_t oldOwner) {
    const uint16_t ownerHad = permissionsOf(kUserObj);
    // Entries are cut to user::'s raw bits, not under the mask; user:: itself stays as it was.
    for (Entry& e : entries_)
        if ((e.tag == kUser && e.id == uint32_t(oldOwner)) || e.tag == kGroupObj || e.tag == kGroup || e.tag == kOther)
            e.permissions &= ownerHad;
}

void Access::groupNotGiven() {
    uint16_t groupAndOthers = 0;
    // namedGroups starts at all bits, so without named groups only groupAndOthers limits group::.
    uint16_t namedGroups = 7;
    for (const Entry& e : entries_) {
        if (e.tag == kGroupObj) groupAndOthers = granted(e) & permissionsOf(kOther);
        if (e.tag == kGroup) namedGroups &= granted(e);
    }
    limit(kOther, groupAndOthers);
    limit(kGroupObj, groupAndOthers & namedGroups);
}

void Access::userNotKept(uint32_t id) { namedNotKept(kUser, id); }

void Access::groupNotKept(uint32_t id) { namedNotKept(kGroup, id); }

// A named user who loses the entry is covered next by the owning group or a
// named group it is in, or else by the others: all three are limited. A
// named group's member is covered next by its named user entry (which came
// first before too), another group it is in (whose entry it could already
// use: a group match grants what any of its groups' entries grants), or the
// others: only the others are limited.
void Access::namedNotKept(uint16_t tag, uint32_t id) {
    std::vector<Entry> kept;
    // had starts at all bits, so several entries of the id end as what they all granted in common.
    uint16_t had = 7;
    for (const Entry& e : entries_) {
        if (e.tag == tag && e.id == id)
            had &= granted(e);
        else
            kept.push_back(e);
    }
    // No entry of the id means nothing is removed and nothing is limited.
    if (kept.size() == entries_.size()) return;
    entries_ = kept;
    if (tag == kUser) {
        limit(kGroupObj, had);
        limit(kGroup, had);
    }
    limit(kOther, had);
}

void Access::limitByCreateMode(mode_t mode) {
    limit(kUserObj, (mode >> 6) & 7);
    limit(kOther, mode & 7);
    // The mode's group bits limit the mask where there is one, since that is what they show.
    limit(hasMask() ? kMask : kGroupObj, (mode >> 3) & 7);
}

bool Access::operator==(const Access& other) const { return entries_ == other.entries_; }

uint16_t Access::granted(const Entry& e) const {
    return ofGroupClass(e.tag) && hasMask() ? e.permissions & permissionsOf(kMask) : e.permissions;
}

void Access::limit(uint16_t tag, uint16_t most) {
    for (Entry& e : entries_)
        if (e.tag == tag) e.permissions &= most;
}

uint16_t Access::permissionsOf(uint16_t tag) const {
    for (const Entry& e : entries_)
        if (e.tag == tag) return e.permissions;
    // Returning 0 for a missing tag means a missing mask or base entry grants nothing in the
    // formulas above.
    return 0;
}

bool Access::hasMask() const {
    for (const Entry& e : entries_)
        if (e.tag == kMask) return true;
    return false;
}

}  // namespace file_access
