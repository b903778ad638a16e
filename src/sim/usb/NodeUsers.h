// How many open files, in all processes, refer to an emulated device node.
// umockdev does not notice a client that was killed in the middle of a
// request (its reply fails and the connection is never read again), so the
// claim such a client held would outlive it; the kernel releases a claim
// when the last file of its holder goes, and this is how we see that.
#pragma once

#include <string>

// Open files on path among the processes we may look at; -1 when /proc
// cannot be read.
int OpenFileCount(const std::string& path);
