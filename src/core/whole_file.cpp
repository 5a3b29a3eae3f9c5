#include "core/whole_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <utility>

namespace Brackenwold {
namespace {

class File {
public:
    /// A new file gets the permissions that the process's umask leaves.
    File(const char* path, int flags) : descriptor_(open(path, flags | O_CLOEXEC, DEFFILEMODE)) {}
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File() { Close(); }

    bool IsOpen() const { return descriptor_ >= 0; }
    int Descriptor() const { return descriptor_; }
    bool Close() { return IsOpen() && close(std::exchange(descriptor_, -1)) == 0; }

private:
    int descriptor_;
};

/// Calls `transfer(offset, count)`, a read or a write, until `size` bytes have passed.
template <class Transfer>
bool TransferAll(size_t size, Transfer transfer) {
    for (size_t done = 0; done < size;) {
        const ssize_t count = transfer(done, size - done);
        if (count > 0) {
            done += static_cast<size_t>(count);
        } else if (count == 0 || errno != EINTR) {
            return false;
        }
    }
    return true;
}

/// A name beside `target` that no file has; one left by a process that died is passed over.
std::string UnusedSibling(const std::filesystem::path& target) {
    static constinit std::atomic<unsigned> counter = 0;
    std::string name;
    do {
        name = target.parent_path() / (".saving-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
    } while (access(name.c_str(), F_OK) == 0);
    return name;
}

/// Saving through a symbolic link replaces the file that it names, not the link.
std::filesystem::path FollowLinks(std::filesystem::path path) {
    constexpr int kMaxLinks = 40;
    std::error_code error;
    for (int i = 0; i < kMaxLinks && std::filesystem::is_symlink(path, error); ++i) {
        path = path.parent_path() / std::filesystem::read_symlink(path, error);
    }
    return path;
}

}  // namespace

std::optional<std::string> ReadWholeFile(const std::string& path) {
    const File file(path.c_str(), O_RDONLY | O_NONBLOCK);  // Opening a pipe must not wait for a writer.
    struct stat status {};
    if (!file.IsOpen() || fstat(file.Descriptor(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return std::nullopt;
    }
    std::string content(static_cast<size_t>(status.st_size), '\0');
    const auto readSome = [&](size_t offset, size_t count) { return read(file.Descriptor(), &content[offset], count); };
    if (!TransferAll(content.size(), readSome)) {
        return std::nullopt;
    }
    return content;
}

bool ReplaceWholeFile(const std::string& path, std::string_view content) {
    const std::filesystem::path target = FollowLinks(path);
    struct stat old {};
    const bool exists = stat(target.c_str(), &old) == 0;
    // A rename would also replace what could not be written: a device, or a file that was made read-only.
    if (exists && (!S_ISREG(old.st_mode) || faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0)) {
        return false;
    }

    const std::string temporary = UnusedSibling(target);
    File file(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL);
    if (!file.IsOpen()) {
        return false;
    }
    if (exists) {
        fchmod(file.Descriptor(), old.st_mode & ACCESSPERMS);  // Some file systems have no permissions to keep.
    }
    const auto writeSome = [&](size_t offset, size_t count) {
        return write(file.Descriptor(), &content[offset], count);
    };
    if (!TransferAll(content.size(), writeSome) || fsync(file.Descriptor()) != 0 || !file.Close() ||
        std::rename(temporary.c_str(), target.c_str()) != 0) {
        unlink(temporary.c_str());
        return false;
    }

    // The new content is in place; this only hurries the rename to the disk.
    const File directory((target.parent_path() / ".").c_str(), O_RDONLY | O_DIRECTORY);
    fsync(directory.Descriptor());
    return true;
}

}  // namespace Brackenwold
