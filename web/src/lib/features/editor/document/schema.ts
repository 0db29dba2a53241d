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

/** Attributes that hold how the author wrote a node, not what the editor shows of it. */
const authoredForm = new Set([
	'linkSource',
	'linkHref',
	'linkText',
	'linkMarks',
	'taskMarker',
	'breakForm',
	'authoredNumber',
	'delimiter',
	'entityTag',
	'autolink',
	'reference',
	'referenceHref',
	// Where the note's text held it: another text puts it elsewhere.
	'checkboxSource',
	'taskLine'
]);

interface ShownNode {
	type: string;
	text?: string;
	marks?: Array<{ type: string }>;
	content?: ShownNode[];
}

/**
 * A node's content with blanks outside any code mark unmarked, and neighbouring texts of one
 * set of marks joined: emphasis on a blank shows nothing, and the converter cannot always write
 * it where the author did (`_a [b](u)_` is the same text as `*a* [*b*](u)`).
 */
function withoutMarkedBlanks(node: ShownNode): ShownNode {
	if (!node.content) return node;
	const content: ShownNode[] = [];
	const push = (text: string, marks: ShownNode['marks']) => {
		const last = content.at(-1);
		if (last?.text !== undefined && JSON.stringify(last.marks) === JSON.stringify(marks))
			last.text += text;
		else content.push(marks ? { type: 'text', text, marks } : { type: 'text', text });
	};
	for (const child of node.content) {
		if (child.text === undefined) {
			content.push(withoutMarkedBlanks(child));
			continue;
		}
		// An escape the author wrote shows the character it escapes.
		const marks = child.marks?.filter((m) => m.type !== 'authoredEscape');
		const shownMarks = marks?.length ? marks : undefined;
		if (shownMarks?.some((m) => m.type === 'code')) {
			push(child.text, shownMarks);
			continue;
		}
		for (const piece of child.text.split(/(\s+)/))
			if (piece !== '') push(piece, /^\s+$/.test(piece) ? undefined : shownMarks);
	}
	return { ...node, content };
}

const shownOf = new WeakMap<Schema, (html: string) => string>();

/**
 * What the editor shows for a piece of editor HTML, as a text to compare: the document it
 * parses to, without the attributes that only keep the author's spelling. Two spellings of the
 * same marks (`*a [b](u)*` and `*a* [*b*](u)`) parse to one document.
 */
export function shownDocument(schema: Schema): (html: string) => string {
	let shown = shownOf.get(schema);
	if (!shown) {
		const parser = DOMParser.fromSchema(schema);
		shown = (html) => {
			const input = scratchDocument().createElement('div');
			input.innerHTML = html;
			return JSON.stringify(
				withoutMarkedBlanks(parser.parse(input).toJSON() as ShownNode),
				(key, value) => (authoredForm.has(key) ? undefined : value)
			);
		};
		shownOf.set(schema, shown);
	}
	return shown;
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
