#pragma once

// Work that waits without blocking: a clock call to timedated may wait minutes for an
// authentication dialog, and the window must go on painting and answering meanwhile. Such work is
// written as a coroutine returning Task<T>; it runs on the thread of the application object,
// suspends at each wait (a D-Bus answer, a pause) and is resumed from the event loop when the
// wait is over. A Task runs when it is awaited (co_await) or started (start()); work that does
// not wait (the kernel's clock, a simulated one) runs to its end at once, inside the call.
//
// A task that ends resumes its awaiter directly (symmetric transfer): optimised builds do so
// without growing the stack; unoptimised ones grow it by a frame per step that ends at once,
// which the few steps of a journey do not notice.
//
// GCC 12 gets some coroutines wrong; the code keeps to what it compiles right:
// - an awaited value goes to a local first, never straight into a condition (`if (!co_await
//   f())` resumed a frame in a state it never had), an operator or a throw;
// - no co_await in a catch handler (the language forbids it): catch into an optional, act after;
// - no string literal or brace list inside an awaited call's arguments ("array used as
//   initializer"): build the arguments in locals.

#include <QCoreApplication>
#include <QEventLoop>
#include <QObject>
#include <QTimer>
#include <coroutine>
#include <exception>
#include <functional>
#include <optional>
#include <utility>

namespace jikuvane {

template <typename T = void>
class Task;

namespace detail {

struct TaskPromiseBase {
    // Who awaits this task: resumed when it ends.
    std::coroutine_handle<> continuation = std::noop_coroutine();
    std::exception_ptr failure;

    std::suspend_always initial_suspend() noexcept { return {}; }
    struct Final {
        bool await_ready() noexcept { return false; }
        template <typename Promise>
        std::coroutine_handle<> await_suspend(std::coroutine_handle<Promise> done) noexcept {
            return done.promise().continuation;
        }
        void await_resume() noexcept {}
    };
    Final final_suspend() noexcept { return {}; }
    void unhandled_exception() noexcept { failure = std::current_exception(); }
};

template <typename T>
struct TaskPromise : TaskPromiseBase {
    std::optional<T> value;
    Task<T> get_return_object() noexcept;
    void return_value(T result) { value = std::move(result); }
    T take() {
        if (failure) std::rethrow_exception(failure);
        return std::move(*value);
    }
};

template <>
struct TaskPromise<void> : TaskPromiseBase {
    Task<void> get_return_object() noexcept;
    void return_void() noexcept {}
    void take() {
        if (failure) std::rethrow_exception(failure);
    }
};

}  // namespace detail

// A coroutine's result; owns the coroutine. Awaited once.
template <typename T>
class [[nodiscard]] Task {
  public:
    using promise_type = detail::TaskPromise<T>;
    using Handle = std::coroutine_handle<promise_type>;

    explicit Task(Handle handle) noexcept : handle_(handle) {}
    Task(Task&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
    Task& operator=(Task&& other) noexcept {
        if (this != &other) {
            if (handle_) handle_.destroy();
            handle_ = std::exchange(other.handle_, {});
        }
        return *this;
    }
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;
    ~Task() {
        if (handle_) handle_.destroy();
    }

    bool await_ready() const noexcept { return false; }
    std::coroutine_handle<> await_suspend(std::coroutine_handle<> awaiting) noexcept {
        handle_.promise().continuation = awaiting;
        return handle_;
    }
    T await_resume() { return handle_.promise().take(); }

  private:
    Handle handle_;
};

namespace detail {
template <typename T>
Task<T> TaskPromise<T>::get_return_object() noexcept {
    return Task<T>(std::coroutine_handle<TaskPromise<T>>::from_promise(*this));
}
inline Task<void> TaskPromise<void>::get_return_object() noexcept {
    return Task<void>(std::coroutine_handle<TaskPromise<void>>::from_promise(*this));
}

// A coroutine that nobody awaits: it owns itself and is gone at its end.
struct Detached {
    struct promise_type {
        Detached get_return_object() noexcept { return {}; }
        std::suspend_never initial_suspend() noexcept { return {}; }
        std::suspend_never final_suspend() noexcept { return {}; }
        void return_void() noexcept {}
        void unhandled_exception() noexcept { std::terminate(); }
    };
};

template <typename T>
Detached runDetached(Task<T> task, std::function<void(std::exception_ptr)> done) {
    std::exception_ptr failure;
    try {
        static_cast<void>(co_await task);
    } catch (...) {
        failure = std::current_exception();
    }
    done(failure);
}

template <typename T>
Task<void> keepResult(Task<T> task, std::optional<T>& result) {
    T value = co_await task;
    result = std::move(value);
}
}  // namespace detail

// Starts `task`; `done` runs at its end with what it threw (null: it ended well). A task that
// does not wait has ended, and `done` has run, when this returns.
template <typename T>
void start(Task<T> task, std::function<void(std::exception_ptr)> done) {
    detail::runDetached(std::move(task), std::move(done));
}

// Runs `task` to its end for a caller that has nothing else to do meanwhile: a command-line run,
// start-up before any window, a test. The event loop it runs is the only one running; it is
// never called from inside a handler of the program. Gives the task's result or rethrows.
template <typename T>
T runToEnd(Task<T> task) {
    std::optional<T> result;
    std::exception_ptr failure;
    bool ended = false;
    QEventLoop loop;
    start(detail::keepResult(std::move(task), result), [&](std::exception_ptr thrown) {
        failure = thrown;
        ended = true;
        loop.quit();
    });
    if (!ended) loop.exec();
    if (failure) std::rethrow_exception(failure);
    return std::move(*result);
}

inline void runToEnd(Task<void> task) {
    std::exception_ptr failure;
    bool ended = false;
    QEventLoop loop;
    start(std::move(task), [&](std::exception_ptr thrown) {
        failure = thrown;
        ended = true;
        loop.quit();
    });
    if (!ended) loop.exec();
    if (failure) std::rethrow_exception(failure);
}

// Resumes the awaiting coroutine from the event loop after `ms` milliseconds.
class Pause {
  public:
    explicit Pause(int ms) : ms_(ms) {}
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> awaiting) {
        QTimer::singleShot(ms_, QCoreApplication::instance(), [awaiting] { awaiting.resume(); });
    }
    void await_resume() const noexcept {}

  private:
    int ms_;
};

}  // namespace jikuvane
