#pragma once
// A small tmpfs mounted at a folder for a test's length (mounting needs root): a disk that fills
// up, or a read-only one (options starting with "ro").

#include <sys/mount.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace pagora::test {

class SmallDisk {
public:
    SmallDisk(const std::string& at, const char* options) : mAt(at) {
        std::filesystem::create_directories(at);
        mMounted = ::mount("tmpfs", at.c_str(), "tmpfs", 0, options) == 0;
        if (mMounted && std::string(options).find("ro") == 0) {
            mMounted = ::mount(nullptr, at.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, options) == 0;
        }
    }
    ~SmallDisk() {
        if (mMounted) ::umount2(mAt.c_str(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    bool Mounted() const { return mMounted; }

    // Writes a file until the disk is full.
    void Fill() const {
        std::ofstream filler(mAt + "/filler", std::ios::binary);
        const std::string block(1024, 'x');
        while (filler << block << std::flush) {
        }
    }

private:
    std::string mAt;
    bool mMounted = false;
};

}  // namespace pagora::test
