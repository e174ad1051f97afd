#pragma once
// The one lock over the engine's position. Each KataGo process orders single commands,
// but a sequence that must see one position (bring both processes to the game, then ask
// for a move; wind back, analyse and replay) would interleave with another such sequence
// at its awaits. Every such sequence holds this lock. Waiters are served first come,
// first served; background work queues behind every foreground waiter and is told to give
// way as soon as a foreground waiter arrives while it holds the lock.
//
// The lock is not re-entrant: a holder passes its Guard down to the steps it calls
// instead of acquiring again (which would wait for itself for ever).

#include <deque>
#include <functional>
#include <memory>
// After another standard header: moc cannot read <coroutine> as the first one.
#include <coroutine>

namespace kavarin {

class EngineLock {
    struct State;
    struct Waiter;

public:
    enum class Priority { foreground, background };

    // Proof of holding the lock; releases it when destroyed or released. An empty guard
    // means the lock was abandoned (its owner went away) before it was granted.
    class Guard {
    public:
        Guard() = default;
        Guard(Guard&& other) noexcept = default;
        Guard& operator=(Guard&& other) noexcept;
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        ~Guard() { release(); }

        explicit operator bool() const { return state_ != nullptr; }
        void release();

    private:
        friend class EngineLock;
        explicit Guard(std::shared_ptr<State> state) : state_(std::move(state)) {}
        std::shared_ptr<State> state_;
    };

    // co_await lock.acquire() gives a Guard. A waiter resumes from the event loop, never
    // inside the release that handed the lock over.
    class Acquire {
    public:
        bool await_ready();
        void await_suspend(std::coroutine_handle<> waiter);
        Guard await_resume();

    private:
        friend class EngineLock;
        Acquire(std::shared_ptr<State> state, Priority priority) : state_(std::move(state)), priority_(priority) {}
        std::shared_ptr<State> state_;
        Priority priority_;
        std::shared_ptr<Waiter> waiter_;
        bool granted_ = false;
    };

    EngineLock();
    // Abandons the lock: waiters still queued resume with empty guards.
    ~EngineLock();
    EngineLock(const EngineLock&) = delete;
    EngineLock& operator=(const EngineLock&) = delete;

    Acquire acquire(Priority priority = Priority::foreground);

    bool isHeld() const;
    // The number of foreground coroutines waiting.
    int foregroundWaiting() const;
    // Called (synchronously, from the acquire) when a foreground waiter starts to wait
    // while background work holds the lock: the background work should wind down.
    void setOnYield(std::function<void()> callback);
    // Every waiter resumes with an empty guard, and so does every later acquire.
    void abandon();

private:
    std::shared_ptr<State> state_;
};

}  // namespace kavarin
