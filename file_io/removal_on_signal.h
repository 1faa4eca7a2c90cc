#pragma once

#include <signal.h>

#include <string>

// Files that must not outlive a run ended by a signal. The signals meant are
// those that end a run from the terminal or on request and the one sent when
// a file outgrows the file-size limit: SIGHUP, SIGINT, SIGQUIT, SIGTERM and
// SIGXFSZ. (Nothing can be done about SIGKILL.)

// Names name, in the directory open as dir, as a file to remove should one of
// those signals end the process before forget_removal_on_signal is called.
// For each of the signals whose action is the default one, a handler is put
// in place that, on whichever thread takes the signal, waits until no thread
// holds the signals (see EndSignalsHeld), removes every named file and then
// ends the process by the signal as before; a signal that is ignored or
// handled otherwise is left so. A name may be given before its file exists,
// within the EndSignalsHeld of the step that creates it.
//   dir   open descriptor of the directory (kept open while named)
//   name  file name within dir, without a slash
// Returns the number to pass to forget_removal_on_signal, or -1 when the name
// is too long or too many files are named at once (that file is then not
// removed by a signal).
int remove_on_signal(int dir, const std::string& name);

// Undoes remove_on_signal; once no name is left, the signals get their
// earlier actions back.
//   slot  number returned by remove_on_signal (-1 does nothing)
void forget_removal_on_signal(int slot);

// While one exists, those signals are held back: in this thread, and, while
// a file is named for removal, in the whole process, as the handler waits
// until every thread's EndSignalsHeld has ended. A signal that arrives
// meanwhile takes effect when the last of them ends. Keeps a few steps (such
// as putting a finished file in place) from being cut short between them.
// Those steps must not allocate memory or take locks: the handler may have
// interrupted another thread that holds one. Once a handler has begun, a
// new EndSignalsHeld (outside one of this thread) never returns: the process
// is ending.
class EndSignalsHeld {
public:
    EndSignalsHeld();
    ~EndSignalsHeld();
    EndSignalsHeld(const EndSignalsHeld&) = delete;
    EndSignalsHeld& operator=(const EndSignalsHeld&) = delete;

private:
    sigset_t m_old;
};
