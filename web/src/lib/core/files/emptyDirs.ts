/**
 * The known empty directories of each tracked folder (root-relative), which the tree shows and
 * the watch uses to classify changes. Changes go through ops so that a scan's late answer cannot
 * undo them; see the workspace's empty-directory store.
 */
export { localEmptyDirs } from './emptyDirStore';
