/**
 * Follows a document position through later edits while a dropped picture is being saved, so
 * that text typed above the drop point meanwhile does not move the picture's place. The
 * position is forgotten when the text around it is deleted.
 */
import type { Editor } from '@tiptap/core';
import { Plugin, PluginKey } from '@tiptap/pm/state';

// Page-wide, as plugin-key names are: the editor drops a plugin by its name's prefix, so no
// tracker's name may begin another's, in whichever editor it was made.
let trackers = 0;

export interface PositionTracker {
	/** The followed position, or null once the text around it was deleted. */
	position(): number | null;
	remove(): void;
}

export function trackPosition(editor: Editor, start: number): PositionTracker {
	const key = new PluginKey<number | null>(`imageDropTracker${++trackers}`);
	const plugin = new Plugin<number | null>({
		key,
		state: {
			init: () => start,
			apply(tr, position) {
				if (position === null || !tr.docChanged) return position;
				const mapped = tr.mapping.mapResult(position);
				return mapped.deleted ? null : mapped.pos;
			}
		}
	});
	editor.registerPlugin(plugin);
	return {
		position: () => (editor.isDestroyed ? null : (key.getState(editor.state) ?? null)),
		remove: () => {
			if (!editor.isDestroyed) editor.unregisterPlugin(key);
		}
	};
}
