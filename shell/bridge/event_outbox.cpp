/*
 * Carries event scripts to the page in two stages: a locked inbox that posters fill, and a
 * GTK-thread queue that waits for the page. The page state goes from Loading through Committed to
 * Ready, and scripts skip the queue only in Ready. pageLoading and pageReady drain the inbox
 * before they change the state, which keeps events in order across the change.
 */
#include "bridge/event_outbox.hpp"

#include <cstdio>

#include "bridge/js_text.hpp"

namespace ostrelle::shell {

EventOutbox::EventOutbox(Deliver deliver, ScheduleDrain scheduleDrain, std::size_t holdLimit)
    : deliver_(std::move(deliver)), scheduleDrain_(std::move(scheduleDrain)), holdLimit_(holdLimit) {}

void EventOutbox::post(std::string_view event, std::string_view payloadJson) {
    std::string script = eventScript(event, payloadJson);
    bool schedule = false;
    {
        std::lock_guard lock(inboxMutex_);
        inbox_.push_back(std::move(script));
        // Three posts before a drain schedule it once, and that drain takes all three.
        schedule = !drainScheduled_;
        drainScheduled_ = true;
    }
    // Called after the lock is released, so a scheduler that ran drain() at once would not
    // deadlock on inboxMutex_.
    if (schedule) scheduleDrain_();
}

void EventOutbox::drain() {
    std::vector<std::string> arrived;
    {
        std::lock_guard lock(inboxMutex_);
        // The batch is taken and the flag cleared under one lock, so a post that comes later
        // schedules a new drain and no event is stranded.
        arrived.swap(inbox_);
        drainScheduled_ = false;
    }
    for (auto& script : arrived) holdOrDeliver(std::move(script));
}

void EventOutbox::holdOrDeliver(std::string script) {
    if (page_ == Page::Ready) {
        deliver_(script);
        return;
    }
    // With a limit of 2 and a, b held, posting c drops a and leaves b, c.
    if (held_.size() == holdLimit_) {
        if (dropped_ == 0) {
            std::fprintf(stderr, "ostrelle: the page is not ready; dropping its oldest held events beyond %zu\n",
                         holdLimit_);
        }
        held_.pop_front();
        ++dropped_;
    }
    held_.push_back(std::move(script));
}

void EventOutbox::pageLoading() {
    drain();  // what was raised for the old page goes to it, or stays held for the new one
    page_ = Page::Loading;
}

void EventOutbox::pageCommitted() {
    if (page_ == Page::Loading) page_ = Page::Committed;
}

void EventOutbox::pageReady() {
    if (page_ != Page::Committed) {
        // Until the new page commits, a ready call can only come from the page being replaced.
        if (page_ == Page::Loading) std::fprintf(stderr, "ostrelle: ignored a ready call from a page being replaced\n");
        return;
    }
    // The state is still Committed, so these events queue behind the ones already held.
    drain();
    if (dropped_ > 0) {
        std::fprintf(stderr, "ostrelle: dropped %zu events raised before the page was ready\n", dropped_);
        dropped_ = 0;
    }
    page_ = Page::Ready;
    while (!held_.empty()) {
        std::string script = std::move(held_.front());
        held_.pop_front();
        deliver_(script);
    }
}

}  // namespace ostrelle::shell
