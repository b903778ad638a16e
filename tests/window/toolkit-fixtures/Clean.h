// A header with nothing of the toolkit: a standard header whose name starts
// with q, and a Qt include that is only mentioned in a comment.
#pragma once
#include <queue>
// #include <QString>
