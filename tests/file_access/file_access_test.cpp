// The access a save gives its new file (displays/files/posix/file_access.h),
// judged by a model of the kernel's POSIX ACL access check over people: for
// every person but the saver (who, owning the file, may chmod it at will)
// and every request of read, write and execute, the new file allows only
// what the old one allowed. The old file has the old owner O and group G;
// the new one O or the saver S, G or the saver's group SG, as the save could
// give them. The steps run in the order a save applies them (giveAccess in
// save_steps.cpp), each state the file passes through is judged, and each
// also as the mode flattened() gives where the file system holds no ACL.
// Where nothing is lost, the people a step does not concern keep exactly
// the access they had, so that giving everyone nothing cannot pass.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "displays/files/posix/file_access.h"

namespace file_access {
namespace {

// Entry tags as the kernel stores them (linux/posix_acl_xattr.h).
constexpr uint16_t kUserObj = 0x01, kUser = 0x02, kGroupObj = 0x04, kGroup = 0x08, kMask = 0x10, kOther = 0x20;
constexpr uint32_t kNoId = 0xFFFFFFFFu;

// The ids. The overflow id is what the saver sees for any id its user
// namespace does not map; the people it stands for have real ids the saver
// never sees: kHiddenOwner for an owner or owning group shown so, kHidden
// for a named user or group shown so.
constexpr uint32_t O = 1000, S = 1001, U1 = 1002, U2 = 1003, X = 1004;
constexpr uint32_t G = 2000, SG = 2001, N1 = 2002, N2 = 2003;
constexpr uint32_t kOverflow = 65534, kHiddenOwner = 99998, kHidden = 99999;

struct Entry {
    uint16_t tag;
    uint16_t perms;
    uint32_t id;
};
using Entries = std::vector<Entry>;  // in the kernel's order: by tag, then id

struct File {
    uint32_t owner, group;
    Entries entries;
};

struct Person {
    const char* label;
    uint32_t uid;
    std::vector<uint32_t> gids;
};

// The kernel's check (posix_acl_permission, fs/posix_acl.c): the owner by
// user::; a named user by its entry under the mask; a member of the owning
// group or of a named group by any one of its group entries that, under the
// mask, grants all of `want`, and by none if none does (it never falls
// through to the others); everyone else by other::. A plain mode is the
// entries user::, group:: and other:: alone.
bool allowed(const File& file, const Person& p, unsigned want) {
    auto covers = [want](unsigned perms) { return (perms & want) == want; };
    auto in = [&p](uint32_t gid) { return std::find(p.gids.begin(), p.gids.end(), gid) != p.gids.end(); };
    unsigned mask = 7, owner = 0, other = 0;
    for (const Entry& e : file.entries) {
        if (e.tag == kMask) mask = e.perms;
        if (e.tag == kUserObj) owner = e.perms;
        if (e.tag == kOther) other = e.perms;
    }
    if (p.uid == file.owner) return covers(owner);
    for (const Entry& e : file.entries)
        if (e.tag == kUser && e.id == p.uid) return covers(e.perms & mask);
    bool member = false, granted = false;
    for (const Entry& e : file.entries)
        if ((e.tag == kGroupObj && in(file.group)) || (e.tag == kGroup && in(e.id))) {
            member = true;
            granted = granted || covers(e.perms & mask);
        }
    return member ? granted : covers(other);
}

// Bit `want` set for each of the seven requests the person is allowed.
unsigned allowedRequests(const File& file, const Person& p) {
    unsigned set = 0;
    for (unsigned want = 1; want <= 7; ++want)
        if (allowed(file, p, want)) set |= 1u << want;
    return set;
}

const Person kPeople[] = {
    {"old owner", O, {}},
    {"old owner in G", O, {G}},
    {"old owner in SG", O, {SG}},
    {"old owner in N1", O, {N1}},
    {"old owner in G and N1", O, {G, N1}},
    {"old owner in SG and N2", O, {SG, N2}},
    {"saver", S, {SG}},
    {"saver in G too", S, {SG, G}},
    {"saver in N1 too", S, {SG, N1}},
    {"U1", U1, {}},
    {"U1 in G", U1, {G}},
    {"U1 in SG", U1, {SG}},
    {"U1 in N1", U1, {N1}},
    {"U1 in G and N2", U1, {G, N2}},
    {"U2 in N1 and N2", U2, {N1, N2}},
    {"outsider", X, {}},
    {"member of G", X, {G}},
    {"member of SG", X, {SG}},
    {"member of N1", X, {N1}},
    {"member of N2", X, {N2}},
    {"member of G and N1", X, {G, N1}},
    {"member of SG and N1", X, {SG, N1}},
    {"member of G and SG", X, {G, SG}},
    {"member of N1 and N2", X, {N1, N2}},
    {"member of every group", X, {G, SG, N1, N2}},
    {"nobody", kOverflow, {kOverflow}},
    {"hidden owner", kHiddenOwner, {}},
    {"hidden owner in G", kHiddenOwner, {G}},
    {"hidden owner in SG", kHiddenOwner, {SG}},
    {"hidden owner in N1", kHiddenOwner, {N1}},
    {"hidden owner in the hidden group", kHiddenOwner, {kHiddenOwner}},
    {"hidden user", kHidden, {}},
    {"hidden user in G", kHidden, {G}},
    {"hidden user in SG", kHidden, {SG}},
    {"hidden user in N1", kHidden, {N1}},
    {"hidden user in the hidden named group", kHidden, {kHidden}},
    {"member of the hidden owning group", X, {kHiddenOwner}},
    {"member of the hidden owning group and N1", X, {kHiddenOwner, N1}},
    {"member of the hidden named group", X, {kHidden}},
    {"member of the hidden named group and G", X, {kHidden, G}},
    {"member of the hidden named group and SG", X, {kHidden, SG}},
    {"member of the hidden named group and N1", X, {kHidden, N1}},
    {"member of both hidden groups", X, {kHiddenOwner, kHidden}},
    {"U1 in the hidden named group", U1, {kHidden}},
};

// ACLs written "u::6 u:O:7 g::4 g:N1:0 m::7 o::4" (octal permissions),
// each picked for a rule that narrows what it gives.
const char* const kPickedAcls[] = {
    "u::6 g::4 o::4",
    "u::6 g::4 o::0",
    "u::6 g::0 o::7",
    "u::0 g::7 o::7",
    "u::4 g::7 o::5",
    "u::7 g::5 o::1",
    "u::6 u:O:7 g::4 m::7 o::4",                 // the old owner's own named entry: no one's until O is not the owner
    "u::6 g::7 g:N1:0 m::7 o::7",                // a named group narrower than the group and the others
    "u::6 g::7 g:N1:5 g:N2:3 m::7 o::7",         // two named groups, each narrower in another way
    "u::6 u:kOverflow:0 g::7 g:N1:7 m::7 o::7",  // a hidden user given nothing
    "u::6 g::7 g:kOverflow:0 m::7 o::7",         // a hidden group given nothing
    "u::6 u:kOverflow:1 g::6 g:kOverflow:2 m::7 o::4",
    "u::6 u:kOverflow:7 g::7 g:kOverflow:7 m::1 o::7",  // hidden entries under a narrower mask
    "u::7 u:U1:7 g::7 m::4 o::7",                       // a mask narrower than every entry
    "u::7 u:U1:1 g::7 m::7 o::7",                       // a named user the narrowest
    "u::6 u:U1:6 g::6 g:SG:2 m::6 o::4",                // the saver's group named
    "u::6 u:S:0 g::4 m::7 o::4",                        // the saver named and given nothing
    "u::7 g::5 g:G:1 m::7 o::5",                        // the owning group named too
    "u::6 g::4 m::0 o::4",                              // a mask and no named entry
    "u::2 u:O:7 u:U1:3 g::6 g:G:5 g:N1:7 m::7 o::6",    // the owner given less than everyone else
};

const std::pair<const char*, uint32_t> kNames[] = {
    {"O", O}, {"S", S}, {"U1", U1}, {"U2", U2}, {"G", G}, {"SG", SG}, {"N1", N1}, {"N2", N2}, {"kOverflow", kOverflow}};

Entries parsed(const std::string& text) {
    Entries acl;
    std::istringstream words(text);
    for (std::string w; words >> w;) {
        const size_t colon = w.find(':', 2);
        const std::string name = w.substr(2, colon - 2);
        const uint16_t perms = uint16_t(w[colon + 1] - '0');
        uint32_t id = kNoId;
        for (const auto& n : kNames)
            if (name == n.first) id = n.second;
        const bool named = !name.empty();
        EXPECT_TRUE(!named || id != kNoId) << "no id " << name;
        const uint16_t tag = w[0] == 'u'   ? (named ? kUser : kUserObj)
                             : w[0] == 'g' ? (named ? kGroup : kGroupObj)
                             : w[0] == 'm' ? kMask
                                           : kOther;
        acl.push_back({tag, perms, id});
    }
    std::stable_sort(acl.begin(), acl.end(),
                     [](const Entry& a, const Entry& b) { return a.tag != b.tag ? a.tag < b.tag : a.id < b.id; });
    return acl;
}

std::string text(const Entries& acl) {
    std::string s;
    for (const Entry& e : acl) {
        std::string name = e.id == kNoId ? "" : std::to_string(e.id);
        for (const auto& n : kNames)
            if (e.id == n.second) name = n.first;
        const char kind = e.tag == kUserObj || e.tag == kUser     ? 'u'
                          : e.tag == kGroupObj || e.tag == kGroup ? 'g'
                          : e.tag == kMask                        ? 'm'
                                                                  : 'o';
        s += (s.empty() ? "" : " ") + std::string(1, kind) + ":" + name + ":" + std::to_string(e.perms);
    }
    return s;
}

// Any ACL of these ids the kernel takes: a mask wherever there is a named entry.
Entries randomAcl(std::mt19937& rng) {
    auto perms = [&rng] { return uint16_t(rng() % 8); };
    Entries acl{{kUserObj, perms(), kNoId}};
    for (uint32_t id : {O, S, U1, U2, kOverflow})
        if (rng() % 4 == 0) acl.push_back({kUser, perms(), id});
    acl.push_back({kGroupObj, perms(), kNoId});
    for (uint32_t id : {G, SG, N1, N2, kOverflow})
        if (rng() % 4 == 0) acl.push_back({kGroup, perms(), id});
    if (acl.size() > 2 || rng() % 4 == 0) acl.push_back({kMask, perms(), kNoId});
    acl.push_back({kOther, perms(), kNoId});
    return acl;
}

constexpr uint32_t kSeed = 20250611;

std::vector<Entries> allAcls() {
    std::vector<Entries> acls;
    for (const char* t : kPickedAcls) acls.push_back(parsed(t));
    std::mt19937 rng(kSeed);
    for (int i = 0; i < 600; ++i) acls.push_back(randomAcl(rng));
    return acls;
}

// The attribute's bytes: version 2, then {u16 tag, u16 perms, u32 id}, little-endian.
std::vector<unsigned char> attributeOf(const Entries& acl) {
    std::vector<unsigned char> bytes{2, 0, 0, 0};
    for (const Entry& e : acl)
        for (uint32_t v : {uint32_t(e.tag) | uint32_t(e.perms) << 16, e.id})
            for (int b = 0; b < 4; ++b) bytes.push_back((v >> 8 * b) & 0xFF);
    return bytes;
}

Entries entriesOf(const Access& access) {
    const std::vector<unsigned char> bytes = access.attribute();
    auto word = [&bytes](size_t at) {
        return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
               uint32_t(bytes[at + 3]) << 24;
    };
    Entries acl;
    for (size_t at = 4; at + 8 <= bytes.size(); at += 8)
        acl.push_back({uint16_t(word(at) & 0xFFFF), uint16_t(word(at) >> 16), word(at + 4)});
    return acl;
}

Entries entriesOfMode(mode_t mode) {
    return {{kUserObj, uint16_t(mode >> 6 & 7), kNoId},
            {kGroupObj, uint16_t(mode >> 3 & 7), kNoId},
            {kOther, uint16_t(mode & 7), kNoId}};
}

Access accessOf(const Entries& acl) {
    Access access;
    EXPECT_TRUE(Access::parse(attributeOf(acl), &access)) << text(acl);
    return access;
}

// What the save can do: which ids its namespace shows as the overflow id,
// and whether the old owner and group are given.
struct Save {
    bool usersHidden, groupsHidden;  // any id; then userNotKept, groupNotKept
    bool ownerHidden, groupHidden;   // the old owner's, the old group's
    bool ownerGiven, groupGiven;

    std::string text() const {
        std::string s;
        if (usersHidden) s += ownerHidden ? "hidden users, the owner too; " : "hidden users; ";
        if (groupsHidden) s += groupHidden ? "hidden groups, the group too; " : "hidden groups; ";
        return s + (ownerGiven ? "owner given, " : "owner not given, ") +
               (groupGiven ? "group given" : "group not given");
    }
};

std::vector<Save> allSaves() {
    std::vector<Save> saves;
    for (int bits = 0; bits < 64; ++bits) {
        const Save s{bool(bits & 1), bool(bits & 2), bool(bits & 4), bool(bits & 8), bool(bits & 16), bool(bits & 32)};
        // An owner or group shown as the overflow id is never given.
        if ((s.ownerHidden && (!s.usersHidden || s.ownerGiven)) || (s.groupHidden && (!s.groupsHidden || s.groupGiven)))
            continue;
        saves.push_back(s);
    }
    return saves;
}

// The old file as the kernel sees it: the ids the saver sees as the
// overflow id are the hidden people's.
File oldFile(const Entries& acl, const Save& save) {
    File f{save.ownerHidden ? kHiddenOwner : O, save.groupHidden ? kHiddenOwner : G, acl};
    for (Entry& e : f.entries)
        if (e.id == kOverflow && ((e.tag == kUser && save.usersHidden) || (e.tag == kGroup && save.groupsHidden)))
            e.id = kHidden;
    return f;
}

struct State {
    std::string label;
    File file;
};

// Every state the new file passes through, as giveAccess gives it: the
// group first, then the ACL as the saver's own file, then the old owner
// (when it is given) with the ACL as it was read, or left as the saver's
// where the process may not set it.
std::vector<State> newFile(const Entries& acl, const Save& save) {
    Access access = accessOf(acl);
    if (save.usersHidden) access.userNotKept(kOverflow);
    if (save.groupsHidden) access.groupNotKept(kOverflow);
    if (!save.groupGiven) access.groupNotGiven();
    Access asSavers = access;
    asSavers.ownerNotGiven(save.ownerHidden ? kOverflow : O);
    struct Given {
        const char* label;
        uint32_t owner;
        const Access& access;
    };
    std::vector<Given> given{{"the saver's", S, asSavers}};
    if (save.ownerGiven) {
        given.push_back({"given, left as the saver's", O, asSavers});
        given.push_back({"given", O, access});
    }
    const uint32_t group = save.groupGiven ? G : SG;
    std::vector<State> states;
    for (const Given& g : given) {
        states.push_back({g.label, {g.owner, group, entriesOf(g.access)}});
        states.push_back({g.label + std::string(", flattened"), {g.owner, group, entriesOfMode(g.access.flattened())}});
    }
    return states;
}

std::string requests(unsigned set) {
    std::string s;
    for (unsigned want = 1; want <= 7; ++want)
        if (set & 1u << want)
            s += std::string(s.empty() ? "" : ",") + (want & 4 ? "r" : "") + (want & 2 ? "w" : "") +
                 (want & 1 ? "x" : "");
    return s.empty() ? "none" : s;
}

TEST(FileAccess, ASaveGivesNoOneButTheSaverMoreThanTheOldFileGave) {
    SCOPED_TRACE("seed " + std::to_string(kSeed));
    const std::vector<Entries> acls = allAcls();
    const std::vector<Save> saves = allSaves();
    ASSERT_EQ(saves.size(), 25u);  // every combination a save can meet
    int failures = 0;
    for (const Entries& acl : acls)
        for (const Save& save : saves) {
            const File before = oldFile(acl, save);
            std::vector<unsigned> had;
            for (const Person& p : kPeople) had.push_back(allowedRequests(before, p));
            for (const State& state : newFile(acl, save))
                for (size_t i = 0; i < had.size(); ++i) {
                    const Person& p = kPeople[i];
                    if (p.uid == state.file.owner && p.uid == S) continue;  // the new owner
                    const unsigned has = allowedRequests(state.file, p);
                    if ((has & ~had[i]) == 0 || ++failures > 10) continue;
                    ADD_FAILURE() << "old ACL " << text(acl) << "\n"
                                  << save.text() << "; " << state.label << ": " << text(state.file.entries) << "\n"
                                  << p.label << " had " << requests(had[i]) << ", has " << requests(has);
                }
        }
}

// Each step alone on a file whose ids are all seen: whom it leaves as they
// were, every request alike.
TEST(FileAccess, EachStepKeepsTheAccessOfThePeopleItDoesNotConcern) {
    SCOPED_TRACE("seed " + std::to_string(kSeed));
    auto named = [](const Entries& acl, uint16_t tag, uint32_t id) {
        return std::any_of(acl.begin(), acl.end(), [&](const Entry& e) { return e.tag == tag && e.id == id; });
    };
    auto namedUser = [&](const Entries& acl, const Person& p) { return p.uid != O && named(acl, kUser, p.uid); };
    // Covered by a named group and in neither owning group, without a named user entry.
    auto namedGroupOnly = [&](const Entries& acl, const Person& p) {
        const auto& g = p.gids;
        return p.uid != O && !named(acl, kUser, p.uid) && std::find(g.begin(), g.end(), G) == g.end() &&
               std::find(g.begin(), g.end(), SG) == g.end() &&
               std::any_of(g.begin(), g.end(), [&](uint32_t gid) { return named(acl, kGroup, gid); });
    };
    struct Step {
        const char* label;
        bool usersHidden, groupsHidden;
        uint32_t owner, group;
        Entries (*apply)(const Entries&);
        std::function<bool(const Entries&, const Person&)> keeps;
    };
    const Step steps[] = {
        {"none", false, false, O, G, [](const Entries& acl) { return entriesOf(accessOf(acl)); },
         [](const Entries&, const Person&) { return true; }},
        {"groupNotGiven", false, false, O, SG,
         [](const Entries& acl) {
             Access a = accessOf(acl);
             a.groupNotGiven();
             return entriesOf(a);
         },
         [&](const Entries& acl, const Person& p) {
             return p.uid == O || namedUser(acl, p) || namedGroupOnly(acl, p);
         }},
        {"ownerNotGiven", false, false, S, G,
         [](const Entries& acl) {
             Access a = accessOf(acl);
             a.ownerNotGiven(O);
             return entriesOf(a);
         },
         [&](const Entries& acl, const Person& p) { return p.uid != S && namedUser(acl, p); }},
        {"userNotKept", true, false, O, G,
         [](const Entries& acl) {
             Access a = accessOf(acl);
             a.userNotKept(kOverflow);
             return entriesOf(a);
         },
         [&](const Entries& acl, const Person& p) { return p.uid == O || (p.uid != kHidden && namedUser(acl, p)); }},
        {"groupNotKept", false, true, O, G,
         [](const Entries& acl) {
             Access a = accessOf(acl);
             a.groupNotKept(kOverflow);
             return entriesOf(a);
         },
         [&](const Entries& acl, const Person& p) { return p.uid == O || namedUser(acl, p); }},
        {"flattened", false, false, O, G, [](const Entries& acl) { return entriesOfMode(accessOf(acl).flattened()); },
         [](const Entries&, const Person& p) { return p.uid == O; }},
    };
    const std::vector<Entries> acls = allAcls();
    for (const Step& step : steps) {
        int kept = 0, failures = 0;
        for (const Entries& acl : acls) {
            const File before = oldFile(acl, {step.usersHidden, step.groupsHidden, false, false, true, true});
            const File after{step.owner, step.group, step.apply(acl)};
            for (const Person& p : kPeople) {
                if (!step.keeps(before.entries, p)) continue;
                ++kept;
                const unsigned had = allowedRequests(before, p), has = allowedRequests(after, p);
                if (had == has || ++failures > 5) continue;
                ADD_FAILURE() << step.label << " on " << text(acl) << ": " << text(after.entries) << "\n"
                              << p.label << " had " << requests(had) << ", has " << requests(has);
            }
        }
        EXPECT_GT(kept, 1000) << step.label;  // the rule is tried, not vacuous
    }
}

}  // namespace
}  // namespace file_access
