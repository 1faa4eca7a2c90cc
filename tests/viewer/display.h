#pragma once

#include <string>

// True when an X display is named; window tests skip without one.
bool have_display();

// Starts `sh -c script` in the background (an xdotool driver, say).
// Returns its process id, or -1 when it cannot be started.
int start_shell_script(const std::string& script);

// Waits for a process started by start_shell_script. Returns its exit status,
// or -1 when it did not exit normally.
int wait_for(int pid);

// An Xvfb server of this test alone, with one screen of the given size, for
// tests that need a screen unlike the shared one. The server is stopped when
// the object goes. DISPLAY is not changed.
class PrivateXServer {
public:
    PrivateXServer(int width, int height);
    ~PrivateXServer();
    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;

    // The display name (":N"), or empty when Xvfb could not be started.
    const std::string& display() const { return m_display; }

private:
    int m_pid;
    std::string m_display;
};
