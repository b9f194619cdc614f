// The bridge's own cost per brightness call, beyond the interpreter's run: read_brightness
// through Bridge::invoke (pool, lock, JSON of the result, delivery through a dispatcher that
// the calling thread waits on) against read_display_brightness called directly, with the fake
// interpreter answering at once below a temporary SystemRoot.
//
// Two figures: the medians of the two ways (each includes the whole interpreter run, whose
// length varies with the machine's load), and, per bridged call, the call's time
// minus the time spent inside read_display_brightness in that same call, which is the
// bridge's share alone.

#include "bridge/bridge.h"
#include "display/brightness_reading.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

double median(std::vector<double> values)
{
    std::ranges::sort(values);
    return values[values.size() / 2];
}

double lowest(std::vector<double> const& values)
{
    return std::ranges::min(values);
}

class WaitingDispatcher {
public:
    void post(std::function<void()> work)
    {
        {
            std::lock_guard lock(m_mutex);
            m_work.push_back(std::move(work));
        }
        m_ready.notify_one();
    }
    void run_one()
    {
        std::function<void()> work;
        {
            std::unique_lock lock(m_mutex);
            m_ready.wait(lock, [&] { return !m_work.empty(); });
            work = std::move(m_work.front());
            m_work.pop_front();
        }
        work();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<std::function<void()>> m_work;
};

}

int main(int argc, char** argv)
{
    int runs = 40;
    if (argc == 3 && std::string(argv[1]) == "--runs")
        runs = std::max(5, std::atoi(argv[2]));

    std::string pattern = (fs::temp_directory_path() / "lumenpage-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        return 1;
    fs::path const root = pattern;
    fs::path const folder = root / "System32" / "WindowsPowerShell" / "v1.0";
    fs::create_directories(folder);
    fs::copy_file(LUMENPAGE_FAKE_POWERSHELL, folder / "powershell.exe");
    {
        std::ofstream scenario(folder / "scenario.json");
        scenario << R"({"displays":[{"InstanceName":"DISPLAY\\LEN40A0\\4&2f1c3a&0&UID265988_0","Active":true,"CurrentBrightness":50,"Level":[0,10,20,30,40,50,60,70,80,90,100]}]})";
    }
    ::setenv("SystemRoot", root.c_str(), 1);

    WaitingDispatcher ui;
    Clock::duration inside_operation {};
    auto operations = lumenpage::bridge::native_operations();
    auto const direct_operation = operations.read_display_brightness;
    operations.read_display_brightness = [&] {
        auto const start = Clock::now();
        auto reading = direct_operation();
        inside_operation = Clock::now() - start;
        return reading;
    };
    auto bridge = lumenpage::bridge::Bridge::create(operations, [&](std::function<void()> work) { ui.post(std::move(work)); });
    if (!bridge)
        return 1;

    std::vector<double> direct, bridged, bridge_share;
    for (int i = 0; i < runs + 3; ++i) {
        auto start = Clock::now();
        auto reading = lumenpage::display::read_display_brightness();
        double const direct_ms = ms(Clock::now() - start);
        if (!reading) {
            std::fprintf(stderr, "reading failed: %s\n", reading.error().c_str());
            return 1;
        }

        bool answered = false;
        start = Clock::now();
        (*bridge)->invoke("main", "read_brightness", "{}", [&](lumenpage::bridge::Reply reply) { answered = reply.has_value(); });
        ui.run_one();
        double const bridged_ms = ms(Clock::now() - start);
        if (!answered)
            return 1;
        if (i < 3)
            continue; // warm-up
        direct.push_back(direct_ms);
        bridged.push_back(bridged_ms);
        bridge_share.push_back(bridged_ms - ms(inside_operation));
    }
    bridge->reset();
    fs::remove_all(root);

    std::printf("brightness bridge overhead (%d calls each, fake interpreter answering at once)\n", runs);
    std::printf("  read_display_brightness directly:   median %7.2f ms   lowest %7.2f ms\n", median(direct), lowest(direct));
    std::printf("  read_brightness through the bridge: median %7.2f ms   lowest %7.2f ms\n", median(bridged), lowest(bridged));
    std::printf("  difference of the medians:          %7.2f ms\n", median(bridged) - median(direct));
    std::printf("  bridge's own share per call:        median %7.3f ms   highest %7.3f ms   (goal: at most 5 ms)\n", median(bridge_share),
        std::ranges::max(bridge_share));
    return 0;
}
