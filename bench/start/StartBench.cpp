// start-bench [runs] [program]: how long the program takes to show its main window,
// beside marble-qt started the same way in the same run, and what both hold
// in memory once started. The X server's own MapNotify marks the moment the
// window is mapped: no polling, no window manager in between.
#include "opt/Option.h"
#include "opt/RegFile.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

// Starts each program in a process group of its own, takes the time from just before the spawn to
// the MapNotify of its main window, lets it settle, adds up the memory of its process tree and
// ends the group. main holds one X connection for all runs and must select the root window's
// events before the first spawn. Each run is made with a kept home and with a fresh one, and the
// programs swap turns. Runs that fail leave no sample, so the report at the end works with
// whatever samples there are.
extern char** environ;

namespace {

// The monotonic clock doesn't jump when the system time is set. Start, arrival and deadline all
// use it, so they can be compared.
double Now()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The atoms are numbers given out by the X server, so they are looked up once and hold for this
// connection's server. 0 means that the lookup failed.
struct Display {
    xcb_connection_t* connection = nullptr;
    xcb_window_t root = 0;
    xcb_atom_t windowType = 0, splash = 0, pidAtom = 0;
};

xcb_atom_t Atom(xcb_connection_t* c, const char* name)
{
    // The 0 after the connection asks the server to create the name if it doesn't exist yet, so
    // the atom is valid even before a program has used it.
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : 0;
    std::free(reply);
    return atom;
}

// Reads at most 32 values. The result is empty if the property is absent or of another type, or if
// the window has gone in the meantime.
std::vector<uint32_t> Property(const Display& d, xcb_window_t window, xcb_atom_t atom, xcb_atom_t type)
{
    std::vector<uint32_t> values;
    xcb_get_property_reply_t* reply =
        xcb_get_property_reply(d.connection, xcb_get_property(d.connection, 0, window, atom, type, 0, 32), nullptr);
    if (reply && reply->format == 32) {
        const auto* data = static_cast<const uint32_t*>(xcb_get_property_value(reply));
        // The length is in bytes, so a single atom of 4 bytes gives one value.
        values.assign(data, data + xcb_get_property_value_length(reply) / 4);
    }
    std::free(reply);
    return values;
}

// A main window: not a splash screen, not a pop-up, of a main window's size,
// and of that process (where it says which it is).
bool IsMainWindow(const Display& d, xcb_window_t window, pid_t pid)
{
    // A window may list several types; one splash entry among them is enough to reject it.
    for (uint32_t type : Property(d, window, d.windowType, XCB_ATOM_ATOM))
        if (type == d.splash)
            return false;
    // A window that names no process passes this test, while one that names another process, even
    // a child of pid, does not.
    const std::vector<uint32_t> owner = Property(d, window, d.pidAtom, XCB_ATOM_CARDINAL);
    if (!owner.empty() && pid_t(owner[0]) != pid)
        return false;
    xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(d.connection, xcb_get_geometry(d.connection, window), nullptr);
    // Both limits are exclusive: 400 x 300 is too small, 401 x 301 is enough. Without a reply, as
    // for a window already destroyed, the answer is no.
    const bool large = geometry && geometry->width > 400 && geometry->height > 300;
    std::free(geometry);
    return large;
}

// Waits for the main window's MapNotify; the time it came, or none.
std::optional<double> WaitForMainWindow(const Display& d, pid_t pid, double deadline)
{
    pollfd fd{xcb_get_file_descriptor(d.connection), POLLIN, 0};
    while (Now() < deadline) {
        while (xcb_generic_event_t* event = xcb_poll_for_event(d.connection)) {
            // Taken before IsMainWindow, whose questions to the server would otherwise count as
            // start time.
            const double at = Now();
            // The top bit only marks events that another client sent, so it is masked off before
            // comparing.
            const bool mapped = (event->response_type & 0x7f) == XCB_MAP_NOTIFY;
            const auto* map = reinterpret_cast<xcb_map_notify_event_t*>(event);
            // The order matters: the event may be read as a map event only once mapped is true.
            // Pop-ups such as menus set override_redirect. The event is freed after this line
            // because map points into it.
            const bool found = mapped && !map->override_redirect && IsMainWindow(d, map->window, pid);
            std::free(event);
            if (found)
                return at;
        }
        if (xcb_connection_has_error(d.connection))
            return std::nullopt;
        int status = 0;
        // A program that exits before showing its window ends the wait early. This also holds for
        // a launcher that hands over to another process and exits.
        if (waitpid(pid, &status, WNOHANG) == pid)
            return std::nullopt;
        // Wakes as soon as the server sends something, and after 50 ms at the latest to look at
        // the process and the deadline again.
        poll(&fd, 1, 50);
    }
    return std::nullopt;
}

// Resident memory of the process and all its descendants, in MiB.
double TreeRss(pid_t top)
{
    // One pass over /proc records the parent and memory of each process; the tree is worked out
    // afterwards from these two maps.
    std::map<pid_t, pid_t> parents;
    std::map<pid_t, long> rss;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        // A process may end while the directory is being read. Its file then yields no lines, and
        // it counts with parent 0 and no memory.
        std::ifstream status(entry.path() / "status");
        pid_t pid = std::atoi(name.c_str()), ppid = 0;
        long kib = 0;
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("PPid:", 0) == 0)
                ppid = std::atoi(line.c_str() + 5);
            // The kernel gives this figure in KiB, and atol skips the blanks after the label:
            // "VmRSS:   2048 kB" gives 2048.
            if (line.rfind("VmRSS:", 0) == 0)
                kib = std::atol(line.c_str() + 6);
        }
        parents[pid] = ppid;
        rss[pid] = kib;
    }
    long total = 0;
    for (const auto& [pid, kib] : rss) {
        // Climbs from each process towards the root of the tree. With top 100, child 120 and
        // grandchild 130, the path 130, 120, 100 reaches top, so 130 is added once. An unknown
        // parent gives 0 and ends the climb. Pages shared between processes count in each of them.
        for (pid_t up = pid; up > 1; up = parents.count(up) ? parents[up] : 0)
            if (up == top) {
                total += kib;
                break;
            }
    }
    return double(total) / 1024.0;
}

// Throws away events that are already waiting, so that a window of one run isn't taken for one of
// the next.
void Drain(const Display& d)
{
    while (xcb_generic_event_t* event = xcb_poll_for_event(d.connection))
        std::free(event);
}

void Sleep(double seconds)
{
    // Splits the time into whole seconds and nanoseconds: 0.05 becomes 0 and about 50,000,000.
    timespec t{time_t(seconds), long((seconds - double(time_t(seconds))) * 1e9)};
    // nanosleep writes the time left back into t, so a sleep broken by a signal goes on instead of
    // starting over.
    while (nanosleep(&t, &t) != 0 && errno == EINTR) {
    }
}

// Ends the process group that the run started: TERM, then KILL.
void End(pid_t pid)
{
    ::kill(-pid, SIGTERM);
    int status = 0;
    // Gives the program up to 200 x 0.05 = 10 seconds to close by itself.
    for (int i = 0; i < 200; ++i) {
        if (waitpid(pid, &status, WNOHANG) == pid) {
            ::kill(-pid, SIGKILL); // helpers it left behind
            return;
        }
        Sleep(0.05);
    }
    ::kill(-pid, SIGKILL);
    // SIGKILL can't be caught, so this wait ends soon; it also collects the process so that no
    // zombie stays behind.
    waitpid(pid, &status, 0);
}

struct Sample {
    double seconds = 0, rssMiB = 0;
};

// Gives no sample if the program can't be spawned or shows no main window. Once a process has been
// started, each way out goes through End.
std::optional<Sample> RunOnce(const Display& d, const std::string& program, const std::string& home)
{
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        // The old HOME is left out rather than followed by a second one, since which of two
        // entries a program sees would be uncertain.
        if (entry.rfind("HOME=", 0) != 0)
            env.push_back(entry);
    }
    env.push_back("HOME=" + home);
    // Marble's web engine, as the program's, runs without its sandbox as root.
    if (::geteuid() == 0)
        env.push_back("QTWEBENGINE_DISABLE_SANDBOX=1");
    // These pointers lead into the strings of env, so they are collected only after its last
    // push_back; a later one could move the strings.
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string arg0 = program;
    char* argv[] = {arg0.data(), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Output is discarded so that the programs' messages don't mix with the report.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    // Group 0 means a new group numbered like the child itself, and that is why End can signal
    // -pid.
    posix_spawnattr_setpgroup(&attr, 0);
    Drain(d);
    pid_t pid = 0;
    const double start = Now();
    // Returns the error number itself instead of setting errno, hence strerror(failed) below.
    const int failed = posix_spawnp(&pid, program.c_str(), &actions, &attr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (failed) {
        std::fprintf(stderr, "start-bench: %s did not start: %s\n", program.c_str(), std::strerror(failed));
        return std::nullopt;
    }
    const std::optional<double> mapped = WaitForMainWindow(d, pid, start + 60);
    if (!mapped) {
        std::fprintf(stderr, "start-bench: %s showed no main window\n", program.c_str());
        End(pid);
        return std::nullopt;
    }
    // Memory is read after a fixed pause, so that each program has had the same time to finish
    // loading.
    Sleep(5.0);
    Drain(d);
    Sample sample{*mapped - start, TreeRss(pid)};
    End(pid);
    Sleep(0.5); // the X server lets go of the windows
    return sample;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    // An even count takes the mean of the middle two: 1 and 3 give 2. An empty list gives 0.
    return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// A new home; for the program as its first start leaves it once the user has
// said yes to the default cache folder and closed the about box, since that
// start waits on the user: the options file and the about box's setting.
std::string MakeHome(bool ours)
{
    // mkdtemp replaces the X letters in place, so this has to be a writable array and not a string
    // literal.
    char pattern[] = "/tmp/start-bench-XXXXXX";
    if (!mkdtemp(pattern))
        return "";
    if (ours) {
        // Copied into a string because the pointer from getenv may not survive the setenv that
        // follows.
        const std::string was = std::getenv("HOME") ? std::getenv("HOME") : "";
        ::setenv("HOME", pattern, 1);
        {
            COption options;
            options.SaveOption();
        }
        {
            CRegFile settings;
            settings.Open("Kelvar%d.krg", 0);
            settings.SetLong("startabout", 0);
            settings.Update();
        }
        ::setenv("HOME", was.c_str(), 1);
    }
    return pattern;
}

bool OnPath(const std::string& program)
{
    // A name with a slash is a path and is tested as it stands; PATH isn't searched for it.
    if (program.find('/') != std::string::npos)
        return access(program.c_str(), X_OK) == 0;
    const char* path = std::getenv("PATH");
    std::string rest = path ? path : "";
    while (!rest.empty()) {
        const size_t colon = rest.find(':');
        if (access((rest.substr(0, colon) + "/" + program).c_str(), X_OK) == 0)
            return true;
        // For "/usr/bin:/bin" the first turn tests /usr/bin and leaves "/bin"; the second finds no
        // colon, tests that and leaves nothing.
        rest = colon == std::string::npos ? "" : rest.substr(colon + 1);
    }
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    // Both programs place their files by HOME alone.
    for (const char* name : {"KELVAR_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"})
        ::unsetenv(name);
    Display d;
    d.connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(d.connection)) {
        std::fprintf(stderr, "start-bench: no X display (run it under xvfb-run)\n");
        return 1;
    }
    d.root = xcb_setup_roots_iterator(xcb_get_setup(d.connection)).data->root;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    // Selecting this on the root window reports the mapping of its direct children, whichever
    // client owns them.
    xcb_change_window_attributes(d.connection, d.root, XCB_CW_EVENT_MASK, &mask);
    d.windowType = Atom(d.connection, "_NET_WM_WINDOW_TYPE");
    d.splash = Atom(d.connection, "_NET_WM_WINDOW_TYPE_SPLASH");
    d.pidAtom = Atom(d.connection, "_NET_WM_PID");
    xcb_flush(d.connection);

    struct Program {
        const char* name;
        std::string file;
        std::string keptHome;
    };
    // The measured program stays at index 0; the run loop tells by that address which kind of
    // fresh home to make.
    std::vector<Program> programs{{"KelvarHomeEx", argc > 2 ? argv[2] : PROGRAM_FILE, MakeHome(true)}};
    if (OnPath("marble-qt"))
        programs.push_back({"marble-qt", "marble-qt", MakeHome(false)});
    else
        std::printf("start-bench: marble-qt is not installed (Debian package \"marble-qt\"): the program alone\n");
    // The kept homes get their first start, which is not counted.
    for (Program& p : programs)
        RunOnce(d, p.file, p.keptHome);

    // samples[home][program]
    std::map<std::string, std::map<std::string, std::vector<Sample>>> samples;
    for (int run = 0; run < runs; ++run) {
        for (const char* home : {"kept", "fresh"}) {
            for (size_t k = 0; k < programs.size(); ++k) {
                // Turns alternate, so that load from elsewhere hits both.
                const Program& p = programs[(k + size_t(run)) % programs.size()];
                // With two programs, run 0 goes 0, 1 and run 1 goes 1, 0. A kept home is used
                // again in each run, while a fresh one serves a single start.
                const std::string dir = std::strcmp(home, "kept") == 0 ? p.keptHome : MakeHome(&p == &programs[0]);
                if (std::optional<Sample> s = RunOnce(d, p.file, dir))
                    samples[home][p.name].push_back(*s);
                if (std::strcmp(home, "fresh") == 0)
                    std::filesystem::remove_all(dir);
            }
        }
    }
    for (Program& p : programs)
        std::filesystem::remove_all(p.keptHome);

    double load[3] = {};
    getloadavg(load, 3);
    std::printf("start-bench: %d runs each, alternated; load average %.2f\n", runs, load[0]);
    for (const char* home : {"kept", "fresh"}) {
        std::map<std::string, std::pair<double, double>> figures; // min, median
        for (const Program& p : programs) {
            // If no run succeeded, the lookup creates an empty list here, which the check on t
            // below catches.
            const std::vector<Sample>& s = samples[home][p.name];
            std::vector<double> t, rss;
            for (const Sample& x : s) {
                t.push_back(x.seconds);
                rss.push_back(x.rssMiB);
            }
            if (t.empty()) {
                std::printf("  %-5s home %-13s no run showed its window\n", home, p.name);
                continue;
            }
            // lo and hi point into t. They stay valid because Median sorts its own copy.
            const auto [lo, hi] = std::minmax_element(t.begin(), t.end());
            figures[p.name] = {*lo, Median(t)};
            std::printf("  %-5s home %-13s window mapped after %.3f s median (min %.3f, max %.3f, %zu runs); "
                        "RSS 5 s later %.0f MiB median (process and children)\n",
                        home, p.name, Median(t), *lo, *hi, t.size(), Median(rss));
        }
        // Only programs with at least one sample are in figures, so the ratio is left out when
        // either side is missing.
        if (figures.count("KelvarHomeEx") && figures.count("marble-qt")) {
            const auto ours = figures["KelvarHomeEx"], peer = figures["marble-qt"];
            // Below 1 means KelvarHomeEx was faster: 0.90 s against 1.20 s gives 0.75.
            std::printf("  %-5s home ratio KelvarHomeEx / marble-qt: %.2f of min, %.2f of median\n", home,
                        ours.first / peer.first, ours.second / peer.second);
        }
    }
    xcb_disconnect(d.connection);
    return 0;
}
