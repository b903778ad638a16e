/*
 * Counts the open files that point at a given node by walking every numeric folder under /proc and
 * comparing the target of each of its fd entries with the node's device and inode numbers. A
 * process whose fd folder cannot be opened adds nothing, so the count covers only processes this
 * one may inspect, and a node that cannot be stat'ed gives -1.
 */
#include "NodeUsers.h"

#include <cctype>
#include <dirent.h>
#include <sys/stat.h>

namespace {

bool IsNumber(const char* name)
{
    // An empty name is not a number, so "." and ".." and any name with a non-digit are skipped.
    if (*name == '\0')
        return false;
    for (; *name != '\0'; ++name)
        if (!std::isdigit(static_cast<unsigned char>(*name)))
            return false;
    return true;
}

int CountIn(const std::string& fdDir, const struct stat& node)
{
    DIR* fds = ::opendir(fdDir.c_str());
    if (fds == nullptr)
        return 0;  // gone meanwhile, or not ours to see
    int count = 0;
    while (const dirent* fd = ::readdir(fds)) {
        struct stat target {};
        // stat follows the fd's link to the opened file, so matching st_dev and st_ino finds the
        // node however it was opened.
        if (IsNumber(fd->d_name) && ::stat((fdDir + "/" + fd->d_name).c_str(), &target) == 0 &&
            target.st_dev == node.st_dev && target.st_ino == node.st_ino)
            ++count;
    }
    ::closedir(fds);
    return count;
}

}  // namespace

int OpenFileCount(const std::string& path)
{
    struct stat node {};
    if (::stat(path.c_str(), &node) != 0)
        return -1;
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr)
        return -1;
    int count = 0;
    while (const dirent* entry = ::readdir(proc))
        if (IsNumber(entry->d_name))
            count += CountIn(std::string("/proc/") + entry->d_name + "/fd", node);
    ::closedir(proc);
    return count;
}
