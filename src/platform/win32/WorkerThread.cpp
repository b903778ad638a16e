// The worker-thread start on Windows: the C run time's thread start (so the
// run time's per-thread state is set up), at normal priority, detached by
// closing the handle at once.
#include "platform/WorkerThread.h"

#include <windows.h>

#include <cstdint>
#include <process.h>

namespace {

struct StartBlock {
    WorkerProc proc;
    void* param;
};

unsigned __stdcall ThreadEntry(void* arg)
{
    StartBlock block = *static_cast<StartBlock*>(arg);
    delete static_cast<StartBlock*>(arg);
    return block.proc(block.param);
}

}  // namespace

bool AfxBeginThread(WorkerProc proc, void* param)
{
    auto* block = new StartBlock{proc, param};
    const std::uintptr_t thread = _beginthreadex(nullptr, 0, ThreadEntry, block, 0, nullptr);
    if (thread == 0) {
        delete block;
        return false;
    }
    CloseHandle(reinterpret_cast<HANDLE>(thread));
    return true;
}
