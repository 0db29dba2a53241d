/**
 * The editor's own inline atoms: pieces of a note the user sees as one unit and the
 * serializer writes back from their attributes (wiki links, footnote references, inline
 * comments, formulas, images). Each keeps exactly the attributes the round trip reads.
 */
import { Node, mergeAttributes } from '@tiptap/core';
import {
	inlineCommentRecord,
	isBlankRun,
	isWholeComment
} from '$lib/core/markdown/shared/commentChip';
import { durableDisplay } from '$lib/core/markdown/shared/labels';
import { mathAt } from '$lib/core/markdown/shared/math';
import { imageMarkdown } from '$lib/core/markdown/roundtrip';

export const wikiLink = Node.create({
	name: 'wikiLink',
	group: 'inline',
	inline: true,
	atom: true,
	selectable: true,
	addAttributes() {
		return {
			target: {
				default: null,
				parseHTML: (el) => el.getAttribute('data-target') ?? el.textContent ?? null,
				renderHTML: () => ({})
			},
			heading: {
				default: null,
				parseHTML: (el) => el.getAttribute('data-heading') || null,
				renderHTML: () => ({})
			},
			display: {
				default: null,
				parseHTML: (el) => {
					const text = el.textContent ?? '';
					const target = el.getAttribute('data-target') ?? text;
					return text !== target ? text : null;
				},
				renderHTML: () => ({})
			}
		};
	},
	parseHTML() {
		return [{ tag: 'span[data-type="wikiLink"]' }];
	},
	renderHTML({ node }) {
		const attrs: Record<string, string> = {
			'data-type': 'wikiLink',
			'data-target': node.attrs.target ?? '',
			class: 'wikilink'
		};
		if (node.attrs.heading) attrs['data-heading'] = node.attrs.heading;
		return ['span', attrs, node.attrs.display ?? node.attrs.target ?? ''];
	},
	renderText({ node }) {
		return node.attrs.display ?? node.attrs.target ?? '';
	}
});

const footnoteLabel = /^[^\]\s]+$/;

export const footnoteReference = Node.create({
	name: 'footnoteReference',
	group: 'inline',
	inline: true,
	atom: true,
	selectable: true,
	addAttributes() {
		return {
			label: {
				default: '',
				parseHTML: (el) => {
					const label = el.getAttribute('data-label') ?? '';
					return footnoteLabel.test(label) ? label : '';
				},
				renderHTML: () => ({})
			}
		};
	},
	parseHTML() {
		return [{ tag: 'sup[data-type="footnoteRef"]' }];
	},
	renderHTML({ node }) {
		const label: string = node.attrs.label;
		return [
			'sup',
			{
				'data-type': 'footnoteRef',
				'data-label': label,
				contenteditable: 'false',
				class: 'footnote-ref-chip',
				'aria-label': 'Footnote reference' + (label ? ' ' + label : '')
			},
			label || '?'
		];
	},
	renderText({ node }) {
		return '[^' + node.attrs.label + ']';
	}
});

function blanksOnly(value: string | null): string {
	return value !== null && isBlankRun(value) ? value : '';
}

export const inlineHtmlComment = Node.create({
	name: 'inlineHtmlComment',
	group: 'inline',
	inline: true,
	atom: true,
	selectable: true,
	addAttributes() {
		return {
			source: {
				default: '',
				parseHTML: (el) => {
					const record = inlineCommentRecord(el);
					if (record) return record.source;
					const source = el.getAttribute('data-comment-source') ?? '';
					return isWholeComment(source) ? source : '';
				},
				renderHTML: () => ({})
			},
			prefixWhitespace: {
				default: '',
				parseHTML: (el) => blanksOnly(el.getAttribute('data-comment-prefix')),
				renderHTML: () => ({})
			},
			suffixWhitespace: {
				default: '',
				parseHTML: (el) => blanksOnly(el.getAttribute('data-comment-suffix')),
				renderHTML: () => ({})
			},
			textWhitespace: {
				default: '',
				rendered: false,
				parseHTML: (el) => {
					const previous = el.previousSibling;
					if (previous instanceof Element && previous.hasAttribute('data-inline-html-comment'))
						return '';
					return (
						blanksOnly(el.getAttribute('data-comment-prefix')) ||
						blanksOnly(el.getAttribute('data-comment-suffix'))
					);
				}
			}
		};
	},
	parseHTML() {
		return [{ tag: 'span[data-inline-html-comment]' }];
	},
	renderHTML({ node }) {
		const source: string = node.attrs.source;
		const display = durableDisplay(source);
		const attrs: Record<string, string> = {
			'data-inline-html-comment': '',
			'data-comment-source': source,
			'data-comment-prefix': node.attrs.prefixWhitespace,
			'data-comment-suffix': node.attrs.suffixWhitespace,
			contenteditable: 'false',
			class: 'inline-html-comment-chip',
			'aria-label': 'Preserved HTML comment'
		};
		if (display.kind !== 'generic') attrs['data-comment-kind'] = display.kind;
		return ['span', attrs, source ? display.text : 'HTML comment'];
	},
	renderText({ node }) {
		return node.attrs.textWhitespace;
	}
});

/** The math source an element carries, when it is exactly one inline or display formula. */
function mathSource(el: HTMLElement): string | null {
	let decoded: string;
	try {
		decoded = decodeURIComponent(el.getAttribute('data-math-encoded') ?? '');
	} catch {
		return null;
	}
	const math = mathAt(decoded);
	return math && math.consumed === decoded ? decoded : null;
}

export const inlineMath = Node.create({
	name: 'inlineMath',
	group: 'inline',
	inline: true,
	atom: true,
	selectable: true,
	addAttributes() {
		return {
			source: {
				default: null,
				parseHTML: (el) => mathSource(el),
				renderHTML: () => ({})
			}
		};
	},
	parseHTML() {
		return [{ tag: 'span[data-math-encoded]', getAttrs: (el) => (mathSource(el) ? null : false) }];
	},
	renderHTML({ node }) {
		const source: string = node.attrs.source ?? '';
		const display = mathAt(source)?.display ?? false;
		return [
			'span',
			{
				'data-type': 'inlineMath',
				'data-math-encoded': encodeURIComponent(source),
				class: display ? 'inline-math inline-math-display' : 'inline-math'
			},
			source
		];
	},
	renderText({ node }) {
		return node.attrs.source ?? '';
	}
});

export const markdownImage = Node.create({
	name: 'markdownImage',
	group: 'inline',
	inline: true,
	atom: true,
	selectable: true,
	draggable: false,
	addAttributes() {
		return {
			src: {
				default: '',
				parseHTML: (el) => el.getAttribute('src') ?? el.getAttribute('data-src') ?? '',
				renderHTML: (attrs) => ({ 'data-src': attrs.src })
			},
			alt: {
				default: '',
				parseHTML: (el) => el.getAttribute('alt') ?? el.getAttribute('data-alt') ?? '',
				renderHTML: (attrs) => ({ 'data-alt': attrs.alt })
			},
			title: {
				default: null,
				parseHTML: (el) => el.getAttribute('title') ?? el.getAttribute('data-title'),
				renderHTML: (attrs) => (attrs.title !== null ? { 'data-title': attrs.title } : {})
			}
		};
	},
	parseHTML() {
		return [{ tag: 'img[src]' }, { tag: 'span[data-type="markdownImage"]' }];
	},
	renderHTML({ node, HTMLAttributes }) {
		return [
			'span',
			mergeAttributes(
				{
					'data-type': 'markdownImage',
					contenteditable: 'false',
					class: 'markdown-image-chip'
				},
				HTMLAttributes
			),
			imageMarkdown(node.attrs.alt ?? '', node.attrs.src ?? '', node.attrs.title ?? '')
		];
	},
	renderText({ node }) {
		return imageMarkdown(node.attrs.alt ?? '', node.attrs.src ?? '', node.attrs.title ?? '');
	}
});
