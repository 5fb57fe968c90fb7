#pragma once
// Events on their way to the page, in the order raised.
//
// Threads: post() from any thread; drain(), pageLoading() and pageReady() on the GTK thread only.
// post() puts the event's script in the inbox under inboxMutex_ and, when no drain is pending,
// asks `scheduleDrain` to run drain() on the GTK thread; nothing else takes a lock, and no poster
// ever waits for the page.
//
// On the GTK thread, events are held until the page says it is ready (at most `holdLimit`, the
// oldest dropped beyond it) and then delivered in order; after that they go out at once. A new
// page load holds them again until that page is ready. A ready call between a load's start and its
// commit comes from the page being replaced and is ignored.
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace ostrelle::shell {

class EventOutbox {
public:
    using Deliver = std::function<void(const std::string& script)>;
    using ScheduleDrain = std::function<void()>;
    static constexpr std::size_t kHoldLimit = 10'000;

    EventOutbox(Deliver deliver, ScheduleDrain scheduleDrain, std::size_t holdLimit = kHoldLimit);

    // Any thread. `payloadJson` as jsonText() writes it.
    void post(std::string_view event, std::string_view payloadJson);

    // GTK thread.
    void drain();
    void pageLoading();    // a load started
    void pageCommitted();  // the new page replaced the old one
    void pageReady();      // the page called __bridge_ready

private:
    void holdOrDeliver(std::string script);

    const Deliver deliver_;
    const ScheduleDrain scheduleDrain_;
    const std::size_t holdLimit_;

    std::mutex inboxMutex_;
    std::vector<std::string> inbox_;  // guarded by inboxMutex_
    bool drainScheduled_ = false;     // guarded by inboxMutex_

    enum class Page { Loading, Committed, Ready };
    Page page_ = Page::Loading;     // GTK thread
    std::deque<std::string> held_;  // GTK thread
    std::size_t dropped_ = 0;       // GTK thread: dropped since the page started loading
};

}  // namespace ostrelle::shell
