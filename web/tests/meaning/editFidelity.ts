/**
 * The edit-fidelity check: a note is opened in the real editor, one seeded edit is made through
 * its transactions (a letter typed, a character deleted, a task ticked, a table cell or a code
 * block typed in), and the editor's save is compared with the note's text. An edit must change
 * the edited block alone, and inside it, the edited line; a code span or code block changes
 * only by the typed key; and the saved text, opened again, must show what the editor showed.
 */
import type { Editor } from '@tiptap/core';
import type { Node as PmNode } from '@tiptap/pm/model';
import { TextSelection } from '@tiptap/pm/state';
import { marked, type Token } from 'marked';
import {
	HtmlToMarkdownConversionError,
	markdownToEditorHtml,
	writerContext
} from '$lib/core/markdown/roundtrip';
import { incrementalSerializer } from '$lib/features/editor/document/incrementalSerializer';
import { keptSerializer } from '$lib/features/editor/document/keptSerializer';
import { headlessEditor } from '$lib/features/editor/document/testing';
import type { Document } from './corpus';

export type EditKind = 'insert' | 'delete' | 'task' | 'cell' | 'code';
export const editKinds: EditKind[] = ['insert', 'delete', 'task', 'cell', 'code'];

export interface FidelityFigures {
	edits: number;
	/** The save differs from the note outside the edited block. */
	outsideBlock: string[];
	/** Inside the edited block, more than the edited line differs. */
	beyondLine: string[];
	/** A code span or code block changed other than by the typed key. */
	codeChanged: string[];
	/** The saved text, opened again, shows another document than the editor did. */
	meaningChanged: string[];
	refused: number;
	/** The note and its save of every edit named above, to look at when one fails. */
	saves: Map<string, { source: string; saved: string }>;
}

/** A small deterministic generator, so that a failing edit can be made again. */
export function random(seed: number): () => number {
	let s = seed >>> 0 || 1;
	return () => {
		s = (Math.imul(s, 1103515245) + 12345) >>> 0;
		return s / 2 ** 32;
	};
}

/** Positions inside text of the nodes `accept` takes, and what each sits in. */
function textPositions(
	doc: PmNode,
	accept: (parents: PmNode[], text: PmNode) => boolean
): number[] {
	const out: number[] = [];
	const walk = (node: PmNode, pos: number, parents: PmNode[]): void => {
		node.forEach((child, offset) => {
			const at = pos + offset + 1;
			if (child.isText) {
				if (accept(parents.concat(node), child))
					for (let i = 0; i < child.text!.length; i++) out.push(at + i);
			} else walk(child, at, parents.concat(node));
		});
	};
	doc.forEach((child, offset) => walk(child, offset, [doc]));
	return out;
}

const inNode = (name: string) => (parents: PmNode[]) => parents.some((p) => p.type.name === name);
const plainText = (parents: PmNode[], text: PmNode) =>
	!parents.some((p) => p.type.spec.code || p.type.name === 'table') &&
	!text.marks.some((m) => m.type.name === 'code');

/** Makes one edit of the kind; false when the note has nowhere to make it. */
export function makeEdit(editor: Editor, kind: EditKind, next: () => number): boolean {
	const doc = editor.state.doc;
	const pick = (positions: number[]) => positions[Math.floor(next() * positions.length)];
	if (kind === 'task') {
		const tasks: Array<{ node: PmNode; pos: number }> = [];
		doc.descendants((node, pos) => {
			if (node.type.name === 'taskItem') tasks.push({ node, pos });
			return true;
		});
		const task = tasks[Math.floor(next() * tasks.length)];
		if (!task) return false;
		editor.view.dispatch(
			editor.state.tr.setNodeMarkup(task.pos, undefined, {
				...task.node.attrs,
				checked: !task.node.attrs.checked
			})
		);
		return true;
	}
	const positions =
		kind === 'cell'
			? textPositions(doc, (p) => inNode('tableCell')(p) || inNode('tableHeader')(p))
			: kind === 'code'
				? textPositions(doc, inNode('codeBlock'))
				: textPositions(doc, plainText);
	const at = pick(positions);
	if (at === undefined) return false;
	const tr = editor.state.tr.setSelection(TextSelection.create(doc, at));
	if (kind === 'delete') tr.delete(at, at + 1);
	else tr.insertText('q', at);
	editor.view.dispatch(tr);
	return true;
}

/** Top-level blocks of a text as [start, end) offsets. */
function blockRanges(text: string): Array<[number, number]> {
	const ranges: Array<[number, number]> = [];
	let at = 0;
	for (const token of marked.lexer(text, { gfm: true })) {
		if (token.type !== 'space') ranges.push([at, at + token.raw.length]);
		at += token.raw.length;
	}
	return ranges;
}

function codeTexts(text: string): string[] {
	const out: string[] = [];
	marked.walkTokens(marked.lexer(text, { gfm: true }), (t: Token) => {
		if (t.type === 'code' || t.type === 'codespan') out.push(t.raw.trim());
	});
	return out.sort();
}

/** The items of `a` left when each item of `b` takes one equal item away. */
function without(a: string[], b: string[]): string[] {
	const left = [...a];
	for (const item of b) {
		const i = left.indexOf(item);
		if (i >= 0) left.splice(i, 1);
	}
	return left;
}

/** `b` is `a` with one character inserted or deleted. */
function oneKeyApart(a: string, b: string): boolean {
	if (Math.abs(a.length - b.length) !== 1) return false;
	const [long, short] = a.length > b.length ? [a, b] : [b, a];
	let i = 0;
	while (i < short.length && short[i] === long[i]) i++;
	return long.slice(i + 1) === short.slice(i);
}

const lineOf = (text: string, at: number) => text.slice(0, at).split('\n').length;

/** A thousand editors left in the page would make each next one slower. */
function dispose(editor: Editor): void {
	const element = editor.options.element as Element | null;
	editor.destroy();
	element?.remove();
}

/** The editor's document of a text, in the converter's plain form. */
function plainWriting(text: string): string {
	const { html, context } = markdownToEditorHtml(text);
	const editor = headlessEditor(html);
	try {
		return incrementalSerializer().serialize(editor, writerContext(context)).markdown;
	} finally {
		dispose(editor);
	}
}

export function editFidelity(
	documents: Document[],
	seed: number,
	editsPerNote = 2
): FidelityFigures {
	const figures: FidelityFigures = {
		edits: 0,
		outsideBlock: [],
		beyondLine: [],
		codeChanged: [],
		meaningChanged: [],
		refused: 0,
		saves: new Map()
	};
	const next = random(seed);
	for (const d of documents) {
		for (let e = 0; e < editsPerNote; e++) {
			const kind = editKinds[Math.floor(next() * editKinds.length)]!;
			const { html, context } = markdownToEditorHtml(d.text);
			const editor = headlessEditor(html);
			try {
				const serializer = keptSerializer();
				serializer.rebase(d.text);
				try {
					serializer.serialize(editor, context);
				} catch (error) {
					if (!(error instanceof HtmlToMarkdownConversionError)) throw error;
					figures.refused++;
					continue;
				}
				const before = incrementalSerializer().serialize(editor, writerContext(context)).markdown;
				// Only a note that opens again as the same document can show a changed meaning.
				const stable = plainWriting(d.text) === before;
				if (!makeEdit(editor, kind, next)) continue;
				figures.edits++;
				let written: string;
				try {
					written = serializer.serialize(editor, context).markdown;
				} catch (error) {
					if (!(error instanceof HtmlToMarkdownConversionError)) throw error;
					figures.refused++;
					continue;
				}
				const name = `${d.name} (${kind}, edit ${e + 1})`;
				// Blocks are found by the lexer, which reads "\r\n" as "\n"; a line whose ending
				// changed is a change outside the edit.
				const source = d.text.replace(/\r\n/g, '\n');
				const saved = written.replace(/\r\n/g, '\n');
				const endingsKept =
					d.text.split('\r\n').length - d.text.split('\n').length ===
					written.split('\r\n').length - written.split('\n').length;
				const failures = [
					figures.outsideBlock,
					figures.beyondLine,
					figures.codeChanged,
					figures.meaningChanged
				].reduce((n, list) => n + list.length, 0);
				let p = 0;
				while (p < source.length && p < saved.length && source[p] === saved[p]) p++;
				let q = 0;
				while (
					q < source.length - p &&
					q < saved.length - p &&
					source[source.length - 1 - q] === saved[saved.length - 1 - q]
				)
					q++;
				if (!endingsKept) figures.outsideBlock.push(name);
				if (p === source.length && p === saved.length && endingsKept) continue;
				// A change at a block's very start belongs to that block, not to the one ending there.
				const blocks = blockRanges(source);
				const block =
					blocks.find(([s, t]) => p >= s && p < t) ?? blocks.find(([s, t]) => p >= s && p <= t);
				// The changed stretch may end at the block's closing line break.
				if (!block || source.length - q > block[1]) {
					if (endingsKept) figures.outsideBlock.push(name);
				} else if (
					lineOf(source, source.length - q) - lineOf(source, p) > 0 ||
					lineOf(saved, saved.length - q) - lineOf(saved, p) > 0
				)
					figures.beyondLine.push(name);
				const codeBefore = codeTexts(source);
				const codeAfter = codeTexts(saved);
				// As many of each: a note may hold the same code twice, and only one of them changed.
				const removed = without(codeBefore, codeAfter);
				const added = without(codeAfter, codeBefore);
				const typedInCode = removed.length === 1 && added.length === 1;
				if (
					(removed.length > 0 || added.length > 0) &&
					!(typedInCode && oneKeyApart(removed[0]!, added[0]!))
				)
					figures.codeChanged.push(name);
				const shown = incrementalSerializer().serialize(editor, writerContext(context)).markdown;
				if (stable && plainWriting(written) !== shown) figures.meaningChanged.push(name);
				const failed = [
					figures.outsideBlock,
					figures.beyondLine,
					figures.codeChanged,
					figures.meaningChanged
				].reduce((n, list) => n + list.length, 0);
				if (failed > failures) figures.saves.set(name, { source: d.text, saved: written });
			} finally {
				dispose(editor);
			}
		}
	}
	return figures;
}

export function fidelitySummary(label: string, f: FidelityFigures): string {
	const share = (n: number) => `${((100 * n) / Math.max(1, f.edits)).toFixed(2)} %`;
	return (
		`${label}: ${f.edits} edits; outside the edited block ${f.outsideBlock.length} (${share(f.outsideBlock.length)}), ` +
		`beyond the edited line ${f.beyondLine.length} (${share(f.beyondLine.length)}), ` +
		`code changed ${f.codeChanged.length}, meaning changed ${f.meaningChanged.length}, refused ${f.refused}`
	);
}
