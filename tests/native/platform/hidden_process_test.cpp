// The POSIX side of the hidden-process seam, with /bin/sh as the child.

#include "platform/process.h"

#include "fake_system_root.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <string>
#include <vector>

namespace {

using lumenpage::platform::HiddenProcess;
using lumenpage::testing::child_process_count;
using lumenpage::testing::open_descriptor_count;

struct Ended {
    int exit_code;
    std::string output;
};

// Same loop as the script runner uses, but a failed poll counts as a test failure, and
// collect_output must succeed once the child has exited.
Ended run_to_end(std::vector<std::string> const& arguments, std::size_t limit)
{
    auto process = HiddenProcess::start("/bin/sh", arguments, limit);
    if (!process) {
        ADD_FAILURE() << process.error();
        return { -1, {} };
    }
    for (;;) {
        auto ended = (*process)->poll_exit();
        if (!ended) {
            ADD_FAILURE() << ended.error();
            return { -1, {} };
        }
        if (*ended) {
            auto output = (*process)->collect_output();
            EXPECT_TRUE(output.has_value());
            return { **ended, output.value_or("") };
        }
        (*process)->drain_output_for(std::chrono::milliseconds(50));
    }
}

TEST(HiddenProcess, EachArgumentReachesTheChildWhole)
{
    // Spaces, quotes, a shell substitution, an empty string, a newline and non-ASCII text. Each is
    // printed in brackets, so a split, a merge or a dropped empty argument changes the output.
    std::vector<std::string> const awkward { "two words", "'\"$(touch /tmp/x)`;\\", "", "line\nbreak", "é😀" };
    // "sh" fills $0, so the awkward arguments start at $1 and "$@" holds exactly them.
    std::vector<std::string> arguments { "-c", "for a in \"$@\"; do printf '[%s]' \"$a\"; done", "sh" };
    arguments.insert(arguments.end(), awkward.begin(), awkward.end());
    auto ended = run_to_end(arguments, 4096);
    std::string expected;
    for (auto const& a : awkward)
        expected += "[" + a + "]";
    EXPECT_EQ(ended.exit_code, 0);
    EXPECT_EQ(ended.output, expected);
}

TEST(HiddenProcess, StandardInputAndErrorAreTheNullDevice)
{
    // Reading standard input ends at once; what goes to standard error never reaches the pipe.
    auto ended = run_to_end({ "-c", "cat; echo hidden >&2; readlink /proc/self/fd/0 /proc/self/fd/2; exit 7" }, 4096);
    // The child's exit code 7 comes back unchanged. The output holds only the readlink lines,
    // which show that descriptors 0 and 2 are /dev/null.
    EXPECT_EQ(ended.exit_code, 7);
    EXPECT_EQ(ended.output, "/dev/null\n/dev/null\n");
}

TEST(HiddenProcess, OutputBeyondTheLimitIsDroppedWithoutStallingTheChild)
{
    auto const started = std::chrono::steady_clock::now();
    // Three million bytes against a limit of 10: only the first ten are kept, and "tail" falls
    // beyond the limit. Finishing under ten seconds shows the child never blocked on a full pipe.
    auto ended = run_to_end({ "-c", "head -c 3000000 /dev/zero | tr '\\0' x; echo tail" }, 10);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    EXPECT_EQ(ended.exit_code, 0);
    EXPECT_EQ(ended.output, "xxxxxxxxxx");
}

TEST(HiddenProcess, NothingIsLeftBehindWhateverTheEnd)
{
    auto const descriptors = open_descriptor_count();
    auto const children = child_process_count();
    {
        // A grandchild that keeps the pipe open and runs on after its parent ended.
        auto ended = run_to_end({ "-c", "sleep 100 & echo started" }, 4096);
        EXPECT_EQ(ended.output, "started\n");
    }
    {
        auto process = HiddenProcess::start("/bin/sh", std::array<std::string, 2> { "-c", "sleep 100" }, 4096);
        ASSERT_TRUE(process.has_value());
        // A successful poll holding nullopt means the child is still running.
        EXPECT_EQ((*process)->poll_exit().value(), std::nullopt);
        (*process)->terminate_and_wait();
    }
    {
        // Destroyed while the child runs.
        auto process = HiddenProcess::start("/bin/sh", std::array<std::string, 2> { "-c", "sleep 100 & sleep 100" }, 4096);
        // The object is destroyed at the end of this scope while both sleeps run. The counts after
        // the blocks show that the child, and the grandchild it left running, leave no descriptor
        // or child process behind.
        ASSERT_TRUE(process.has_value());
    }
    EXPECT_EQ(open_descriptor_count(), descriptors);
    EXPECT_EQ(child_process_count(), children);
}

TEST(HiddenProcess, AProgramThatIsNotThereIsNotStarted)
{
    auto const descriptors = open_descriptor_count();
    // A path that names no file fails to start, and the descriptor count shows that nothing opened
    // for the attempt stays open.
    EXPECT_FALSE(HiddenProcess::start("/nonexistent/powershell.exe", std::array<std::string, 0> {}, 4096).has_value());
    // Never looked up on the search path.
    EXPECT_FALSE(HiddenProcess::start("sh", std::array<std::string, 0> {}, 4096).has_value());
    EXPECT_EQ(open_descriptor_count(), descriptors);
}

}
