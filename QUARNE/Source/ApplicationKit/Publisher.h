#pragma once
// Publisher: a synchronous publish-and-subscribe base. A class with something
// to announce derives from it; subscribers give an event mask and a callable,
// and each publication calls, in subscription order and on the publishing
// thread, every subscriber whose mask shares bits with the event.
//
// No lock: subscribing, unsubscribing and publishing happen on the thread
// that owns the publishing object.
#include <cstdint>
#include <functional>

#include "TList.h"

class Publisher;

using publisher_callback = std::function<void(Publisher*, unsigned int, void*, int)>;

struct subscriber_info
{
    // Identifies the subscriber; compared, never dereferenced.
    void* subscriber = nullptr;
    uint32_t mask = 0;
    // -1 takes every id.
    int32_t id = -1;
    publisher_callback callback;
};

class Publisher
{
public:
    // The publisher is going away; the bits below belong to the deriving
    // class.
    static constexpr unsigned int kPublisherDeleted = 0x80000000u;

    Publisher() = default;
    // Calls the entries that listen to kPublisherDeleted, then destroys all.
    virtual ~Publisher();
    Publisher(const Publisher&) = delete;
    Publisher& operator=(const Publisher&) = delete;

    // An entry with the same subscriber and mask gets the new callback;
    // otherwise a new entry (id -1) is appended.
    void Subscribe(void* subscriber, unsigned int mask, publisher_callback callback);
    // The same, an existing entry also having the same id.
    void Subscribe(void* subscriber, unsigned int mask, int id, publisher_callback callback);
    // Every entry of that subscriber; null removes all entries.
    void Unsubscribe(void* subscriber);

    // Calls the matching entries with (this, entry mask AND event, data,
    // value). Entries appended by a callback are reached in the same walk;
    // when a callback removes entries, the entry that moves into the current
    // position is skipped in this walk.
    void PublishEvent(unsigned int event, int value);
    void PublishEvent(unsigned int event, void* data, int value);
    // Only entries whose id is -1 or equal to id.
    void PublishEvent(unsigned int event, int id, void* data, int value);

    int CountSubscribers() const { return m_subscribers.CountItems(); }

private:
    void Publish(unsigned int event, bool withId, int id, void* data, int value);
    // Removes the entry at index. While a walk runs the entry is kept aside
    // until the walk ends: its callable may be the one that is running.
    void RetireAt(int index);
    void DeleteRetired();

    TObjectList<subscriber_info*> m_subscribers;
    TObjectList<subscriber_info*> m_retired;
    int m_publishing = 0;
};
