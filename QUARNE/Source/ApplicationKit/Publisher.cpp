/*
 * Keeps callables with an event mask and an id, and calls the matching ones in turn when an event
 * is published. The PublishEvent forms and the destructor share one walk, Publish, which counts
 * its nesting in m_publishing. While that count is above zero, entries taken out go to m_retired
 * instead of being deleted, and the outermost walk empties that list when it ends.
 */
#include "Publisher.h"

#include <utility>

Publisher::~Publisher()
{
    // The deriving class is already destroyed at this point, so callbacks may use the pointer only
    // as a plain Publisher.
    Publish(kPublisherDeleted, false, -1, nullptr, 0);
    // Both lists delete their entries with their callables.
}

void Publisher::Subscribe(void* subscriber, unsigned int mask, publisher_callback callback)
{
    for (int i = 0; i < m_subscribers.CountItems(); i++)
    {
        subscriber_info* entry = m_subscribers.ItemAt(i);
        // The id is not compared: an entry made with id 5 gets the new callable and stays bound to
        // id 5.
        if (entry->subscriber == subscriber && entry->mask == mask)
        {
            if (m_publishing == 0)
            {
                entry->callback = std::move(callback);
                return;
            }
            // The old callable may be running: put a new entry in its place.
            auto* replacement =
                new subscriber_info{subscriber, mask, entry->id, std::move(callback)};
            RetireAt(i);
            // Going back in at i keeps the calling order and stops later entries from shifting
            // under a running walk.
            m_subscribers.AddItem(replacement, i);
            return;
        }
    }
    m_subscribers.AddItem(new subscriber_info{subscriber, mask, -1, std::move(callback)});
}

void Publisher::Subscribe(void* subscriber, unsigned int mask, int id, publisher_callback callback)
{
    for (int i = 0; i < m_subscribers.CountItems(); i++)
    {
        subscriber_info* entry = m_subscribers.ItemAt(i);
        if (entry->subscriber == subscriber && entry->mask == mask && entry->id == id)
        {
            if (m_publishing == 0)
            {
                entry->callback = std::move(callback);
                return;
            }
            auto* replacement = new subscriber_info{subscriber, mask, id, std::move(callback)};
            RetireAt(i);
            m_subscribers.AddItem(replacement, i);
            return;
        }
    }
    m_subscribers.AddItem(new subscriber_info{subscriber, mask, id, std::move(callback)});
}

void Publisher::Unsubscribe(void* subscriber)
{
    // Walking backwards keeps a removal from moving entries not yet looked at.
    for (int i = m_subscribers.CountItems() - 1; i >= 0; i--)
    {
        if (subscriber == nullptr || m_subscribers.ItemAt(i)->subscriber == subscriber)
            RetireAt(i);
    }
}

void Publisher::PublishEvent(unsigned int event, int value)
{
    Publish(event, false, -1, nullptr, value);
}

void Publisher::PublishEvent(unsigned int event, void* data, int value)
{
    Publish(event, false, -1, data, value);
}

void Publisher::PublishEvent(unsigned int event, int id, void* data, int value)
{
    Publish(event, true, id, data, value);
}

void Publisher::Publish(unsigned int event, bool withId, int id, void* data, int value)
{
    m_publishing++;
    // The length is read again after every call: callbacks may subscribe
    // and unsubscribe.
    for (int i = 0; i < m_subscribers.CountItems(); i++)
    {
        subscriber_info* entry = m_subscribers.ItemAt(i);
        const unsigned int bits = entry->mask & event;
        // Mask 6 and event 3 give bits 2. Events published without an id reach entries of every
        // id.
        if (bits == 0 || (withId && entry->id != -1 && entry->id != id) || !entry->callback)
            continue;
        entry->callback(this, bits, data, value);
    }
    // A nested publication leaves the count above zero, so callables still running further out
    // survive it.
    if (--m_publishing == 0)
        DeleteRetired();
}

void Publisher::RetireAt(int index)
{
    if (m_publishing == 0)
    {
        m_subscribers.RemoveItem(index);
        return;
    }
    // Detaching takes the entry out without deleting it; m_retired then owns it.
    subscriber_info* entry = m_subscribers.DetachItem(index);
    if (entry != nullptr)
        m_retired.AddItem(entry);
}

void Publisher::DeleteRetired()
{
    m_retired.MakeEmpty();
}
