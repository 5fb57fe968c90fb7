/*
 * Wraps one private GDBus connection and a thread that runs its main loop, giving bounded blocking
 * calls and signal handlers that run on that thread. connect() first opens the connection by
 * iterating the context on the calling thread, then hands the context to the new thread.
 * Subscribing and unsubscribing are passed to the bus thread by runOnBusThread, while method calls
 * block the thread that makes them. GLib errors leave as BusCallError, with a short local name or
 * the remote D-Bus error name.
 */
#include "platform/bluez_bus.hpp"

#include <pthread.h>

#include <future>

namespace ostrelle::platform {

namespace {

constexpr const char* kBluezName = "org.bluez";

struct ErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

// GLib calls this from C code, which a C++ exception must not unwind through, hence the catch of
// everything.
void onSignal(GDBusConnection*, const gchar*, const gchar* path, const gchar* interface, const gchar* signal,
              GVariant* parameters, gpointer data) {
    try {
        (*static_cast<BluezBus::SignalHandler*>(data))(path, interface, signal, parameters);
    } catch (...) {
        // a handler's failure stays with its signal
    }
}

// Given to GDBus as the subscription's free function, so the handler lives until GDBus has
// finished with the subscription.
void deleteHandler(gpointer data) { delete static_cast<BluezBus::SignalHandler*>(data); }

gboolean runWork(gpointer data) {
    (*static_cast<std::function<void()>*>(data))();
    // The source must run once: its data is a job on the waiting caller's stack, gone soon after
    // the first run.
    return G_SOURCE_REMOVE;
}

// Opens the connection with its time bound: GDBus has no bounded synchronous form, so the asynchronous
// one runs on our own context, which nobody else iterates yet.
GDBusConnection* openConnection(const std::string& address, GMainContext* context, BluezBus::Milliseconds wait) {
    // GDBus delivers an asynchronous result to the context that is the thread's default when the
    // operation starts, so this comes before the call and is undone on the same thread.
    g_main_context_push_thread_default(context);
    GCancellable* cancellable = g_cancellable_new();
    // The callback writes here through a pointer to this stack object, so the loop below may end
    // only once the callback has run, even after a cancel.
    struct Outcome {
        GDBusConnection* connection = nullptr;
        GError* error = nullptr;
        bool done = false;
    } outcome;
    g_dbus_connection_new_for_address(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, cancellable,
        [](GObject*, GAsyncResult* result, gpointer data) {
            auto* finished = static_cast<Outcome*>(data);
            finished->connection = g_dbus_connection_new_for_address_finish(result, &finished->error);
            finished->done = true;
        },
        &outcome);
    // The monotonic clock counts microseconds: a wait of 3000 ms adds 3000000.
    const gint64 deadline = g_get_monotonic_time() + static_cast<gint64>(wait.count()) * 1000;
    while (!outcome.done) {
        // Reaching the deadline cancels the attempt but stays in the loop; the callback then
        // delivers the outcome.
        if (g_get_monotonic_time() >= deadline && !g_cancellable_is_cancelled(cancellable))
            g_cancellable_cancel(cancellable);
        // wakes at least every 50 ms to look at the clock
        GSource* tick = g_timeout_source_new(50);
        g_source_set_callback(
            tick, [](gpointer) { return G_SOURCE_REMOVE; }, nullptr, nullptr);
        g_source_attach(tick, context);
        g_main_context_iteration(context, TRUE);
        // The iteration may have been woken by something else, leaving the tick attached;
        // destroying it each round keeps unfired ticks from piling up.
        g_source_destroy(tick);
        g_source_unref(tick);
    }
    g_object_unref(cancellable);
    g_main_context_pop_thread_default(context);
    if (!outcome.connection) {
        BusCallError failure = busCallError(outcome.error);
        if (outcome.error) g_error_free(outcome.error);
        throw failure;
    }
    // Keeps a lost bus connection from ending the whole process; closed() reports the loss
    // instead.
    g_dbus_connection_set_exit_on_close(outcome.connection, FALSE);
    return outcome.connection;
}

}  // namespace

// Turns "GDBus.Error:org.bluez.Error.Failed: Busy" into the name "org.bluez.Error.Failed" and the
// message "Busy". Local timeouts, cancels and closed connections get short names, and the rest
// stay "failed". The error remains the caller's to free.
BusCallError busCallError(const GError* error) {
    if (!error) return {"failed", "unknown error"};
    if (error->domain == G_IO_ERROR) {
        switch (error->code) {
            case G_IO_ERROR_TIMED_OUT: return {"timeout", error->message};
            case G_IO_ERROR_CANCELLED: return {"cancelled", error->message};
            case G_IO_ERROR_CLOSED: return {"closed", error->message};
            // Falls through to the remote name, because GDBus puts remote errors it has no mapping
            // for, such as BlueZ's own, in this same domain.
            default: break;
        }
    }
    BusCallError failure{"failed", error->message};
    if (gchar* name = g_dbus_error_get_remote_error(error)) {
        failure.name = name;
        g_free(name);
        // Stripping the prefix rewrites the message in place, so it is done on a copy of the const
        // error.
        ErrorPtr copy(g_error_copy(error));
        g_dbus_error_strip_remote_error(copy.get());
        failure.message = copy->message;
    }
    return failure;
}

std::shared_ptr<BluezBus> BluezBus::connect(const std::string& address, Milliseconds wait) {
    std::string target = address;
    if (target.empty()) {
        GError* error = nullptr;
        gchar* systemAddress = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
        if (!systemAddress) {
            BusCallError failure = busCallError(error);
            g_error_free(error);
            throw failure;
        }
        target = systemAddress;
        g_free(systemAddress);
    }
    std::shared_ptr<BluezBus> bus(new BluezBus());
    bus->context_ = g_main_context_new();
    bus->loop_ = g_main_loop_new(bus->context_, FALSE);
    bus->connection_ = openConnection(target, bus->context_, wait);  // the destructor cleans up on a throw
    // Started last, since openConnection iterates the context on the calling thread. The thread
    // captures the raw context and loop, not the shared pointer, so it does not keep the object
    // alive.
    bus->thread_ = std::thread([context = bus->context_, loop = bus->loop_] {
        pthread_setname_np(pthread_self(), "bluez-bus");
        g_main_context_push_thread_default(context);
        g_main_loop_run(loop);
        g_main_context_pop_thread_default(context);
    });
    return bus;
}

BluezBus::~BluezBus() {
    // Not joinable when opening the connection threw; then there is just the loop and context to
    // release.
    if (thread_.joinable()) {
        // An idle of the lowest priority runs after the clean-up GDBus queued for ended subscriptions.
        GSource* quit = g_idle_source_new();
        g_source_set_priority(quit, G_PRIORITY_LOW);
        g_source_set_callback(
            quit,
            [](gpointer loop) {
                g_main_loop_quit(static_cast<GMainLoop*>(loop));
                return G_SOURCE_REMOVE;
            },
            loop_, nullptr);
        g_source_attach(quit, context_);
        g_source_unref(quit);
        // The last reference may be dropped inside a signal handler, and a thread cannot join
        // itself. The detached thread still has the references that the running loop and the
        // pushed context hold.
        if (thread_.get_id() == std::this_thread::get_id()) thread_.detach();
        else thread_.join();
    }
    if (connection_) {
        // The connection was opened for this object and is not GDBus's shared one, so closing it
        // affects no other user in the process.
        g_dbus_connection_close_sync(connection_, nullptr, nullptr);
        g_object_unref(connection_);
    }
    if (loop_) g_main_loop_unref(loop_);
    if (context_) g_main_context_unref(context_);
}

void BluezBus::runOnBusThread(const std::function<void()>& work) {
    // Queueing and waiting from the bus thread would deadlock, as that thread is the one to run
    // the job.
    if (std::this_thread::get_id() == thread_.get_id()) {
        work();
        return;
    }
    // The job refers to this frame, which stays in place because the caller waits below. The work
    // must not throw: the exception would pass through GLib and the promise would stay unset.
    std::promise<void> done;
    std::function<void()> job = [&] {
        work();
        done.set_value();
    };
    GSource* source = g_idle_source_new();
    // Idle sources start at a lower priority; the default one puts the job level with ordinary
    // sources instead of behind them.
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(source, runWork, &job, nullptr);
    g_source_attach(source, context_);
    g_source_unref(source);
    done.get_future().wait();
}

VariantPtr BluezBus::call(const char* path, const char* interface, const char* method, GVariant* parameters,
                          const GVariantType* replyType, Milliseconds wait, GCancellable* cancellable) {
    return callTo(kBluezName, path, interface, method, parameters, replyType, wait, cancellable);
}

VariantPtr BluezBus::callTo(const char* destination, const char* path, const char* interface, const char* method,
                            GVariant* parameters, const GVariantType* replyType, Milliseconds wait,
                            GCancellable* cancellable) {
    GError* error = nullptr;
    // Without auto-start, a call to a stopped service fails instead of launching it. Both the wait
    // and the cancellable can end the block early, and each raises BusCallError.
    GVariant* reply = g_dbus_connection_call_sync(connection_, destination, path, interface, method, parameters,
                                                  replyType, G_DBUS_CALL_FLAGS_NO_AUTO_START,
                                                  static_cast<gint>(wait.count()), cancellable, &error);
    if (!reply) {
        BusCallError failure = busCallError(error);
        g_error_free(error);
        throw failure;
    }
    return VariantPtr(reply);
}

unsigned BluezBus::subscribe(const char* interface, const char* signal, const char* arg0, SignalHandler handler,
                             bool fromBus) {
    unsigned id = 0;
    auto* stored = new SignalHandler(std::move(handler));
    runOnBusThread([&] {
        // GDBus delivers signals to the default context of the subscribing thread, so subscribing
        // there makes handlers run one at a time on the bus thread. No object path is filtered, so
        // handlers check it themselves; a null arg0 matches any first argument.
        id = g_dbus_connection_signal_subscribe(connection_, fromBus ? "org.freedesktop.DBus" : kBluezName, interface,
                                                signal, nullptr, arg0, G_DBUS_SIGNAL_FLAGS_NONE, onSignal, stored,
                                                deleteHandler);
    });
    return id;
}

// Once this returns to another thread, the handler is neither running nor due to run, so what it
// refers to may be destroyed.
void BluezBus::unsubscribe(unsigned id) {
    // On the bus thread no handler runs meanwhile, and GDBus drops what it queued for this subscription.
    runOnBusThread([&] { g_dbus_connection_signal_unsubscribe(connection_, id); });
}

// Asks the bus daemon about the name instead of calling bluetoothd. A failed or timed-out question
// also counts as not running.
bool BluezBus::bluezRunning(Milliseconds wait) {
    try {
        VariantPtr reply = callTo("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                  "NameHasOwner", g_variant_new("(s)", kBluezName), G_VARIANT_TYPE("(b)"), wait);
        // The "(b)" format writes a gboolean, which is int-sized, so a C++ bool must not be passed
        // here.
        gboolean running = FALSE;
        g_variant_get(reply.get(), "(b)", &running);
        return running;
    } catch (const BusCallError&) {
        return false;
    }
}

bool BluezBus::closed() const { return g_dbus_connection_is_closed(connection_); }

}  // namespace ostrelle::platform
