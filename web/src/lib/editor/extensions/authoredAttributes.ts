/**
 * Attributes the round trip puts on ordinary elements so that they are written back as the
 * author wrote them: a backslash line break, an item's written number.
 */
import { Extension } from '@tiptap/core';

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
