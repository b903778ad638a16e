// One copy per user: the guard is taken in one step, and a later copy can
// ask the running one to come forward.
#include "window/InstanceGuard.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QUuid>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::string UniqueName()
{
    return "guard-test-" + QUuid::createUuid().toString().toStdString();
}

TEST(InstanceGuard, SecondGuardIsRefusedUntilTheFirstIsReleased)
{
    const std::string name = UniqueName();
    InstanceGuard first(name), second(name);
    EXPECT_EQ(first.TryAcquire(), InstanceGuard::Result::Acquired);
    EXPECT_EQ(second.TryAcquire(), InstanceGuard::Result::HeldElsewhere);
    first.Release();
    EXPECT_EQ(second.TryAcquire(), InstanceGuard::Result::Acquired);
}

TEST(InstanceGuard, CopiesStartedAtTheSameInstantLetExactlyOneThrough)
{
    const std::string name = UniqueName();
    constexpr int kCopies = 8;
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    std::vector<pid_t> children;
    for (int i = 0; i < kCopies; ++i) {
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(go[1]);
            char c;
            // Everyone waits for the same signal, then races for the guard.
            if (::read(go[0], &c, 1) < 0)
                ::_exit(3);
            InstanceGuard guard(name);
            bool won = guard.TryAcquire() == InstanceGuard::Result::Acquired;
            ::usleep(200 * 1000);  // hold it while the others try
            ::_exit(won ? 0 : 1);
        }
        children.push_back(pid);
    }
    ::close(go[0]);
    ::close(go[1]);  // releases all children at once
    int winners = 0;
    for (pid_t pid : children) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        ASSERT_NE(WEXITSTATUS(status), 3);
        winners += WEXITSTATUS(status) == 0 ? 1 : 0;
    }
    EXPECT_EQ(winners, 1);
}

TEST(InstanceGuard, LaterCopyBringsTheRunningOneForward)
{
    const std::string name = UniqueName();
    InstanceGuard running(name), later(name);
    ASSERT_EQ(running.TryAcquire(), InstanceGuard::Result::Acquired);
    int activations = 0;
    running.ListenForActivation([&] { ++activations; });
    ASSERT_EQ(later.TryAcquire(), InstanceGuard::Result::HeldElsewhere);
    EXPECT_TRUE(later.RequestActivation());
    QElapsedTimer timer;
    timer.start();
    while (activations == 0 && timer.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(activations, 1);
}

TEST(InstanceGuard, NobodyListeningMeansNoActivation)
{
    InstanceGuard alone(UniqueName());
    EXPECT_FALSE(alone.RequestActivation(200));
}

}  // namespace

namespace {

// Without a runtime folder the lock lives in /tmp/verdane-<uid>; a folder of
// that name that others may enter is not ours to trust.
TEST(InstanceGuard, RefusesAFallbackFolderOthersCanEnter)
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::string saved = runtime ? runtime : "";
    unsetenv("XDG_RUNTIME_DIR");
    const std::string folder = "/tmp/verdane-" + std::to_string(::getuid());
    ::mkdir(folder.c_str(), 0700);
    ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
    {
        InstanceGuard guard(UniqueName());
        EXPECT_EQ(guard.TryAcquire(), InstanceGuard::Result::Unavailable);
    }
    ASSERT_EQ(::chmod(folder.c_str(), 0700), 0);
    {
        InstanceGuard guard(UniqueName());
        EXPECT_EQ(guard.TryAcquire(), InstanceGuard::Result::Acquired);
    }
    if (runtime)
        setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
}

}  // namespace
