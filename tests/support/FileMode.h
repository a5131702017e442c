#pragma once
// Mode and group of files, for the tests of files that must stay private.

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

namespace pagora::test {

struct FileMode {
    mode_t permissions = 0;  // the low twelve bits
    gid_t group = 0;
};

inline FileMode ModeOf(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return {static_cast<mode_t>(-1), static_cast<gid_t>(-1)};
    return {info.st_mode & 07777, info.st_gid};
}

// A group other than our own that we may give our files: any for root, otherwise one of our
// supplementary groups. None when we have no such group.
inline std::optional<gid_t> AssignableOtherGroup() {
    if (::geteuid() == 0) return static_cast<gid_t>(::getegid() + 4242);
    std::vector<gid_t> groups(static_cast<std::size_t>(::getgroups(0, nullptr)));
    groups.resize(
        static_cast<std::size_t>(::getgroups(static_cast<int>(groups.size()), groups.data())));
    for (gid_t group : groups) {
        if (group != ::getegid()) return group;
    }
    return std::nullopt;
}

// Sets the process umask for one scope.
class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask) : mOld(::umask(mask)) {}
    ~ScopedUmask() { ::umask(mOld); }
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

private:
    mode_t mOld;
};

}  // namespace pagora::test
