// The boxes a route shows during a transfer become part of the one line that
// reports the transfer's end, in English like the rest of the command line,
// never lines of their own. Only the words: what the end means is decided
// from the route's own outcome.
#pragma once

#include "platform/MessageBox.h"

#include <mutex>
#include <string>
#include <vector>

// A transfer's boxes. Collects on the threads that hold a BoxesHere for it.
class RouteBoxes {
public:
    std::string Joined() const;  // "a; b", empty when none
    void Add(const std::string& text);

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_texts;
};

// While it lives, the boxes shown on this thread go to boxes. Boxes shown on
// threads without one go where they went before the first was made.
class BoxesHere {
public:
    explicit BoxesHere(RouteBoxes& boxes);
    ~BoxesHere();
    BoxesHere(const BoxesHere&) = delete;
    BoxesHere& operator=(const BoxesHere&) = delete;

private:
    RouteBoxes* m_outer;
};

// Routes boxes to the thread's RouteBoxes for as long as it lives (one per flash run).
class BoxRouting {
public:
    BoxRouting();
    ~BoxRouting();
    BoxRouting(const BoxRouting&) = delete;
    BoxRouting& operator=(const BoxRouting&) = delete;

private:
    MessageBoxSink m_old;
};
