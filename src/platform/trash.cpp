#include "platform/trash.h"

#include <gio/gio.h>

#include <string>

#include "platform/glib_ptr.h"

namespace tevra::platform {
Status<> move_to_trash(std::string_view path) {
  const std::string text(path);
  // The local implementation directly: a GVfs daemon, where one runs, adds nothing for local
  // paths and would only add a bus round trip.
  const GObjectPtr<GFile> file(g_vfs_get_file_for_path(g_vfs_get_local(), text.c_str()));
  GErrorOut error;
  if (g_file_trash(file.get(), nullptr, error.out())) return ok_status();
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
