// POSIX side of list_folder: readdir on a close-on-exec descriptor, the kind of each
// entry from d_type, and fstatat only where d_type leaves it open (links, and file
// systems that do not fill it in). Paths are plain byte strings here, so names are
// passed on exactly as the file system stores them.
#ifndef _WIN32

#include "platform/folder_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace velqo::platform {
namespace {

enum class EntryKind { File, Folder, LinkToFolder };

// Follows links: a link to a folder is a folder here.
bool leads_to_folder(int dir_fd, const char* name) {
    struct stat st {};
    return ::fstatat(dir_fd, name, &st, 0) == 0 && S_ISDIR(st.st_mode);
}

// A link to anything but a folder, a dangling link included, counts as a file.
EntryKind link_kind(int dir_fd, const char* name) {
    return leads_to_folder(dir_fd, name) ? EntryKind::LinkToFolder : EntryKind::File;
}

// An entry whose kind cannot be told counts as a file, so it is still handed on.
EntryKind kind_from_stat(int dir_fd, const char* name) {
    struct stat st {};
    if (::fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return EntryKind::File;
    }
    if (S_ISDIR(st.st_mode)) {
        return EntryKind::Folder;
    }
    return S_ISLNK(st.st_mode) ? link_kind(dir_fd, name) : EntryKind::File;
}

EntryKind entry_kind(int dir_fd, const dirent& entry) {
    switch (entry.d_type) {
        case DT_DIR:
            return EntryKind::Folder;
        case DT_LNK:
            return link_kind(dir_fd, entry.d_name);
        case DT_UNKNOWN:
            return kind_from_stat(dir_fd, entry.d_name);
        default:
            return EntryKind::File;
    }
}

bool is_dot_or_dot_dot(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// Appends folder + "/" + name, without a second slash when folder already ends in one.
void append_joined(std::string& out, const std::string& folder, const char* name) {
    out.append(folder);
    if (!folder.empty() && folder.back() != '/') {
        out.push_back('/');
    }
    out.append(name);
}

std::string joined(const std::string& folder, const char* name) {
    std::string path;
    append_joined(path, folder, name);
    return path;
}

class OpenFolder {
  public:
    explicit OpenFolder(const std::string& folder) {
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) {
            return;
        }
        dir_ = ::fdopendir(fd);
        if (dir_ == nullptr) {
            ::close(fd);
        }
    }
    ~OpenFolder() {
        if (dir_ != nullptr) {
            ::closedir(dir_);
        }
    }
    OpenFolder(const OpenFolder&) = delete;
    OpenFolder& operator=(const OpenFolder&) = delete;

    DIR* get() const { return dir_; }

  private:
    DIR* dir_ = nullptr;
};

}  // namespace

std::optional<FolderListing> list_folder(const std::string& folder) {
    OpenFolder open_folder(folder);
    DIR* dir = open_folder.get();
    if (dir == nullptr) {
        return std::nullopt;
    }
    const int dir_fd = ::dirfd(dir);
    FolderListing listing;
    for (;;) {
        // readdir tells the end of the folder from a failure only through errno.
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (entry == nullptr) {
            if (errno != 0) {
                return std::nullopt;
            }
            return listing;
        }
        if (is_dot_or_dot_dot(entry->d_name)) {
            continue;
        }
        switch (entry_kind(dir_fd, *entry)) {
            case EntryKind::File:
                append_joined(listing.file_paths, folder, entry->d_name);
                listing.file_paths.push_back('\0');
                break;
            case EntryKind::Folder:
                listing.subfolders.push_back(joined(folder, entry->d_name));
                break;
            case EntryKind::LinkToFolder:
                break;
        }
    }
}

}  // namespace velqo::platform

#endif  // !_WIN32
