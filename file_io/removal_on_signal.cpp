#include "file_io/removal_on_signal.h"

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <csignal>
#include <cstring>

namespace {

constexpr int kEndSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGXFSZ};
constexpr int kSignalCount = sizeof(kEndSignals) / sizeof(kEndSignals[0]);

// One named file. The places are filled and emptied only while signals are
// held (see EndSignalsHeld), and the handler reads them only once no thread
// holds them, so it never sees half a name.
struct Slot {
    volatile sig_atomic_t used = 0;
    int dir = -1;
    char name[NAME_MAX + 1] = {};
};

// The program writes one file at a time; a few places leave room to spare.
constexpr int kSlotCount = 8;
Slot g_slots[kSlotCount];
int g_slots_used = 0;  // outside the handler only

// Which signals have the handler, and what they had before.
bool g_installed[kSignalCount] = {};
struct sigaction g_earlier[kSignalCount];

// The number of EndSignalsHeld in existence, over every thread, and whether
// the handler has begun to end the process. The handler may run on any
// thread that does not hold the signals (a library's idle threads, say),
// while another thread is between two steps that it holds them around, such
// as linking a temporary file and renaming it; it waits for those steps.
static_assert(std::atomic<int>::is_always_lock_free, "the handler needs lock-free counters");
std::atomic<int> g_held_count{0};
std::atomic<int> g_ending{0};
thread_local int t_held_depth = 0;  // EndSignalsHeld of this thread in existence

void remove_named_files(int signal_number) {
    // Once g_ending is set, no thread starts holding the signals any more;
    // those that hold them finish their steps first.
    g_ending.store(1);
    while (g_held_count.load() != 0) ::sched_yield();
    for (Slot& slot : g_slots)
        if (slot.used) ::unlinkat(slot.dir, slot.name, 0);
    // The default action back, only now (not by SA_RESETHAND: the same
    // signal arriving on another thread while this one waits would then end
    // the process at once). The signal is held while the handler runs, so
    // raising it again ends the process once it returns, just as the signal
    // would have without the handler.
    struct sigaction default_action;
    std::memset(&default_action, 0, sizeof(default_action));
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    ::sigaction(signal_number, &default_action, nullptr);
    ::raise(signal_number);
}

void install_handlers() {
    for (int i = 0; i < kSignalCount; ++i) {
        struct sigaction current;
        if (::sigaction(kEndSignals[i], nullptr, &current) != 0) continue;
        if ((current.sa_flags & SA_SIGINFO) || current.sa_handler != SIG_DFL) continue;
        struct sigaction action;
        std::memset(&action, 0, sizeof(action));
        action.sa_handler = remove_named_files;
        sigfillset(&action.sa_mask);
        action.sa_flags = 0;
        if (::sigaction(kEndSignals[i], &action, &g_earlier[i]) == 0) g_installed[i] = true;
    }
}

void restore_handlers() {
    for (int i = 0; i < kSignalCount; ++i) {
        if (!g_installed[i]) continue;
        ::sigaction(kEndSignals[i], &g_earlier[i], nullptr);
        g_installed[i] = false;
    }
}

sigset_t end_signal_set() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : kEndSignals) sigaddset(&set, s);
    return set;
}

}  // namespace

int remove_on_signal(int dir, const std::string& name) {
    if (name.empty() || name.size() > NAME_MAX) return -1;
    const EndSignalsHeld held;
    for (int i = 0; i < kSlotCount; ++i) {
        Slot& slot = g_slots[i];
        if (slot.used) continue;
        slot.dir = dir;
        std::memcpy(slot.name, name.c_str(), name.size() + 1);
        slot.used = 1;
        if (g_slots_used++ == 0) install_handlers();
        return i;
    }
    return -1;
}

void forget_removal_on_signal(int slot) {
    if (slot < 0 || slot >= kSlotCount) return;
    const EndSignalsHeld held;
    if (!g_slots[slot].used) return;
    g_slots[slot].used = 0;
    g_slots[slot].dir = -1;
    if (--g_slots_used == 0) restore_handlers();
}

EndSignalsHeld::EndSignalsHeld() {
    const sigset_t set = end_signal_set();
    pthread_sigmask(SIG_BLOCK, &set, &m_old);
    // One count per thread that holds them, taken once it holds them: while
    // the count is not 0, the handler cannot be running on any thread that
    // is counted. Nested ones (remove_on_signal within the writer's steps)
    // belong to their thread's outermost one.
    if (t_held_depth++ > 0) return;
    g_held_count.fetch_add(1);
    if (g_ending.load() != 0) {
        // Another thread's handler is ending the process; what this thread
        // was to do must not begin.
        g_held_count.fetch_sub(1);
        for (;;) ::pause();
    }
}

EndSignalsHeld::~EndSignalsHeld() {
    if (--t_held_depth == 0) g_held_count.fetch_sub(1);
    pthread_sigmask(SIG_SETMASK, &m_old, nullptr);
}
