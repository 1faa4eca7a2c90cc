#include "file_io/removal_on_signal.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <csignal>
#include <cstring>

namespace {

constexpr int kEndSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGXFSZ};
constexpr int kSignalCount = sizeof(kEndSignals) / sizeof(kEndSignals[0]);

// One named file. The handler reads only `used`, `dir` and `name`; a place is
// filled before `used` is set and emptied after it is cleared, so the handler
// never sees half a name.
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

void remove_named_files(int signal_number) {
    for (Slot& slot : g_slots)
        if (slot.used) ::unlinkat(slot.dir, slot.name, 0);
    // SA_RESETHAND has put the default action back; the signal is held while
    // the handler runs, so raising it again ends the process once it returns,
    // just as the signal would have without the handler.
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
        action.sa_flags = SA_RESETHAND;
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
    for (int i = 0; i < kSlotCount; ++i) {
        Slot& slot = g_slots[i];
        if (slot.used) continue;
        slot.dir = dir;
        std::memcpy(slot.name, name.c_str(), name.size() + 1);
        std::atomic_signal_fence(std::memory_order_seq_cst);
        slot.used = 1;
        if (g_slots_used++ == 0) install_handlers();
        return i;
    }
    return -1;
}

void forget_removal_on_signal(int slot) {
    if (slot < 0 || slot >= kSlotCount || !g_slots[slot].used) return;
    g_slots[slot].used = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    g_slots[slot].dir = -1;
    if (--g_slots_used == 0) restore_handlers();
}

EndSignalsHeld::EndSignalsHeld() {
    const sigset_t set = end_signal_set();
    sigprocmask(SIG_BLOCK, &set, &m_old);
}

EndSignalsHeld::~EndSignalsHeld() {
    sigprocmask(SIG_SETMASK, &m_old, nullptr);
}
