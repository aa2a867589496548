/*
 * Runs work posted from any thread on a GLib main context through a custom GSource. post appends
 * an item under a lock and wakes the context. The source reports that it is ready while pending_
 * is set, and its dispatch drains the queue.
 */
#include "platform/shell/main_queue.h"

#include <glib.h>

namespace lk::platform {

namespace {

// GSource must be the first member, so that the GSource* GLib hands back can be cast to
// QueueSource*.
struct QueueSource {
  GSource base;
  MainQueue* queue;
};

gboolean queue_prepare(GSource* source, gint* timeout) {
  *timeout = -1;
  return reinterpret_cast<QueueSource*>(source)->queue->pending();
}

gboolean queue_check(GSource* source) {
  return reinterpret_cast<QueueSource*>(source)->queue->pending();
}

gboolean queue_dispatch(GSource* source, GSourceFunc, gpointer) {
  reinterpret_cast<QueueSource*>(source)->queue->drain();
  return G_SOURCE_CONTINUE;
}

GSourceFuncs kQueueFuncs = {queue_prepare, queue_check, queue_dispatch, nullptr, nullptr, nullptr};

}  // namespace

MainQueue::MainQueue(GMainContext* context)
    : context_(context != nullptr ? context : g_main_context_default()) {
  source_ = g_source_new(&kQueueFuncs, sizeof(QueueSource));
  reinterpret_cast<QueueSource*>(source_)->queue = this;
  g_source_set_name(source_, "larkspan main queue");
  g_source_attach(source_, context_);
}

MainQueue::~MainQueue() {
  g_source_destroy(source_);
  g_source_unref(source_);
}

void MainQueue::post(std::function<void()> item) {
  {
    std::lock_guard lock(mutex_);
    items_.push_back(std::move(item));
    pending_.store(true, std::memory_order_release);
  }
  g_main_context_wakeup(context_);
}

void MainQueue::drain() {
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(mutex_);
    // Swapping under the lock lets the items run unlocked, so an item may itself call post without
    // deadlock.
    batch.swap(items_);
    pending_.store(false, std::memory_order_release);
  }
  // Items posted while this batch runs come after it, in the next drain.
  for (auto& item : batch) item();
}

}  // namespace lk::platform
