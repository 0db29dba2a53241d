/** What the round trip needs to know of an editor's schema. */
import { DOMParser, DOMSerializer, type Schema } from '@tiptap/pm/model';
import type { EditorSchema } from '$lib/core/markdown/roundtrip';
import { referenceSchema } from '../extensions';

// Page-wide caches: the editors of the page share one schema, so one shape serves them all, and
// the scratch document only parses.
const shapes = new WeakMap<Schema, EditorSchema>();
let scratch: Document | null = null;

function scratchDocument(): Document {
	scratch ??= document.implementation.createHTMLDocument('');
	return scratch;
}

/**
 * The round trip's view of a schema: how a table written by the renderer looks once the
 * editor has parsed and written it, so an unchanged table can be recognised in editor HTML.
 */
export function roundTripSchema(schema: Schema): EditorSchema {
	let shape = shapes.get(schema);
	if (!shape) {
		const parser = DOMParser.fromSchema(schema);
		const serializer = DOMSerializer.fromSchema(schema);
		shape = {
			cellCheckboxHtmlShape: (html: string) => {
				const doc = scratchDocument();
				const input = doc.createElement('div');
				input.innerHTML = html;
				const parsed = parser.parse(input);
				const out = doc.createElement('div');
				out.appendChild(serializer.serializeFragment(parsed.content, { document: doc }));
				return out;
			}
		};
		shapes.set(schema, shape);
	}
	return shape;
}

function typeNames(schema: Schema): string {
	return Object.keys(schema.nodes).join(',') + '|' + Object.keys(schema.marks).join(',');
}

const referenceNames = typeNames(referenceSchema);

/** Whether a schema has exactly the reference schema's node and mark types, in its order. */
export function isReferenceSchema(schema: Schema): boolean {
	return schema === referenceSchema || typeNames(schema) === referenceNames;
}

export { referenceSchema };
