/**
 * The one sanitiser of note HTML shown for reading: a fixed allow-list, links and image
 * sources limited to safe addresses, and images optionally turned into inert chips so that a
 * note never makes the page fetch anything it has not resolved itself.
 */
import DOMPurify, { type Config, type DOMPurify as Purifier } from 'dompurify';
import { decodeDataConfig, validateDataBlock } from '$lib/core/markdown/shared/dataBlock';
import { isAllowedHref } from '$lib/core/markdown/shared/html';
import { renderNoteHtml } from '$lib/core/markdown/load/reading';
import { assignHeadingIds } from './headings';

export type InertImages = boolean | 'resolvable';

export interface SanitizeOptions {
	inertImages?: InertImages;
}

export const noteSanitizeConfig = {
	ALLOWED_TAGS: [
		'h1',
		'h2',
		'h3',
		'h4',
		'h5',
		'h6',
		'p',
		'br',
		'hr',
		'ul',
		'ol',
		'li',
		'blockquote',
		'pre',
		'code',
		'em',
		'strong',
		'a',
		'img',
		'table',
		'thead',
		'tbody',
		'tr',
		'th',
		'td',
		'del',
		's',
		'sup',
		'sub',
		'span',
		'div',
		'input',
		'label'
	],
	ALLOWED_ATTR: [
		'href',
		'src',
		'alt',
		'title',
		'class',
		'id',
		'target',
		'rel',
		'align',
		'type',
		'checked',
		'disabled',
		'tabindex',
		// An ordered list numbers its items from its start ("0." as well as "7.").
		'start',
		'data-tv-task-line',
		'data-inline-html-comment',
		'data-comment-source-encoded',
		'data-comment-prefix',
		'data-comment-suffix'
	],
	ALLOW_DATA_ATTR: true,
	FORBID_CONTENTS: [
		'annotation-xml',
		'audio',
		'colgroup',
		'desc',
		'foreignobject',
		'head',
		'iframe',
		'math',
		'mi',
		'mn',
		'mo',
		'ms',
		'mtext',
		'noembed',
		'noframes',
		'noscript',
		'plaintext',
		'script',
		'selectedcontent',
		'style',
		'svg',
		'template',
		'thead',
		'title',
		'video',
		'xmp'
	],
	FORBID_ATTR: ['data-task-offset', 'data-task-kind'],
	FORBID_TAGS: [
		'script',
		'style',
		'iframe',
		'object',
		'embed',
		'svg',
		'math',
		'frameset',
		'frame',
		'noframes'
	]
} satisfies Config;

const maxDataBlocks = 100;

interface HookState {
	hooksRegistered: boolean;
	dataBlockBudget: { count: number };
	chipsImages: boolean;
	purifier: Purifier | null;
}

declare global {
	var __tevraNoteHtmlHookState__: HookState | undefined;
}

function hookState(): HookState {
	globalThis.__tevraNoteHtmlHookState__ ??= {
		hooksRegistered: false,
		dataBlockBudget: { count: 0 },
		chipsImages: false,
		purifier: null
	};
	return globalThis.__tevraNoteHtmlHookState__;
}

function isDrivePath(value: string): boolean {
	let decoded = value;
	try {
		decoded = decodeURIComponent(value);
	} catch {
		// Kept as written.
	}
	return /^[a-z]:[\\/]/i.test(decoded);
}

function dataBlockValid(el: Element): boolean {
	try {
		validateDataBlock(decodeDataConfig(el.getAttribute('data-config') ?? ''));
		return true;
	} catch {
		return false;
	}
}

const ownTargets = new Set(['_self', '_parent', '_top']);

/**
 * The note sanitiser: its own instance, so that its hooks never touch other users of the
 * library (mermaid sanitises its labels with it).
 */
function purifier(): Purifier {
	const state = hookState();
	if (state.purifier && state.hooksRegistered) return state.purifier;
	const p = DOMPurify(window);
	p.addHook('uponSanitizeElement', (node) => {
		const el = node as Element;
		if (el.nodeType !== 1) return;
		if (el.getAttribute?.('data-type') !== 'dataBlock') return;
		state.dataBlockBudget.count += 1;
		if (state.dataBlockBudget.count > maxDataBlocks || !dataBlockValid(el)) {
			el.removeAttribute('data-type');
			el.removeAttribute('data-config');
		}
	});
	p.addHook('uponSanitizeAttribute', (node, data) => {
		const name = data.attrName;
		if (name === 'data-diff-split-id') {
			data.keepAttr = false;
			return;
		}
		if (name === 'data-tv-task-line') {
			data.forceKeepAttr = true;
			return;
		}
		if (name !== 'href' && name !== 'src') return;
		const value = data.attrValue;
		const keep =
			isAllowedHref(value) ||
			(name === 'src' && node.nodeName === 'IMG' && state.chipsImages && isDrivePath(value));
		if (keep) data.forceKeepAttr = true;
		else data.keepAttr = false;
	});
	p.addHook('afterSanitizeAttributes', (node) => {
		const el = node as Element;
		if (el.nodeType !== 1) return;
		if (el.nodeName !== 'IMG') el.removeAttribute('src');
		if (el.nodeName === 'A') {
			const target = el.getAttribute('target');
			if (target && !ownTargets.has(target)) {
				const rel = new Set((el.getAttribute('rel') ?? '').split(/\s+/).filter(Boolean));
				rel.delete('opener');
				rel.add('noopener');
				rel.add('noreferrer');
				el.setAttribute('rel', [...rel].join(' '));
			}
		}
	});
	state.purifier = p;
	state.hooksRegistered = true;
	return p;
}

function imageChip(img: Element): Element {
	const doc = img.ownerDocument;
	const alt = img.getAttribute('alt') ?? '';
	const src = img.getAttribute('src') ?? '';
	const title = img.getAttribute('title');
	const chip = doc.createElement('span');
	chip.className = 'markdown-image-chip';
	chip.setAttribute('data-type', 'markdownImage');
	chip.setAttribute('data-src', src);
	chip.setAttribute('data-alt', alt);
	if (title !== null) chip.setAttribute('data-title', title);
	chip.setAttribute('contenteditable', 'false');
	chip.textContent = '![' + alt + '](' + src + (title !== null ? ' "' + title + '"' : '') + ')';
	return chip;
}

function moveFootnotes(root: Element): void {
	const chips = Array.from(
		root.querySelectorAll('[data-durable-block][data-durable-kind="footnote"]')
	);
	if (chips.length === 0) return;
	const doc = root.ownerDocument;
	const list = doc.createElement('div');
	list.className = 'footnote-list';
	const heading = doc.createElement('p');
	heading.className = 'footnote-list-heading';
	heading.textContent = 'Footnotes';
	list.appendChild(heading);
	for (const chip of chips) list.appendChild(chip);
	root.appendChild(list);
}

/** Sanitised HTML of a note; images become chips when `inertImages` is true or "resolvable". */
export function sanitizeNoteHtml(
	html: string,
	{ inertImages = false }: SanitizeOptions = {}
): string {
	if (html.trim() === '') return '';
	const state = hookState();
	const p = purifier();
	state.dataBlockBudget.count = 0;
	state.chipsImages = inertImages === true || inertImages === 'resolvable';
	const fragment = p.sanitize('<br><div>' + html + '</div>', {
		...noteSanitizeConfig,
		RETURN_DOM_FRAGMENT: true
	});
	if (!fragment) return '';
	// The fragment lives in the library's inert document: nothing in it loads. The wrapper
	// becomes the root as it is: moving a long note's blocks out of it one by one costs time
	// for nothing.
	if (fragment.firstChild?.nodeName === 'BR') fragment.firstChild.remove();
	let root: Element;
	if (fragment.childNodes.length === 1 && fragment.firstChild!.nodeName === 'DIV')
		root = fragment.firstChild as Element;
	else {
		root = fragment.ownerDocument!.createElement('div');
		root.appendChild(fragment);
		const first = root.firstElementChild;
		if (first?.nodeName === 'DIV') {
			while (first.firstChild) root.insertBefore(first.firstChild, first);
			first.remove();
		}
	}
	if (state.chipsImages)
		for (const img of Array.from(root.querySelectorAll('img'))) img.replaceWith(imageChip(img));
	assignHeadingIds(root);
	// Only the links rewritten below may carry this mark; one typed into the note would not be one.
	for (const el of Array.from(root.querySelectorAll('[data-note-link]')))
		el.removeAttribute('data-note-link');
	for (const a of Array.from(root.querySelectorAll('a[href^="note://"]'))) {
		const id = a.getAttribute('href')!.slice('note://'.length);
		if (/^[0-9a-f-]+$/i.test(id)) {
			a.setAttribute('href', '/s/' + id);
			// A signed-in reader follows it to the note itself, not to its public page.
			a.setAttribute('data-note-link', id);
		}
	}
	moveFootnotes(root);
	return root.innerHTML;
}

/** A note's markdown rendered for reading and sanitised. */
export function noteHtml(markdown: string, options: SanitizeOptions = {}): string {
	return sanitizeNoteHtml(renderNoteHtml(markdown), options);
}
