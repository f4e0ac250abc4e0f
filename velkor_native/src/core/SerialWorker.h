#pragma once

#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace velkor::native {

class PanicLog;

// A thread of its own that runs tasks one after the other, in the order posted. A live session
// (SSH, Telnet, RDP, Docker) keeps its library objects on one of these and posts input, resize and
// close to it, so no lock guards a protocol object. An exception out of a task is a panic: it is
// logged, and the reply and stream handles the task captured answer with a panic.
class SerialWorker
{
public:
    SerialWorker(std::string name, PanicLog& log);
    // Stops and waits for the queued tasks to run, unless called from one of them (the thread then
    // finishes the queue on its own).
    ~SerialWorker();
    SerialWorker(const SerialWorker&) = delete;
    SerialWorker& operator=(const SerialWorker&) = delete;

    // False once stopped: the task is not run (and its captures are released at once).
    bool post(std::function<void()> task);
    // No new tasks; those already queued still run. Returns at once.
    void stop();
    bool isCurrentThread() const { return std::this_thread::get_id() == m_thread.get_id(); }

private:
    struct State;
    static void run(std::shared_ptr<State> state);

    std::shared_ptr<State> m_state;
    std::thread m_thread;
};

} // namespace velkor::native
