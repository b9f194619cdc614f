// The command bridge with the real native operations and real processes (the fake interpreter),
// replies delivered through a test event loop that stands for the UI thread.

#include "bridge/bridge.h"
#include "display/brightness_reading.h"

#include "fake_system_root.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace {

using namespace lumenpage::bridge;
using lumenpage::testing::FakeSystemRoot;
using nlohmann::json;

// The instance name that one_display reports for its only display; set_arguments targets it by
// default, so a change aims at the display the fake root knows.
std::string const k_id = "DISPLAY\\LEN40A0\\4&2f1c3a&0&UID265988_0";

// Builds a FakeSystemRoot scenario with one active display at `current` and eleven levels from 0
// to 100 in steps of 10; with these levels ReadAndSetThroughTheBridge expects a request of 55 to
// come back with target 60.
json one_display(int current)
{
    return { { "displays", json::array({ { { "InstanceName", k_id }, { "Active", true }, { "CurrentBrightness", current }, { "Level", { 0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100 } } } }) } };
}

// Shallow merge: each top-level key of `patch` replaces the whole value under that key, so
// with(one_display(70), {query: {sleepMs: 1000}}) keeps "displays" and adds "query", while a
// patched existing key is not merged.
json with(json scenario, json const& patch)
{
    for (auto const& [key, value] : patch.items())
        scenario[key] = value;
    return scenario;
}

// The UI thread's event loop: work posted from any thread runs on the thread that pumps it.
class UiLoop {
public:
    // The returned callable captures `this`, so the loop must outlive the bridge; the fixture
    // declares m_loop before m_bridge, and TearDown resets the bridge first. The notify happens
    // after the lock is released, so the woken pump does not block on it at once.
    UiDispatcher dispatcher()
    {
        return [this](std::function<void()> work) {
            {
                std::lock_guard lock(m_mutex);
                m_work.push_back(std::move(work));
            }
            m_ready.notify_one();
        };
    }

    // Runs posted work until `done` holds; false if `limit` passes first.
    bool pump_until(std::function<bool()> const& done, std::chrono::seconds limit = std::chrono::seconds(30))
    {
        // The deadline is fixed once, so `limit` bounds the whole pump, not each item of work.
        auto const deadline = std::chrono::steady_clock::now() + limit;
        // `done` is tested before any wait, so a condition that already holds returns true without
        // running posted work.
        while (!done()) {
            std::function<void()> work;
            {
                std::unique_lock lock(m_mutex);
                // The predicate form of the wait ignores spurious wakeups; false comes back only
                // when the deadline passes with the queue still empty.
                if (!m_ready.wait_until(lock, deadline, [&] { return !m_work.empty(); }))
                    return false;
                work = std::move(m_work.front());
                m_work.pop_front();
            }
            // Work runs outside the lock, because it may post more work through the dispatcher,
            // and the mutex is not recursive.
            work();
        }
        return true;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<std::function<void()>> m_work;
};

// One call's result; a default thread id marks an answer not yet delivered, which wait_for relies
// on.
struct Answer {
    Reply reply;
    std::thread::id thread;
    // Copied from the shared flag that issue sets after invoke returns, so it is false only if the
    // callback ran inside invoke.
    bool invoke_had_returned { false };
};

// One bridge with its UI loop; every answer is checked to arrive on the UI thread, after
// invoke returned.
class BridgeTest : public ::testing::Test {
protected:
    // Every test needs a bridge; creation with the given operations and this fixture's dispatcher
    // must succeed.
    void make_bridge(Operations operations)
    {
        auto created = Bridge::create(std::move(operations), m_loop.dispatcher());
        ASSERT_TRUE(created.has_value());
        m_bridge = std::move(*created);
    }

    // Replaces only open_approved_link with a recorder, so link tests open nothing and can check
    // exactly which URLs got through to m_opened.
    Operations native_with_recorded_links()
    {
        auto operations = native_operations();
        operations.open_approved_link = [this](std::string const& url) -> std::expected<void, std::string> {
            m_opened.push_back(url);
            return {};
        };
        return operations;
    }

    // Issues a call and returns the index its answer will have.
    std::size_t issue(std::string_view label, std::string_view command, std::string_view arguments)
    {
        // The slot is reserved before invoke. m_answers is a deque, so adding slots never moves
        // earlier answers, and references returned by wait_for stay valid.
        std::size_t const index = m_answers.size();
        m_answers.emplace_back();
        // Shared so the callback can still read it whenever it runs; it stays false while invoke
        // is on the stack.
        auto returned = std::make_shared<bool>(false);
        // The callback fills slot `index` and records the thread it ran on, which wait_for
        // compares with the UI thread.
        m_bridge->invoke(label, command, arguments, [this, index, returned](Reply reply) {
            m_answers[index] = Answer { std::move(reply), std::this_thread::get_id(), *returned };
            ++m_answered;
        });
        *returned = true;
        return index;
    }

    Answer const& wait_for(std::size_t index)
    {
        // m_answered alone is not enough, since a later call may answer first; the slot's own
        // thread id must also be set.
        EXPECT_TRUE(m_loop.pump_until([&] { return m_answered >= index + 1 && m_answers[index].thread != std::thread::id {}; }));
        auto const& answer = m_answers[index];
        EXPECT_EQ(answer.thread, m_ui_thread);
        EXPECT_TRUE(answer.invoke_had_returned);
        return answer;
    }

    Reply call(std::string_view label, std::string_view command, std::string_view arguments)
    {
        return wait_for(issue(label, command, arguments)).reply;
    }

    // Ends the bridge at the end of each test, while the loop and the answer store it may still
    // post to exist.
    void TearDown() override { m_bridge.reset(); }

    // Captured on the thread that builds the fixture and runs the test; that thread pumps m_loop,
    // so it stands for the UI thread.
    std::thread::id const m_ui_thread = std::this_thread::get_id();
    UiLoop m_loop;
    std::deque<Answer> m_answers;
    // Counts delivered answers in any order; TheUiThreadDoesNotWaitForAScript reads it right after
    // issue.
    std::size_t m_answered { 0 };
    std::vector<std::string> m_opened;
    std::unique_ptr<Bridge> m_bridge;
};

// The Reply a refused call is expected to carry, for comparison with call's result.
Reply refusal(std::string_view text)
{
    return std::unexpected(std::string(text));
}

// An object holding the integer `value` and the string `monitorId`, the shape set_brightness
// accepts.
std::string set_arguments(int value, std::string const& id = k_id)
{
    return json { { "value", value }, { "monitorId", id } }.dump();
}

// Near-misses such as "Main", "main " and "main\n" must be refused like a different window; the
// empty log, the unopened links and the untouched level show that no script ran and no link was
// opened.
TEST_F(BridgeTest, OtherWindowsAreRefusedWithNoWorkDone)
{
    FakeSystemRoot root(one_display(70));
    make_bridge(native_with_recorded_links());
    for (const char* label : { "lab", "", "Main", "main ", "main\n", "update-history" }) {
        SCOPED_TRACE(label);
        EXPECT_EQ(call(label, "read_brightness", "{}"), refusal(bridge_message::k_restricted));
        EXPECT_EQ(call(label, "set_brightness", set_arguments(50)), refusal(bridge_message::k_restricted));
        EXPECT_EQ(call(label, "open_external_url", R"({"url":"https://example.com/"})"), refusal(bridge_message::k_restricted));
    }
    EXPECT_TRUE(root.log().empty());
    EXPECT_TRUE(m_opened.empty());
    EXPECT_EQ(root.scenario()["displays"][0]["CurrentBrightness"], 70);
}

// 101 and 255 pass the type checks and reach the range refusal, while 256, -1, 50.0, 5e1 and
// 18446744073709551616 fail as invalid `value` args. Identities are refused when empty, 1025 bytes
// long, or holding a newline, a NUL or U+0085. A missing or non-string monitorId names `monitorId`
// in the refusal.
TEST_F(BridgeTest, ValueAndIdentityRefusalsComeBeforeAnyScript)
{
    FakeSystemRoot root(one_display(70));
    make_bridge(native_with_recorded_links());
    std::string const invalid_identity(bridge_message::k_invalid_identity);
    struct Case {
        std::string arguments;
        std::string refusal; // a bridge text, or the start of the invalid-argument text
    } const cases[] {
        { set_arguments(101), std::string(bridge_message::k_brightness_range) },
        { set_arguments(255), std::string(bridge_message::k_brightness_range) },
        { set_arguments(50, ""), invalid_identity },
        { set_arguments(50, std::string(1025, 'a')), invalid_identity },
        { set_arguments(50, "a\nb"), invalid_identity },
        { set_arguments(50, std::string("a\0b", 3)), invalid_identity },
        { R"({"value":50,"monitorId":"a\u0085"})", invalid_identity },
        { R"({"value":256,"monitorId":"X"})", "invalid args `value` for command `set_brightness`" },
        { R"({"value":-1,"monitorId":"X"})", "invalid args `value` for command `set_brightness`" },
        { R"({"value":50.5,"monitorId":"X"})", "invalid args `value` for command `set_brightness`" },
        { R"({"value":50.0,"monitorId":"X"})", "invalid args `value` for command `set_brightness`" },
        { R"({"value":5e1,"monitorId":"X"})", "invalid args `value` for command `set_brightness`" },
        { R"({"value":"50","monitorId":"X"})", "invalid args `value` for command `set_brightness`" },
        { R"({"value":null,"monitorId":"X"})", "invalid args `value` for command `set_brightness`" },
        { R"({"value":true,"monitorId":"X"})", "invalid args `value` for command `set_brightness`" },
        { R"({"value":[50],"monitorId":"X"})", "invalid args `value` for command `set_brightness`" },
        { R"({"value":{"value":50},"monitorId":"X"})", "invalid args `value` for command `set_brightness`" },
        { R"({"value":18446744073709551616,"monitorId":"X"})", "invalid args `value` for command `set_brightness`" },
        { R"({"monitorId":"X"})", "invalid args `value` for command `set_brightness`" },
        { R"({"value":50})", "invalid args `monitorId` for command `set_brightness`" },
        { R"({"value":50,"monitorId":null})", "invalid args `monitorId` for command `set_brightness`" },
        { R"({"value":50,"monitorId":5})", "invalid args `monitorId` for command `set_brightness`" },
        { R"({"value":50,"monitorId":["X"]})", "invalid args `monitorId` for command `set_brightness`" },
        { R"({"value":50,"monitorId":{"a":{"b":"X"}}})", "invalid args `monitorId` for command `set_brightness`" },
    };
    // Each case is only compared by prefix, because the invalid-argument text may go on after the
    // quoted part.
    for (auto const& c : cases) {
        SCOPED_TRACE(c.arguments);
        auto reply = call("main", "set_brightness", c.arguments);
        ASSERT_FALSE(reply.has_value());
        EXPECT_TRUE(reply.error().starts_with(c.refusal)) << reply.error();
    }
    // An empty log proves every refusal came before any script start.
    EXPECT_TRUE(root.log().empty());
}

// huge is 2 << 20 = 2 MiB and deep nests 20000 levels. The NUL case is built with length 33 (the
// 28-byte object, the NUL and "junk"), since a plain literal would end at the NUL.
TEST_F(BridgeTest, BadInputIsRefusedWithoutAScript)
{
    FakeSystemRoot root(one_display(70));
    make_bridge(native_with_recorded_links());
    std::string const huge(2 << 20, 'a');
    std::string const deep = std::string(20000, '[') + std::string(20000, ']');
    std::string const arguments[] {
        "[]", "null", "5", "\"x\"", "true", "{", "}", "{\"value\":50,", "{\"value\":50,\"monitorId\":\"X\"} x",
        "{\"value\":50,\"monitorId\":\"X\"}{}", std::string("{\"value\":50,\"monitorId\":\"X\"}\0junk", 33), "\xff", "{\"value\":50,\"monitorId\":\"\xff\"}", "{'value':50}",
        "{\"value\":50,\"monitorId\":\"\\ud800\"}", "{\"value\":50,\"monitorId\":\"\\udc00\"}", "{\"value\":50,\"monitorId\":\"X\\ud83d\"}",
        "{\"value\":50,\"monitorId\":\"" + huge + "\"}", "{\"value\":50,\"monitorId\":" + deep + "}", deep,
        "{\"value\":50,\"monitorId\":\"\\u0000\"}", "{\"value\":50,\"monitorId\":{\"\":" + deep + "}}",
        "{\"value\":" + std::string(5000, '9') + ",\"monitorId\":\"X\"}", "{\"url\":" + deep + "}", "{\"url\":null}",
        "{\"url\":5}", "{\"url\":{\"href\":\"https://example.com/\"}}",
    };
    for (const char* command : { "set_brightness", "open_external_url", "read_brightness" }) {
        for (auto const& text : arguments) {
            SCOPED_TRACE(std::string(command) + " " + text.substr(0, 60));
            // read_brightness takes no arguments: only a non-object is wrong for it.
            bool const object = text.find('\0') == std::string::npos && json::accept(text) && json::parse(text).is_object();
            // read_brightness with an object would succeed and start a script, which would break
            // the empty-log check below.
            if (std::string_view(command) == "read_brightness" && object)
                continue;
            EXPECT_FALSE(call("main", command, text).has_value());
        }
    }
    // An unknown command is refused too, without any script run.
    EXPECT_FALSE(call("main", "delete_everything", "{}").has_value());
    EXPECT_TRUE(root.log().empty());
    EXPECT_TRUE(m_opened.empty());
}

TEST_F(BridgeTest, ReadAndSetThroughTheBridge)
{
    FakeSystemRoot root(one_display(70));
    make_bridge(native_with_recorded_links());
    // The reading is compared as exact text; the id goes through json(k_id).dump() so that its
    // backslashes are escaped as the bridge sends them.
    auto reading = call("main", "read_brightness", "{}");
    ASSERT_TRUE(reading.has_value()) << reading.error();
    EXPECT_EQ(*reading, R"({"supported":true,"value":70,"monitorId":)" + json(k_id).dump()
            + R"(,"supportedLevels":[0,10,20,30,40,50,60,70,80,90,100],"message":"One supported internal display detected. Its identity and supported brightness levels were recorded."})");
    // 55 is not one of the levels; the receipt's target is 60.
    auto receipt = call("main", "set_brightness", set_arguments(55));
    ASSERT_TRUE(receipt.has_value()) << receipt.error();
    EXPECT_EQ(json::parse(*receipt)["target"], 60);
    // A stale monitorId is not refused; the receipt's message says the display changed.
    auto other = call("main", "set_brightness", set_arguments(55, "DISPLAY\\OTHER"));
    ASSERT_TRUE(other.has_value());
    EXPECT_TRUE(json::parse(*other)["message"].get<std::string>().starts_with("The supported display changed"));
    // From here the fake query finds no display and exits with code 1.
    root.write_scenario(json { { "displays", json::array() }, { "query", { { "exitCode", 1 } } } });
    // A refusal of the operation reaches the page unchanged.
    EXPECT_EQ(call("main", "read_brightness", ""), refusal("Windows brightness is unavailable or blocked by system policy. No security settings were changed."));
    // open_external_url answers with the JSON text "null", and the URL reaches the recorder
    // unchanged.
    EXPECT_EQ(call("main", "open_external_url", R"({"url":"https://example.com/a"})"), Reply("null"));
    EXPECT_EQ(m_opened, std::vector<std::string> { "https://example.com/a" });
}

TEST_F(BridgeTest, TheUiThreadDoesNotWaitForAScript)
{
    // The query script sleeps one second, long enough for the checks below to run before it ends.
    FakeSystemRoot root(with(one_display(70), { { "query", { { "sleepMs", 1000 } } } }));
    make_bridge(native_with_recorded_links());
    auto const index = issue("main", "read_brightness", "{}");
    // invoke has returned while the script is still sleeping: no answer and no end yet.
    EXPECT_EQ(m_answered, 0u);
    EXPECT_TRUE(root.events("end").empty());
    EXPECT_TRUE(wait_for(index).reply.has_value());
}

TEST_F(BridgeTest, TwoChangesIssuedTogetherRunOneAfterTheOther)
{
    // The sleeps keep the first change's run in progress while the second change is issued.
    FakeSystemRoot root(with(one_display(70), { { "query", { { "sleepMs", 100 } } }, { "confirmation", { { "sleepMs", 300 } } } }));
    make_bridge(native_with_recorded_links());
    auto const first = issue("main", "set_brightness", set_arguments(30));
    auto const second = issue("main", "set_brightness", set_arguments(80));
    auto const& first_answer = wait_for(first);
    auto const& second_answer = wait_for(second);
    ASSERT_TRUE(first_answer.reply.has_value()) << first_answer.reply.error();
    ASSERT_TRUE(second_answer.reply.has_value()) << second_answer.reply.error();
    auto const r1 = json::parse(*first_answer.reply), r2 = json::parse(*second_answer.reply);
    EXPECT_EQ(r1["requested"], 30);
    EXPECT_EQ(r1["applied"], true);
    EXPECT_EQ(r2["requested"], 80);
    EXPECT_EQ(r2["applied"], true);

    // Four interpreter runs, never two at once: each start is followed by its own end.
    std::vector<std::string> sequence;
    for (auto const& entry : root.log())
        if (entry["event"] == "start" || entry["event"] == "end")
            sequence.push_back(entry["event"].get<std::string>() + " " + entry["script"].get<std::string>());
    // Two changes, each with a query run and a confirmation run, give four runs and eight start
    // and end events.
    EXPECT_EQ(sequence.size(), 8u);
    for (std::size_t i = 0; i + 1 < sequence.size(); i += 2) {
        EXPECT_TRUE(sequence[i].starts_with("start")) << i;
        EXPECT_EQ(sequence[i + 1], "end" + sequence[i].substr(5)) << i;
    }
    // Each change read the display and then confirmed, without another run between them.
    EXPECT_EQ(sequence[0], "start query");
    EXPECT_EQ(sequence[2], "start confirmation");
    EXPECT_EQ(sequence[4], "start query");
    EXPECT_EQ(sequence[6], "start confirmation");
    auto const sets = root.events("set");
    ASSERT_EQ(sets.size(), 2u);
    // The display ends at the second change's target, so the changes were applied in the order
    // issued.
    EXPECT_EQ(root.scenario()["displays"][0]["CurrentBrightness"], sets[1]["target"]);
}

TEST_F(BridgeTest, AReadingDuringAChangeSeesTheLevelAfterIt)
{
    // The 500 ms confirmation sleep keeps the change in progress while the reading is issued.
    FakeSystemRoot root(with(one_display(70), { { "confirmation", { { "sleepMs", 500 } } } }));
    make_bridge(native_with_recorded_links());
    auto const change = issue("main", "set_brightness", set_arguments(40));
    // The confirmation script has started: the change holds the lock.
    ASSERT_TRUE(root.wait_for_events("start", 2, std::chrono::seconds(10)));
    auto const reading = issue("main", "read_brightness", "{}");
    auto const& reading_answer = wait_for(reading);
    ASSERT_TRUE(reading_answer.reply.has_value()) << reading_answer.reply.error();
    // 40 is one of the levels, so the value the reading reports equals the requested value.
    EXPECT_EQ(json::parse(*reading_answer.reply)["value"], 40);
    EXPECT_TRUE(wait_for(change).reply.has_value());
}

TEST_F(BridgeTest, AnAbortedJobMakesBrightnessUnavailableButNotLinks)
{
    // Fault 0 throws a std::exception from the read; fault 1 throws a plain int from the change.
    // Both must end the same way.
    for (int fault = 0; fault < 2; ++fault) {
        SCOPED_TRACE(fault);
        FakeSystemRoot root(one_display(70));
        auto operations = native_with_recorded_links();
        if (fault == 0)
            operations.read_display_brightness = []() -> std::expected<lumenpage::display::BrightnessReading, std::string> {
                throw std::runtime_error("a programming fault");
            };
        else
            operations.change_display_brightness = [](int, std::string const&) -> std::expected<lumenpage::display::BrightnessReceipt, std::string> {
                throw 42;
            };
        make_bridge(std::move(operations));
        if (fault == 0)
            EXPECT_EQ(call("main", "read_brightness", "{}"), refusal(bridge_message::k_task_failed));
        else
            EXPECT_EQ(call("main", "set_brightness", set_arguments(50)), refusal(bridge_message::k_task_failed));
        // After the failed task both brightness commands are refused as unavailable, the read once
        // more after a set.
        EXPECT_EQ(call("main", "read_brightness", "{}"), refusal(bridge_message::k_unavailable));
        EXPECT_EQ(call("main", "set_brightness", set_arguments(50)), refusal(bridge_message::k_unavailable));
        EXPECT_EQ(call("main", "read_brightness", "{}"), refusal(bridge_message::k_unavailable));
        // Links do not depend on the brightness work, so they are still served.
        EXPECT_EQ(call("main", "open_external_url", R"({"url":"https://example.com/"})"), Reply("null"));
        // The bridge-level refusals still come first.
        EXPECT_EQ(call("lab", "read_brightness", "{}"), refusal(bridge_message::k_restricted));
        EXPECT_EQ(call("main", "set_brightness", set_arguments(101)), refusal(bridge_message::k_brightness_range));
        // The replaced operation never started a script, and the other brightness command was
        // refused before starting one.
        EXPECT_TRUE(root.log().empty());
        EXPECT_EQ(m_opened.size(), 1u);
        // The fixture is reused across both rounds, so the recorded links and the bridge are
        // cleared before the next one.
        m_opened.clear();
        m_bridge.reset();
    }
}

}
