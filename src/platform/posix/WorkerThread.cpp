/*
 * Starts a detached POSIX thread that runs the caller's procedure with its parameter; both reach
 * the thread in a heap block that the thread frees itself.
 */
#include "platform/WorkerThread.h"

#include <pthread.h>

namespace {

struct StartBlock {
    WorkerProc proc;
    void* param;
};

void* ThreadEntry(void* arg)
{
    StartBlock block = *static_cast<StartBlock*>(arg);
    delete static_cast<StartBlock*>(arg);
    block.proc(block.param);
    return nullptr;
}

}  // namespace

bool AfxBeginThread(WorkerProc proc, void* param)
{
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0)
        return false;
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    auto* block = new StartBlock{proc, param};
    pthread_t thread;
    int rc = pthread_create(&thread, &attr, ThreadEntry, block);
    pthread_attr_destroy(&attr);
    // If creation failed, no thread owns the block, so it is freed here.
    if (rc != 0) {
        delete block;
        return false;
    }
    return true;
}
