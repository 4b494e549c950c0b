// Two-process helpers for tests of file sharing: a forked peer that answers one-byte commands,
// and a run of the same work in a child and here at once.
#pragma once

#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QChar>
#include <QDirIterator>
#include <QFile>
#include <QtGlobal>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>

namespace forktest {

// Reads commands (a letter and a 64-bit argument) from `in` until the other end closes, and
// writes 'y' for each that `handle` carried out, 'n' for each it refused.
inline void answerCommands(int in, int out, const std::function<bool(char, qint64)>& handle) {
    char message[9];
    while (::read(in, message, 9) == 9) {
        qint64 arg;
        std::memcpy(&arg, message + 1, 8);
        const char answer = handle(message[0], arg) ? 'y' : 'n';
        if (::write(out, &answer, 1) != 1) break;
    }
}

// Another process, forked off, that runs `serve(in, out)` (usually through answerCommands) and
// then leaves.
class CommandPeer {
  public:
    explicit CommandPeer(const std::function<void(int in, int out)>& serve) {
        int toChild[2], toParent[2];
        if (::pipe(toChild) != 0 || ::pipe(toParent) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(toChild[1]);
            ::close(toParent[0]);
            ::alarm(30);  // never outlive a broken test
            serve(toChild[0], toParent[1]);
            ::_exit(0);
        }
        ::close(toChild[0]);
        ::close(toParent[1]);
        out_ = toChild[1];
        in_ = toParent[0];
    }
    ~CommandPeer() {
        if (out_ >= 0) ::close(out_);  // the child reads the end and leaves
        if (in_ >= 0) ::close(in_);
        if (pid_ > 0) {
            for (int i = 0; i < 100 && ::waitpid(pid_, nullptr, WNOHANG) == 0; ++i) ::usleep(20000);
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    CommandPeer(const CommandPeer&) = delete;
    CommandPeer& operator=(const CommandPeer&) = delete;

    bool started() const { return pid_ > 0; }

    // 'y' done, 'n' refused, '!' no answer within five seconds.
    char ask(char command, qint64 arg = 0) {
        char message[9];
        message[0] = command;
        std::memcpy(message + 1, &arg, 8);
        if (::write(out_, message, 9) != 9) return '!';
        pollfd p{in_, POLLIN, 0};
        if (::poll(&p, 1, 5000) != 1) return '!';
        char answer = '!';
        if (::read(in_, &answer, 1) != 1) return '!';
        return answer;
    }

    // Ends the child at once, as a crash would.
    void killNow() {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

  private:
    pid_t pid_ = -1;
    int out_ = -1;
    int in_ = -1;
};

struct TwoProcessOutcome {
    bool childExited = false;  // false too when the child could not be started
    int childFailures = -1;    // what the child's share returned, capped at 100
    int ourFailures = -1;
};

// Runs `share` in a forked child (as 'B') and here (as 'A') at once. Each calls `ready` once it
// is set up; neither goes on past it before both got there, so that their work interleaves.
// `share` returns the number of failures.
inline TwoProcessOutcome runInTwoProcesses(
    const std::function<int(QChar who, const std::function<void()>& ready)>& share) {
    TwoProcessOutcome outcome;
    int toParent[2], toChild[2];
    if (::pipe(toParent) != 0) return outcome;
    if (::pipe(toChild) != 0) {
        ::close(toParent[0]);
        ::close(toParent[1]);
        return outcome;
    }
    char byte = 0;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(toParent[0]);
        ::close(toChild[1]);
        ::alarm(60);  // a hang ends the child, and the test fails on its status
        const int failures = share(QLatin1Char('B'), [&] {
            if (::write(toParent[1], "r", 1) != 1 || ::read(toChild[0], &byte, 1) != 1)
                ::_exit(101);
        });
        ::_exit(std::min(failures, 100));
    }
    // Only the child holds the other ends now, so a child that died does not leave us waiting.
    ::close(toParent[1]);
    ::close(toChild[0]);
    if (child > 0)
        outcome.ourFailures = share(QLatin1Char('A'), [&] {
            if (::read(toParent[0], &byte, 1) == 1) (void)::write(toChild[1], "g", 1);
        });
    ::close(toParent[0]);
    ::close(toChild[1]);
    int status = 0;
    if (child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status)) {
        outcome.childExited = true;
        outcome.childFailures = WEXITSTATUS(status);
    }
    return outcome;
}

// Runs `body` as a user without root's rights: right here when the tests do not run as root;
// otherwise in a forked child that first hands the files under `tree` to the user "nobody"
// (uid and gid 65534) and drops root's rights for good. The body's failures are reported
// where they happen (in the child's output too) and make the result a failure.
inline testing::AssertionResult asUnprivilegedUser(const QString& tree,
                                                   const std::function<void()>& body) {
    if (::geteuid() != 0) {
        body();
        return testing::Test::HasFailure() ? testing::AssertionFailure() << "the body failed"
                                           : testing::AssertionSuccess();
    }
    constexpr uid_t kNobody = 65534;
    std::fflush(stdout);
    const pid_t child = ::fork();
    if (child < 0) return testing::AssertionFailure() << "fork failed";
    if (child == 0) {
        ::alarm(120);
        bool handed = ::chown(QFile::encodeName(tree).constData(), kNobody, kNobody) == 0;
        QDirIterator it(tree, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (handed && it.hasNext())
            handed = ::lchown(QFile::encodeName(it.next()).constData(), kNobody, kNobody) == 0;
        if (!handed || ::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 ||
            ::setuid(kNobody) != 0 || ::setuid(0) == 0)
            ::_exit(102);
        body();
        std::fflush(stdout);
        ::_exit(testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child)
        return testing::AssertionFailure() << "lost the child";
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return testing::AssertionSuccess();
    if (WIFEXITED(status) && WEXITSTATUS(status) == 102)
        return testing::AssertionFailure() << "could not become the user nobody";
    return testing::AssertionFailure()
           << "the body failed as the user nobody (status " << status << ")";
}

}  // namespace forktest
