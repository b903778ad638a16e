// The route's boxes, in the command line's words, filed with the transfer
// whose thread showed them.
#include "RouteBoxes.h"

#include <utility>

namespace {

// The calling thread's current target, nullptr while no BoxesHere lives on it.
thread_local RouteBoxes* t_boxes = nullptr;

std::string EnglishBoxText(const std::string& text)
{
    static const std::pair<const char*, const char*> kTexts[] = {
        {"读写USB口出错！", "the printer reports a USB read/write error"},
        {"No hardware device", "no hardware device"},
        {"Can not Open USB port", "cannot open the USB port"},
    };
    // Only an exact match is translated; any other text passes through unchanged.
    for (const auto& [shown, english] : kTexts)
        if (text == shown)
            return english;
    return text;
}

}  // namespace

std::string RouteBoxes::Joined() const
{
    const std::lock_guard lock(m_mutex);
    std::string joined;
    for (const std::string& text : m_texts)
        joined += (joined.empty() ? "" : "; ") + text;
    return joined;
}

void RouteBoxes::Add(const std::string& text)
{
    const std::lock_guard lock(m_mutex);
    m_texts.push_back(EnglishBoxText(text));
}

// Keeps the thread's previous target and restores it on destruction, so BoxesHere objects nest.
BoxesHere::BoxesHere(RouteBoxes& boxes) : m_outer(std::exchange(t_boxes, &boxes)) {}

BoxesHere::~BoxesHere()
{
    t_boxes = m_outer;
}

BoxRouting::BoxRouting()
{
    // Threads with no target get the previous sink's answer, or 1 when there was none.
    m_old = SetMessageBoxSink([this](const MessageBoxCall& call) {
        if (t_boxes == nullptr)
            return m_old ? m_old(call) : 1;
        t_boxes->Add(call.text);
        return 1;
    });
}

BoxRouting::~BoxRouting()
{
    // Puts back the sink that was installed before this one.
    SetMessageBoxSink(m_old);
}
