/*
 * Holds one GObject reference and releases it with g_object_unref on reset, destruction or
 * move-assignment. Copies are deleted; a move hands the pointer over and leaves the source empty,
 * so each reference is released exactly once.
 */
#pragma once

#include <glib-object.h>

#include <utility>

namespace lumenpage::shell {

// Owns one reference to a GObject.
template<typename T>
class GObjectPtr {
public:
    GObjectPtr() = default;
    // Takes over a reference the caller already owns (a "transfer full" return value).
    static GObjectPtr adopt(T* object) { return GObjectPtr(object); }

    GObjectPtr(GObjectPtr const&) = delete;
    GObjectPtr& operator=(GObjectPtr const&) = delete;
    GObjectPtr(GObjectPtr&& other) noexcept : m_object(std::exchange(other.m_object, nullptr)) { }
    GObjectPtr& operator=(GObjectPtr&& other) noexcept
    {
        // Without this check, a self-move would drop the reference and then take back a null
        // pointer.
        if (this != &other) {
            reset();
            m_object = std::exchange(other.m_object, nullptr);
        }
        return *this;
    }
    ~GObjectPtr() { reset(); }

    void reset()
    {
        if (m_object)
            g_object_unref(std::exchange(m_object, nullptr));
    }
    T* get() const { return m_object; }
    explicit operator bool() const { return m_object != nullptr; }

private:
    // Private, so a raw pointer enters only through adopt, which marks at the call site that an
    // owned reference is being taken over.
    explicit GObjectPtr(T* object) : m_object(object) { }
    T* m_object { nullptr };
};

}
