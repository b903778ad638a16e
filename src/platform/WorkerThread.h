// The worker-thread start: a detached thread at normal priority running
// proc(param). Returns false when the system cannot start a thread.
#pragma once

using WorkerProc = unsigned (*)(void* param);

bool AfxBeginThread(WorkerProc proc, void* param);
