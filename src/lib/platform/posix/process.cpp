#include "platform/process.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <utility>
#include <vector>

extern char** environ;

namespace lumenpage::platform {

namespace {

class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd)
        : m_fd(fd)
    {
    }
    UniqueFd(UniqueFd&& other) noexcept
        : m_fd(std::exchange(other.m_fd, -1))
    {
    }
    UniqueFd& operator=(UniqueFd&& other) noexcept
    {
        reset(std::exchange(other.m_fd, -1));
        return *this;
    }
    UniqueFd(UniqueFd const&) = delete;
    UniqueFd& operator=(UniqueFd const&) = delete;
    ~UniqueFd() { reset(); }

    int get() const { return m_fd; }
    void reset(int fd = -1)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd { -1 };
};

class SpawnFileActions {
public:
    SpawnFileActions() { m_ok = posix_spawn_file_actions_init(&m_actions) == 0; }
    ~SpawnFileActions()
    {
        if (m_ok)
            posix_spawn_file_actions_destroy(&m_actions);
    }
    SpawnFileActions(SpawnFileActions const&) = delete;
    SpawnFileActions& operator=(SpawnFileActions const&) = delete;

    bool ok() const { return m_ok; }
    posix_spawn_file_actions_t* get() { return &m_actions; }

private:
    posix_spawn_file_actions_t m_actions {};
    bool m_ok { false };
};

class SpawnAttributes {
public:
    SpawnAttributes() { m_ok = posix_spawnattr_init(&m_attributes) == 0; }
    ~SpawnAttributes()
    {
        if (m_ok)
            posix_spawnattr_destroy(&m_attributes);
    }
    SpawnAttributes(SpawnAttributes const&) = delete;
    SpawnAttributes& operator=(SpawnAttributes const&) = delete;

    bool ok() const { return m_ok; }
    posix_spawnattr_t* get() { return &m_attributes; }

private:
    posix_spawnattr_t m_attributes {};
    bool m_ok { false };
};

std::string errno_text(const char* what)
{
    return std::string(what) + ": " + std::strerror(errno);
}

}

struct HiddenProcess::Native {
    pid_t pid { -1 };
    bool reaped { false };
    UniqueFd output;
    bool output_closed { false };
    bool output_failed { false };
    std::size_t output_limit { 0 };
    std::string kept;

    // Reads what the pipe holds right now without blocking. Bytes past the limit are read
    // and dropped so the child never blocks on a full pipe.
    void read_available()
    {
        char buffer[16384];
        while (!output_closed) {
            ssize_t got = ::read(output.get(), buffer, sizeof buffer);
            if (got > 0) {
                std::size_t room = output_limit - std::min(output_limit, kept.size());
                kept.append(buffer, std::min(room, static_cast<std::size_t>(got)));
                continue;
            }
            if (got == 0) {
                output_closed = true;
                return;
            }
            if (errno == EINTR)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                output_failed = true;
                output_closed = true;
            }
            return;
        }
    }

    void kill_and_reap()
    {
        if (pid <= 0 || reaped)
            return;
        // The child leads its own process group, so a wrapper's own children go with it.
        (void)::kill(-pid, SIGKILL);
        (void)::kill(pid, SIGKILL);
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        reaped = true;
    }
};

HiddenProcess::HiddenProcess(std::unique_ptr<Native> native)
    : m_native(std::move(native))
{
}

HiddenProcess::~HiddenProcess()
{
    if (m_native)
        m_native->kill_and_reap();
}

std::expected<std::unique_ptr<HiddenProcess>, std::string> HiddenProcess::start(
    std::string const& program, std::span<const std::string> arguments, std::size_t output_limit)
{
    int pipe_ends[2];
    if (::pipe2(pipe_ends, O_CLOEXEC) != 0)
        return std::unexpected(errno_text("pipe"));
    UniqueFd read_end(pipe_ends[0]);
    UniqueFd write_end(pipe_ends[1]);
    if (::fcntl(read_end.get(), F_SETFL, O_NONBLOCK) != 0)
        return std::unexpected(errno_text("fcntl"));

    SpawnFileActions actions;
    SpawnAttributes attributes;
    if (!actions.ok() || !attributes.ok())
        return std::unexpected(std::string("posix_spawn set-up failed"));
    // dup2 clears close-on-exec on the copy, so only descriptors 0, 1 and 2 reach the child;
    // closefrom keeps any descriptor a library opened without close-on-exec away from it.
    if (posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0) != 0
        || posix_spawn_file_actions_adddup2(actions.get(), write_end.get(), 1) != 0
        || posix_spawn_file_actions_addopen(actions.get(), 2, "/dev/null", O_WRONLY, 0) != 0
        || posix_spawn_file_actions_addclosefrom_np(actions.get(), 3) != 0)
        return std::unexpected(std::string("posix_spawn file actions failed"));
    if (posix_spawnattr_setflags(attributes.get(), POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) != 0
        || posix_spawnattr_setpgroup(attributes.get(), 0) != 0)
        return std::unexpected(std::string("posix_spawn attributes failed"));
    sigset_t none, all_defaults;
    sigemptyset(&none);
    sigemptyset(&all_defaults);
    sigaddset(&all_defaults, SIGPIPE);
    sigaddset(&all_defaults, SIGTERM);
    sigaddset(&all_defaults, SIGINT);
    posix_spawnattr_setsigmask(attributes.get(), &none);
    posix_spawnattr_setsigdefault(attributes.get(), &all_defaults);

    std::vector<char*> argv;
    argv.reserve(arguments.size() + 2);
    argv.push_back(const_cast<char*>(program.c_str()));
    for (auto const& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    pid_t pid = -1;
    // posix_spawn, not posix_spawnp: the program is never looked up on the search path.
    int error = posix_spawn(&pid, program.c_str(), actions.get(), attributes.get(), argv.data(), environ);
    if (error != 0)
        return std::unexpected(std::string("posix_spawn: ") + std::strerror(error));

    auto native = std::make_unique<Native>();
    native->pid = pid;
    native->output = std::move(read_end);
    native->output_limit = output_limit;
    return std::unique_ptr<HiddenProcess>(new HiddenProcess(std::move(native)));
}

std::expected<std::optional<int>, std::string> HiddenProcess::poll_exit()
{
    auto& native = *m_native;
    if (native.reaped)
        return std::unexpected(std::string("the process was already reaped"));
    // Look first without reaping: while the child is a zombie its id, and so its process
    // group's, cannot be reused, which makes the group kill below safe.
    siginfo_t info {};
    int result;
    do
        result = ::waitid(P_PID, static_cast<id_t>(native.pid), &info, WEXITED | WNOHANG | WNOWAIT);
    while (result < 0 && errno == EINTR);
    if (result < 0)
        return std::unexpected(errno_text("waitid"));
    if (info.si_pid == 0)
        return std::optional<int> {};
    // A wrapper's own children may still hold the pipe or run on; they go with the group.
    (void)::kill(-native.pid, SIGKILL);
    int status = 0;
    while (::waitpid(native.pid, &status, 0) < 0 && errno == EINTR) {
    }
    native.reaped = true;
    if (WIFEXITED(status))
        return std::optional<int> { WEXITSTATUS(status) };
    return std::optional<int> { 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0) };
}

void HiddenProcess::drain_output_for(std::chrono::milliseconds interval)
{
    auto& native = *m_native;
    auto const deadline = std::chrono::steady_clock::now() + interval;
    for (;;) {
        auto const now = std::chrono::steady_clock::now();
        if (now >= deadline)
            return;
        auto const left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
        if (native.output_closed) {
            // A child closes its output as it exits, a moment before it can be reaped, so the
            // runner's next question usually comes too early. Look for its end in short steps
            // instead of sleeping the whole interval, or every answer waits one more interval.
            siginfo_t info {};
            if (::waitid(P_PID, static_cast<id_t>(native.pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid != 0)
                return;
            ::usleep(static_cast<useconds_t>(std::min<long long>(left.count(), 2) * 1000));
            continue;
        }
        pollfd watched { native.output.get(), POLLIN, 0 };
        int ready = ::poll(&watched, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno != EINTR) {
            native.output_failed = true;
            native.output_closed = true;
            continue;
        }
        if (ready > 0) {
            native.read_available();
            if (native.output_closed)
                return;
        }
    }
}

void HiddenProcess::terminate_and_wait()
{
    m_native->kill_and_reap();
}

std::expected<std::string, std::string> HiddenProcess::collect_output()
{
    auto& native = *m_native;
    // The child has ended: everything it wrote is already in the pipe, so a non-blocking read
    // up to the end (or to what is there, should another process still hold the pipe) is all.
    native.read_available();
    native.output.reset();
    native.output_closed = true;
    if (native.output_failed)
        return std::unexpected(std::string("reading standard output failed"));
    return std::move(native.kept);
}

}
