// The freedesktop Trash, through GIO: an item moved there keeps an info file with its old
// path and deletion date, so the user can restore it from the file manager.
//
// An item on a volume that has no Trash (and where none can be made) is refused; it is never
// deleted outright. A symbolic link is moved as the link, never its target. Safe to call from
// any thread; shows no dialog.
#pragma once

#include <string_view>

#include "util/result.h"

namespace tevra::platform {

// Nothing, or the text of the failure: "trash rejected: ..." when the volume has no Trash,
// else "could not move to the Trash: " followed by the system's description.
Status<> move_to_trash(std::string_view path);

}  // namespace tevra::platform
