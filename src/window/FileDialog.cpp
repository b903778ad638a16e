// The open-file sink: the system's dialog unless a test has put its own in.
#include "FileDialog.h"

#include "OpenFileDialog.h"

#include <mutex>

namespace {

std::mutex g_mutex;

OpenFileSink& Sink()
{
    static OpenFileSink sink = ShowOpenFileDialog;
    return sink;
}

}  // namespace

OpenFileSink SetOpenFileSink(OpenFileSink sink)
{
    std::lock_guard lock(g_mutex);
    OpenFileSink old = std::move(Sink());
    Sink() = sink ? std::move(sink) : OpenFileSink(ShowOpenFileDialog);
    return old;
}

std::string GetOpenFileName(const OpenFileRequest& request)
{
    OpenFileSink sink;
    {
        std::lock_guard lock(g_mutex);
        sink = Sink();
    }
    return sink(request);
}
