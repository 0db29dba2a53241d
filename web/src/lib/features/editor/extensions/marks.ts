/** Marks extended for the round trip: authored escapes, code spans as written, links. */
import { Mark } from '@tiptap/core';
import Code from '@tiptap/extension-code';
import Link from '@tiptap/extension-link';
import { isAllowedHref } from '$lib/core/markdown/shared/html';

/**
 * Characters the author escaped ("\*"), and tags the author wrote with entities ("&lt;T&gt;"):
 * both are written back in their authored form while their text is unchanged.
 */
export const authoredEscape = Mark.create({
	name: 'authoredEscape',
	inclusive: false,
	excludes: '',
	addAttributes() {
		return {
			entityTag: {
				default: null,
				parseHTML: (el) => el.getAttribute('data-tv-entity-tag'),
				renderHTML: () => ({})
			}
		};
	},
	parseHTML() {
		return [{ tag: 'span[data-tv-escape]' }, { tag: 'span[data-tv-entity-tag]' }];
	},
	renderHTML({ mark }) {
		if (mark.attrs.entityTag !== null)
			return ['span', { 'data-tv-entity-tag': mark.attrs.entityTag }, 0];
		return ['span', { 'data-tv-escape': '' }, 0];
	}
});

const ticksPattern = /^\d{1,3}$/;

export const code = Code.extend({
	excludes: '',
	addAttributes() {
		return {
			ticks: {
				default: null,
				parseHTML: (el) => {
					const raw = el.getAttribute('data-code-ticks');
					if (raw === null || !ticksPattern.test(raw)) return null;
					const n = Number(raw);
					return n >= 2 && n <= 32 ? n : null;
				},
				renderHTML: (attrs) =>
					attrs.ticks !== null ? { 'data-code-ticks': String(attrs.ticks) } : {}
			},
			spaceOnly: {
				default: false,
				parseHTML: (el) => el.getAttribute('data-code-space-only') === 'true',
				renderHTML: (attrs) => (attrs.spaceOnly ? { 'data-code-space-only': 'true' } : {})
			}
		};
	}
});

export const link = Link.extend({
	inclusive: false,
	addAttributes() {
		return {
			...this.parent?.(),
			title: {
				default: null,
				parseHTML: (el) => el.getAttribute('title'),
				renderHTML: (attrs) => (attrs.title ? { title: attrs.title } : {})
			},
			autolink: {
				default: null,
				parseHTML: (el) => el.getAttribute('data-tv-autolink'),
				renderHTML: (attrs) => (attrs.autolink ? { 'data-tv-autolink': attrs.autolink } : {})
			},
			reference: {
				default: null,
				parseHTML: (el) => el.getAttribute('data-tv-reference'),
				renderHTML: (attrs) =>
					attrs.reference !== null ? { 'data-tv-reference': attrs.reference } : {}
			},
			referenceHref: {
				default: null,
				parseHTML: (el) => el.getAttribute('data-tv-reference-href'),
				renderHTML: (attrs) =>
					attrs.referenceHref !== null ? { 'data-tv-reference-href': attrs.referenceHref } : {}
			}
		};
	}
}).configure({
	openOnClick: false,
	protocols: ['note'],
	// The round trip's own rule: relative paths ("plans/a.md") are links, scripts never.
	isAllowedUri: (url) => isAllowedHref(url),
	HTMLAttributes: { class: 'link', target: '_blank', rel: 'noopener noreferrer' }
});
