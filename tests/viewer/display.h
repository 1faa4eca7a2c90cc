#pragma once

#include <string>

// True when an X display is named; window tests skip without one.
bool have_display();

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
