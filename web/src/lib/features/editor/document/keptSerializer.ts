/**
 * The save after an edit changes only what the user changed. The serializer writes the whole
 * document as the converter does, and the editor's document already differs from the note's
 * text in ways the author never chose; so beside it a second serializer writes the document in
 * the converter's own form alone (`writerContext`), once as loaded and again at each save, and
 * what differs between those two writings, and nothing else, is carried into the note's text as
 * loaded (`keepUntouched`).
 */
import type { Editor } from '@tiptap/core';
import { DOMSerializer, type Node as PmNode, type Schema } from '@tiptap/pm/model';
import {
	keepUntouched,
	shownAsIn,
	untouchedBaseline,
	writerContext,
	type EditorContext,
	type UntouchedBaseline
} from '$lib/core/markdown/roundtrip';
import {
	contextKey,
	incrementalSerializer,
	type IncrementalSerializer
} from './incrementalSerializer';
import { shownDocument } from './schema';

export interface KeptSerializer {
	serialize: IncrementalSerializer['serialize'];
	counts: IncrementalSerializer['counts'];
	/**
	 * The note's text as just loaded: the next serialisation takes the document as it stands
	 * for this text, and the saves after an edit keep it but for what the edits changed.
	 * `loaded`, the editor's document for this text, is for an editor made before anything is
	 * serialised (a note read first, then edited): its first serialisation comes only after the
	 * first key, and the document as it then stands already holds the edit.
	 */
	rebase(source: string, loaded?: PmNode): void;
}

interface Baseline {
	schema: Schema;
	key: string;
	kept: UntouchedBaseline;
}

/** The editor as it was when it held `doc`, for the serializers, which read only these. */
function editorHolding(editor: Editor, doc: PmNode): Editor {
	return {
		schema: editor.schema,
		state: { doc },
		getHTML: () => {
			const holder = document.createElement('div');
			holder.appendChild(DOMSerializer.fromSchema(doc.type.schema).serializeFragment(doc.content));
			return holder.innerHTML;
		}
	} as unknown as Editor;
}

export function keptSerializer(
	whole: IncrementalSerializer = incrementalSerializer(),
	writer: IncrementalSerializer = incrementalSerializer()
): KeptSerializer {
	let baseline: Baseline | null = null;
	let loadedSource: string | null = null;
	let loadedDoc: PmNode | null = null;
	// The converter's context of the note's, made again only when the note's changes: by its
	// JSON, so that one save writes each context out once at most.
	let writerFor: { of: EditorContext; ofKey: string; context: EditorContext; key: string } | null =
		null;

	function written(
		editor: Editor,
		context: EditorContext,
		key: string
	): { html: string; markdown: string } {
		if (writerFor?.of !== context || writerFor.ofKey !== key) {
			const made = writerContext(context);
			writerFor = { of: context, ofKey: key, context: made, key: contextKey(made) };
		}
		return writer.serialize(editor, writerFor.context, writerFor.key);
	}

	function serialize(
		editor: Editor,
		context: EditorContext,
		known?: string
	): { html: string; markdown: string } {
		const key = known ?? contextKey(context);
		if (!baseline || baseline.schema !== editor.schema || baseline.key !== key) {
			const doc = loadedDoc;
			loadedDoc = null;
			if (loadedSource !== null && doc && doc.type.schema === editor.schema) {
				const source = loadedSource;
				loadedSource = null;
				const before = written(editorHolding(editor, doc), context, key).markdown;
				baseline = { schema: editor.schema, key, kept: untouchedBaseline(source, before) };
				if (doc === editor.state.doc) return whole.serialize(editor, context, key);
				return serialize(editor, context, key);
			}
			const result = whole.serialize(editor, context, key);
			const source = loadedSource ?? result.markdown;
			loadedSource = null;
			const before = written(editor, context, key).markdown;
			baseline = { schema: editor.schema, key, kept: untouchedBaseline(source, before) };
			return result;
		}
		const after = written(editor, context, key);
		// Unedited, or edited back: the save an unedited note gets.
		if (after.markdown === baseline.kept.before) return whole.serialize(editor, context, key);
		const markdown = keepUntouched(
			baseline.kept,
			after.markdown,
			shownAsIn(context, shownDocument(editor.schema))
		);
		return markdown === null
			? whole.serialize(editor, context, key)
			: { html: after.html, markdown };
	}

	return {
		serialize,
		rebase: (source, loaded) => {
			baseline = null;
			loadedSource = source;
			loadedDoc = loaded ?? null;
		},
		counts: () => whole.counts()
	};
}
