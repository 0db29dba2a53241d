/**
 * Serialises the editor's document for saving without redoing unchanged blocks. Every
 * top-level block keeps its HTML and prepared form in a cache keyed by the block's node
 * object (ProseMirror reuses the objects of unchanged blocks); the markdown is still made by
 * the round trip's conversion, fed the cached roots through its incremental hooks. Whenever
 * the incremental road cannot be trusted it falls back to the whole document; both give the
 * same markdown.
 */
import type { Editor } from '@tiptap/core';
import { DOMSerializer, type Node as PmNode, type Schema } from '@tiptap/pm/model';
import {
	HtmlToMarkdownConversionError,
	TokenLinkageError,
	editorHtmlToMarkdown,
	serializerHooks,
	type EditorContext
} from '$lib/core/markdown/roundtrip';
import { escapeAttr } from '$lib/core/markdown/shared/html';
import { blockHoldsMarker } from './markers';
import { isReferenceSchema, referenceSchema, roundTripSchema } from './schema';

export type FallbackReason =
	'no-document' | 'node' | 'helper-token-marker' | 'token-linkage' | 'schema' | 'unexpected';

export interface SerializerCounts {
	serializedBlocks: number;
	cacheHits: number;
	wholeDocuments: number;
	resets: number;
	fallbacks: Partial<Record<FallbackReason, number>>;
}

/** One top-level element of a block's prepared HTML. */
export interface RootRecord {
	tag: string;
	attributes: string;
	/** Its outer HTML, as the conversion sees it. */
	html: string;
	/** Its converted markdown from an earlier call, when still valid. */
	cached: string | null;
	capture(markdown: string): void;
}

/** What the conversion receives on the incremental road. */
export interface IncrementalHooks {
	prepare(): { html: string; placeholder?: string; text: string };
	roots: RootRecord[];
}

interface BlockEntry {
	html: string;
	prepared: string;
	text: string;
	roots: RootRecord[];
	fragment: HTMLDivElement;
	/** What the block was marked and converted against: its neighbours' roots, the shared facts. */
	facts: string;
	marked: boolean;
}

class Fallback extends Error {
	constructor(readonly reason: FallbackReason) {
		super(reason);
	}
}

/** The context as JSON, maps and sets as lists of their entries. */
export function contextKey(context: EditorContext): string {
	return JSON.stringify(context, (_key, value: unknown) =>
		value instanceof Map ? [...value.entries()] : value instanceof Set ? [...value.values()] : value
	);
}

function attributesOf(el: Element): string {
	return Array.from(el.attributes)
		.map((a) => a.name + '="' + escapeAttr(a.value) + '"')
		.join(' ');
}

type Conversion = (
	html: string,
	context: EditorContext,
	schema: ReturnType<typeof roundTripSchema>,
	hooks?: IncrementalHooks
) => string;

export interface IncrementalSerializer {
	/**
	 * `key` is the context's `contextKey` when the caller has it already: a long note's
	 * context is long, and one save should write it out once.
	 */
	serialize(
		editor: Editor,
		context: EditorContext,
		key?: string
	): { html: string; markdown: string };
	serializeMarkdown(editor: Editor, context: EditorContext, fallback: () => string): string;
	counts(): SerializerCounts;
}

export function incrementalSerializer(): IncrementalSerializer {
	const hooks = serializerHooks();
	const convert = editorHtmlToMarkdown as Conversion;
	let cache = new WeakMap<PmNode, BlockEntry>();
	const markerCache = new WeakMap<PmNode, boolean>();
	let keySchema: Schema | null = null;
	let keyContext: string | null = null;
	let privateDocument: Document | null = null;
	const counters: SerializerCounts = {
		serializedBlocks: 0,
		cacheHits: 0,
		wholeDocuments: 0,
		resets: 0,
		fallbacks: {}
	};

	const workDocument = (): Document =>
		(privateDocument ??= document.implementation.createHTMLDocument(''));

	function reset(): void {
		cache = new WeakMap();
		privateDocument = null;
	}

	function holdsMarker(block: PmNode): boolean {
		let held = markerCache.get(block);
		if (held === undefined) {
			held = blockHoldsMarker(block);
			markerCache.set(block, held);
		}
		return held;
	}

	function blockHtml(serializer: DOMSerializer, block: PmNode, doc: Document): string {
		const holder = doc.createElement('div');
		holder.appendChild(serializer.serializeNode(block, { document: doc }));
		return holder.innerHTML;
	}

	function newEntry(editor: Editor, block: PmNode): BlockEntry {
		const doc = workDocument();
		const html = blockHtml(DOMSerializer.fromSchema(editor.schema), block, doc);
		const reference = referenceSchema.nodeFromJSON(block.toJSON());
		if (blockHtml(DOMSerializer.fromSchema(referenceSchema), reference, doc) !== html)
			throw new Fallback('schema');
		const prepared = hooks.prepare(html) as string;
		const fragment = doc.createElement('div');
		fragment.innerHTML = prepared;
		for (const child of Array.from(fragment.childNodes))
			if (child.nodeType !== 1 && (child.nodeType !== 3 || (child.textContent ?? '').trim() !== ''))
				throw new Fallback('node');
		const roots = Array.from(fragment.children).map((el) => {
			const root: RootRecord = {
				tag: el.nodeName.toLowerCase(),
				attributes: attributesOf(el),
				html: '',
				cached: null,
				capture(markdown) {
					root.cached = markdown;
				}
			};
			return root;
		});
		counters.serializedBlocks += 1;
		return {
			html,
			prepared,
			text: fragment.textContent ?? '',
			roots,
			fragment,
			facts: '',
			marked: false
		};
	}

	/** Marks the block's empty items against its neighbourhood and takes each root's HTML. */
	function rerender(entry: BlockEntry, next: RootRecord | null, placeholder: string): void {
		const doc = workDocument();
		const work = entry.fragment.cloneNode(true) as HTMLDivElement;
		let probe: Element | null = null;
		if (next) {
			probe = doc.createElement(next.tag);
			const attrs = doc.createElement('div');
			attrs.innerHTML = `<${next.tag} ${next.attributes}></${next.tag}>`;
			for (const a of Array.from(attrs.firstElementChild?.attributes ?? []))
				probe.setAttribute(a.name, a.value);
			work.appendChild(probe);
		}
		hooks.markEmpty(work);
		probe?.remove();
		const elements = Array.from(work.children);
		if (elements.length !== entry.roots.length) throw new Fallback('node');
		entry.marked = placeholder !== '' && work.innerHTML.includes('TVEMPTYLISTITEM');
		elements.forEach((el, i) => {
			const root = entry.roots[i]!;
			root.html = el.outerHTML;
			root.cached = null;
		});
	}

	function incremental(
		editor: Editor,
		context: EditorContext,
		known?: string
	): { html: string; markdown: string } {
		const doc = editor.state?.doc;
		if (!doc || !doc.type.isBlock || doc.inlineContent || doc.type.schema !== editor.schema)
			throw new Fallback('no-document');
		const key = known ?? contextKey(context);
		if (editor.schema !== keySchema || key !== keyContext) {
			if (keySchema !== null) counters.resets += 1;
			reset();
			keySchema = editor.schema;
			keyContext = key;
		}
		if (!isReferenceSchema(editor.schema)) throw new Fallback('schema');
		const blocks: PmNode[] = [];
		const seen = new Set<PmNode>();
		doc.forEach((block) => {
			if (!block.isBlock || seen.has(block)) throw new Fallback('node');
			seen.add(block);
			blocks.push(block);
		});
		const entries = blocks.map((block) => {
			if (holdsMarker(block)) throw new Fallback('helper-token-marker');
			const cached = cache.get(block);
			if (cached) {
				counters.cacheHits += 1;
				return cached;
			}
			const entry = newEntry(editor, block);
			cache.set(block, entry);
			return entry;
		});
		const html = entries.map((e) => e.html).join('');
		const prepared = entries.map((e) => e.prepared).join('');
		const text = entries.map((e) => e.text).join('');
		const placeholder = hooks.emptyPlaceholder(prepared);
		let gap = '\u2063TVORDEREDLISTGAP\u2063';
		while (prepared.includes(gap) || text.includes(gap)) gap += '\u2063';
		const allRoots = entries.flatMap((e) => e.roots);
		// What each block's marking depends on beyond itself; made once per save, it is only
		// joined with each block's neighbours (a keystroke must not cost a text per block).
		const shared = JSON.stringify([allRoots.length === 1, placeholder, gap]);
		entries.forEach((entry, i) => {
			const before = entries[i - 1]?.roots.at(-1) ?? null;
			const after = entries[i + 1]?.roots[0] ?? null;
			// Only the roots around it reach a block's marking and conversion, by their tags and
			// attributes: a neighbour edited inside leaves the block as it is.
			const facts =
				(before ? before.tag + ' ' + before.attributes : '\u0001') +
				'\u0000' +
				(after ? after.tag + ' ' + after.attributes : '\u0001') +
				'\u0000' +
				shared;
			// A root whose text could not be kept (a checkbox table) is converted again at each
			// save, but its marking stands while the facts do.
			if (entry.facts !== facts || entry.roots.some((r) => r.html === '')) {
				rerender(entry, after, placeholder);
				entry.facts = facts;
			}
		});
		const anyMarked = entries.some((e) => e.marked);
		const markdown = convert(html, context, roundTripSchema(editor.schema), {
			prepare: () => ({
				html: allRoots.map((r) => r.html).join(''),
				placeholder: anyMarked ? placeholder : undefined,
				text
			}),
			roots: allRoots
		});
		return { html, markdown };
	}

	function whole(editor: Editor, context: EditorContext): { html: string; markdown: string } {
		counters.wholeDocuments += 1;
		const html = editor.getHTML();
		return { html, markdown: editorHtmlToMarkdown(html, context, roundTripSchema(editor.schema)) };
	}

	function attempt<T>(road: () => T, fallback: () => T): T {
		try {
			return road();
		} catch (error) {
			if (error instanceof HtmlToMarkdownConversionError) throw error;
			const reason: FallbackReason =
				error instanceof Fallback
					? error.reason
					: error instanceof TokenLinkageError
						? 'token-linkage'
						: 'unexpected';
			if (reason === 'unexpected') reset();
			counters.fallbacks[reason] = (counters.fallbacks[reason] ?? 0) + 1;
			return fallback();
		}
	}

	return {
		serialize: (editor, context, key) =>
			attempt(
				() => incremental(editor, context, key),
				() => whole(editor, context)
			),
		serializeMarkdown: (editor, context, fallback) =>
			attempt(() => incremental(editor, context).markdown, fallback),
		counts: () => ({ ...counters, fallbacks: { ...counters.fallbacks } })
	};
}
