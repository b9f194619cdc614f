// Times, with FFTW 3, the list of square two-dimensional transforms that one default lab
// build performs: in-place complex-to-complex, one thread, FFTW_MEASURE, planning excluded.
//
// Usage: lumenpage-fftw-lab-bench SIDE:COUNT [SIDE:COUNT ...]
// Prints one JSON line: {"buildMs": ..., "single1024Ms": ...}.
#include <fftw3.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// One SideWork exists for each SIDE:COUNT entry. It is copied into the list before prepare runs,
// so `data` and the plans stay null until then. main frees them at the end.
struct SideWork {
    int side = 0;
    int count = 0;
    fftw_complex* data = nullptr;
    std::vector<double> source;  // fresh input laid in before every transform
    fftw_plan forward = nullptr;
    fftw_plan backward = nullptr;
};

double now_ms()
{
    using clock = std::chrono::steady_clock;
    return std::chrono::duration<double, std::milli>(clock::now().time_since_epoch()).count();
}

// A linear congruential generator seeded with the side, so a given side always gets the same
// input. For example, seed 2 becomes 1017233273, which divides by 2^32 to about 0.237 and gives
// -0.263; every value lies in [-0.5, 0.5).
void fill(std::vector<double>& values, std::uint32_t seed)
{
    for (double& v : values) {
        seed = seed * 1664525u + 1013904223u;
        v = seed / 4294967296.0 - 0.5;
    }
}

void prepare(SideWork& work)
{
    std::size_t const points = static_cast<std::size_t>(work.side) * work.side;
    work.data = fftw_alloc_complex(points);
    // FFTW_MEASURE overwrites the array while planning, so the input is laid in afterwards.
    work.forward = fftw_plan_dft_2d(work.side, work.side, work.data, work.data, FFTW_FORWARD, FFTW_MEASURE);
    work.backward = fftw_plan_dft_2d(work.side, work.side, work.data, work.data, FFTW_BACKWARD, FFTW_MEASURE);
    // Each fftw_complex holds two doubles (real, imaginary), so the source holds twice as many
    // doubles as there are points.
    work.source.resize(points * 2);
    fill(work.source, static_cast<std::uint32_t>(work.side));
}

// The copy restores the same input before every transform, since the in-place plans overwrite it.
// The copy happens outside the timed span.
double run_one(SideWork& work, bool inverse)
{
    std::memcpy(work.data, work.source.data(), work.source.size() * sizeof(double));
    double const start = now_ms();
    fftw_execute(inverse ? work.backward : work.forward);
    return now_ms() - start;
}

}

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s SIDE:COUNT [SIDE:COUNT ...]\n", argv[0]);
        return 2;
    }
    std::vector<SideWork> list;
    bool has1024 = false;
    for (int i = 1; i < argc; ++i) {
        SideWork work;
        // A count of 0 is accepted: that side is planned but adds nothing to buildMs.
        if (std::sscanf(argv[i], "%d:%d", &work.side, &work.count) != 2 || work.side < 2 || work.count < 0) {
            std::fprintf(stderr, "bad entry: %s\n", argv[i]);
            return 2;
        }
        has1024 = has1024 || work.side == 1024;
        list.push_back(work);
    }
    // single1024Ms needs a 1024 plan. If no entry asked for one, it is added with count 0, so it
    // stays out of buildMs.
    if (!has1024) {
        SideWork single;
        single.side = 1024;
        list.push_back(single);
    }
    for (SideWork& work : list)
        prepare(work);

    double build = 0;
    for (SideWork& work : list)
        for (int k = 0; k < work.count; ++k)
            build += run_one(work, k % 2 == 1);

    // The search always succeeds because a 1024 entry was guaranteed above.
    SideWork& big = *std::find_if(list.begin(), list.end(), [](SideWork const& w) { return w.side == 1024; });
    std::vector<double> singles;
    for (int run = 0; run < 9; ++run)
        singles.push_back(run_one(big, run % 2 == 1));
    std::sort(singles.begin(), singles.end());

    // With nine sorted runs, index 4 is the median.
    std::printf("{\"buildMs\":%.4f,\"single1024Ms\":%.4f}\n", build, singles[singles.size() / 2]);

    for (SideWork& work : list) {
        fftw_destroy_plan(work.forward);
        fftw_destroy_plan(work.backward);
        fftw_free(work.data);
    }
    return 0;
}
