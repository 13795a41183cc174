#pragma once
// Private to tilestore: the queue the download workers take tiles from. Items
// keep a weak reference to it, so an item that outlives its manager finds the
// queue gone instead of a dangling pointer.

#include "basekit/Event.h"
#include "tilestore/DownloadItem.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

struct CDownloadQueue {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::shared_ptr<CDownloadItem>> items;
    bool quit = false;
    int working = 0; // items a worker has taken and not finished

    // Set whenever a tile of this queue changes its status, so that a window
    // showing tiles sleeps until there is something new. Null: nobody listens.
    std::mutex listenerLock;
    CEvent* statusChanged = nullptr;
    // Further listeners (the 3D tile view's loader) that outlive or not the
    // manager: an expired one is dropped at the next change.
    std::vector<std::weak_ptr<CEvent>> listeners;

    void StatusChanged()
    {
        std::lock_guard<std::mutex> lock(listenerLock);
        if (statusChanged)
            statusChanged->SetEvent();
        for (auto it = listeners.begin(); it != listeners.end();) {
            if (std::shared_ptr<CEvent> event = it->lock()) {
                event->SetEvent();
                ++it;
            } else {
                it = listeners.erase(it);
            }
        }
    }

    // Newest first: the tiles of the view the user looks at now come first.
    void PushFront(std::shared_ptr<CDownloadItem> item)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            items.push_front(std::move(item));
        }
        wake.notify_one();
    }
    void PushBack(std::shared_ptr<CDownloadItem> item)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            items.push_back(std::move(item));
        }
        wake.notify_one();
    }
};
