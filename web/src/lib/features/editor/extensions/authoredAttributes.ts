/**
 * Attributes the round trip puts on ordinary elements so that they are written back as the
 * author wrote them: a backslash line break, an item's written number, a loose list, the
 * letter of a checked task, one empty line of code, the blanks of a space-only code span, and
 * the source of a link with the address, text and marks it showed.
 */
import { Extension } from '@tiptap/core';

/**
 * The attribute `key`, read from and written to the HTML attribute `name` as it is, absent
 * when the element lacks it.
 */
function kept(key: string, name: string) {
	return {
		[key]: {
			default: null,
			parseHTML: (el: HTMLElement) => el.getAttribute(name),
			renderHTML: (attrs: Record<string, unknown>) =>
				attrs[key] === null || attrs[key] === undefined ? {} : { [name]: String(attrs[key]) }
		}
	};
}

export const authoredAttributes = Extension.create({
	name: 'authoredAttributes',
	addGlobalAttributes() {
		return [
			{
				types: ['hardBreak'],
				attributes: {
					breakForm: {
						default: null,
						parseHTML: (el) => el.getAttribute('data-tv-break'),
						renderHTML: (attrs) => (attrs.breakForm ? { 'data-tv-break': attrs.breakForm } : {})
					}
				}
			},
			{
				types: ['bulletList', 'orderedList', 'taskList'],
				attributes: kept('loose', 'data-tv-loose')
			},
			{ types: ['taskItem'], attributes: kept('taskMarker', 'data-tv-task-marker') },
			{ types: ['codeBlock'], attributes: kept('blankLine', 'data-tv-blank-line') },
			{ types: ['code'], attributes: kept('blanks', 'data-tv-code-blanks') },
			{
				types: ['link'],
				attributes: {
					...kept('linkSource', 'data-tv-link-source'),
					...kept('linkHref', 'data-tv-link-href'),
					...kept('linkText', 'data-tv-link-text'),
					...kept('linkMarks', 'data-tv-link-marks')
				}
			},
			{
				types: ['listItem'],
				attributes: {
					authoredNumber: {
						default: null,
						parseHTML: (el) => el.getAttribute('data-tv-number'),
						renderHTML: (attrs) =>
							attrs.authoredNumber !== null ? { 'data-tv-number': attrs.authoredNumber } : {}
					}
				}
			}
		];
	}
});
