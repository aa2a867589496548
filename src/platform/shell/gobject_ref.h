// Owning references to GLib objects: one unref per ref, copying deleted.
#pragma once

#include <glib-object.h>

#include <utility>

namespace lk::platform {

template <class T, void (*Unref)(T*)>
class GRef {
 public:
  GRef() = default;
  // Takes over a reference the caller already owns.
  explicit GRef(T* owned) : ptr_(owned) {}
  GRef(GRef&& other) noexcept : ptr_(std::exchange(other.ptr_, nullptr)) {}
  GRef& operator=(GRef&& other) noexcept {
    if (this != &other) {
      reset();
      ptr_ = std::exchange(other.ptr_, nullptr);
    }
    return *this;
  }
  GRef(const GRef&) = delete;
  GRef& operator=(const GRef&) = delete;
  ~GRef() { reset(); }

  T* get() const { return ptr_; }
  explicit operator bool() const { return ptr_ != nullptr; }
  void reset() {
    if (ptr_ != nullptr) Unref(std::exchange(ptr_, nullptr));
  }

 private:
  T* ptr_ = nullptr;
};

namespace detail {
template <class T>
void object_unref(T* object) {
  g_object_unref(object);
}
}  // namespace detail

// A GObject reference.
template <class T>
using GObjectRef = GRef<T, detail::object_unref<T>>;

// A new reference to an object someone else owns.
template <class T>
GObjectRef<T> add_ref(T* object) {
  return GObjectRef<T>(static_cast<T*>(g_object_ref(object)));
}

// A GError, freed once.
using GErrorRef = GRef<GError, g_error_free>;

// A g_malloc'd string.
inline void free_chars(char* text) { g_free(text); }
using GCharsRef = GRef<char, free_chars>;

}  // namespace lk::platform
