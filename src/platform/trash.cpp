#include "platform/trash.h"

#include <gio/gio.h>

#include <memory>
#include <string>

namespace tevra::platform {
namespace {

struct ObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
struct ErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};

}  // namespace

Status<> move_to_trash(std::string_view path) {
  const std::string text(path);
  // The local implementation directly: a GVfs daemon, where one runs, adds nothing for local
  // paths and would only add a bus round trip.
  std::unique_ptr<GFile, ObjectUnref> file(
      g_vfs_get_file_for_path(g_vfs_get_local(), text.c_str()));
  GError* raw_error = nullptr;
  if (g_file_trash(file.get(), nullptr, &raw_error)) return ok_status();
  std::unique_ptr<GError, ErrorFree> error(raw_error);
  if (!error) return err("could not move to the Trash: unknown error");
  if (g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED)) {
    return err(
        "trash rejected: the volume holding this item has no Trash, so it was left in "
        "place (" +
        std::string(error->message) + ")");
  }
  return err("could not move to the Trash: " + std::string(error->message));
}

}  // namespace tevra::platform
