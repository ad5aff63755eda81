#pragma once

#include <functional>

/** SIGTERM, as `kill` and a session's end send it, asks the program to quit as its close button does, on
    the message thread: by default it would end the process at once and cut off a tool that is writing a
    board. SIGINT JUCE already turns into a quit.

    The handler stays in place until this is destroyed, after the loop has ended: a signal that comes while
    the program waits for a tool run after the close changes nothing. One at a time in a process. */
class QuitSignal final
{
public:
    /** Calls onQuit on the message thread for each SIGTERM while the message loop runs. */
    explicit QuitSignal (std::function<void()> onQuit);
    ~QuitSignal();

    QuitSignal (const QuitSignal&) = delete;
    QuitSignal& operator= (const QuitSignal&) = delete;

private:
    std::function<void()> onQuit;
    int readEnd = -1;
    bool installed = false;
};
