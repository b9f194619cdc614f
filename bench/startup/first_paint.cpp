// lumenpage-first-paint [--settle MS] [--timeout MS] [--save FILE.ppm] -- COMMAND [ARGS...]
//
// Starts COMMAND and watches the X display (DISPLAY, an Xvfb started with -br) from outside:
// the moment a top-level window of the new process is mapped, and the moment that window's
// pixels are first no longer one flat colour, which is when something was really painted (a
// blank web view or an empty window is one colour; black, where nothing has drawn yet, does
// not count). MS milliseconds after that paint it sums the resident memory of the
// whole process tree, then ends the tree. Prints one JSON line:
//   {"mapped_ms":…,"paint_ms":…,"rss_kib":…,"processes":…,"start_ms":…}
// and exits 0, or 1 if no paint was seen before the time-out. --save keeps the window as it
// looked at that moment.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

double now_ms()
{
    timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

void sleep_ms(int ms)
{
    timespec ts { ms / 1000, (ms % 1000) * 1000000L };
    nanosleep(&ts, nullptr);
}

long window_pid(Display* display, Window window, Atom pid_atom)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    long pid = -1;
    if (XGetWindowProperty(display, window, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) == Success
        && data && format == 32 && count == 1)
        pid = *reinterpret_cast<long*>(data);
    if (data)
        XFree(data);
    return pid;
}

// The viewable top-level window whose _NET_WM_PID is `pid`, or None.
Window find_window(Display* display, pid_t pid, Atom pid_atom)
{
    Window root = DefaultRootWindow(display), parent = 0, *children = nullptr;
    unsigned count = 0;
    Window found = None;
    if (!XQueryTree(display, root, &root, &parent, &children, &count))
        return None;
    for (unsigned i = 0; i < count && found == None; ++i) {
        XWindowAttributes attributes {};
        if (window_pid(display, children[i], pid_atom) == pid && XGetWindowAttributes(display, children[i], &attributes)
            && attributes.map_state == IsViewable)
            found = children[i];
    }
    if (children)
        XFree(children);
    return found;
}

// True once the window shows at least two colours besides black. On an Xvfb started with a
// black root (-br) black is what a mapped window shows where nothing has drawn yet, and the
// toolkit's first fill of its background is one colour; a page's paint brings more. Only every
// 16th row is read: a page's first paint never fits between them, and the observer must cost
// the machine little while the programs start.
bool has_more_than_one_colour(Display* display, Window window)
{
    XWindowAttributes attributes {};
    if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable)
        return false;
    unsigned long seen = 0;
    bool have_seen = false, varied = false;
    for (int y = 0; y < attributes.height && !varied; y += 16) {
        XImage* row = XGetImage(display, window, 0, y, attributes.width, 1, AllPlanes, ZPixmap);
        if (!row)
            return false;
        unsigned long const rgb = row->red_mask | row->green_mask | row->blue_mask;
        for (int x = 0; x < row->width; ++x) {
            unsigned long const pixel = XGetPixel(row, x, 0) & rgb;
            if (pixel == 0)
                continue;
            if (!have_seen) {
                seen = pixel;
                have_seen = true;
            } else if (pixel != seen) {
                varied = true;
                break;
            }
        }
        XDestroyImage(row);
    }
    return varied;
}

// Writes the window as it looks now to `path` (binary PPM), to see what counted as the paint.
void save_window(Display* display, Window window, char const* path)
{
    XWindowAttributes attributes {};
    if (!XGetWindowAttributes(display, window, &attributes))
        return;
    XImage* image = XGetImage(display, window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
    if (!image)
        return;
    if (std::FILE* file = std::fopen(path, "wb")) {
        std::fprintf(file, "P6\n%d %d\n255\n", image->width, image->height);
        for (int y = 0; y < image->height; ++y) {
            for (int x = 0; x < image->width; ++x) {
                unsigned long const pixel = XGetPixel(image, x, y);
                unsigned char const rgb[3] = { static_cast<unsigned char>((pixel & image->red_mask) >> 16),
                    static_cast<unsigned char>((pixel & image->green_mask) >> 8), static_cast<unsigned char>(pixel & image->blue_mask) };
                std::fwrite(rgb, 1, 3, file);
            }
        }
        std::fclose(file);
    }
    XDestroyImage(image);
}

// Every process whose ancestry leads to `root`, `root` included.
std::vector<pid_t> process_tree(pid_t root)
{
    std::multimap<pid_t, pid_t> children;
    if (DIR* proc = opendir("/proc")) {
        while (dirent* entry = readdir(proc)) {
            pid_t pid = std::atoi(entry->d_name);
            if (pid <= 0)
                continue;
            std::ifstream stat("/proc/" + std::string(entry->d_name) + "/stat");
            std::string text((std::istreambuf_iterator<char>(stat)), {});
            auto close = text.rfind(')');
            if (close == std::string::npos)
                continue;
            std::istringstream fields(text.substr(close + 2));
            std::string state;
            pid_t parent = 0;
            fields >> state >> parent;
            children.emplace(parent, pid);
        }
        closedir(proc);
    }
    std::vector<pid_t> tree { root };
    for (std::size_t i = 0; i < tree.size(); ++i) {
        auto [begin, end] = children.equal_range(tree[i]);
        for (auto it = begin; it != end; ++it)
            tree.push_back(it->second);
    }
    return tree;
}

long rss_kib(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    }
    return 0;
}

void end_tree(pid_t child)
{
    auto tree = process_tree(child);
    for (pid_t pid : tree)
        kill(pid, SIGTERM);
    for (int i = 0; i < 100; ++i) {
        if (waitpid(child, nullptr, WNOHANG) == child)
            break;
        sleep_ms(20);
    }
    for (pid_t pid : tree)
        kill(pid, SIGKILL);
    waitpid(child, nullptr, WNOHANG);
}

// Windows come and go while we look (GTK makes short-lived ones); such an error only means
// "not this one".
int ignore_x_error(Display*, XErrorEvent*)
{
    return 0;
}

int usage()
{
    std::fputs("usage: lumenpage-first-paint [--settle MS] [--timeout MS] [--save FILE.ppm] -- COMMAND [ARGS...]\n", stderr);
    return 2;
}

}

int main(int argc, char** argv)
{
    int settle_ms = 3000, timeout_ms = 30000;
    char const* dump_path = nullptr;
    int i = 1;
    for (; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--settle" && i + 1 < argc)
            settle_ms = std::atoi(argv[++i]);
        else if (arg == "--timeout" && i + 1 < argc)
            timeout_ms = std::atoi(argv[++i]);
        else if (arg == "--save" && i + 1 < argc)
            dump_path = argv[++i];
        else if (arg == "--")
            break;
        else
            return usage();
    }
    if (i + 1 >= argc)
        return usage();

    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fputs("lumenpage-first-paint: cannot open the display\n", stderr);
        return 2;
    }
    XSetErrorHandler(ignore_x_error);
    Atom const pid_atom = XInternAtom(display, "_NET_WM_PID", False);

    double const start = now_ms();
    pid_t const child = fork();
    if (child == 0) {
        execvp(argv[i + 1], argv + i + 1);
        _exit(127);
    }

    double mapped = -1, painted = -1;
    Window window = None;
    while (now_ms() - start < timeout_ms) {
        if (waitpid(child, nullptr, WNOHANG) == child)
            break;
        if (window == None && (window = find_window(display, child, pid_atom)) != None)
            mapped = now_ms() - start;
        if (window != None && has_more_than_one_colour(display, window)) {
            painted = now_ms() - start;
            if (dump_path)
                save_window(display, window, dump_path);
            break;
        }
        sleep_ms(10);
    }

    long rss = 0;
    std::size_t processes = 0;
    if (painted >= 0) {
        sleep_ms(settle_ms);
        auto tree = process_tree(child);
        processes = tree.size();
        for (pid_t pid : tree)
            rss += rss_kib(pid);
    }
    end_tree(child);
    XCloseDisplay(display);
    if (painted < 0) {
        std::fputs("lumenpage-first-paint: no paint seen\n", stderr);
        return 1;
    }
    // The start on the monotonic clock lets a traced build line its own events up with these.
    std::printf("{\"mapped_ms\":%.1f,\"paint_ms\":%.1f,\"rss_kib\":%ld,\"processes\":%zu,\"start_ms\":%.1f}\n", mapped,
        painted, rss, processes, start);
    return 0;
}
