/** The rich-text copy: the note's HTML with inline styles, for mail and word processors. */
import { resolveTokens } from '$lib/core/ui/themeTokens';
import { preparedCopyRoot } from './copyPreparation';

const HEADING = (size: string, margin: string) =>
	`font-size: ${size}; font-weight: bold; margin: ${margin} 0;`;

const STYLES: Record<string, string> = {
	h1: HEADING('2em', '0.67em'),
	h2: HEADING('1.5em', '0.83em'),
	h3: HEADING('1.17em', '1em'),
	h4: HEADING('1em', '1.33em'),
	h5: HEADING('0.83em', '1.67em'),
	h6: HEADING('0.67em', '2.33em'),
	p: 'margin: 1em 0;',
	ul: 'margin: 1em 0; padding-left: 2em;',
	ol: 'margin: 1em 0; padding-left: 2em;',
	li: 'margin: 0.5em 0;',
	code: 'background-color: var(--paper-code-bg); padding: 0.2em 0.4em; font-family: monospace; border-radius: 3px;',
	pre: 'background-color: var(--paper-code-bg); padding: 1em; font-family: monospace; overflow-x: auto; border-radius: 4px; margin: 1em 0;',
	blockquote:
		'border-left: 4px solid var(--paper-rule); padding-left: 1em; margin: 1em 0; color: var(--paper-text-muted);',
	strong: 'font-weight: bold;',
	b: 'font-weight: bold;',
	em: 'font-style: italic;',
	i: 'font-style: italic;',
	hr: 'border: none; border-top: 1px solid var(--paper-rule); margin: 2em 0;',
	a: 'color: var(--paper-link); text-decoration: underline;',
	table: 'border-collapse: collapse; width: 100%; margin: 1em 0;',
	th: 'border: 1px solid var(--paper-rule); padding: 8px 12px; background-color: var(--paper-header-bg); font-weight: bold; text-align: left;',
	td: 'border: 1px solid var(--paper-rule); padding: 8px 12px; text-align: left;'
};

const TASK_ITEM_STYLE = 'list-style: none; margin: 0.5em 0;';
const TASK_LIST_STYLE = 'margin: 1em 0; padding-left: 1em; list-style: none;';

function appendStyle(element: Element, style: string): void {
	const existing = (element.getAttribute('style') ?? '').trim().replace(/;$/, '');
	element.setAttribute('style', existing ? `${existing}; ${style}` : style);
}

/** The note HTML with the inline styles a rich-text paste keeps. Empty input gives "". */
export function richTextCopyHtml(html: string): string {
	if (html.trim() === '') return '';
	const root = preparedCopyRoot(html);
	// The paste lands where the page's tokens do not exist: it carries their values.
	const styles = new Map<string, string>();
	for (const element of Array.from(root.querySelectorAll('*'))) {
		const style = STYLES[element.localName];
		if (!style) continue;
		if (!styles.has(style)) styles.set(style, resolveTokens(style));
		appendStyle(element, styles.get(style)!);
	}
	const doc = root.ownerDocument;
	for (const item of Array.from(root.querySelectorAll('li[data-type="taskItem"]')).reverse()) {
		const checked = item.getAttribute('data-checked') === 'true';
		const content = item.querySelector(':scope > div');
		const replacement = doc.createElement('li');
		replacement.setAttribute('style', TASK_ITEM_STYLE);
		replacement.textContent = (checked ? '☑ ' : '☐ ') + (content?.textContent ?? '');
		item.replaceWith(replacement);
	}
	for (const list of Array.from(root.querySelectorAll('[data-type="taskList"]'))) {
		list.removeAttribute('data-type');
		appendStyle(list, TASK_LIST_STYLE);
	}
	return root.innerHTML;
}
