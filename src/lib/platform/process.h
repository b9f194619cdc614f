#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace lumenpage::platform {

// One child process started hidden: standard input and standard error on the null device,
// standard output on a pipe that only this object reads. The script runner is the one user;
// it owns the polling loop and the time-out, this seam only offers the steps.
//
// Owning native handles, it cannot be copied. Destroying it closes every handle; a child that
// is still running then is terminated and reaped first, so no path leaves one behind.
class HiddenProcess {
public:
    // Starts `program` (an absolute path, never looked up on the search path) with `arguments`,
    // each of which reaches the child as exactly one argument whatever it contains. The child
    // inherits the caller's environment and working directory. Output beyond `output_limit`
    // bytes is read and thrown away, so the child never stalls on a full pipe.
    static std::expected<std::unique_ptr<HiddenProcess>, std::string> start(
        std::string const& program, std::span<const std::string> arguments, std::size_t output_limit);

    HiddenProcess(HiddenProcess const&) = delete;
    HiddenProcess& operator=(HiddenProcess const&) = delete;
    ~HiddenProcess();

    // Asks, without waiting, whether the child has ended: its exit code once it has, nothing
    // while it runs, an error when the question itself fails.
    std::expected<std::optional<int>, std::string> poll_exit();

    // Reads whatever standard output has to offer for up to `interval`, keeping the first
    // `output_limit` bytes. Returns early at the moment the child closes its end, so a child
    // that prints and ends is noticed at once; never waits longer than `interval`.
    void drain_output_for(std::chrono::milliseconds interval);

    // Ends the child with exit code 1 (or its platform's nearest form) and waits until it has
    // ended. Failures of either step are ignored, as the runner's rules ask.
    void terminate_and_wait();

    // Reads the rest of standard output after the child ended (up to the limit). An error
    // when reading failed.
    std::expected<std::string, std::string> collect_output();

    struct Native;

private:
    explicit HiddenProcess(std::unique_ptr<Native>);
    std::unique_ptr<Native> m_native;
};

}
