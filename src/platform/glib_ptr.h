// Owning pointers for GLib and GObject values, each with the function that frees its type, so
// that no GLib value is freed by hand. A GError is received through `GErrorOut`:
//
//   GErrorOut error;
//   if (!g_file_trash(file.get(), nullptr, error.out())) report(error->message);
#pragma once

#include <glib-object.h>
#include <glib.h>

#include <memory>

namespace tevra::platform {

// Calls `Free` on a value that is not null.
template <auto Free>
struct GlibFree {
  template <class T>
  void operator()(T* value) const noexcept {
    if (value) Free(value);
  }
};

// A string GLib allocated ("gchar*" answers documented as "free with g_free").
using GCharPtr = std::unique_ptr<gchar, GlibFree<g_free>>;
// A NULL-terminated string array ("free with g_strfreev").
using GStrvPtr = std::unique_ptr<gchar*, GlibFree<g_strfreev>>;
// One reference to a GObject (a GFile, a GdkPixbuf, a WebKit object ...).
template <class T>
using GObjectPtr = std::unique_ptr<T, GlibFree<g_object_unref>>;
using GErrorPtr = std::unique_ptr<GError, GlibFree<g_error_free>>;
using GBytesPtr = std::unique_ptr<GBytes, GlibFree<g_bytes_unref>>;
using GVariantPtr = std::unique_ptr<GVariant, GlibFree<g_variant_unref>>;
using GUriPtr = std::unique_ptr<GUri, GlibFree<g_uri_unref>>;
using GMainLoopPtr = std::unique_ptr<GMainLoop, GlibFree<g_main_loop_unref>>;

// A shared reference to a GObject: takes a reference of its own, released with the last copy.
template <class T>
std::shared_ptr<T> share_gobject(T* object) {
  return std::shared_ptr<T>(static_cast<T*>(g_object_ref(object)), GlibFree<g_object_unref>());
}

// Receives the GError a GLib call reports through its last argument, and frees it.
class GErrorOut {
 public:
  GErrorOut() = default;
  GErrorOut(const GErrorOut&) = delete;
  GErrorOut& operator=(const GErrorOut&) = delete;
  ~GErrorOut() { GlibFree<g_error_free>()(error_); }

  // The argument for the call; pass it to one call only.
  GError** out() { return &error_; }
  GError* get() const { return error_; }
  GError* operator->() const { return error_; }
  explicit operator bool() const { return error_ != nullptr; }

 private:
  GError* error_ = nullptr;
};

}  // namespace tevra::platform
