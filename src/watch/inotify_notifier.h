// The notifier over Linux inotify: a watch per directory, added as directories appear, events
// read on a thread named "fs-notify".
//
//   create        IN_CREATE, sub-kind folder or file; the contents of a new (or moved-in)
//                 directory found while its watch is added are reported as creates too, so
//                 that nothing made in the moment before the watch existed is missed
//   remove        IN_DELETE, sub-kind folder or file; the root's own removal or move is
//                 reported as the removal of the root folder, and the deepest directory left on
//                 the root's path is watched for the next name down: when the root is a
//                 directory again it is watched again, and it and everything in it are
//                 reported as created
//   modify        IN_MODIFY and IN_ATTRIB; IN_MOVED_FROM and IN_MOVED_TO as renames (a directory
//                 renamed inside the tree keeps its watches under the new name; one moved out
//                 loses them)
//   rescan        a kernel queue overflow, or a new directory that could not be watched
//
// Reads and opens are not subscribed, so they never turn into changes. Symbolic links are not
// followed: the watch never leaves the root's tree.
#pragma once

#include "watch/notifier.h"

namespace tevra::watch {

NotifierFactory inotify_notifier_factory();

}  // namespace tevra::watch
